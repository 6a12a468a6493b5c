/*
 * Turns the tokens of 005 replies into fields that hold defaults until a token replaces them, and
 * answers from those fields which modes take a parameter and how names compare. A token that is
 * not recognised changes nothing, so several replies can be read one after another, each adding to
 * the last.
 */
#include "protocol/ServerFeatures.h"

#include <QList>

#include <algorithm>

void ServerFeatures::read(const QList<QByteArray>& tokens)
{
    for (const QByteArray& token : tokens) {
        if (token.startsWith("PREFIX=")) {
            // PREFIX=(qaohv)~&@%+; an empty value means no ranks at all.
            const QByteArray value = token.mid(7);
            const qsizetype close = value.indexOf(')');
            // Modes and symbols belong together by position, so there must be as many of one as of
            // the other: in "(ov)@+" the bracket is at 3, with 2 bytes after it and 2 inside. A
            // value that does not fit leaves the earlier ranks standing.
            if (value.startsWith('(') && close > 0 && value.size() - close - 1 == close - 1) {
                prefixModes = value.mid(1, close - 1);
                prefixSymbols = value.mid(close + 1);
            } else if (value.isEmpty()) {
                prefixModes.clear();
                prefixSymbols.clear();
            }
        } else if (token.startsWith("CHANMODES=")) {
            // A kind the token leaves out becomes empty and does not keep its default.
            const QList<QByteArray> kinds = token.mid(10).split(',');
            listModes = kinds.value(0);
            alwaysParameterModes = kinds.value(1);
            setParameterModes = kinds.value(2);
        } else if (token.startsWith("STATUSMSG=")) {
            statusMessageSymbols = token.mid(10);
        } else if (token.startsWith("CHATHISTORY=") || token.startsWith("draft/CHATHISTORY=")) {
            // Text that is no number reads as 0 and a negative number is raised to 0, so -1 still
            // means that nothing was announced.
            historyLimit = std::max(0, token.mid(token.indexOf('=') + 1).toInt());
        } else if (token.startsWith("NETWORK=")) {
            network = token.mid(8);
        } else if (token == "MONITOR" || token.startsWith("MONITOR=")) {
            monitor = true;
        } else if (token.startsWith("CASEMAPPING=")) {
            // A mapping not known here is taken for ascii, which every one of them includes:
            // two names it holds for one are one for the server too.
            const QByteArray value = token.mid(12);
            caseMapping = value == "rfc1459"          ? CaseMapping::Rfc1459
                          : value == "strict-rfc1459" ? CaseMapping::StrictRfc1459
                                                      : CaseMapping::Ascii;
        }
    }
}

bool ServerFeatures::takesParameter(char mode, bool adding) const
{
    // With the defaults, "+l" takes a parameter and "-l" does not, while "k" takes one both ways.
    return prefixModes.contains(mode) || listModes.contains(mode) ||
           alwaysParameterModes.contains(mode) || (adding && setParameterModes.contains(mode));
}

QByteArray ServerFeatures::lowered(const QByteArray& name) const
{
    // rfc1459 takes []\~ for the capitals of {}|^; strict-rfc1459 leaves out ~ and ^.
    const QByteArrayView capitals = caseMapping == CaseMapping::Rfc1459         ? "[]\\~"
                                    : caseMapping == CaseMapping::StrictRfc1459 ? "[]\\"
                                                                                : "";
    // A capital's index is also that of its small form in "{}|^", so the two orders must match.
    // "Nick[~]" becomes "nick{^}" under rfc1459, "nick{~}" under strict-rfc1459 and "nick[~]"
    // under ascii.
    QByteArray small = name;
    for (char& byte : small) {
        if (byte >= 'A' && byte <= 'Z')
            byte = char(byte - 'A' + 'a');
        else if (const qsizetype capital = capitals.indexOf(byte); capital >= 0)
            byte = "{}|^"[capital];
    }
    return small;
}
