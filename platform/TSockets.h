#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// A TCP connection that reports through the event loop, one event at a time. The owner sets
// IPAddr and Port, calls SConnect and Disconnect, sends by assigning Text and reads once per
// OnDataAvailable. Every operation returns at once; outcomes arrive later as events, except the
// failures of an operation, which are reported through OnErrorOccurred from inside its call.
// A port written with a leading "+" ("+6697") connects over TLS: the connection is reported once
// the server's certificate is verified against the system's certificate authorities (or is the
// one certificate trusted), and everything sent and read is then encrypted.
// A host name's addresses are tried in the order the resolver gives them: the next one as soon
// as one fails, or alongside it when it has not answered within a quarter of a second. The
// first to connect is kept and the others are dropped; only when every one has failed is the
// last failure reported. TLS is negotiated on the one that connected, for the name as typed.
// Through a proxy the host name goes to the proxy as typed, for it to look up, and TLS runs
// through the proxy's tunnel with the server itself.
class TSockets : public QObject {
    Q_OBJECT

public:
    explicit TSockets(QObject* parent = nullptr);
    ~TSockets() override;

    QString IPAddr;                  // dotted IPv4, IPv6 or a host name
    QString Port;                    // a TCP service name or a decimal port number; "+" for TLS
    int MaximumReceiveLength = 8192; // the most bytes one read of Text returns
    // The SHA-256 digest of the one certificate accepted on the next TLS connection although it
    // does not verify; empty for none.
    QByteArray trustedCertificate;
    // The certificate and its key that the next TLS connection presents to the server; none for
    // none.
    struct ClientCertificate {
        QSslCertificate certificate;
        QSslKey key;
    };
    std::optional<ClientCertificate> clientCertificate;
    // The SOCKS5 or HTTP CONNECT proxy the next connection goes through, with the user's name and
    // password when it wants them; NoProxy to connect directly.
    QNetworkProxy proxy{QNetworkProxy::NoProxy};

    // The error number raised when the proxy did not accept the user's name and password.
    static constexpr int proxyLoginRefused = 10112;

    // Whether a port text asks for TLS.
    static bool isSecurePort(const QString& port);

    // Host names resolve through the function from now on, still without blocking, in place of
    // the system's resolver; an empty function gives the system's back. For tests.
    using NameResolver = std::function<QList<QHostAddress>(const QString& name)>;
    static void resolveNamesWith(NameResolver resolver);

    // Begins a connection to IPAddr:Port. An empty port or address shows a "WINSOCK ERROR" box
    // and does nothing else; a port that is neither a service name nor a number throws
    // ConvertError "'<port>' is not a valid integer value". A socket still held is closed first,
    // so no event of an earlier connection follows. The host name is resolved without blocking;
    // a name that resolves to nothing shows "Cannot convert host address". Through a proxy
    // nothing is looked up here.
    void SConnect();

    // Closes the connection at once, without lingering, and raises no event.
    void Disconnect();

    // The most bytes that may wait to be sent beyond what the system's buffers hold: a server
    // that reads nothing for that long is left.
    static constexpr qint64 maximumUnsentBytes = 1024 * 1024;

    // Sends the bytes. With no connection up, or when the send fails, OnErrorOccurred is raised.
    // When more than maximumUnsentBytes wait to be sent, the connection is dropped and
    // OnErrorOccurred raised, from inside the call.
    void setText(const QByteArray& bytes);

    // One receive of at most MaximumReceiveLength bytes, without any zero bytes; empty when no
    // socket is open or nothing is waiting. OnDataAvailable follows again while data remain.
    QByteArray text();

    // A socket, or the lookup before it, is held: from SConnect until Disconnect, also after the
    // server closed or the connection failed. False after a name resolved to nothing.
    bool isOpen() const;
    // The connection held is over TLS.
    bool isSecure() const;
    // The server's port while connected, else 0.
    int peerPort() const;

signals:
    void OnSessionConnected();
    void OnDataAvailable();
    void OnSessionClosed();
    void OnErrorOccurred(int error, const QString& message);
    // A TLS connection ended because the server's certificate did not verify; raised in place of
    // OnErrorOccurred.
    void OnCertificateRejected(const QSslCertificate& certificate, const QList<QSslError>& errors);

private:
    struct Connection;

    void forgetConnection();
    void addressesResolved(quint64 serial, int port, const QList<QHostAddress>& addresses);
    bool takePort(int port);
    void beginConnection(const QList<QHostAddress>& addresses, int port);
    void connectThroughProxy(int port);
    QTcpSocket* newAttempt();
    void attemptNextAddress();
    void attemptFailed(QTcpSocket* attempt, QAbstractSocket::SocketError error);
    void keepAttempt(QTcpSocket* attempt);
    void streamEnded(QAbstractSocket::SocketError error);
    void checkCertificate(const QList<QSslError>& errors);
    void notifyOwner();
    void deliverNotification(quint64 serial);

    std::unique_ptr<Connection> connection; // the socket or the lookup held; none when closed
    quint64 connectionsBegun = 0;           // tells stale posted calls from current ones
};
