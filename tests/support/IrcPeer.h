#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>

// Another user on the same server as the client under test, driven by the test. Unlike
// RawIrcClient it reads in the event loop, like the client beside it, so that both go on while
// a test waits; it answers every PING at once and keeps every line it received.
class IrcPeer {
public:
    // Connects to the server on loopback and registers with the nickname.
    IrcPeer(quint16 port, const QByteArray& nick);

    void send(const QByteArray& line);

    bool hasReceived(const QByteArray& line) const;
    // Whether a line received matches the pattern, which stands for a whole line: its user and
    // host differ from server to server.
    bool hasReceivedMatching(const QString& pattern) const;
    bool hasReceivedCommand(const QByteArray& command) const;

private:
    void read();

    QTcpSocket socket;
    QByteArray unsent; // written once the connection is up
    QByteArray buffer;
    QList<QByteArray> received;
};
