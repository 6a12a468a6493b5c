/*
 * Accepts clients on a loopback port, plain or over TLS, and leaves it to the test what to send,
 * when to stop reading and how to close. Handlers set up in accept collect what each client sends
 * and note when it goes; the wait functions run the event loop until those records show what is
 * asked. Clients are numbered in the order of acceptance and keep their entry after they
 * disconnect, so received data can still be read then.
 */
#include "ScriptedServer.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_WIN
#include <winsock2.h>
using NativeSocket = SOCKET;
// Both branches name the closing of the sending half alone, which spares shutDownSending a
// platform check.
const int sendingSide = SD_SEND;
#else
#include <sys/socket.h>
using NativeSocket = int;
const int sendingSide = SHUT_WR;
#endif

ScriptedServer::ScriptedServer(const QHostAddress& address, quint16 port)
    : server(std::make_unique<QTcpServer>())
{
    listen(address, port);
}

ScriptedServer::ScriptedServer(const QSslConfiguration& tls, const QHostAddress& address)
{
    auto secure = std::make_unique<QSslServer>();
    // The configuration is set while the server still has its own type, before it is kept as a
    // plain QTcpServer, and before listening, so that it holds for the first client too.
    secure->setSslConfiguration(tls);
    server = std::move(secure);
    listen(address, 0);
}

void ScriptedServer::listen(const QHostAddress& address, quint16 port)
{
    // In debug builds this stops a test that would listen beyond the local machine.
    Q_ASSERT(address.isLoopback());
    // A TLS server has a connection pending only once its handshake is through.
    QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, server.get(),
                     [this] { accept(); });
    server->listen(address, port);
}

ScriptedServer::~ScriptedServer() = default;

bool ScriptedServer::isListening() const
{
    return server->isListening();
}

QHostAddress ScriptedServer::address() const
{
    return server->serverAddress();
}

quint16 ScriptedServer::port() const
{
    return server->serverPort();
}

int ScriptedServer::clientCount() const
{
    return int(clients.size());
}

void ScriptedServer::accept()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // The handlers keep the index and look the client up each time, because appending to the
        // list may move its entries and leave a reference dangling.
        const int index = int(clients.size());
        Client accepted;
        accepted.socket = socket;
        clients.append(accepted);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, index] {
            if (clients[index].reading)
                clients[index].received += clients[index].socket->readAll();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket,
                         [this, index] { clients[index].connected = false; });
        // Finishes a closeClient that found bytes still unsent: the last of them going out
        // triggers the shutdown.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, index] {
            if (clients[index].closeWhenSent && clients[index].socket->bytesToWrite() == 0)
                shutDownSending(clients[index]);
        });
    }
}

// Null for a number out of range. The pointer is for immediate use only, since the next accepted
// client may move the entries.
ScriptedServer::Client* ScriptedServer::client(int i)
{
    return i >= 0 && i < clients.size() ? &clients[i] : nullptr;
}

bool ScriptedServer::waitForConnection(int timeout)
{
    if (!QTest::qWaitFor([&] { return clients.size() > connectionsWaitedFor; }, timeout))
        return false;
    ++connectionsWaitedFor;
    return true;
}

bool ScriptedServer::waitForDisconnected(int i, int timeout)
{
    // A client that has not been accepted yet does not count as disconnected, so the wait goes on.
    return QTest::qWaitFor([&] { return client(i) && !client(i)->connected; }, timeout);
}

bool ScriptedServer::waitForLine(int i, const QByteArray& line, int timeout)
{
    // Looks through everything received so far, so a line that came before the call counts. It
    // must match whole, without its line ending.
    return QTest::qWaitFor([&] { return receivedLines(i).contains(line); }, timeout);
}

QByteArray ScriptedServer::received(int i) const
{
    return i >= 0 && i < clients.size() ? clients[i].received : QByteArray();
}

QList<QByteArray> ScriptedServer::receivedLines(int i) const
{
    // "NICK a\r\nUS" gives "NICK a" alone. With nothing received, or a bad number, the split
    // yields one empty piece, and the result is an empty list.
    QList<QByteArray> lines = received(i).split('\n');
    lines.removeLast(); // what follows the last line feed is no complete line
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

bool ScriptedServer::isConnected(int i) const
{
    return i >= 0 && i < clients.size() && clients[i].connected;
}

QSslCertificate ScriptedServer::peerCertificate(int i) const
{
    if (i < 0 || i >= clients.size())
        return {};
    // On a plain server the cast gives null, and the certificate returned is a null one.
    const auto* tls = qobject_cast<const QSslSocket*>(clients[i].socket);
    return tls ? tls->peerCertificate() : QSslCertificate();
}

void ScriptedServer::send(int i, const QByteArray& bytes)
{
    if (Client* target = client(i)) {
        target->socket->write(bytes);
        // Hands the bytes to the system now instead of at the next turn of the event loop.
        target->socket->flush();
    }
}

void ScriptedServer::stopReading(int i)
{
    if (Client* target = client(i)) {
        // The handler stops emptying the socket, so the small buffer below fills up, the system's
        // own fills after it, and the client's writes eventually stall.
        target->reading = false;
        // Qt takes no more from the system once this much waits unread.
        target->socket->setReadBufferSize(1);
    }
}

void ScriptedServer::closeClient(int i)
{
    if (Client* target = client(i)) {
        // The flag covers bytes that the flush cannot get rid of. With nothing left to write, no
        // bytesWritten signal would come, so the shutdown happens right here.
        target->closeWhenSent = true;
        target->socket->flush();
        if (target->socket->bytesToWrite() == 0)
            shutDownSending(*target);
    }
}

// Only the sending side is shut: a full close with unread bytes from the client would go out as
// a reset instead of a FIN. The socket itself closes when the client closes its side.
void ScriptedServer::shutDownSending(Client& target)
{
    // Cleared so that a later bytesWritten does not shut the side down again.
    target.closeWhenSent = false;
    ::shutdown(NativeSocket(target.socket->socketDescriptor()), sendingSide);
}

void ScriptedServer::resetClient(int i)
{
    if (Client* target = client(i)) {
        // Lingering for no time at all makes the close send a reset.
        const linger noLinger{1, 0};
        ::setsockopt(NativeSocket(target->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                     reinterpret_cast<const char*>(&noLinger), sizeof noLinger);
        // abort() closes at once and drops unsent bytes. The linger option has to be set before
        // it, while the descriptor is still valid.
        target->socket->abort();
    }
}
