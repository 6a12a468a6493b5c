#include "shell/SingleInstance.h"

#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// Links are short; a peer that sends more than this is not a Vesk handing over links.
constexpr qint64 longestHandOver = 64 * 1024;
constexpr int handOverMilliseconds = 3000;

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server.nextPendingConnection())
            readLinks(peer);
    });
}

QString SingleInstance::serverName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("vesk-") + qEnvironmentVariable("USERNAME");
#else
    // Qt makes sure the runtime folder belongs to the user and is private to them.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/vesk-instance");
#endif
}

bool SingleInstance::handOver(const QStringList& links)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(handOverMilliseconds))
        return false;
    socket.write(links.join(QLatin1Char('\n')).toUtf8() + "\n\n");
    if (!socket.waitForBytesWritten(handOverMilliseconds))
        return false;
    // The running Vesk answers once it has read every link.
    return socket.waitForReadyRead(handOverMilliseconds) && socket.readAll().startsWith("ok");
}

bool SingleInstance::listen()
{
    if (server.listen(serverName()))
        return true;
    // Nobody answers on a socket that a crashed Vesk left behind: take it over.
    QLocalSocket probe;
    probe.connectToServer(serverName());
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(serverName());
    return server.listen(serverName());
}

void SingleInstance::readLinks(QLocalSocket* peer)
{
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
        if (peer->bytesAvailable() > longestHandOver) {
            peer->abort();
            return;
        }
        // The links end with an empty line.
        const QByteArray received = peer->peek(peer->bytesAvailable());
        if (!received.endsWith("\n\n"))
            return;
        peer->readAll();
        peer->write("ok\n");
        for (const QByteArray& link : received.split('\n')) {
            if (!link.isEmpty())
                emit linkReceived(QString::fromUtf8(link));
        }
    });
}
