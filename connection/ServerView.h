#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class ChannelView;

// What a server session shows, and asks the user, through its server window.
class ServerView {
public:
    virtual ~ServerView() = default;

    // The window's id, which its channel windows carry.
    virtual int serverId() const = 0;

    // Appends text to the log, a line at each line break.
    virtual void appendToLog(const QString& text) = 0;

    // Asks the user for another nickname, the server having refused every one tried, in a modal
    // box that names the server; the empty text for Cancel. The window and its session may have
    // gone by the time it returns.
    virtual QString askForNickname(const QString& serverName) = 0;

    // A line that names the user or is meant for the user alone was shown: in the channel's
    // window, or, with no channel (a private message), in every channel window or the log.
    virtual void highlighted(ChannelView* channel, const QByteArray& sender,
                             const QByteArray& text) = 0;

    // The connection is up, or no connection is up any more: the connect button comes back then,
    // unless a reconnect is due, which the disconnect button stops.
    virtual void showConnected() = 0;
    virtual void showNotConnected(bool reconnectDue) = 0;
    // The round trip of the last lag check.
    virtual void showPingTime(qint64 milliseconds) = 0;
    // The server has marked the user away, or no longer.
    virtual void showAway(bool away) = 0;
};
