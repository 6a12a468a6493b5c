/*
 * Keeps a client connection going from socket signals alone, so its methods need a running event
 * loop to make progress. Lines sent before the connection is up collect in unsent and go out
 * together on connected; incoming bytes pass through buffer and end up as whole lines in received,
 * which the query methods search.
 */
#include "IrcPeer.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>

IrcPeer::IrcPeer(quint16 port, const QByteArray& nick)
{
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { read(); });
    QObject::connect(&socket, &QTcpSocket::connected, &socket,
                     [this] { socket.write(std::exchange(unsent, {})); });
    // Connecting is asynchronous, so the two registration lines below are held in unsent, in this
    // order.
    socket.connectToHost(QHostAddress::LocalHost, port);
    send("NICK " + nick);
    send("USER " + nick + " 0 * :Vesk test peer");
}

void IrcPeer::send(const QByteArray& line)
{
    if (socket.state() == QAbstractSocket::ConnectedState)
        socket.write(line + "\r\n");
    else
        unsent += line + "\r\n";
}

bool IrcPeer::hasReceived(const QByteArray& line) const
{
    return received.contains(line);
}

bool IrcPeer::hasReceivedMatching(const QString& pattern) const
{
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
    return std::any_of(received.begin(), received.end(), [&](const QByteArray& line) {
        return whole.match(QString::fromUtf8(line)).hasMatch();
    });
}

bool IrcPeer::hasReceivedCommand(const QByteArray& command) const
{
    // The command is taken as the second word, after the sender: ":srv 001 me" gives "001". A line
    // of one word yields an empty value.
    return std::any_of(received.begin(), received.end(),
                       [&](const QByteArray& line) { return line.split(' ').value(1) == command; });
}

void IrcPeer::read()
{
    buffer += socket.readAll();
    // One read may hold several lines or part of one; an unfinished tail stays in buffer until its
    // line break arrives.
    for (qsizetype end; (end = buffer.indexOf("\r\n")) >= 0;) {
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 2);
        if (line.startsWith("PING "))
            send("PONG " + line.mid(5));
        received.append(line);
    }
}
