#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// True when the typed text starts with the five characters "/nick" in any letter case; the
// nickname is then the text from its seventh character on.
bool isNicknameCommand(const QString& typed);
QString nicknameOfCommand(const QString& typed);

// What Enter in a channel window's input line sends, each line without its CR LF, and the
// nickname the user holds from then on when the line changes it.
struct ChannelInput {
    QList<QByteArray> lines;
    std::optional<QByteArray> nickname;
};

// "/me waves" is an action, any other "/..." goes out raw, without its slash, and all else is a
// message to the channel. A message longer than one IRC line goes out as several, cut at blanks:
// the server puts the sender's full address in front when it passes it on, and the whole must
// fit in 512 bytes.
ChannelInput channelInput(const QString& typed, const QByteArray& channel,
                          const QByteArray& nickname);
