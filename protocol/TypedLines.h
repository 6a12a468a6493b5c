#pragma once

#include "protocol/LineColour.h"
#include "protocol/ServerFeatures.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The nickname that a typed nickname command asks for: the word after "/nick" (in any letter
// case), the blanks before it skipped. None when the text is no nickname command ("/nickserv
// identify ...") or names no nickname.
std::optional<QString> nicknameOfCommand(const QString& typed);

// A line the window typed in shows of what was typed.
struct ShownLine {
    QByteArray text;
    LineColour colour;
    // The nickname whose private conversation the line is part of; empty for none.
    QByteArray conversation;
};

// What Enter sends, each line without its CR LF, what the window shows of it, and the nickname
// the user holds from then on when the line changes it.
struct TypedInput {
    QList<QByteArray> lines;
    std::optional<QByteArray> nickname;
    // What /msg and /notice sent ("->n<- hi"), or how to use a command typed without what it
    // needs, in which case nothing is sent.
    QList<ShownLine> shown;
    // The user's message or action to the channel as the others see it ("<me> hi"), for a
    // window that shows the user's own messages.
    std::optional<QByteArray> ownMessage;
};

// The line typed in the window of the channel, or in the server window when the channel is
// empty, on a connection to a server with those features. Text without a slash is a message to
// the channel; "/me waves" an action to it; /msg, /notice, /quit, /part, /topic, /kick and /away
// are built with their last parameter as free text, so that a reason of several words arrives
// whole; /monitor goes out only to a server that has MONITOR; any other "/..." goes out raw,
// without its slash. A message longer than one IRC line goes out as several, cut at blanks: the
// server puts the sender's full address in front when it passes it on, and the whole must fit in
// 512 bytes. When the server echoes what the user sends (serverEchoes), the echo shows it: nothing
// is shown of it here.
TypedInput typedInput(const QString& typed, const QByteArray& channel, const QByteArray& nickname,
                      const ServerFeatures& features, bool serverEchoes);
