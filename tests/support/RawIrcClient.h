#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QTcpSocket>

// A raw IRC connection to a loopback port, read line by line with bounded waits: for tests that
// speak to a real server themselves.
class RawIrcClient {
public:
    explicit RawIrcClient(quint16 port);

    // Answers the server's PINGs while it waits.
    bool answerPings = true;

    void send(const QByteArray& line);
    void registerAs(const QByteArray& nick);

    // Skips lines up to the first one with one of the commands and returns it; empty when none
    // comes in time or the connection closes.
    QByteArray waitFor(const QByteArrayList& commands, int timeoutMs = 5000);
    bool waitForClosed(int timeoutMs);

    // ":prefix COMMAND params" or "COMMAND params"
    static QByteArray commandOf(const QByteArray& line);

private:
    QTcpSocket socket;
};
