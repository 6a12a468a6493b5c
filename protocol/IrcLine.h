#pragma once

#include <QByteArray>
#include <QList>

// One line from a server, cut once: ":nick!user@host COMMAND middle1 middle2 :trailing words".
// Besides the parameters it keeps the text after the command as received, since what the client
// shows of many lines is that text, cut at single blanks, colons and all.
struct IrcLine {
    QByteArray raw; // the whole line, without its CR LF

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

// The word without the ":" in front of it, when it has one.
QByteArray withoutLeadingColon(const QByteArray& word);
