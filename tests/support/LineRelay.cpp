/*
 * Listens on a loopback port and opens a socket of its own to the server for each client it
 * accepts. Signal handlers on the two sockets copy the bytes across, append them to the
 * connection's record and pass a close on to the other side. Everything runs in the event loop, so
 * traffic moves only while the test processes events. The line queries cut the recorded bytes into
 * lines anew at each call.
 */
#include "LineRelay.h"

#include <QTcpSocket>
#include <QTest>

namespace {

QList<QByteArray> completeLines(const QByteArray& bytes)
{
    // "A\r\nB" splits into "A\r" and "B"; the "B" is dropped and the result is "A". Empty input
    // still splits into one empty piece, so removeLast has something to remove.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // the unfinished rest, or the empty text after the last line feed
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

LineRelay::LineRelay(const QHostAddress& serverAddress, quint16 serverPort)
    : serverAddress(serverAddress)
    , serverPort(serverPort)
{
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this] { accept(); });
    // Port 0 lets the system pick a free one, which port() then reports.
    listener.listen(QHostAddress::LocalHost, 0);
}

LineRelay::~LineRelay()
{
    listener.close();
    // Each side closes the other when it goes; here both go, and neither may hear of it.
    for (const auto& relayed : connections) {
        for (QTcpSocket* socket : {relayed->client.get(), relayed->server.get()}) {
            // abort() emits disconnected, and the handler would then act on the other socket,
            // which may already be gone. Cutting the signals first prevents that.
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            socket->abort();
        }
    }
}

bool LineRelay::isListening() const
{
    return listener.isListening();
}

quint16 LineRelay::port() const
{
    return listener.serverPort();
}

void LineRelay::accept()
{
    while (QTcpSocket* accepted = listener.nextPendingConnection()) {
        auto relayed = std::make_unique<Connection>();
        // The handlers keep this pointer. It stays valid when the vector grows, because the vector
        // holds pointers and the Connection itself never moves.
        Connection* c = relayed.get();
        c->client.reset(accepted);
        // A pending socket is a child of the listener, which would delete it as well; the
        // unique_ptr has to be the sole owner.
        accepted->setParent(nullptr);
        c->server = std::make_unique<QTcpSocket>();
        QTcpSocket* client = c->client.get();
        QTcpSocket* server = c->server.get();

        QObject::connect(client, &QTcpSocket::readyRead, client, [c, client, server] {
            const QByteArray bytes = client->readAll();
            c->fromClient += bytes;
            // The client is up before the server side is, so its first lines may come too early to
            // be passed on. They are held back here and go out, in order, from the connected
            // handler.
            if (c->serverUp)
                server->write(bytes);
            else
                c->waitingForServer += bytes;
        });
        QObject::connect(server, &QTcpSocket::connected, server, [c, server] {
            c->serverUp = true;
            server->write(std::exchange(c->waitingForServer, {}));
        });
        QObject::connect(server, &QTcpSocket::readyRead, server, [c, client, server] {
            const QByteArray bytes = server->readAll();
            c->toClient += bytes;
            client->write(bytes);
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [c, server] {
            c->clientUp = false;
            server->disconnectFromHost();
        });
        QObject::connect(server, &QTcpSocket::disconnected, server, [c, client] {
            c->serverUp = false;
            client->disconnectFromHost();
        });
        // A refused connection never emits disconnected, as it was never connected, so the client
        // is let go from here too.
        QObject::connect(server, &QTcpSocket::errorOccurred, server, [c, client] {
            c->serverUp = false;
            client->disconnectFromHost();
        });

        server->connectToHost(serverAddress, serverPort);
        connections.push_back(std::move(relayed));
    }
}

const LineRelay::Connection* LineRelay::connection(int i) const
{
    return i >= 0 && i < int(connections.size()) ? connections[size_t(i)].get() : nullptr;
}

bool LineRelay::waitForConnection(int timeout)
{
    // Connections are counted, not watched for: after one successful wait the next needs a second
    // connection, and one accepted before the call satisfies it at once.
    if (!QTest::qWaitFor([&] { return int(connections.size()) > connectionsWaitedFor; }, timeout))
        return false;
    ++connectionsWaitedFor;
    return true;
}

int LineRelay::connectionCount() const
{
    return int(connections.size());
}

QList<QByteArray> LineRelay::fromClient(int i) const
{
    const Connection* c = connection(i);
    return c ? completeLines(c->fromClient) : QList<QByteArray>();
}

QList<QByteArray> LineRelay::toClient(int i) const
{
    const Connection* c = connection(i);
    return c ? completeLines(c->toClient) : QList<QByteArray>();
}

bool LineRelay::isConnected(int i) const
{
    const Connection* c = connection(i);
    return c && c->clientUp && c->serverUp;
}

void LineRelay::cut(int i)
{
    if (const Connection* c = connection(i)) {
        // disconnectFromHost still sends what is waiting to be written, unlike the abort() of the
        // destructor.
        c->server->disconnectFromHost();
        c->client->disconnectFromHost();
    }
}
