/*
 * Drives the client's main window through SOCKS5 and HTTP CONNECT proxies that run inside the test
 * process, and compares what the three sides saw: the lines the server received, the targets the
 * proxy recorded, and the log in Memo1. Servers and proxies are made first because their ports go
 * into the settings; the proxy is stored next, answers to expected dialogs are queued, and
 * connectWindow() then starts the attempt. One host name is known to the proxies alone, so
 * reaching the server by it shows that the proxy did the lookup. Proxy passwords can outlive a
 * test, so each test that uses one forgets it first.
 */
#include "HttpConnectProxy.h"
#include "RealServerFixture.h"
#include "Socks5Proxy.h"
#include "TestCertificates.h"

#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/Passwords.h"
#include "platform/TSockets.h"
#include "settings/Options.h"
#include "settings/ProxySettings.h"
#include "settings/Settings.h"
#include "settings/Tsetup.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace std::chrono_literals;

using Kind = ProxySettings::Kind;
using Target = TunnelProxy::Target;
using Certificate = TestCertificates::Kind;

// Both enums serve as column types in the data functions, and addColumn and QFETCH handle values
// by their metatype.
Q_DECLARE_METATYPE(ProxySettings::Kind)
Q_DECLARE_METATYPE(TestCertificates::Kind)

namespace {

// An upper bound and not a delay: the QTRY waits end as soon as their condition holds, so the full
// time is spent in a failing run.
constexpr int timeoutMs = 10000;

// A server name that only the test proxies can look up.
const QString proxiedName = QStringLiteral("irc.proxy.test");

QStringList logLines(const TForm2* window)
{
    // Empty parts are dropped, so a closing line break does not add a line.
    return window->Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList linesStartingWith(const TForm2* window, const QString& start)
{
    QStringList lines = logLines(window);
    // Filters the copy taken from the log. The text must stand at the very start of a line, so
    // "---" picks out lines such as "--- Could not connect to ...".
    lines.removeIf([&](const QString& line) { return !line.startsWith(start); });
    return lines;
}

// Turns each target into text such as "name localhost 6697", so a failed comparison prints
// something readable and shows whether the proxy was sent a name or an address.
QStringList described(const QList<Target>& targets)
{
    QStringList texts;
    for (const Target& target : targets) {
        const char* kind = target.kind == Target::Kind::IPv4   ? "IPv4"
                           : target.kind == Target::Kind::IPv6 ? "IPv6"
                                                               : "name";
        texts.append(QStringLiteral("%1 %2 %3").arg(kind, target.host).arg(target.port));
    }
    return texts;
}

// Every name this process looks up itself, answered with nothing.
class LookupRecorder {
public:
    LookupRecorder()
    {
        // The hook is shared by the whole process and the lambda points to this object, so the
        // destructor has to take it out again. With an empty answer, a client that did its own
        // lookup could not get any further either.
        TSockets::resolveNamesWith([this](const QString& name) {
            names.append(name);
            return QList<QHostAddress>();
        });
    }
    ~LookupRecorder() { TSockets::resolveNamesWith({}); }
    QStringList names;
};

// Everything Qt's message handler is given, on top of what it prints.
class MessageCapture {
public:
    // At most one capture may be alive. The message list and the previous handler are static, and
    // a second capture would get this same lambda back as its previous handler and forward to
    // itself.
    MessageCapture()
    {
        // The list outlives the object, so texts from an earlier row have to go first.
        captured().clear();
        // Qt takes a plain function pointer here, so the lambda cannot capture anything; it
        // reaches its state through the two static functions.
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                captured().append(message);
                // Passing the message on keeps the normal test output. The check also covers a
                // message that arrives after the handler is installed but before the previous one
                // is noted below.
                if (previousHandler())
                    previousHandler()(type, context, message);
            });
        previousHandler() = previous;
    }
    // Puts the former handler back. The captured texts stay until the next capture is made.
    ~MessageCapture() { qInstallMessageHandler(previous); }
    static QStringList& captured()
    {
        static QStringList messages;
        return messages;
    }

private:
    static QtMessageHandler& previousHandler()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    QtMessageHandler previous = nullptr;
};

// Whether any file under the folder holds the text.
bool folderHolds(const QString& folder, const QByteArray& text)
{
    // Without the Hidden flag files whose names start with a dot would be missed, and without
    // Subdirectories so would nested ones.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // Compares raw bytes, so the text is found if it stands there as given, not in some
        // encoded form. A file that cannot be opened is passed over.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// Any kind other than Http gives a SOCKS5 proxy. The cast in failureEndsTheAttempt() relies on
// that for its SOCKS5 rows.
std::unique_ptr<TunnelProxy> makeProxy(Kind kind)
{
    if (kind == Kind::Http)
        return std::make_unique<HttpConnectProxy>();
    return std::make_unique<Socks5Proxy>();
}

// Stores a proxy on the IPv4 loopback address. Tests call it after making the ClientHarness, which
// brings settings of its own. With the user left out, no password is asked for.
void useProxy(Kind kind, quint16 port, const QString& user = {})
{
    ProxySettings::store({kind, QStringLiteral("127.0.0.1"), port, user});
}

// Goes through the address box and the connect button, as a user would, and returns before the
// connection is made; callers wait for its outcome. An IPv6 host is put in brackets so that its
// colons are not mixed up with the one before the port: "::1" and "6667" become "[::1]:6667". A
// plus sign before the port asks for TLS.
void connectWindow(TForm2* window, const QString& host, const QString& port)
{
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    window->ComboBox1->setEditText(shownHost + QLatin1Char(':') + port);
    window->SpeedButton1->click();
}

// A port on which nothing listens.
quint16 closedPort()
{
    // The system picks a free port for the probe. The probe is gone when the function returns,
    // which leaves a number with no listener behind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Looks through all connections so far, for tests in which the client may connect more than once
// and the number of the connection that registers is not fixed. The line must match as a whole.
bool anyClientSent(const ScriptedServer& server, const QByteArray& line)
{
    for (int client = 0; client < server.clientCount(); ++client) {
        if (server.receivedLines(client).contains(line))
            return true;
    }
    return false;
}

} // namespace

// Connections through a SOCKS5 or HTTP CONNECT proxy, run by the test on loopback, to scripted
// servers that only the proxy can reach by name.
class ProxyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The proxy is sent the host as typed: a name is looked up by the proxy, not here.
    void registersThroughTheProxy_data()
    {
        // The host is what gets typed, listenOn is where the server really waits, and target is
        // what the proxy must have been asked for, still without the port, which is not known
        // until the server runs.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("listenOn");
        QTest::addColumn<QString>("target");
        QTest::newRow("socks5, a name") << Kind::Socks5 << proxiedName << "127.0.0.1"
                                        << "name " + proxiedName;
        // An address typed as an address must reach the proxy as one, in the form of its own
        // family, and not as a name.
        QTest::newRow("socks5, an IPv4 address") << Kind::Socks5 << "127.0.0.1"
                                                 << "127.0.0.1"
                                                 << "IPv4 127.0.0.1";
        QTest::newRow("socks5, an IPv6 address") << Kind::Socks5 << "::1"
                                                 << "::1"
                                                 << "IPv6 ::1";
        QTest::newRow("http, a name") << Kind::Http << proxiedName << "127.0.0.1"
                                      << "name " + proxiedName;
        QTest::newRow("http, an IPv6 address") << Kind::Http << "::1"
                                               << "::1"
                                               << "IPv6 ::1";
    }

    void registersThroughTheProxy()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, host);
        QFETCH(QString, listenOn);
        QFETCH(QString, target);
        // The braces matter: with round brackets this line would declare a function instead of
        // making a server.
        ScriptedServer server{QHostAddress(listenOn)};
        if (!server.isListening())
            QSKIP("no loopback address of that family here");
        const auto proxy = makeProxy(kind);
        // The proxy resolves the name to the IPv4 loopback address, which is why the rows with a
        // name have the server listen on 127.0.0.1.
        proxy->mapName(proxiedName, QHostAddress::LocalHost);
        ClientHarness client;
        // The nick for registering comes from the settings, so the server can wait for exactly
        // "NICK vesk".
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        useProxy(kind, proxy->port());
        // Installed before the connection starts and removed when the test function ends, so a
        // lookup made during the attempt ends up in the list.
        const LookupRecorder lookups;

        connectWindow(client.window, host, QString::number(server.port()));
        QVERIFY(server.waitForConnection(timeoutMs));
        QVERIFY(server.waitForLine(0, "NICK vesk"));
        // The NICK line showed the way out through the tunnel; the welcome appearing in the log
        // shows the way back.
        server.send(0, ":srv 001 vesk :Welcome\r\n");
        QTRY_VERIFY(logLines(client.window).contains(QStringLiteral("vesk :Welcome")));

        // Comparing the whole list also proves that the proxy was asked just once, with the
        // server's port unchanged.
        QCOMPARE(described(proxy->targets()),
                 QStringList{QStringLiteral("%1 %2").arg(target).arg(server.port())});
        QCOMPARE(lookups.names, QStringList());
        QCOMPARE(client.window->statusPanelText(0), QStringLiteral("Connected"));
    }

    // TLS runs through the tunnel with the server itself, verified for the name as typed, with
    // the trusted-certificate exception as on a direct connection.
    void tlsThroughTheProxy_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Certificate>("certificate");
        // The trust column is the user's answer to the certificate question, and registers is
        // whether the client gets as far as sending its nick. They differ in the rows with a
        // matching certificate, where the question is not expected.
        QTest::addColumn<bool>("trust");
        QTest::addColumn<bool>("registers");
        QTest::newRow("socks5, made out to the name")
            << Kind::Socks5 << Certificate::Verified << false << true;
        QTest::newRow("socks5, another name, refused")
            << Kind::Socks5 << Certificate::WrongName << false << false;
        QTest::newRow("socks5, another name, trusted")
            << Kind::Socks5 << Certificate::WrongName << true << true;
        QTest::newRow("http, made out to the name")
            << Kind::Http << Certificate::Verified << false << true;
    }

    void tlsThroughTheProxy()
    {
        QFETCH(Kind, kind);
        QFETCH(Certificate, certificate);
        QFETCH(bool, trust);
        QFETCH(bool, registers);
        if (!QSslSocket::supportsSsl())
            QSKIP("Qt has no TLS backend here");
        TestCertificates certificates;
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
        // The authority behind the test certificates has to be trusted first, or the certificate
        // with the right name would be refused as well.
        certificates.trustAuthority();
        ScriptedServer server(certificates.serverConfiguration(certificate));
        const auto proxy = makeProxy(kind);
        ClientHarness client;
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        useProxy(kind, proxy->port());
        // A certificate for another name leads to one question, and its answer must be waiting
        // before the connection starts. With a matching certificate nothing is queued.
        if (certificate != Certificate::Verified)
            client.dialogs.queue({trust, {}});

        const QString port = QString::number(server.port());
        connectWindow(client.window, QStringLiteral("localhost"), QLatin1Char('+') + port);
        if (registers) {
            // After a trusted exception the client connects a second time, so the nick may come
            // from the first or the second connection.
            QTRY_VERIFY_WITH_TIMEOUT(anyClientSent(server, "NICK vesk"), timeoutMs);
            QVERIFY(client.window->session().Sockets1->isSecure());
        } else {
            // The disconnect button going grey marks the end of the attempt. By then the nick must
            // not have reached a server whose certificate was refused.
            QTRY_VERIFY_WITH_TIMEOUT(!client.window->SpeedButton2->isEnabled(), timeoutMs);
            QVERIFY(!anyClientSent(server, "NICK vesk"));
        }
        const QStringList refusals =
            linesStartingWith(client.window, QStringLiteral("--- Refused the certificate of "));
        // The count follows the certificate and not the answer: a certificate the user goes on to
        // trust has still been refused once, on the first connection.
        QCOMPARE(refusals.size(), certificate == Certificate::Verified ? 0 : 1);
        if (!refusals.isEmpty())
            QVERIFY2(refusals.first().contains(QLatin1String("wrong host name")),
                     qPrintable(refusals.first()));
        // The proxy is sent the name and the bare port; the plus sign stays with the client.
        for (const Target& target : proxy->targets())
            QCOMPARE(described({target}), QStringList{QStringLiteral("name localhost ") + port});
        // Trusting takes two connections, one that is refused and one made with the exception. The
        // other rows need one.
        QCOMPARE(proxy->targets().size(), trust ? 2 : 1);
    }

    // Real servers, over plain text and over TLS, through SOCKS5 by a name only the proxy knows
    // for plain text and by the certificate's name for TLS.
    void realServersThroughSocks5_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<bool>("tls");
        // Two servers, each plain and with TLS, give four rows.
        for (const auto& [server, name] :
             {std::pair(IrcServerProcess::Kind::Ngircd, "ngircd"),
              std::pair(IrcServerProcess::Kind::Inspircd, "inspircd")}) {
            QTest::addRow("%s, plain", name) << server << false;
            QTest::addRow("%s, TLS", name) << server << true;
        }
    }

    void realServersThroughSocks5()
    {
        QFETCH(bool, tls);
        // Plain rows still run where Qt has no TLS backend.
        if (tls && !QSslSocket::supportsSsl())
            QSKIP("Qt has no TLS backend here");
        TestCertificates certificates;
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
        certificates.trustAuthority();
        IrcServerProcess::Options options;
        if (tls) {
            // The server is given the contents of the certificate and the key, not the paths to
            // them.
            QFile certificate(certificates.certificateFile(Certificate::Verified));
            QFile key(certificates.keyFile());
            QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
            options.tlsCertificate = certificate.readAll();
            options.tlsKey = key.readAll();
        }
        RealServerFixture world(options);
        // A failure or skip inside a helper leaves just that helper, so the test function has to
        // return by itself, here and after waitForWelcome().
        if (!world.start())
            return;
        const IrcServerProcess& ircd = world.server;
        // Port 0 stands for a server without a TLS port, which would otherwise show up later as a
        // puzzling failure to connect.
        QVERIFY2(!tls || ircd.tlsPort() != 0, "the server has no TLS port");
        Socks5Proxy proxy;
        proxy.mapName(proxiedName, QHostAddress::LocalHost);
        ClientHarness& client = world.client;
        useProxy(Kind::Socks5, proxy.port());
        // With TLS the name typed must match the certificate, so it is localhost. Plain text has
        // no such tie and can use the name that the proxy alone knows.
        const QString host = tls ? QStringLiteral("localhost") : proxiedName;
        const QString port =
            tls ? QLatin1Char('+') + QString::number(ircd.tlsPort()) : QString::number(ircd.port());

        connectWindow(client.window, host, port);
        if (!world.waitForWelcome())
            return;
        // Checked both ways: a plain connection must not claim to be secure either.
        QCOMPARE(client.window->session().Sockets1->isSecure(), tls);
        QCOMPARE(
            described(proxy.targets()),
            QStringList{
                QStringLiteral("name %1 %2").arg(host).arg(tls ? ircd.tlsPort() : ircd.port())});
        QVERIFY(client.dialogs.asked.isEmpty());
    }

    // The password is asked for before connecting and never shows anywhere; one the proxy
    // refused is asked for again at the next connection, one it took is not.
    void loginThroughTheProxy_data()
    {
        // The accepted column says whether the given password is the one the proxy wants. It
        // decides both the outcome of the first attempt and the number of prompts in the end.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("socks5, right password") << Kind::Socks5 << "proxy-pass-right-4711" << true;
        QTest::newRow("socks5, wrong password") << Kind::Socks5 << "proxy-pass-wrong-0815" << false;
        QTest::newRow("http, right password") << Kind::Http << "proxy-pass-right-4711" << true;
        QTest::newRow("http, wrong password") << Kind::Http << "proxy-pass-wrong-0815" << false;
    }

    void loginThroughTheProxy()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, given);
        QFETCH(bool, accepted);
        // Both passwords are unusual strings, so the search at the end cannot hit one by chance.
        const QString right = QStringLiteral("proxy-pass-right-4711");
        // Made before the servers and the client, so that their messages are searched too.
        const MessageCapture messages;
        // What an earlier test gave is held in memory, where no keyring answers.
        const QObject context;
        // The key is made of the proxy's host and the user, without the port. A password kept from
        // one row would therefore fit the next row's new proxy as well, and the expected prompt
        // would not come.
        Passwords::forget(Keyring::proxyKey(QStringLiteral("127.0.0.1"), QStringLiteral("alice")),
                          &context, [](const Keyring::Result&) {});
        ScriptedServer server;
        const auto proxy = makeProxy(kind);
        proxy->mapName(proxiedName, QHostAddress::LocalHost);
        // The login must be in force before the client connects, or the proxy would let the first
        // attempt through without one.
        proxy->requireLogin("alice", right.toUtf8());
        ClientHarness client;
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        useProxy(kind, proxy->port(), QStringLiteral("alice"));
        // The answer for the first prompt: accepted, with the password of this row.
        client.dialogs.queue({true, given});
        const QString port = QString::number(server.port());

        connectWindow(client.window, proxiedName, port);
        const QString failure =
            QStringLiteral("--- Could not connect to %1:%2 (The proxy did not accept the user "
                           "name and password)")
                .arg(proxiedName, port);
        if (accepted) {
            QVERIFY(server.waitForConnection(timeoutMs));
            QVERIFY(server.waitForLine(0, "NICK vesk"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!client.window->SpeedButton2->isEnabled(), timeoutMs);
            // Lets events that are still waiting run first, so that a second failure line or a
            // late connection would be caught by the checks below.
            QVERIFY(queuedEventsDelivered());
            QCOMPARE(linesStartingWith(client.window, QStringLiteral("--- Could not connect")),
                     QStringList{failure});
            // A refused login ends at the proxy, so the server must not have seen any connection.
            QCOMPARE(server.clientCount(), 0);
        }
        // One login per attempt: a refused password is not tried again by itself.
        QCOMPARE(proxy->usersTried(), QList<QByteArray>{"alice"});

        // Again, after disconnecting: only a refused password is asked for once more.
        client.window->SpeedButton2->click();
        // Queued in both cases, but used just when the first password was refused; an accepted one
        // makes this answer stay in the queue.
        client.dialogs.queue({true, right});
        connectWindow(client.window, proxiedName, port);
        QVERIFY(server.waitForConnection(timeoutMs));
        // The newest connection is the last one. After an accepted login that is number 1, as
        // number 0 was the first attempt; after a refused one it is number 0.
        QVERIFY(server.waitForLine(server.clientCount() - 1, "NICK vesk"));
        int prompts = 0;
        // Counts password questions alone, so that a dialog of another kind would not change the
        // result.
        for (const Dialogs::Request& request : std::as_const(client.dialogs.asked))
            prompts += request.kind == Dialogs::Kind::Password ? 1 : 0;
        QCOMPARE(prompts, accepted ? 1 : 2);

        const QStringList transcript = client.takeTranscript();
        // Searches the places where a password might leak: the log window, the transcript, the
        // messages given to Qt's handler and the files in the settings folder. The right password
        // is searched for too, as the second prompt may have been given it.
        for (const QString& password : {given, right}) {
            QVERIFY(!client.window->Memo1->toPlainText().contains(password));
            QVERIFY(!transcript.join(QLatin1Char('\n')).contains(password));
            QVERIFY(!MessageCapture::captured().join(QLatin1Char('\n')).contains(password));
            QVERIFY(!folderHolds(client.settings.folder(), password.toUtf8()));
        }
    }

    // A lost connection is made again through the proxy, with the password it took, unasked.
    void reconnectGoesThroughTheProxy()
    {
        const QObject context;
        // This test has a user of its own, and a password left under that key would keep the one
        // expected prompt from coming.
        Passwords::forget(Keyring::proxyKey(QStringLiteral("127.0.0.1"), QStringLiteral("carol")),
                          &context, [](const Keyring::Result&) {});
        ScriptedServer server;
        Socks5Proxy proxy;
        proxy.mapName(proxiedName, QHostAddress::LocalHost);
        proxy.requireLogin("carol", "carols-proxy-pass");
        ClientHarness client;
        // Shortens the wait before the first reconnect to 20 ms, and has to be set before a
        // connection can be lost.
        client.window->session().keeper().setClock({.firstReconnectWait = 20ms});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        // Reconnecting is off by default; without this the client would stay disconnected after
        // the reset.
        Options::store({{Options::Id::Reconnect, 1}});
        useProxy(Kind::Socks5, proxy.port(), QStringLiteral("carol"));
        // A single answer is queued for two connections, so the second has to use the password
        // kept from the first.
        client.dialogs.queue({true, QStringLiteral("carols-proxy-pass")});

        connectWindow(client.window, proxiedName, QString::number(server.port()));
        QVERIFY(server.waitForConnection(timeoutMs));
        QVERIFY(server.waitForLine(0, "NICK vesk"));
        // The client is registered and has shown the welcome before the connection is cut, so what
        // gets lost is a working connection and not an attempt.
        server.send(0, ":srv 001 vesk :Welcome\r\n");
        QTRY_VERIFY(logLines(client.window).contains(QStringLiteral("vesk :Welcome")));
        server.resetClient(0);
        // Connection number 1 is the second one. The result is kept so that a failure can print
        // the client's log.
        const bool reconnected =
            server.waitForConnection(timeoutMs) && server.waitForLine(1, "NICK vesk");
        QVERIFY2(reconnected, qPrintable(logLines(client.window).join(QLatin1Char('\n'))));

        QCOMPARE(proxy.targets().size(), 2);
        // The new connection logs in to the proxy again, with the same user, while the user is
        // asked just once.
        QCOMPARE(proxy.usersTried(), (QList<QByteArray>{"carol", "carol"}));
        QCOMPARE(client.dialogs.asked.size(), 1);
    }

    // No password, or a disconnect while it is asked for, and nothing is connected.
    void promptWithoutPassword_data()
    {
        QTest::addColumn<bool>("disconnectMeanwhile");
        // The expected lines still hold %1 and %2, since the server's port is not known in a data
        // function; the test fills them in.
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("cancelled")
            << false
            << QStringList{QStringLiteral("--- Could not connect to %1:%2 (no password for the "
                                          "proxy)")};
        // A disconnect by the user is no failure, so no line is expected.
        QTest::newRow("disconnected while asked") << true << QStringList();
    }

    void promptWithoutPassword()
    {
        QFETCH(bool, disconnectMeanwhile);
        QFETCH(QStringList, lines);
        const QObject context;
        Passwords::forget(Keyring::proxyKey(QStringLiteral("127.0.0.1"), QStringLiteral("bob")),
                          &context, [](const Keyring::Result&) {});
        ScriptedServer server;
        // The proxy does not require a login here. A user name in the settings is enough for the
        // client to ask for the password.
        Socks5Proxy proxy;
        proxy.mapName(proxiedName, QHostAddress::LocalHost);
        ClientHarness client;
        useProxy(Kind::Socks5, proxy.port(), QStringLiteral("bob"));
        // Runs while the password question is open. In the disconnect row it clicks the button
        // first and then still answers with a password, which must no longer start a connection.
        // The other row gives the answer of a cancelled dialog.
        client.dialogs.handler = [&](const Dialogs::Request&) -> Dialogs::Answer {
            if (disconnectMeanwhile) {
                client.window->SpeedButton2->click();
                return {true, QStringLiteral("given-too-late")};
            }
            return {false, {}};
        };
        const QString port = QString::number(server.port());

        connectWindow(client.window, proxiedName, port);
        QTRY_COMPARE(client.dialogs.asked.size(), 1);
        // Gives a connection that was wrongly started after the prompt the chance to show itself
        // before the checks.
        QVERIFY(queuedEventsDelivered());
        QTRY_VERIFY(!client.window->SpeedButton2->isEnabled());
        QVERIFY(client.window->SpeedButton1->isEnabled());
        for (QString& line : lines)
            line = line.arg(proxiedName, port);
        QStringList ownLines = linesStartingWith(client.window, QStringLiteral("---"));
        // Lines about the keyring depend on the machine that runs the test, so they are left out
        // of the comparison.
        ownLines.removeIf(
            [](const QString& line) { return line.contains(QLatin1String("keyring")); });
        QCOMPARE(ownLines, lines);
        // Not even the proxy may have been contacted, as the password is settled before
        // connecting.
        QCOMPARE(proxy.clientCount(), 0);
        QVERIFY(!client.window->session().Sockets1->isOpen());
    }

    // A proxy that fails ends the attempt with one line, as any connection that fails.
    void failureEndsTheAttempt_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("proxyHost");
        QTest::addColumn<bool>("proxyListens");
        // A value of 0 means that the proxy does not refuse by itself; any other value is the code
        // it answers with.
        QTest::addColumn<int>("socksRefusal");
        QTest::addColumn<QString>("reason");
        const QString loopback = QStringLiteral("127.0.0.1");
        QTest::newRow("socks5 not listening")
            << Kind::Socks5 << loopback << false << 0 << "The proxy refused the connection";
        QTest::newRow("socks5 without a host")
            << Kind::Socks5 << QString() << true << 0 << "The proxy's host was not found";
        // The proxy works, but nothing listens behind it. The reason must then speak of the
        // connection and not of the proxy, unlike in the rows above.
        QTest::newRow("socks5: server refused")
            << Kind::Socks5 << loopback << true << 0 << "Connection refused";
        QTest::newRow("socks5 refuses: host unreachable")
            << Kind::Socks5 << loopback << true << 0x04 << "Host not found";
        QTest::newRow("http not listening")
            << Kind::Http << loopback << false << 0 << "The proxy refused the connection";
        QTest::newRow("http without a host")
            << Kind::Http << QString() << true << 0 << "The proxy's host was not found";
        QTest::newRow("http: server refused")
            << Kind::Http << loopback << true << 0 << "Connection refused";
    }

    void failureEndsTheAttempt()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, proxyHost);
        QFETCH(bool, proxyListens);
        QFETCH(int, socksRefusal);
        QFETCH(QString, reason);
        auto proxy = makeProxy(kind);
        proxy->mapName(proxiedName, QHostAddress::LocalHost);
        // The cast is not checked at run time. It holds because the one row with a refusal code is
        // a SOCKS5 row, for which makeProxy() returns this type.
        if (socksRefusal != 0)
            static_cast<Socks5Proxy&>(*proxy).refuseConnectsWith(quint8(socksRefusal));
        // For a proxy that does not listen the client gets an unused port; the proxy object still
        // exists but is not reached.
        const quint16 proxyPort = proxyListens ? proxy->port() : closedPort();
        ClientHarness client;
        // Stored directly because useProxy() always fills in the loopback address, and some rows
        // need a proxy without a host.
        ProxySettings::store({kind, proxyHost, proxyPort, {}});
        // No server runs in any row, so each attempt has to fail, if not at the proxy then behind
        // it.
        const QString serverPort = QString::number(closedPort());

        connectWindow(client.window, proxiedName, serverPort);
        QTRY_VERIFY_WITH_TIMEOUT(!client.window->SpeedButton2->isEnabled(), timeoutMs);
        QVERIFY(queuedEventsDelivered());
        // Comparing the complete list shows that the failure is reported once, with nothing else
        // beside it.
        QCOMPARE(linesStartingWith(client.window, QStringLiteral("---")),
                 QStringList{QStringLiteral("--- Could not connect to %1:%2 (%3)")
                                 .arg(proxiedName, serverPort, reason)});
        // The proxy hears of the target when it listens and the client knows its host; in the
        // other rows the attempt ends earlier.
        QCOMPARE(proxy->targets().size(), proxyListens && !proxyHost.isEmpty() ? 1 : 0);
        QVERIFY(client.window->SpeedButton1->isEnabled());
        QVERIFY(!client.window->session().Sockets1->isOpen());
        QVERIFY(client.dialogs.asked.isEmpty());
    }

    // Without a proxy of its own the client connects directly, whatever else is stored.
    void noProxyConnectsDirectly_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("none") << "none";
        // A word that names no known kind must not be taken for a proxy, even with a host and a
        // port stored beside it.
        QTest::newRow("an unknown word") << "socks4";
        QTest::newRow("nothing") << "";
    }

    void noProxyConnectsDirectly()
    {
        QFETCH(QString, stored);
        // A working proxy is running and its address is stored, so if the client used it by
        // mistake, the count of its clients would show it.
        Socks5Proxy proxy;
        ClientHarness client;
        // Written raw, since ProxySettings::store() takes a kind and could not express an unknown
        // word.
        Settings.WriteSetting(Options::section, QStringLiteral("Proxy"), stored);
        Settings.WriteSetting(Options::section, QStringLiteral("ProxyHost"),
                              QStringLiteral("127.0.0.1"));
        Settings.WriteSetting(Options::section, QStringLiteral("ProxyPort"),
                              QString::number(proxy.port()));
        QVERIFY(client.connectAs(QStringLiteral("vesk")));
        QCOMPARE(proxy.clientCount(), 0);
    }

    // With the system's settings, the proxy they name for the server is used; with none named,
    // the client connects directly.
    void systemSettingsNameTheProxy_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("a SOCKS5 proxy named") << true;
        QTest::newRow("none named") << false;
    }

    void systemSettingsNameTheProxy()
    {
        QFETCH(bool, named);
        ScriptedServer server;
        Socks5Proxy proxy;
        proxy.mapName(proxiedName, QHostAddress::LocalHost);
        const QByteArray setting = "socks5://127.0.0.1:" + QByteArray::number(proxy.port());
        // Both variables are set or cleared before the client connects. Clearing them matters too:
        // one inherited from the environment would name a proxy in the row that expects none.
        for (const char* variable : {"http_proxy", "all_proxy"}) {
            if (named)
                qputenv(variable, setting);
            else
                qunsetenv(variable);
        }
        ClientHarness client;
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        ProxySettings::store({Kind::System, {}, 0, {}});
        // Without a proxy nobody could look up the special name, so the direct row types the
        // address.
        const QString host = named ? proxiedName : QStringLiteral("127.0.0.1");

        connectWindow(client.window, host, QString::number(server.port()));
        // The result is kept and checked further down, because a failing QVERIFY would return
        // before the variables are cleared and leave them to later tests.
        const bool connected = server.waitForConnection(timeoutMs);
        for (const char* variable : {"http_proxy", "all_proxy"})
            qunsetenv(variable);
        QVERIFY(connected);
        QVERIFY(server.waitForLine(0, "NICK vesk"));
        // In the direct row the list must be empty: the server was reached, but not by way of the
        // proxy.
        QCOMPARE(described(proxy.targets()),
                 named
                     ? QStringList{QStringLiteral("name %1 %2").arg(proxiedName).arg(server.port())}
                     : QStringList());
    }

    // The set-up dialog's proxy group shows what is stored and saves what it shows; host, port
    // and user are for a proxy of the user's own only.
    void setupDialogEditsTheProxy()
    {
        const TemporarySettings settings;
        const DialogScript dialogs;
        // None of these are values a fresh dialog could be relied on to show by itself, so seeing
        // them means that they were read from the settings.
        ProxySettings::store(
            {Kind::Socks5, QStringLiteral("proxy.example"), 1081, QStringLiteral("alice")});
        Tsetup dialog;
        dialog.show();
        auto* kind = dialog.findChild<QComboBox*>(QStringLiteral("Proxy"));
        auto* host = dialog.findChild<QLineEdit*>(QStringLiteral("ProxyHost"));
        auto* port = dialog.findChild<QSpinBox*>(QStringLiteral("ProxyPort"));
        auto* user = dialog.findChild<QLineEdit*>(QStringLiteral("ProxyUser"));
        QVERIFY(kind && host && port && user);
        QCOMPARE(kind->currentText(), QStringLiteral("SOCKS5"));
        QCOMPARE(host->text(), QStringLiteral("proxy.example"));
        QCOMPARE(port->value(), 1081);
        QCOMPARE(user->text(), QStringLiteral("alice"));
        QVERIFY(host->isEnabled());

        // Entries are chosen by their text, so the test does not depend on their order. With the
        // system's settings the three fields have no use and must be greyed out.
        kind->setCurrentIndex(kind->findText(QStringLiteral("System settings")));
        QVERIFY(!host->isEnabled() && !port->isEnabled() && !user->isEnabled());
        kind->setCurrentIndex(kind->findText(QStringLiteral("HTTP CONNECT")));
        host->setText(QStringLiteral("web-proxy.example"));
        port->setValue(3128);
        // An emptied user must replace the stored "alice" on saving and not leave it in place.
        user->clear();
        // As on the options page, closing is what saves, so the settings are read after it.
        dialog.close();

        const ProxySettings::Proxy stored = ProxySettings::stored();
        // The stored word differs from the text shown: "HTTP CONNECT" in the list is "http" in the
        // settings.
        QCOMPARE(Settings.ReadSetting(Options::section, QStringLiteral("Proxy"), QString()),
                 QStringLiteral("http"));
        QCOMPARE(stored.host, QStringLiteral("web-proxy.example"));
        QCOMPARE(ProxySettings::portOf(stored), 3128);
        QCOMPARE(stored.user, QString());
        QVERIFY(dialogs.asked.isEmpty());
    }
};

// Makes the application object and runs the slots above, each once per row of its data function
// where it has one.
QTEST_MAIN(ProxyTest)
#include "tst_proxy.moc"
