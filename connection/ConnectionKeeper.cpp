#include "connection/ConnectionKeeper.h"

#include "connection/CertificateText.h"
#include "connection/ChannelWindows.h"
#include "connection/ServerCommandLine.h"
#include "connection/ServerSession.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Passwords.h"
#include "platform/Text.h"
#include "protocol/IrcLine.h"
#include "protocol/TextHelpers.h"
#include "settings/Accounts.h"
#include "settings/Options.h"
#include "settings/ProxySettings.h"
#include "settings/TransportSecurity.h"

#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslKey>

#include <algorithm>

using Options::Id;

namespace {

// The certificate and the key of a PEM file, for EXTERNAL; none, with the reason, when the file
// cannot be read or does not hold both.
std::optional<TSockets::ClientCertificate> readClientCertificate(const QString& path, QString& why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return std::nullopt;
    }
    const QByteArray pem = file.readAll();
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.isEmpty()) {
        why = QStringLiteral("it holds no certificate");
        return std::nullopt;
    }
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        const QSslKey key(pem, algorithm, QSsl::Pem);
        if (!key.isNull())
            return TSockets::ClientCertificate{certificates.first(), key};
    }
    why = QStringLiteral("it holds no key that can be used without a passphrase");
    return std::nullopt;
}

} // namespace

ConnectionKeeper::ConnectionKeeper(ServerSession& session)
    : QObject(&session)
    , session(session)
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
    typedPasswords.clear();
    failedAttempts = 0;
    rejoinDue = false;
    upgraded = false;
    upgradePort.reset();
    connectLoggingIn(false);
}

void ConnectionKeeper::stopped()
{
    // A password still being asked for connects nothing any more.
    ++connectionsAsked;
    typedPasswords.clear();
    reconnectTimer.stop();
    lagTimer.stop();
    if (std::exchange(up, false))
        rescheduleStrictTransport();
    rejoinDue = false;
    upgradePort.reset();
}

void ConnectionKeeper::quitSent()
{
    quitAsked = true;
}

// The passwords are asked for here, as the connection is about to be made: never for a server's
// line. Kept in the keyring, or for the process's life, once the server took them, they are
// asked for once.
void ConnectionKeeper::connectLoggingIn(bool automaticAttempt)
{
    ++connectionsAsked;
    reconnectTimer.stop();
    serverPassword.reset();
    serverPasswordKey.clear();
    const QString serverHost = session.Sockets1->IPAddr.toLower();
    if (!Accounts::hasServerPassword(serverHost)) {
        connectWithLogin(automaticAttempt);
        return;
    }
    serverPasswordKey = Keyring::serverPasswordKey(serverHost);
    obtainPassword(serverPasswordKey, QStringLiteral("Server password"),
                   QStringLiteral("Password of the server %1:").arg(serverHost),
                   [this, automaticAttempt](const std::optional<QString>& password) {
                       if (password)
                           serverPassword = password->toUtf8();
                       else
                           log(QStringLiteral("--- No server password given: connecting "
                                              "without one"));
                       connectWithLogin(automaticAttempt);
                   });
}

void ConnectionKeeper::connectWithLogin(bool automaticAttempt)
{
    ++connectionsAsked;
    reconnectTimer.stop();
    TSockets& socket = *session.Sockets1;
    login.reset();
    loginPasswordKey.clear();
    socket.clientCertificate.reset();
    const std::optional<Accounts::Account> account = Accounts::forHost(socket.IPAddr);
    if (!account) {
        connectSocket(automaticAttempt);
        return;
    }
    const QByteArray name = wireText(account->name);
    const QByteArray mechanism = Accounts::mechanismName(account->mechanism).toLatin1();
    if (account->mechanism == Accounts::Mechanism::External) {
        QString why;
        socket.clientCertificate = readClientCertificate(account->clientCertificate, why);
        if (!socket.clientCertificate)
            log(QStringLiteral("--- The client certificate %1 cannot be used (%2): connecting "
                               "without it")
                    .arg(account->clientCertificate, why));
        login = SaslLogin{name, mechanism, {}};
        connectSocket(automaticAttempt);
        return;
    }
    loginPasswordKey = Keyring::saslKey(account->host, account->name);
    obtainPassword(
        loginPasswordKey, QStringLiteral("Password"),
        QStringLiteral("Password of the account %1 on %2:").arg(account->name, account->host),
        [this, name, mechanism, automaticAttempt](const std::optional<QString>& password) {
            if (password)
                login = SaslLogin{name, mechanism, password->toUtf8()};
            else
                log(QStringLiteral("--- No password given: connecting without logging in as %1")
                        .arg(displayText(name)));
            connectSocket(automaticAttempt);
        });
}

void ConnectionKeeper::connectSocket(bool automaticAttempt)
{
    ++connectionsAsked;
    reconnectTimer.stop();
    lagTimer.stop();
    if (std::exchange(up, false))
        rescheduleStrictTransport();
    automatic = automaticAttempt;
    lagPingSent = false;
    quitAsked = false;
    serverPasswordSent = false;
    passwordRefused = false;
    sinceLagPing.invalidate();
    sinceWelcome.invalidate();
    policySeconds = 0;

    TSockets& socket = *session.Sockets1;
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
        secure ? CertificateText::digestOf(TransportSecurity::trustedCertificate(host, port))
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

void ConnectionKeeper::connectWithPassword(const ProxySettings::Proxy& proxy)
{
    obtainPassword(
        proxyPasswordKey, QStringLiteral("Proxy password"),
        QStringLiteral("Password of %1 on the proxy %2:").arg(proxy.user, proxy.host),
        [this](const std::optional<QString>& password) {
            if (!password) {
                log(QStringLiteral("--- Could not connect to %1 (no password for the proxy)")
                        .arg(serverName()));
                session.showNotConnected(false);
                return;
            }
            session.Sockets1->proxy.setPassword(*password);
            session.Sockets1->SConnect();
        });
}

// The password comes from memory, the keyring or the user, and answers later: by then the user
// may have disconnected or connected again, and the answer is for nothing. One the user typed
// is used again when the keeper reconnects, without asking.
void ConnectionKeeper::obtainPassword(const QString& key, const QString& caption,
                                      const QString& prompt,
                                      std::function<void(const std::optional<QString>&)> then)
{
    if (const auto typed = typedPasswords.constFind(key); typed != typedPasswords.cend()) {
        then(*typed);
        return;
    }
    const quint64 asked = connectionsAsked;
    Passwords::obtain(
        key, caption, prompt, this,
        [this, key, asked, then = std::move(then)](const Passwords::Obtained& obtained) {
            guarded([&] {
                if (asked != connectionsAsked)
                    return;
                if (obtained.typed)
                    typedPasswords.insert(key, *obtained.password);
                then(obtained.password);
            });
        });
}

// Kept only now that it proved right: a mistyped password is never offered again unasked.
void ConnectionKeeper::keepTypedPassword(const QString& key)
{
    const auto typed = typedPasswords.constFind(key);
    if (typed == typedPasswords.cend())
        return;
    Passwords::keep(key, *typed, this, [this](const Passwords::Obtained& kept) {
        guarded([&] {
            if (!kept.notKept.isEmpty())
                log(QStringLiteral("--- ") + kept.notKept);
        });
    });
    typedPasswords.erase(typed);
}

// The negotiation begins before USER and NICK, so that the server holds registration until it is
// through. With the option Capabilities off only a login begins it there; a secure connection
// policy alone is asked for after them, as it always was, and nothing else is asked for.
void ConnectionKeeper::sessionConnected()
{
    up = true;
    // The proxy let the connection through.
    if (!proxyPasswordKey.isEmpty())
        keepTypedPassword(proxyPasswordKey);
    restartLagCheck();
    sendServerPassword();
    using Wanted = CapabilityNegotiation::Wanted;
    const Wanted wanted = Options::enabled(Id::Capabilities) ? Wanted::AllKnown : Wanted::LoginOnly;
    const bool beforeRegistering = login || wanted == Wanted::AllKnown;
    if (beforeRegistering)
        session.negotiation.begin(session, login, wanted);
    session.sendRegistration();
    if (!beforeRegistering && Options::enabled(Id::StrictTransport))
        session.negotiation.begin(session, std::nullopt, wanted);
}

// PASS secret -- or PASS :two words, one parameter however it is written. Sent once: the
// connections after this one find the password again.
void ConnectionKeeper::sendServerPassword()
{
    const std::optional<QByteArray> password = std::exchange(serverPassword, std::nullopt);
    if (!password)
        return;
    // The one send path would refuse it, and say the line in the log, password and all.
    if (const char* lineBreak = lineBreakIn(*password)) {
        log(QStringLiteral("--- The server password is not sent, as it holds %1")
                .arg(QLatin1String(lineBreak)));
        return;
    }
    const bool oneWord =
        !password->isEmpty() && !password->contains(' ') && !password->startsWith(':');
    session.sendLine("PASS " + (oneWord ? *password : ':' + *password));
    serverPasswordSent = true;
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
    if (error == TSockets::proxyLoginRefused && !proxyPasswordKey.isEmpty()) {
        typedPasswords.remove(proxyPasswordKey);
        Passwords::forget(proxyPasswordKey, this, [](const Keyring::Result&) {});
    }
    connectionEnded(message, false);
}

// Said in the channel windows too: what they show stops there until the channel is rejoined.
void ConnectionKeeper::connectionLost(const QString& line)
{
    log(line);
    const QByteArray text = line.toUtf8();
    for (ChannelWindow* channel : session.channelWindows())
        channel->addLine(text, LineColour::Red);
}

void ConnectionKeeper::connectionEnded(const QString& why, bool closedByServer)
{
    lagTimer.stop();
    const bool wasUp = std::exchange(up, false);
    if (wasUp)
        rescheduleStrictTransport();
    // A server that closes each connection right after its welcome is not to be connected to
    // again every 2 s: the waits grow until one has stayed up a while.
    if (wasUp && sinceWelcome.isValid() && sinceWelcome.elapsed() >= clock.settledAfter.count())
        failedAttempts = 0;
    // A host that accepts only TLS is tried again later: there is nothing else to do. A quit
    // the user sent ends reconnecting as the disconnect button does.
    // Nor is a server that refused the password: the same password would be refused again, every
    // few seconds.
    const bool reconnecting = Options::enabled(Id::Reconnect) && !quitAsked && !passwordRefused &&
                              (wasUp || automatic || strict);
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
    else if (wasUp)
        connectionLost(
            closedByServer && !reconnecting
                ? QStringLiteral("--- Connection to %1 closed by the server").arg(serverName())
                : QStringLiteral("--- Connection to %1 lost (%2)").arg(serverName(), why));
    if (passwordRefused && Options::enabled(Id::Reconnect) && !quitAsked)
        log(QStringLiteral("--- Not reconnecting, as the server refused the password"));
    session.showNotConnected(reconnecting);
    if (!reconnecting)
        return;
    rejoinDue = rejoinDue || wasUp;
    scheduleReconnect();
}

void ConnectionKeeper::scheduleReconnect()
{
    const qint64 base = clock.firstReconnectWait.count();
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
    connectLoggingIn(true);
}

void ConnectionKeeper::certificateRejected(const QSslCertificate& certificate,
                                           const QList<QSslError>& errors)
{
    session.Sockets1->Disconnect();
    const QString fingerprint = CertificateText::fingerprint(certificate);
    const QString why = CertificateText::reasons(errors);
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
    // One Enter must not replace what the user trusted: No is the default, and Escape's too.
    const bool trusted = Dialogs::messageBox(
        QStringLiteral("Certificate not trusted"), question.arg(serverName(), why, fingerprint),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning, QMessageBox::No, QMessageBox::No);
    // The session may have gone with its window, or connected elsewhere, while the box was open.
    if (!alive || session.Sockets1->isOpen())
        return;
    if (!trusted) {
        // The refusal has said what happened.
        session.showNotConnected(false);
        return;
    }
    TransportSecurity::trustCertificate(host, port, fingerprint);
    log(QStringLiteral("--- Trusting the certificate %1 for %2").arg(fingerprint, serverName()));
    connectSocket(automatic);
}

void ConnectionKeeper::loginAccepted()
{
    if (!loginPasswordKey.isEmpty())
        keepTypedPassword(loginPasswordKey);
}

// One in the keyring stays: a services outage answers the same.
void ConnectionKeeper::loginRefused()
{
    if (loginPasswordKey.isEmpty())
        return;
    typedPasswords.remove(loginPasswordKey);
    Passwords::release(loginPasswordKey);
}

void ConnectionKeeper::serverPasswordRefused(const QString& reason)
{
    passwordRefused = true;
    log((serverPasswordSent ? QStringLiteral("--- The server refused the password: %1")
                            : QStringLiteral("--- The server wants a password: %1"))
            .arg(reason));
    if (serverPasswordKey.isEmpty())
        return;
    typedPasswords.remove(serverPasswordKey);
    Passwords::release(serverPasswordKey);
}

bool ConnectionKeeper::capabilitiesOffered(const QList<QByteArray>& capabilities)
{
    return !Options::enabled(Id::StrictTransport) || !followStrictTransport(capabilities);
}

// A server password typed at the prompt proved right.
void ConnectionKeeper::welcomed()
{
    sinceWelcome.start();
    passwordRefused = false;
    if (!serverPasswordKey.isEmpty())
        keepTypedPassword(serverPasswordKey);
}

QList<QByteArray> ConnectionKeeper::takeChannelsToRejoin()
{
    QList<QByteArray> channels;
    if (!std::exchange(rejoinDue, false))
        return channels;
    for (const ChannelWindow* channel : session.channelWindows())
        channels.append(channel->channelName());
    return channels;
}

// True when the connection is given up for a secure one.
bool ConnectionKeeper::followStrictTransport(const QList<QByteArray>& capabilities)
{
    const std::optional<QByteArray> value = capabilityValue(capabilities, "sts");
    if (!value)
        return false;
    const StsValue sts = parseSts(*value);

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
        policySeconds =
            TransportSecurity::storePolicy(host, session.Sockets1->peerPort(), policySeconds);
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
    session.Sockets1->Disconnect();
    // What else came in over plain text is dropped with the connection; the negotiation that
    // handed over the capabilities ends itself.
    session.clearAllButNegotiation();
    // Asked for after the welcome (in CAP NEW), the channels still open go back in once the
    // server has welcomed the client over TLS.
    rejoinDue = rejoinDue || sinceWelcome.isValid();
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
    if (!up) {
        lagTimer.stop();
        return;
    }
    lagTimer.start(clock.lagSecond * Options::value(Id::LagSeconds));
}

// A quiet server is asked for a sign of life; one that stays quiet as long again is lost,
// whether or not it is reconnected to.
void ConnectionKeeper::lagCheckDue()
{
    const int seconds = Options::value(Id::LagSeconds);
    if (!lagPingSent) {
        lagPingSent = true;
        session.sendLine(QByteArray("PING :") + lagCheckToken);
        sinceLagPing.start();
        lagTimer.start(clock.lagSecond * seconds);
        return;
    }
    session.Sockets1->Disconnect();
    connectionEnded(QStringLiteral("no answer for %1 s").arg(2 * seconds), false);
}

std::optional<qint64> ConnectionKeeper::lagCheckAnswered()
{
    if (!sinceLagPing.isValid())
        return std::nullopt;
    const qint64 roundTrip = sinceLagPing.elapsed();
    sinceLagPing.invalidate();
    return roundTrip;
}

void ConnectionKeeper::log(const QString& text)
{
    session.appendToLog(text);
}

QString ConnectionKeeper::serverName() const
{
    return serverText(host, port);
}
