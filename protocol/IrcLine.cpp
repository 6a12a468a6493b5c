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

QByteArray IrcLine::word(int index) const
{
    QByteArray words = restAfter(index);
    return ExtractToken(words, " ");
}

QByteArray IrcLine::restAfter(int words) const
{
    QByteArray remaining = rest;
    for (int word = 0; word < words && !remaining.isEmpty(); ++word)
        ExtractToken(remaining, " ");
    return remaining;
}

QByteArray withoutLeadingColon(const QByteArray& word)
{
    return word.startsWith(':') ? word.mid(1) : word;
}
