#include "platform/TSockets.h"

#include "platform/Dialogs.h"
#include "platform/Errors.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// Error numbers and texts as WinSock gives them; the owner's handlers only see these.
struct SocketFailure {
    int code = 0;
    QString message;
};

const SocketFailure noSocket{10038, QStringLiteral("No socket open")};
const SocketFailure notConnected{10057, QStringLiteral("Socket is not connected")};
const SocketFailure portOutOfRange{10049, QStringLiteral("Port out of range")};
const SocketFailure serverNotReading{
    10055, QStringLiteral("The server has stopped reading: over 1 MiB waits to be sent")};

SocketFailure failureFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return {10061, QStringLiteral("Connection refused")};
    case QAbstractSocket::RemoteHostClosedError:
        return {10054, QStringLiteral("Connection reset by peer")};
    case QAbstractSocket::HostNotFoundError:
        return {11001, QStringLiteral("Host not found")};
    case QAbstractSocket::SocketTimeoutError:
        return {10060, QStringLiteral("Connection timed out")};
    case QAbstractSocket::NetworkError:
        return {10065, QStringLiteral("Host unreachable")};
    case QAbstractSocket::SocketAccessError:
        return {10013, QStringLiteral("Permission denied")};
    case QAbstractSocket::SocketResourceError:
        return {10055, QStringLiteral("No buffer space available")};
    case QAbstractSocket::SocketAddressNotAvailableError:
        return {10049, QStringLiteral("Address not available")};
    case QAbstractSocket::UnsupportedSocketOperationError:
        return {10047, QStringLiteral("Address family not supported")};
    case QAbstractSocket::SslHandshakeFailedError:
        return {10053, QStringLiteral("TLS handshake failed")};
    case QAbstractSocket::ProxyConnectionRefusedError:
        return {10061, QStringLiteral("The proxy refused the connection")};
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return {TSockets::proxyLoginRefused,
                QStringLiteral("The proxy did not accept the user name and password")};
    case QAbstractSocket::ProxyConnectionClosedError:
        return {10054, QStringLiteral("The proxy closed the connection")};
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return {10060, QStringLiteral("The proxy did not answer in time")};
    case QAbstractSocket::ProxyNotFoundError:
        return {11001, QStringLiteral("The proxy's host was not found")};
    case QAbstractSocket::ProxyProtocolError:
        return {10053, QStringLiteral("The proxy's answer could not be understood")};
    default:
        return {10053, QStringLiteral("Connection aborted")};
    }
}

void showSocketBox(const QString& text)
{
    Dialogs::messageBox(QStringLiteral("WINSOCK ERROR"), text,
                        QMessageBox::Ok | QMessageBox::Cancel);
}

// The port of the system's TCP service entry of that name, if there is one.
std::optional<int> servicePort(const QString& name)
{
    const QByteArray serviceName = name.toLocal8Bit();
    if (const servent* entry = ::getservbyname(serviceName.constData(), "tcp"))
        return ntohs(static_cast<quint16>(entry->s_port));
    return std::nullopt;
}

// A decimal number as StrToInt reads it: an optional sign and at least one digit, nothing else
// (no blanks, no hexadecimal), within the range of a 32-bit integer.
std::optional<int> decimalValue(const QString& text)
{
    const QStringView digits =
        text.startsWith(u'+') || text.startsWith(u'-') ? QStringView(text).mid(1) : text;
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool inRange = false;
    const int value = text.toInt(&inRange);
    if (!inRange)
        return std::nullopt;
    return value;
}

int portNumber(const QString& port)
{
    // What follows the "+" of a TLS port names the port.
    const QString number = TSockets::isSecurePort(port) ? port.mid(1) : port;
    if (const auto service = servicePort(number))
        return *service;
    if (const auto value = decimalValue(number))
        return *value;
    throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(port));
}

#ifdef Q_OS_UNIX
// Qt reports a reset by the peer exactly as it reports an orderly close, and has closed its
// descriptor by the time it does. A second descriptor keeps the socket alive long enough to ask
// it: after the peer's FIN the socket still has its peer, after a reset it has none.
class ResetProbe {
public:
    explicit ResetProbe(qintptr descriptor)
        : duplicate(::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0))
    {
    }
    ~ResetProbe()
    {
        if (duplicate != -1)
            ::close(duplicate);
    }
    ResetProbe(const ResetProbe&) = delete;
    ResetProbe& operator=(const ResetProbe&) = delete;

    bool peerReset() const
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        return duplicate != -1 &&
               ::getpeername(duplicate, reinterpret_cast<sockaddr*>(&peer), &length) == -1 &&
               errno == ENOTCONN;
    }

private:
    int duplicate;
};
#else
// Elsewhere a reset cannot be told from an orderly close; both end as a close.
class ResetProbe {
public:
    explicit ResetProbe(qintptr) {}
    bool peerReset() const { return false; }
};
#endif

// The most bytes a socket keeps unread, and about the most the inbox asks of it.
constexpr qsizetype heldBytes = 64 * 1024;

// How long an address that has not answered is given before the next is tried beside it.
constexpr std::chrono::milliseconds attemptDelay{250};

TSockets::NameResolver& nameResolver()
{
    static TSockets::NameResolver resolver;
    return resolver;
}

// Stops every signal of the socket and lets it go without lingering.
void dropSocket(QTcpSocket* socket)
{
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

} // namespace

struct TSockets::Connection {
    enum class End { None, Closed, Failed, Rejected };

    Connection(quint64 serial, const QString& peerName, bool secure,
               const QByteArray& trustedCertificate,
               const std::optional<ClientCertificate>& clientCertificate)
        : serial(serial)
        , peerName(peerName)
        , secure(secure)
        , trustedCertificate(trustedCertificate)
        , clientCertificate(clientCertificate)
    {
        nextAttemptTimer.setSingleShot(true);
        nextAttemptTimer.setInterval(attemptDelay);
    }

    const quint64 serial;
    const QString peerName; // the name the certificate must carry
    const bool secure;
    const QByteArray trustedCertificate;
    const std::optional<ClientCertificate> clientCertificate;
    int lookupId = -1; // the host name lookup under way, else -1
    quint16 port = 0;
    QList<QHostAddress> untriedAddresses; // in the resolver's order
    QList<QTcpSocket*> attempts;          // connecting, until one of them is up
    QTimer nextAttemptTimer;              // tries the next address beside those still trying
    QTcpSocket* socket = nullptr;         // a QSslSocket for TLS; the attempt that connected
    std::optional<ResetProbe> resetProbe; // from the connection being up to the end of the stream
    QByteArray inbox;                     // received and not yet read through text()
    bool notificationPending = false;
    bool connectedUnreported = false;
    End end = End::None; // how the stream ended; reported once the inbox has been read
    bool endReported = false;
    SocketFailure failure;
    // With the reasons, when the end is Rejected. Made only then: a certificate made for nothing
    // would load the TLS library on every plain connection too.
    std::optional<QSslCertificate> rejectedCertificate;
    QList<QSslError> certificateErrors;

    // Takes what the socket holds while the inbox is short of the bytes wanted; the rest waits in
    // the socket and in the system's buffers, so a server faster than the reads is slowed to
    // their pace instead of filling the memory.
    void fillInbox(qsizetype wanted)
    {
        if (socket && inbox.size() < wanted && socket->bytesAvailable() > 0)
            inbox += socket->readAll();
    }
};

TSockets::TSockets(QObject* parent)
    : QObject(parent)
{
#ifdef Q_OS_WIN
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
}

TSockets::~TSockets()
{
    forgetConnection();
#ifdef Q_OS_WIN
    WSACleanup();
#endif
}

void TSockets::SConnect()
{
    if (Port.isEmpty()) {
        showSocketBox(QStringLiteral("No Port Specified"));
        return;
    }
    if (IPAddr.isEmpty()) {
        showSocketBox(QStringLiteral("No IP Address Specified"));
        return;
    }
    const int port = portNumber(Port);

    forgetConnection();
    connection = std::make_unique<Connection>(++connectionsBegun, IPAddr, isSecurePort(Port),
                                              trustedCertificate, clientCertificate);
    if (proxy.type() == QNetworkProxy::Socks5Proxy || proxy.type() == QNetworkProxy::HttpProxy) {
        connectThroughProxy(port);
        return;
    }

    QHostAddress address;
    if (address.setAddress(IPAddr)) {
        beginConnection({address}, port);
        return;
    }
    const quint64 serial = connection->serial;
    if (nameResolver()) {
        QMetaObject::invokeMethod(
            this,
            [this, serial, port, name = IPAddr] {
                addressesResolved(serial, port, nameResolver()(name));
            },
            Qt::QueuedConnection);
        return;
    }
    // Looked up in the background so that the window keeps responding meanwhile.
    connection->lookupId =
        QHostInfo::lookupHost(IPAddr, this, [this, serial, port](const QHostInfo& host) {
            addressesResolved(serial, port, host.addresses());
        });
}

void TSockets::resolveNamesWith(NameResolver resolver)
{
    nameResolver() = std::move(resolver);
}

void TSockets::addressesResolved(quint64 serial, int port, const QList<QHostAddress>& addresses)
{
    if (!connection || connection->serial != serial)
        return;
    connection->lookupId = -1;
    if (addresses.isEmpty()) {
        connection.reset();
        showSocketBox(QStringLiteral("Cannot convert host address"));
        return;
    }
    beginConnection(addresses, port);
}

// A port no TCP connection can have ends the connection as a failure.
bool TSockets::takePort(int port)
{
    if (port < 0 || port > 65535) {
        connection->end = Connection::End::Failed;
        connection->failure = portOutOfRange;
        notifyOwner();
        return false;
    }
    connection->port = quint16(port);
    return true;
}

void TSockets::beginConnection(const QList<QHostAddress>& addresses, int port)
{
    if (!takePort(port))
        return;
    connection->untriedAddresses = addresses;
    connect(&connection->nextAttemptTimer, &QTimer::timeout, this, &TSockets::attemptNextAddress);
    attemptNextAddress();
}

// One attempt, to the name as typed: the proxy looks it up and connects to one of its addresses.
void TSockets::connectThroughProxy(int port)
{
    if (!takePort(port))
        return;
    QTcpSocket* attempt = newAttempt();
    attempt->setProxy(proxy);
    attempt->connectToHost(connection->peerName, connection->port);
}

void TSockets::attemptNextAddress()
{
    Connection& current = *connection;
    const QHostAddress address = current.untriedAddresses.takeFirst();
    QTcpSocket* attempt = newAttempt();
    // Set before connecting: the attempt may end inside connectToHost already.
    if (current.untriedAddresses.isEmpty())
        current.nextAttemptTimer.stop();
    else
        current.nextAttemptTimer.start();
    attempt->connectToHost(address, current.port);
}

// A socket for the connection, not yet connecting, with its events wired to the connection.
QTcpSocket* TSockets::newAttempt()
{
    Connection& current = *connection;
    auto* attempt = current.secure ? new QSslSocket(this) : new QTcpSocket(this);
    current.attempts.append(attempt);
    attempt->setReadBufferSize(heldBytes);
    // Qt's signals only fill the connection's state; the owner hears of it from a posted call,
    // so that its handlers may run modal boxes and close the socket without Qt's code below them.
    connect(attempt, &QTcpSocket::connected, this, [this, attempt] {
        keepAttempt(attempt);
        connection->resetProbe.emplace(attempt->socketDescriptor());
        if (connection->secure) {
            static_cast<QSslSocket*>(attempt)->startClientEncryption();
            return;
        }
        connection->connectedUnreported = true;
        notifyOwner();
    });
    if (auto* tls = qobject_cast<QSslSocket*>(attempt)) {
        tls->setPeerVerifyName(connection->peerName);
        if (const auto& client = connection->clientCertificate) {
            tls->setLocalCertificate(client->certificate);
            tls->setPrivateKey(client->key);
        }
        connect(tls, &QSslSocket::sslErrors, this, &TSockets::checkCertificate);
        connect(tls, &QSslSocket::encrypted, this, [this] {
            connection->connectedUnreported = true;
            notifyOwner();
        });
    }
    connect(attempt, &QTcpSocket::readyRead, this, [this] {
        connection->fillInbox(qMax(heldBytes, qsizetype(MaximumReceiveLength)));
        notifyOwner();
    });
    connect(attempt, &QTcpSocket::errorOccurred, this,
            [this, attempt](QAbstractSocket::SocketError error) {
                if (attempt == connection->socket)
                    streamEnded(error);
                else
                    attemptFailed(attempt, error);
            });
    return attempt;
}

void TSockets::attemptFailed(QTcpSocket* attempt, QAbstractSocket::SocketError error)
{
    Connection& current = *connection;
    current.attempts.removeOne(attempt);
    dropSocket(attempt);
    current.failure = failureFor(error);
    if (!current.untriedAddresses.isEmpty()) {
        attemptNextAddress();
        return;
    }
    if (!current.attempts.isEmpty())
        return;
    current.end = Connection::End::Failed;
    notifyOwner();
}

// The first attempt to connect is the connection; the others are dropped.
void TSockets::keepAttempt(QTcpSocket* attempt)
{
    Connection& current = *connection;
    current.nextAttemptTimer.stop();
    current.untriedAddresses.clear();
    current.attempts.removeOne(attempt);
    for (QTcpSocket* other : std::as_const(current.attempts))
        dropSocket(other);
    current.attempts.clear();
    current.socket = attempt;
}

void TSockets::streamEnded(QAbstractSocket::SocketError error)
{
    Connection& current = *connection;
    if (current.end != Connection::End::None)
        return;
    current.inbox += current.socket->readAll();
    const bool orderlyClose = error == QAbstractSocket::RemoteHostClosedError &&
                              !(current.resetProbe && current.resetProbe->peerReset());
    current.resetProbe.reset();
    if (!current.certificateErrors.isEmpty()) {
        current.end = Connection::End::Rejected;
    } else if (orderlyClose) {
        current.end = Connection::End::Closed;
    } else {
        current.end = Connection::End::Failed;
        current.failure = failureFor(error);
    }
    notifyOwner();
}

// Unless the certificate is the one trusted, the errors stay unignored and the handshake fails.
void TSockets::checkCertificate(const QList<QSslError>& errors)
{
    auto* socket = static_cast<QSslSocket*>(connection->socket);
    const QSslCertificate certificate = socket->peerCertificate();
    if (!connection->trustedCertificate.isEmpty() && !certificate.isNull() &&
        certificate.digest(QCryptographicHash::Sha256) == connection->trustedCertificate) {
        socket->ignoreSslErrors(errors);
        return;
    }
    connection->rejectedCertificate = certificate;
    connection->certificateErrors = errors;
}

bool TSockets::isSecurePort(const QString& port)
{
    return port.startsWith(QLatin1Char('+'));
}

void TSockets::Disconnect()
{
    forgetConnection();
}

void TSockets::forgetConnection()
{
    if (!connection)
        return;
    const std::unique_ptr<Connection> closing = std::move(connection);
    if (closing->lookupId != -1)
        QHostInfo::abortHostLookup(closing->lookupId);
    for (QTcpSocket* attempt : std::as_const(closing->attempts))
        dropSocket(attempt);
    if (closing->socket)
        dropSocket(closing->socket);
}

void TSockets::setText(const QByteArray& bytes)
{
    if (!connection) {
        emit OnErrorOccurred(noSocket.code, noSocket.message);
        return;
    }
    QTcpSocket* socket = connection->socket;
    // Nothing is handed to a TLS socket before its handshake is through.
    const bool encrypting =
        connection->secure && socket && !static_cast<QSslSocket*>(socket)->isEncrypted();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || encrypting) {
        emit OnErrorOccurred(notConnected.code, notConnected.message);
        return;
    }
    socket->write(bytes);
    // Handed to the system now, so that a Disconnect right after does not drop them.
    socket->flush();
    qint64 unsent = socket->bytesToWrite();
    if (connection->secure)
        unsent += static_cast<QSslSocket*>(socket)->encryptedBytesToWrite();
    if (unsent > maximumUnsentBytes) {
        // What waits would only grow with every line: it goes with the socket, and the
        // connection is over.
        connection->resetProbe.reset();
        dropSocket(socket);
        connection->socket = nullptr;
        connection->end = Connection::End::Failed;
        connection->endReported = true;
        emit OnErrorOccurred(serverNotReading.code, serverNotReading.message);
        return;
    }
    if (connection->end == Connection::End::Failed && !connection->endReported) {
        connection->endReported = true;
        // A copy: the handler may close the connection, and the failure with it.
        const SocketFailure failure = connection->failure;
        emit OnErrorOccurred(failure.code, failure.message);
    }
}

QByteArray TSockets::text()
{
    if (!connection)
        return {};
    QByteArray& inbox = connection->inbox;
    QByteArray received = inbox.left(MaximumReceiveLength);
    inbox.remove(0, received.size());
    connection->fillInbox(qMax(heldBytes, qsizetype(MaximumReceiveLength)));
    if (!inbox.isEmpty() || (connection->end != Connection::End::None && !connection->endReported))
        notifyOwner();
    // The owner's text cannot hold a zero byte; only the zero bytes go, never what follows them.
    received.removeIf([](char byte) { return byte == '\0'; });
    return received;
}

bool TSockets::isOpen() const
{
    return connection != nullptr;
}

bool TSockets::isSecure() const
{
    return connection && connection->secure;
}

int TSockets::peerPort() const
{
    return connection && connection->socket ? connection->socket->peerPort() : 0;
}

// At most one notification is posted at a time; each delivery tells of one thing, and the owner
// hears of the end of the stream only after it has read all that came before it.
void TSockets::notifyOwner()
{
    if (connection->notificationPending)
        return;
    connection->notificationPending = true;
    QMetaObject::invokeMethod(
        this, [this, serial = connection->serial] { deliverNotification(serial); },
        Qt::QueuedConnection);
}

// Touches nothing after emitting: the handler may close the socket or destroy the component.
void TSockets::deliverNotification(quint64 serial)
{
    if (!connection || connection->serial != serial)
        return;
    Connection& current = *connection;
    current.notificationPending = false;
    if (current.connectedUnreported) {
        current.connectedUnreported = false;
        if (!current.inbox.isEmpty() || current.end != Connection::End::None)
            notifyOwner();
        emit OnSessionConnected();
    } else if (!current.inbox.isEmpty()) {
        emit OnDataAvailable();
    } else if (current.end != Connection::End::None && !current.endReported) {
        current.endReported = true;
        // Copies: the handler may close the connection, and what it holds with it.
        const SocketFailure failure = current.failure;
        const std::optional<QSslCertificate> certificate = current.rejectedCertificate;
        const QList<QSslError> errors = current.certificateErrors;
        if (current.end == Connection::End::Closed)
            emit OnSessionClosed();
        else if (current.end == Connection::End::Rejected)
            emit OnCertificateRejected(*certificate, errors);
        else
            emit OnErrorOccurred(failure.code, failure.message);
    }
}
