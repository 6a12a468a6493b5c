#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// One message tag of a line, its value unescaped: "" for a tag without value.
struct MessageTag {
    QByteArray key;
    QByteArray value;
};

// One line from a server, cut once:
// "@time=2026-12-21T12:00:00.000Z;msgid=x :nick!user@host COMMAND middle1 middle2 :trailing words".
// Besides the parameters it keeps the text after the command as received, since what the client
// shows of many lines is that text, cut at single blanks, colons and all.
struct IrcLine {
    QByteArray raw; // the whole line, without its CR LF

    // The tags in the order received, a repeated key as often as it came. Tag data longer than
    // a server may send is dropped whole, and the line is read as if it had none.
    QList<MessageTag> tags;
    // The value of the last tag with the key; none when the line has no such tag.
    std::optional<QByteArray> tag(QByteArrayView key) const;

    // The source, without its colon. A first word with "!" in it is a user's source even when
    // its colon is missing; its first byte is then taken for the colon.
    bool hasSource = false;
    QByteArray source;
    bool fromUser = false; // the source is "nick!address"
    QByteArray nick;
    QByteArray address;

    QByteArray command; // as received, letter case and all

    // The middle parameters, then the trailing one without its colon. Runs of blanks separate
    // parameters as one blank does.
    QList<QByteArray> parameters;
    bool hasTrailing = false;

    // All after the command and the blank that follows it, as received.
    QByteArray rest;

    // The word of the rest at the index, cutting at each single blank: two blanks in a row make
    // an empty word, and a word keeps its colon. Empty past the last word.
    QByteArray word(int index) const;
    // The rest after that many words and their blanks, as received.
    QByteArray restAfter(int words) const;
};

IrcLine parseLine(const QByteArray& line);
// The same, taking the first word after the tags for the source even without its colon, as a
// server that leaves the colon out of its name ("srv 001 me :hi") means it.
IrcLine parseLineWithSource(const QByteArray& line);

// The most bytes of tag data a server may send in front of a line, its "@" and the blank after it
// included.
constexpr qsizetype longestTagData = 8191;

// The word without the ":" in front of it, when it has one.
QByteArray withoutLeadingColon(const QByteArray& word);
