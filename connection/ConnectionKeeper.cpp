#include "connection/ConnectionKeeper.h"

#include "connection/ChannelWindows.h"
#include "connection/TForm2.h"
#include "connection/TransportSecurity.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Passwords.h"
#include "protocol/IrcLine.h"
#include "protocol/TextHelpers.h"
#include "settings/Options.h"
#include "settings/ProxySettings.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

using Options::Id;

ConnectionKeeper::ConnectionKeeper(TForm2& window)
    : QObject(&window)
    , window(window)
{
    reconnectTimer.setSingleShot(true);
    // Never sooner than the backoff says, as a coarse timer might be.
    reconnectTimer.setTimerType(Qt::PreciseTimer);
    lagTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, &ConnectionKeeper::reconnect);
    connect(&lagTimer, &QTimer::timeout, this, &ConnectionKeeper::lagCheckDue);
}

void ConnectionKeeper::connectAsked()
{
    failedAttempts = 0;
    rejoinDue = false;
    upgraded = false;
    upgradePort.reset();
    connectSocket(false);
}

void ConnectionKeeper::stopped()
{
    ++connectionsAsked;
    reconnectTimer.stop();
    lagTimer.stop();
    if (std::exchange(up, false))
        rescheduleStrictTransport();
    negotiating = false;
    rejoinDue = false;
    upgradePort.reset();
}

void ConnectionKeeper::connectSocket(bool automaticAttempt)
{
    ++connectionsAsked;
    reconnectTimer.stop();
    lagTimer.stop();
    if (std::exchange(up, false))
        rescheduleStrictTransport();
    automatic = automaticAttempt;
    negotiating = false;
    lagPingSent = false;
    sinceLagPing.invalidate();
    policySeconds = 0;

    TSockets& socket = *window.Sockets1;
    std::optional<TransportSecurity::Policy> policy;
    if (Options::enabled(Id::StrictTransport))
        policy = TransportSecurity::policy(socket.IPAddr);
    if (upgradePort) {
        socket.Port = QLatin1Char('+') + QString::number(*upgradePort);
        upgradePort.reset();
    } else if (policy && !TSockets::isSecurePort(socket.Port)) {
        socket.Port = QLatin1Char('+') + QString::number(policy->port);
        log(QStringLiteral("--- %1 accepts secure connections only: connecting over TLS on port %2")
                .arg(socket.IPAddr)
                .arg(policy->port));
    }
    host = socket.IPAddr;
    secure = TSockets::isSecurePort(socket.Port);
    port = secure ? socket.Port.mid(1) : socket.Port;
    strict = policy.has_value() || upgraded;
    socket.trustedCertificate =
        secure ? TransportSecurity::digestOf(TransportSecurity::trustedCertificate(host, port))
               : QByteArray();
    const ProxySettings::Proxy proxy = ProxySettings::stored();
    socket.proxy = ProxySettings::networkProxyFor(proxy, host, port.toUShort());
    proxyPasswordKey = socket.proxy.type() == QNetworkProxy::NoProxy
                           ? QString()
                           : ProxySettings::passwordKey(proxy);
    if (proxyPasswordKey.isEmpty()) {
        socket.SConnect();
        return;
    }
    connectWithPassword(proxy);
}

// The password comes from memory, the keyring or the user, and answers later; by then the user
// may have disconnected or connected again.
void ConnectionKeeper::connectWithPassword(const ProxySettings::Proxy& proxy)
{
    const quint64 asked = connectionsAsked;
    Passwords::obtain(
        proxyPasswordKey, QStringLiteral("Proxy password"),
        QStringLiteral("Password of %1 on the proxy %2:").arg(proxy.user, proxy.host), this,
        [this, asked](const Passwords::Obtained& obtained) {
            guarded([&] {
                if (asked != connectionsAsked)
                    return;
                if (!obtained.notKept.isEmpty())
                    log(QStringLiteral("--- ") + obtained.notKept);
                if (!obtained.password) {
                    log(QStringLiteral("--- Could not connect to %1 (no password for the proxy)")
                            .arg(serverName()));
                    window.showNotConnected(false);
                    return;
                }
                window.Sockets1->proxy.setPassword(*obtained.password);
                window.Sockets1->SConnect();
            });
        });
}

void ConnectionKeeper::sessionConnected()
{
    up = true;
    restartLagCheck();
    if (!Options::enabled(Id::StrictTransport))
        return;
    offered.clear();
    negotiating = true;
    window.sendLine("CAP LS 302");
}

void ConnectionKeeper::dataArrived()
{
    if (!up)
        return;
    lagPingSent = false;
    restartLagCheck();
}

void ConnectionKeeper::sessionClosed()
{
    connectionEnded(QStringLiteral("closed by the server"), true);
}

void ConnectionKeeper::connectionFailed(int error, const QString& message)
{
    // A password the proxy refused is asked for again at the next connection.
    if (error == TSockets::proxyLoginRefused && !proxyPasswordKey.isEmpty())
        Passwords::forget(proxyPasswordKey, this, [](const Keyring::Result&) {});
    connectionEnded(message, false);
}

void ConnectionKeeper::connectionEnded(const QString& why, bool closedByServer)
{
    lagTimer.stop();
    negotiating = false;
    const bool wasUp = std::exchange(up, false);
    if (wasUp)
        rescheduleStrictTransport();
    // A host that accepts only TLS is tried again later: there is nothing else to do.
    const bool reconnecting = Options::enabled(Id::Reconnect) && (wasUp || automatic || strict);
    // One line says how it ended; a plain attempt of the keeper's own that failed only says when
    // the next one is due.
    if (!wasUp && secure && strict)
        log(QStringLiteral("--- Secure connection to %1 failed (%2); %3 accepts secure "
                           "connections only, so no plain connection is tried")
                .arg(serverName(), why, host));
    else if (!wasUp && secure)
        log(QStringLiteral("--- Secure connection to %1 failed (%2)").arg(serverName(), why));
    else if (!wasUp && !reconnecting)
        log(QStringLiteral("--- Could not connect to %1 (%2)").arg(serverName(), why));
    else if (wasUp && closedByServer && !reconnecting)
        log(QStringLiteral("--- Connection to %1 closed by the server").arg(serverName()));
    else if (wasUp)
        log(QStringLiteral("--- Connection to %1 lost (%2)").arg(serverName(), why));
    window.showNotConnected(reconnecting);
    if (!reconnecting)
        return;
    rejoinDue = rejoinDue || wasUp;
    scheduleReconnect();
}

void ConnectionKeeper::scheduleReconnect()
{
    const qint64 base = backoffBase.count();
    const qint64 longest = base * 150; // 300 s after a first wait of 2 s
    const qint64 doubled = std::min(base << std::min(failedAttempts, 8), longest);
    // Up to a quarter more, at random, so that the clients of a server that went down do not
    // all come back at the same moment.
    const qint64 delay =
        std::min(doubled + QRandomGenerator::global()->bounded(doubled / 4 + 1), longest);
    ++failedAttempts;
    log(QStringLiteral("--- Reconnecting in %1 s").arg(double(delay) / 1000, 0, 'f', 1));
    reconnectTimer.start(std::chrono::milliseconds(delay));
}

void ConnectionKeeper::reconnect()
{
    connectSocket(true);
}

void ConnectionKeeper::certificateRejected(const QSslCertificate& certificate,
                                           const QList<QSslError>& errors)
{
    window.Sockets1->Disconnect();
    const QString fingerprint = TransportSecurity::fingerprint(certificate);
    const QString why = TransportSecurity::reasons(errors);
    const bool changed = !TransportSecurity::trustedCertificate(host, port).isEmpty();
    log(changed ? QStringLiteral("--- Refused the certificate of %1: it changed since it was "
                                 "trusted (%2), SHA-256 %3")
                      .arg(serverName(), why, fingerprint)
                : QStringLiteral("--- Refused the certificate of %1 (%2), SHA-256 %3")
                      .arg(serverName(), why, fingerprint));
    // A host that accepts only TLS gets no exception: that is what its policy protects against.
    if (strict) {
        connectionEnded(why, false);
        return;
    }

    const QString question =
        changed ? QStringLiteral("The certificate of %1 has changed since you trusted it (%2). "
                                 "Someone may be listening in on the connection.\n\n"
                                 "SHA-256 fingerprint:\n%3\n\n"
                                 "Trust the new certificate for %1 instead?")
                : QStringLiteral("The certificate of %1 cannot be verified (%2).\n\n"
                                 "SHA-256 fingerprint:\n%3\n\n"
                                 "Trust exactly this certificate for %1 from now on?");
    const QPointer<ConnectionKeeper> alive(this);
    const bool trusted = Dialogs::messageBox(QStringLiteral("Certificate not trusted"),
                                             question.arg(serverName(), why, fingerprint),
                                             QMessageBox::Yes | QMessageBox::No);
    // The window may have gone, or connected elsewhere, while the box was open.
    if (!alive || window.Sockets1->isOpen())
        return;
    if (!trusted) {
        // The refusal has said what happened.
        window.showNotConnected(false);
        return;
    }
    TransportSecurity::trustCertificate(host, port, fingerprint);
    log(QStringLiteral("--- Trusting the certificate %1 for %2").arg(fingerprint, serverName()));
    connectSocket(automatic);
}

// :srv CAP * LS * :multi-prefix sasl -- the "*" before the list says that more lines follow
// :srv CAP * LS :sts=port=6697
void ConnectionKeeper::capabilityReply(const QByteArray& parameters)
{
    if (!negotiating)
        return;
    QByteArray rest = parameters;
    ExtractToken(rest, " "); // the nickname, or "*" before registration
    if (ExtractToken(rest, " ") != "LS")
        return;
    const bool more = rest.startsWith("* ");
    if (more)
        rest.remove(0, 2);
    for (const QByteArray& capability : withoutLeadingColon(rest).split(' ')) {
        if (!capability.isEmpty())
            offered.append(capability);
    }
    if (more)
        return;
    negotiating = false;
    if (!followStrictTransport(offered))
        window.sendLine("CAP END");
}

// :srv 421 * CAP :Unknown command -- a server without capabilities registers without CAP END.
void ConnectionKeeper::unknownCommand(const QByteArray& command)
{
    if (command == "CAP")
        negotiating = false;
}

QList<QByteArray> ConnectionKeeper::registered()
{
    negotiating = false;
    failedAttempts = 0;
    QList<QByteArray> channels;
    if (!std::exchange(rejoinDue, false))
        return channels;
    for (const ChannelWindow* channel : window.channelWindows())
        channels.append(channel->channelName());
    return channels;
}

// True when the connection is given up for a secure one.
bool ConnectionKeeper::followStrictTransport(const QList<QByteArray>& capabilities)
{
    std::optional<QByteArray> value;
    for (const QByteArray& capability : capabilities) {
        if (capability == "sts" || capability.startsWith("sts="))
            value = capability.mid(4);
    }
    if (!value)
        return false;
    const TransportSecurity::StsValue sts = TransportSecurity::parseSts(*value);

    // Over TLS the duration counts and the port does not; over plain text the other way round.
    if (secure) {
        if (!sts.durationSeconds)
            return false;
        const bool known = TransportSecurity::policy(host).has_value();
        policySeconds = *sts.durationSeconds;
        if (policySeconds == 0) {
            TransportSecurity::removePolicy(host);
            if (known)
                log(QStringLiteral("--- %1 no longer asks for secure connections only").arg(host));
            return false;
        }
        TransportSecurity::storePolicy(host, window.Sockets1->peerPort(), policySeconds);
        if (!known)
            log(QStringLiteral("--- %1 accepts secure connections only, for %2 s from now on")
                    .arg(host)
                    .arg(policySeconds));
        return false;
    }
    if (!sts.port)
        return false;
    log(QStringLiteral("--- %1 asks for a secure connection: connecting again over TLS on port %2")
            .arg(host)
            .arg(*sts.port));
    window.Sockets1->Disconnect();
    // What else came in over plain text is dropped with the connection.
    window.clearConnectionState();
    up = false;
    lagTimer.stop();
    upgraded = true;
    upgradePort = *sts.port;
    reconnectTimer.start(0);
    return true;
}

// The policy lasts its duration from the end of the connection that announced it.
void ConnectionKeeper::rescheduleStrictTransport()
{
    if (!secure || policySeconds == 0)
        return;
    if (const auto policy = TransportSecurity::policy(host))
        TransportSecurity::storePolicy(host, policy->port, policySeconds);
}

void ConnectionKeeper::restartLagCheck()
{
    if (!up || !Options::enabled(Id::Reconnect)) {
        lagTimer.stop();
        return;
    }
    lagTimer.start(lagUnit * Options::value(Id::LagSeconds));
}

// A quiet server is asked for a sign of life; one that stays quiet as long again is lost.
void ConnectionKeeper::lagCheckDue()
{
    if (!Options::enabled(Id::Reconnect))
        return;
    const int seconds = Options::value(Id::LagSeconds);
    if (!lagPingSent) {
        lagPingSent = true;
        window.sendLine(QByteArray("PING :") + lagCheckToken);
        sinceLagPing.start();
        lagTimer.start(lagUnit * seconds);
        return;
    }
    window.Sockets1->Disconnect();
    connectionEnded(QStringLiteral("no answer for %1 s").arg(2 * seconds), false);
}

void ConnectionKeeper::lagCheckAnswered()
{
    if (!sinceLagPing.isValid())
        return;
    window.showPingTime(sinceLagPing.elapsed());
    sinceLagPing.invalidate();
}

void ConnectionKeeper::log(const QString& text)
{
    window.appendToLog(text);
}

QString ConnectionKeeper::serverName() const
{
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + port;
}
