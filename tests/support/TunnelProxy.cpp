/*
 * Accepts clients on a loopback port and moves each from a handshake to plain relaying, driven by
 * socket signals, so an event loop has to run. Arriving bytes go to the subclass's handshake(),
 * which may call openTunnel(); the outcome comes back through tunnelOpened() or tunnelFailed(),
 * and startRelaying() switches the client over. Client records stay in the list until the proxy
 * goes, which keeps the raw pointers in the lambdas valid.
 */
#include "TunnelProxy.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

TunnelProxy::TunnelProxy(const QHostAddress& address)
    : server(std::make_unique<QTcpServer>())
{
    Q_ASSERT(address.isLoopback());
    QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, server.get(),
                     [this] { accept(); });
    // Port 0 lets the system pick a free one, which port() then tells; a failure shows in
    // isListening().
    server->listen(address, 0);
}

TunnelProxy::~TunnelProxy()
{
    // No socket reports to a client that is going.
    for (const std::shared_ptr<Client>& client : std::as_const(clients)) {
        client->socket->disconnect();
        if (client->target)
            client->target->disconnect();
    }
}

bool TunnelProxy::isListening() const
{
    return server->isListening();
}

quint16 TunnelProxy::port() const
{
    return server->serverPort();
}

int TunnelProxy::clientCount() const
{
    return int(clients.size());
}

void TunnelProxy::mapName(const QString& name, const QHostAddress& address)
{
    names.insert(name, address);
}

void TunnelProxy::requireLogin(const QByteArray& user, const QByteArray& password)
{
    requiredUser = user;
    requiredPassword = password;
}

bool TunnelProxy::loginAccepted(const QByteArray& user, const QByteArray& password)
{
    // Recorded before the check, so refused names are listed as well.
    users.append(user);
    return user == requiredUser && password == requiredPassword;
}

void TunnelProxy::accept()
{
    // Several connections may be waiting by the time the signal is handled.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        auto client = std::make_shared<Client>();
        client->socket = socket;
        clients.append(client);
        Client* accepted = client.get();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, accepted] {
            if (accepted->relaying) {
                relayToTarget(*accepted);
                return;
            }
            // A message may arrive in pieces, so the bytes gather here and handshake() is called
            // again at each arrival.
            accepted->pending += accepted->socket->readAll();
            handshake(*accepted);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [accepted] {
            if (accepted->target)
                accepted->target->disconnectFromHost();
        });
    }
}

void TunnelProxy::openTunnel(Client& client, const Target& target)
{
    record(target);
    client.target = new QTcpSocket(server.get());
    // Keeps an application-wide proxy, which may be this very one, out of the proxy's own
    // connections.
    client.target->setProxy(QNetworkProxy::NoProxy);
    Client* tunnelled = &client;
    QObject::connect(client.target, &QTcpSocket::connected, client.target,
                     [this, tunnelled] { tunnelOpened(*tunnelled); });
    QObject::connect(client.target, &QTcpSocket::errorOccurred, client.target,
                     [this, tunnelled](QAbstractSocket::SocketError error) {
                         // Once relaying, an error such as the target closing is an ordinary end,
                         // which the disconnected handler deals with.
                         if (!tunnelled->relaying)
                             tunnelFailed(*tunnelled, error);
                     });
    QObject::connect(client.target, &QTcpSocket::readyRead, client.target, [tunnelled] {
        // Before relaying starts, what the target sends stays in its socket's buffer, and
        // startRelaying() forwards it.
        if (tunnelled->relaying)
            tunnelled->socket->write(tunnelled->target->readAll());
    });
    QObject::connect(client.target, &QTcpSocket::disconnected, client.target,
                     [tunnelled] { tunnelled->socket->disconnectFromHost(); });
    // Only the connection uses the mapped address; the recorded target keeps the name as asked.
    if (const auto known = names.constFind(target.host); known != names.cend())
        client.target->connectToHost(*known, target.port);
    else
        client.target->connectToHost(target.host, target.port);
}

void TunnelProxy::startRelaying(Client& client)
{
    client.relaying = true;
    // Bytes left over from the handshake came first, so they go out ahead of what the socket still
    // holds.
    client.target->write(std::exchange(client.pending, {}));
    relayToTarget(client);
    client.socket->write(client.target->readAll());
}

void TunnelProxy::relayToTarget(Client& client)
{
    client.target->write(client.socket->readAll());
}

void TunnelProxy::refuse(Client& client, const QByteArray& answer)
{
    client.pending.clear();
    // Later bytes still reach handshake(), which can tell by this value that the client was
    // refused.
    client.stage = -1;
    client.socket->write(answer);
    client.socket->disconnectFromHost();
}
