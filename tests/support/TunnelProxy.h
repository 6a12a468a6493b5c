#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

class QTcpServer;
class QTcpSocket;

// A loopback proxy for tests: it reads what its protocol asks of each client, connects to the
// target the client names and then relays bytes both ways until either side closes. It records
// every target asked for, as it was asked for, so that a test can tell a host name sent to the
// proxy from an address the client looked up itself. The protocols are its subclasses.
class TunnelProxy {
public:
    struct Target {
        enum class Kind { IPv4, DomainName, IPv6 };
        Kind kind = Kind::DomainName;
        QString host; // the address or the name, as the client sent it
        quint16 port = 0;
        bool operator==(const Target&) const = default;
    };

    virtual ~TunnelProxy();
    Q_DISABLE_COPY_MOVE(TunnelProxy)

    bool isListening() const;
    quint16 port() const;
    int clientCount() const; // clients accepted so far

    // The proxy looks the name up as the address, in place of asking the system: for names that
    // only the proxy knows.
    void mapName(const QString& name, const QHostAddress& address);

    QList<Target> targets() const { return asked; } // in the order they were asked for

    // From now on only the client that logs in with this name and password is served.
    void requireLogin(const QByteArray& user, const QByteArray& password);
    QList<QByteArray> usersTried() const { return users; } // the names clients logged in with

protected:
    explicit TunnelProxy(const QHostAddress& address);

    struct Client {
        QTcpSocket* socket = nullptr;
        QTcpSocket* target = nullptr;
        QByteArray pending; // received from the client, not yet read by the protocol
        int stage = 0;      // the protocol's own
        bool relaying = false;
    };

    // Reads the client's part of the protocol from client.pending while it is not relaying.
    virtual void handshake(Client& client) = 0;
    // The target connected, or could not be reached; the protocol answers the client.
    virtual void tunnelOpened(Client& client) = 0;
    virtual void tunnelFailed(Client& client, QAbstractSocket::SocketError error) = 0;

    bool loginRequired() const { return !requiredUser.isEmpty(); }
    // Records the name and says whether the login is the one required.
    bool loginAccepted(const QByteArray& user, const QByteArray& password);

    void record(const Target& target) { asked.append(target); }
    // Records the target and connects to it.
    void openTunnel(Client& client, const Target& target);
    // From now on, bytes go both ways untouched, starting with what the client already sent.
    void startRelaying(Client& client);
    // Sends what is given and closes the client once it has gone out.
    void refuse(Client& client, const QByteArray& answer);

private:
    void accept();
    void relayToTarget(Client& client);

    QList<Target> asked;
    QByteArray requiredUser;
    QByteArray requiredPassword;
    QList<QByteArray> users;
    QHash<QString, QHostAddress> names;
    QList<std::shared_ptr<Client>> clients;
    // Last, so that its sockets, its children, go while the clients still stand.
    std::unique_ptr<QTcpServer> server;
};
