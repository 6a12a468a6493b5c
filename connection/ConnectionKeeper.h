#pragma once

#include "protocol/CapabilityNegotiation.h"
#include "settings/ProxySettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class ServerSession;

// How long the keeper's waits last: the first wait before reconnecting, doubled after each attempt
// that fails; one second of the option LagSeconds; and how long after its welcome a connection has
// to stay up for the next loss to be reconnected after the first wait again. Tests make them
// shorter.
struct KeeperClock {
    std::chrono::milliseconds firstReconnectWait{2000};
    std::chrono::milliseconds lagSecond{1000};
    std::chrono::milliseconds settledAfter{60000};
};

// Keeps a server session's connection secure and, when the user wants it, alive. Before each
// connection it finds the host's server password when one is set, the account to log in to on the
// host and its password, or the client certificate it logs in with, and the password of a proxy
// that wants one; it upgrades a host that accepts only TLS and hands the socket the certificate
// trusted for that host and port; it asks for the server's capabilities before registering (with
// the option Capabilities off, only when it logs in, and after registering otherwise) and follows
// its strict transport security policy; it offers to trust a certificate that did not verify; it
// checks the lag, and gives up a connection whose server went silent; and with the option
// Reconnect on it reconnects after a loss, waiting longer after each attempt that fails, until a
// connection has stayed up a while after its welcome, and unless the server refused the password.
class ConnectionKeeper : public QObject {
    Q_OBJECT

public:
    explicit ConnectionKeeper(ServerSession& session);

    // The waits from the next one on.
    void setClock(const KeeperClock& clock) { this->clock = clock; }

    // The user connects the session's socket to the address and port set in it.
    void connectAsked();
    // The user disconnected.
    void stopped();
    // The user sent QUIT: the end of this connection is not reconnected.
    void quitSent();

    // The socket's events, after the session has handled them as always. Every end of a
    // connection says in the log what happened and shows the session not connected. Once
    // connected, the keeper has the session register.
    void sessionConnected();
    void dataArrived();
    void sessionClosed();
    void connectionFailed(int error, const QString& message);
    void certificateRejected(const QSslCertificate& certificate, const QList<QSslError>& errors);

    // The server's whole list of capabilities; false when the connection is given up for a
    // secure one.
    bool capabilitiesOffered(const QList<QByteArray>& capabilities);
    // The server took the account's password, and one the user typed is kept from now on; or
    // it refused it, and one the user typed is asked for again at the next connection.
    void loginAccepted();
    void loginRefused();
    // Before the welcome, the server refused the server password or wants one (464): one the user
    // typed is asked for again at the next connection, and the end of this one is not
    // reconnected.
    void serverPasswordRefused(const QString& reason);
    // The server welcomed the client: a connection that stays up a while from now on has
    // settled.
    void welcomed();
    // Once welcomed again after a reconnect, the channels whose windows are still open; none at
    // other times.
    QList<QByteArray> takeChannelsToRejoin();
    // The answer to the lag check's PING: its round trip; none when no lag check was waiting for
    // one.
    std::optional<qint64> lagCheckAnswered();

    // A reconnect is due and nothing is connected meanwhile.
    bool waiting() const { return reconnectTimer.isActive(); }
    // The connection that is up, told apart from every one before and after it; none while none
    // is up.
    std::optional<quint64> currentConnection() const
    {
        return up ? std::optional(connectionsAsked) : std::nullopt;
    }
    // The server of the connection attempted last, as "host:port".
    QString serverName() const;

private:
    // Finds the host's server password, asking for it when it has one set, then its login.
    void connectLoggingIn(bool automatic);
    // Finds the login for the host, asking for its password when it needs one, then connects.
    void connectWithLogin(bool automatic);
    // PASS, before anything else on the connection, when there is a server password.
    void sendServerPassword();
    void connectSocket(bool automatic);
    void connectWithPassword(const ProxySettings::Proxy& proxy);
    // Calls back with the password under the key, or none, unless another connection was asked
    // for meanwhile.
    void obtainPassword(const QString& key, const QString& caption, const QString& prompt,
                        std::function<void(const std::optional<QString>&)> then);
    void keepTypedPassword(const QString& key);
    void connectionEnded(const QString& why, bool closedByServer);
    void connectionLost(const QString& line);
    bool followStrictTransport(const QList<QByteArray>& capabilities);
    void scheduleReconnect();
    void reconnect();
    void restartLagCheck();
    void lagCheckDue();
    void rescheduleStrictTransport();
    void log(const QString& text);

    ServerSession& session;
    KeeperClock clock;
    QTimer reconnectTimer;
    QTimer lagTimer;
    QElapsedTimer sinceLagPing; // valid while the lag check's PING waits for its answer
    QElapsedTimer sinceWelcome; // valid once the connection attempted last was welcomed

    QString host;                   // of the connection attempted last
    QString port;                   // its port as written, without the "+" of TLS
    bool secure = false;            // it is over TLS
    bool strict = false;            // the host accepts only TLS: no plain fallback, no exception
    bool automatic = false;         // the keeper began it
    bool up = false;                // it was reported connected and has not ended
    bool lagPingSent = false;       // the server was silent and has been sent a PING
    bool quitAsked = false;         // the user sent QUIT on it
    std::optional<SaslLogin> login; // the account the connections log in to
    QString loginPasswordKey;       // of its password, when it logs in with one
    QString serverPasswordKey;      // of the host's server password, when one is set
    std::optional<QByteArray> serverPassword; // until sent on the connection being made
    bool serverPasswordSent = false;          // on the connection attempted last
    bool passwordRefused = false;             // 464 on it, before any welcome
    std::optional<int> upgradePort; // a plain connection is to be made again over TLS here
    bool upgraded = false;          // the host asked for TLS on this session's connection
    bool rejoinDue = false;         // the channels go back in once registered again
    qint64 policySeconds = 0;       // the policy duration this connection announced
    int failedAttempts = 0;         // since the user connected, or a connection settled
    QString proxyPasswordKey;       // of the proxy the last attempt went through, if it has one
    quint64 connectionsAsked = 0;   // tells a password that comes too late from a current one
    // Passwords the user typed since connecting, by key: held for this connection's attempts
    // alone until the server or the proxy takes them.
    QHash<QString, QString> typedPasswords;
};
