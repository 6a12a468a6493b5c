#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// Cuts the text before the first occurrence of the separator off the variable and returns it;
// the variable keeps what follows the separator. With no separator in the text (or an empty
// separator) the whole text is the token and the variable becomes empty. Letter case counts.
QByteArray ExtractToken(QByteArray& text, const QByteArray& separator);

// A typed slash command as the line it sends: the text without its first character. The send
// path ends it with CR LF.
QByteArray MakeWireLine(const QByteArray& text);

// What in a line to send would end it early: its first CR, LF or NUL, named ("a line feed"),
// or null when it holds none. What followed would reach the server as a line of its own.
const char* lineBreakIn(QByteArrayView line);

// The line with each CR, LF and NUL written as ^M, ^J and ^@, to be shown as one line.
QByteArray withLineBreaksShown(QByteArray line);

// Cuts a message into pieces of at most maxBytes bytes: at the last blank that fits where there
// is one (the blank itself goes), else before the character that would not fit. The empty
// message is one empty piece.
QList<QByteArray> splitAtWords(const QByteArray& text, int maxBytes);

// Letter case changed the way IRC commands and nickname keys change it: only A to Z and a to z,
// whatever else the text holds.
QByteArray asciiUpper(QByteArray text);
QString asciiLower(QStringView text);

// Whether the word names a channel rather than a nickname: "#c", "&c", "+c", "!c".
bool isChannelName(QByteArrayView word);

// A nickname as lists of nicknames compare it: letter case folded.
QString nicknameKey(QStringView nickname);

// The text as a whole number from minimum to maximum; none when it is anything else.
std::optional<qint64> wholeNumber(const QByteArray& text, qint64 minimum, qint64 maximum);
