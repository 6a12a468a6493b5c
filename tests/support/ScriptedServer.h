#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// A loopback TCP server that a test drives by hand in place of an IRC server: it accepts every
// client, records all that each one sends, and sends, closes or resets on request. Clients are
// numbered from 0 in the order they connected; a bad number reads as a client that sent nothing.
class ScriptedServer {
public:
    // Listens on 127.0.0.1 (or the loopback address given, such as ::1), on a free port unless
    // a port is given.
    explicit ScriptedServer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                            quint16 port = 0);
    // The same over TLS: a client counts as connected once its handshake is through.
    explicit ScriptedServer(const QSslConfiguration& tls,
                            const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    ~ScriptedServer();
    Q_DISABLE_COPY_MOVE(ScriptedServer)

    bool isListening() const;     // false when the port could not be had
    QHostAddress address() const; // the address listened on
    quint16 port() const;         // the port listened on
    int clientCount() const;      // clients accepted so far, connected or not

    // Waits until one more client has connected than earlier calls have waited for.
    bool waitForConnection(int timeout = 5000);
    // Waits until client i has closed, or the connection to it has been cut.
    bool waitForDisconnected(int i, int timeout = 5000);
    // Waits until client i has sent the line, given without its CR LF.
    bool waitForLine(int i, const QByteArray& line, int timeout = 5000);

    QByteArray received(int i) const;             // every byte client i sent, in order
    QList<QByteArray> receivedLines(int i) const; // its complete lines, without their CR LF
    bool isConnected(int i) const;                // client i is still connected
    // The certificate client i presented over TLS; null for none. The server asks for one when
    // its configuration's peer verify mode is QueryPeer.
    QSslCertificate peerCertificate(int i) const;

    void send(int i, const QByteArray& bytes); // sends to client i
    void closeClient(int i);                   // orderly close (FIN) once all sent has gone out
    void resetClient(int i);                   // cuts client i off with a reset (RST) at once
    // Client i is read no more: what it sends fills the system's buffers, and then waits in it.
    void stopReading(int i);

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        QByteArray received;
        bool connected = true;
        bool closeWhenSent = false;
        bool reading = true;
    };

    void accept();
    void shutDownSending(Client& client);
    Client* client(int i);

    QList<Client> clients;
    int connectionsWaitedFor = 0;
    // Last, so that its sockets go (and say so) while the list still stands.
    std::unique_ptr<QTcpServer> server;

    void listen(const QHostAddress& address, quint16 port);
};
