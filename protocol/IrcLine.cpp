/*
 * Splits a line of IRC into tags, source, command and parameters, and answers questions about the
 * result. Both public parsing functions go through one parse, which takes tokens off the front of
 * a copy of the line. What is left after the command is split into parameters and also kept as
 * rest, from which word and restAfter count words afresh.
 */
#include "protocol/IrcLine.h"

#include "protocol/TextHelpers.h"

namespace {

// Sets hasTrailing only on meeting a parameter that starts with a colon, and otherwise leaves the
// caller's value. "#a :hi there" gives "#a" and "hi there"; a lone colon gives an empty last
// parameter.
QList<QByteArray> parametersOf(const QByteArray& rest, bool& hasTrailing)
{
    QList<QByteArray> parameters;
    qsizetype at = 0;
    for (;;) {
        // Skips a whole row of blanks, so neither doubled blanks nor blanks at the end make empty
        // parameters.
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

// A tag value as sent, with "\:" for ";", "\s" for a blank, and "\\", "\r" and "\n" for what
// they name; any other escaped byte stands for itself, and a lone backslash at the end is dropped.
QByteArray unescapedTagValue(QByteArrayView escaped)
{
    if (!escaped.contains('\\'))
        return escaped.toByteArray();
    QByteArray value;
    value.reserve(escaped.size());
    for (qsizetype at = 0; at < escaped.size(); ++at) {
        if (escaped[at] != '\\') {
            value += escaped[at];
            continue;
        }
        // Moves on to the escaped byte, which is thereby used up: two backslashes and an "s" give
        // one backslash and an "s", not a blank.
        if (++at == escaped.size())
            break;
        switch (escaped[at]) {
        case ':':
            value += ';';
            break;
        case 's':
            value += ' ';
            break;
        case 'r':
            value += '\r';
            break;
        case 'n':
            value += '\n';
            break;
        default:
            value += escaped[at];
        }
    }
    return value;
}

// "key=value;key2;+vendor/key3=" without its "@".
QList<MessageTag> tagsOf(QByteArrayView tagData)
{
    QList<MessageTag> tags;
    for (qsizetype start = 0; start <= tagData.size();) {
        qsizetype end = tagData.indexOf(';', start);
        if (end < 0)
            end = tagData.size();
        const QByteArrayView tag = tagData.sliced(start, end - start);
        // Set before the test for an empty key, so that skipping a tag still moves on. After the
        // last tag it is one past the size, which ends the loop.
        start = end + 1;
        const qsizetype equals = tag.indexOf('=');
        const QByteArrayView key = equals < 0 ? tag : tag.first(equals);
        if (key.isEmpty())
            continue;
        tags.append({key.toByteArray(),
                     equals < 0 ? QByteArray() : unescapedTagValue(tag.sliced(equals + 1))});
    }
    return tags;
}

IrcLine parse(const QByteArray& line, bool firstWordIsSource)
{
    IrcLine parsed;
    parsed.raw = line;
    QByteArray rest = line;
    if (rest.startsWith('@')) {
        const QByteArray tagData = ExtractToken(rest, " ");
        // The size already counts the "@", and the 1 added is for the blank after the tags. Tags
        // that are too long are dropped, but the rest of the line is still parsed.
        if (tagData.size() + 1 <= longestTagData)
            parsed.tags = tagsOf(QByteArrayView(tagData).sliced(1));
        while (rest.startsWith(' '))
            rest.remove(0, 1);
    }
    // The colon makes the test below take the first word as the source even when it holds no "!".
    if (firstWordIsSource)
        rest.prepend(':');
    const QByteArray first = ExtractToken(rest, " ");
    const qsizetype bang = first.indexOf('!');
    if (bang >= 0 || first.startsWith(':')) {
        parsed.hasSource = true;
        parsed.source = first.mid(1);
        if (bang >= 0) {
            // ":nick!user@host" gives the nick "nick" and the address "user@host", while source
            // keeps both.
            parsed.fromUser = true;
            parsed.nick = first.left(bang).mid(1);
            parsed.address = first.mid(bang + 1);
        }
        parsed.command = ExtractToken(rest, " ");
    } else {
        parsed.command = first;
    }
    // Has to come before rest is moved from.
    parsed.parameters = parametersOf(rest, parsed.hasTrailing);
    parsed.rest = std::move(rest);
    return parsed;
}

} // namespace

IrcLine parseLine(const QByteArray& line)
{
    return parse(line, false);
}

IrcLine parseLineWithSource(const QByteArray& line)
{
    return parse(line, true);
}

std::optional<QByteArray> IrcLine::tag(QByteArrayView key) const
{
    // Searched from the back, so the last of several tags with the same key wins. A tag without a
    // value is still found, as an empty value rather than nullopt.
    for (auto tag = tags.crbegin(); tag != tags.crend(); ++tag) {
        if (tag->key == key)
            return tag->value;
    }
    return std::nullopt;
}

namespace {

// Where the rest after that many words starts; -1 when the words run out first.
qsizetype startAfterWords(const QByteArray& rest, int words)
{
    // Each single blank ends a word, unlike in parametersOf: in "a  b" with two blanks, word 1 is
    // empty and word 2 is "b".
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
    // A length of -1 takes everything to the end, for the last word.
    return rest.mid(start, end < 0 ? -1 : end - start);
}

QByteArray IrcLine::restAfter(int words) const
{
    const qsizetype start = startAfterWords(rest, words);
    return start < 0 ? QByteArray() : rest.mid(start);
}

// Takes off one colon at most, so "::x" becomes ":x".
QByteArray withoutLeadingColon(const QByteArray& word)
{
    return word.startsWith(':') ? word.mid(1) : word;
}
