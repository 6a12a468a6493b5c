#include "protocol/IrcLine.h"

#include "protocol/TextHelpers.h"

namespace {

QList<QByteArray> parametersOf(const QByteArray& rest, bool& hasTrailing)
{
    QList<QByteArray> parameters;
    qsizetype at = 0;
    for (;;) {
        while (at < rest.size() && rest[at] == ' ')
            ++at;
        if (at == rest.size())
            return parameters;
        if (rest[at] == ':') {
            parameters.append(rest.mid(at + 1));
            hasTrailing = true;
            return parameters;
        }
        qsizetype end = rest.indexOf(' ', at);
        if (end < 0)
            end = rest.size();
        parameters.append(rest.mid(at, end - at));
        at = end;
    }
}

} // namespace

IrcLine parseLine(const QByteArray& line)
{
    IrcLine parsed;
    parsed.raw = line;
    QByteArray rest = line;
    const QByteArray first = ExtractToken(rest, " ");
    const qsizetype bang = first.indexOf('!');
    if (bang >= 0 || first.startsWith(':')) {
        parsed.hasSource = true;
        parsed.source = first.mid(1);
        if (bang >= 0) {
            parsed.fromUser = true;
            parsed.nick = first.left(bang).mid(1);
            parsed.address = first.mid(bang + 1);
        }
        parsed.command = ExtractToken(rest, " ");
    } else {
        parsed.command = first;
    }
    parsed.parameters = parametersOf(rest, parsed.hasTrailing);
    parsed.rest = std::move(rest);
    return parsed;
}

namespace {

// Where the rest after that many words starts; -1 when the words run out first.
qsizetype startAfterWords(const QByteArray& rest, int words)
{
    qsizetype start = 0;
    for (int word = 0; word < words; ++word) {
        const qsizetype blank = rest.indexOf(' ', start);
        if (blank < 0)
            return -1;
        start = blank + 1;
    }
    return start;
}

} // namespace

QByteArray IrcLine::word(int index) const
{
    const qsizetype start = startAfterWords(rest, index);
    if (start < 0)
        return {};
    const qsizetype end = rest.indexOf(' ', start);
    return rest.mid(start, end < 0 ? -1 : end - start);
}

QByteArray IrcLine::restAfter(int words) const
{
    const qsizetype start = startAfterWords(rest, words);
    return start < 0 ? QByteArray() : rest.mid(start);
}

QByteArray withoutLeadingColon(const QByteArray& word)
{
    return word.startsWith(':') ? word.mid(1) : word;
}
