#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// Stands between a client under test and a real server on loopback: every connection it
// accepts is passed on to the server, byte for byte in both directions, and the lines of each
// direction are recorded. Connections are numbered from 0 in the order they were accepted; a
// bad number reads as a connection that carried nothing. When one side closes, so does the
// other.
class LineRelay {
public:
    LineRelay(const QHostAddress& serverAddress, quint16 serverPort);
    ~LineRelay();
    Q_DISABLE_COPY_MOVE(LineRelay)

    bool isListening() const;
    quint16 port() const; // where the client connects, on 127.0.0.1

    // Waits until one more client has connected than earlier calls have waited for.
    bool waitForConnection(int timeout = 5000);
    int connectionCount() const; // accepted so far

    QList<QByteArray> fromClient(int i) const; // complete lines the client sent, without CR LF
    QList<QByteArray> toClient(int i) const;   // complete lines the server sent it
    bool isConnected(int i) const;             // both sides of connection i are still up
    // Closes both sides of connection i, as a link that goes down: each sees the other close.
    void cut(int i);

private:
    struct Connection {
        std::unique_ptr<QTcpSocket> client;
        std::unique_ptr<QTcpSocket> server;
        QByteArray fromClient;
        QByteArray toClient;
        QByteArray waitingForServer; // what the client sent before the server side was up
        bool clientUp = true;
        bool serverUp = false;
    };

    void accept();
    const Connection* connection(int i) const;

    QHostAddress serverAddress;
    quint16 serverPort;
    std::vector<std::unique_ptr<Connection>> connections;
    int connectionsWaitedFor = 0;
    QTcpServer listener; // last, so that no connection arrives while the rest is torn down
};
