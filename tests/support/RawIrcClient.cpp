/*
 * Blocks on the socket's own waits instead of running the event loop. Sending flushes at once, and
 * waitFor reads whole lines until a wanted command, the deadline or a close ends it.
 */
#include "RawIrcClient.h"

#include <QDeadlineTimer>
#include <QHostAddress>

RawIrcClient::RawIrcClient(quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(5000);
}

void RawIrcClient::send(const QByteArray& line)
{
    socket.write(line + "\r\n");
    socket.flush();
}

void RawIrcClient::registerAs(const QByteArray& nick)
{
    send("NICK " + nick);
    send("USER " + nick + " 0 * :Vesk test");
}

QByteArray RawIrcClient::waitFor(const QByteArrayList& commands, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Lines already buffered are used up before waiting, since waitForReadyRead reports only
        // new data.
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine().trimmed();
            const QByteArray command = commandOf(line);
            // "PING :abc" is answered with "PONG :abc": mid(4) keeps the space and the token.
            if (answerPings && command == "PING")
                send("PONG" + line.mid(4));
            if (commands.contains(command))
                return line;
        }
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
}

bool RawIrcClient::waitForClosed(int timeoutMs)
{
    // An empty list matches no command, so this reads on until the connection closes or time runs
    // out.
    waitFor({}, timeoutMs);
    return socket.state() == QAbstractSocket::UnconnectedState;
}

QByteArray RawIrcClient::commandOf(const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    return words.value(words.value(0).startsWith(':') ? 1 : 0);
}
