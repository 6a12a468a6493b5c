#include "ClientHarness.h"
#include "KeyringCalls.h"
#include "RawIrcClient.h"
#include "SecretService.h"
#include "ServicesNetwork.h"
#include "TestCertificates.h"

#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/Passwords.h"
#include "settings/Accounts.h"
#include "settings/Options.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace {

constexpr int registrationTimeoutMs = 15000;
constexpr int replyTimeoutMs = 10000;

const QString alicePassword = QStringLiteral("s3cret-pass");

// What the server window's log holds.
QString logOf(const TForm2* window)
{
    return window ? window->Memo1->toPlainText() : QString();
}

// A server's TLS, verified by an authority this process trusts, asking the client for its
// certificate.
QSslConfiguration askingForClientCertificate(TestCertificates& certificates)
{
    certificates.trustAuthority();
    QSslConfiguration tls = certificates.serverConfiguration(TestCertificates::Kind::Verified);
    tls.setPeerVerifyMode(QSslSocket::QueryPeer);
    return tls;
}

} // namespace

// Logging in with SASL, end to end: PLAIN against inspircd with atheme's services, EXTERNAL with
// a client certificate against a scripted server over TLS. No session bus runs, so no keyring
// answers and the password comes from the prompt, held in memory.
class SaslLoginTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dataHome.isValid());
        // Channel logs go under the test's own folder.
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        if (!ServicesNetwork::available())
            QFAIL("inspircd or atheme-services is not installed");
        QVERIFY2(network.start(), qPrintable(network.errorString()));
        QVERIFY2(network.registerAccount(QStringLiteral("alice"), alicePassword),
                 qPrintable(network.errorString()));
    }

    void init()
    {
        client = std::make_unique<ClientHarness>();
        Options::store({{Options::Id::LogChannels, 1}});
    }

    // Without a keyring, the first password given is said to be kept in memory only, and no
    // later one is.
    void cleanupTestCase() { QCOMPARE(notKeptLines, 1); }

    void cleanup()
    {
        notKeptLines +=
            int(logOf(client->window)
                    .count(QStringLiteral("--- The password could not be stored in the keyring")));
        client.reset();
        // The password the prompt gave stays in memory for the process; the next test asks again.
        bool forgotten = false;
        QObject context;
        Passwords::forget(Keyring::saslKey(network.host(), QStringLiteral("alice")), &context,
                          [&forgotten](const Keyring::Result&) { forgotten = true; });
        QTRY_VERIFY(forgotten);
    }

    // C: CAP LS 302, USER, NICK; ... AUTHENTICATE PLAIN ... 903 or 904, CAP END; S: 001 either
    // way. Whois then says whether the nickname is logged in.
    void plainLogin_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("right password") << QStringLiteral("alice") << alicePassword
                                        << QStringLiteral("You are now logged in as alice");
        QTest::newRow("wrong password")
            << QStringLiteral("alice") << QStringLiteral("not-the-pass")
            << QStringLiteral("--- Logging in as alice failed: SASL authentication failed");
        QTest::newRow("unknown account")
            << QStringLiteral("zed") << alicePassword
            << QStringLiteral("--- Logging in as zed failed: SASL authentication failed");
    }

    void plainLogin()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        const QString nick = QStringLiteral("carol") + QString::number(++logins);
        const QString channel = QStringLiteral("#sasl") + QString::number(logins);

        Accounts::store({network.host(), account, Accounts::Mechanism::Plain, {}});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"), nick);
        client->dialogs.queue({true, password});
        ClientHarness::connectTo(client->window, network.host(), network.port());

        QTRY_VERIFY_WITH_TIMEOUT(logOf(client->window).contains(outcome), registrationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(logOf(client->window).contains(nick + QStringLiteral(" :Welcome")),
                                 registrationTimeoutMs);
        QCOMPARE(client->dialogs.asked.size(), 1);
        QCOMPARE(client->dialogs.asked[0].kind, Dialogs::Kind::Password);
        QCOMPARE(logOf(client->window).count(QStringLiteral("Logging in as")),
                 outcome.startsWith(QStringLiteral("---")) ? 1 : 0);

        RawIrcClient observer(network.port());
        observer.registerAs("observer" + QByteArray::number(logins));
        QVERIFY(!observer.waitFor({"001"}, replyTimeoutMs).isEmpty());
        observer.send("WHOIS " + nick.toUtf8());
        const QByteArray whois = observer.waitFor({"330", "318"}, replyTimeoutMs);
        const bool loggedIn = !outcome.startsWith(QStringLiteral("---"));
        QCOMPARE(RawIrcClient::commandOf(whois), loggedIn ? QByteArray("330") : QByteArray("318"));
        if (loggedIn)
            QVERIFY2(whois.contains(' ' + account.toUtf8() + " :"), whois.constData());

        // A channel of the connection is logged to a file.
        client->window->Edit1->setText(QStringLiteral("/join ") + channel);
        QTest::keyClick(client->window->Edit1, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(client->channel(channel), replyTimeoutMs);
        QVERIFY(QDirIterator(dataHome.path(), {channel + QStringLiteral(".log")}, QDir::Files,
                             QDirIterator::Subdirectories)
                    .hasNext());
        verifyPasswordNowhere(password, account);
    }

    // A password that the server refuses is not kept: the next connection asks again, and the
    // right one logs in.
    void refusedPasswordIsAskedForAgain()
    {
        const QString nick = QStringLiteral("carol") + QString::number(++logins);
        Accounts::store({network.host(), QStringLiteral("alice"), Accounts::Mechanism::Plain, {}});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"), nick);
        client->dialogs.queue({true, QStringLiteral("mistyped-pass")});
        ClientHarness::connectTo(client->window, network.host(), network.port());
        QTRY_VERIFY_WITH_TIMEOUT(logOf(client->window).contains(nick + QStringLiteral(" :Welcome")),
                                 registrationTimeoutMs);
        QVERIFY(logOf(client->window).contains(QStringLiteral("--- Logging in as alice failed")));

        client->window->SpeedButton2->click();
        client->dialogs.queue({true, alicePassword});
        ClientHarness::connectTo(client->window, network.host(), network.port());
        QTRY_VERIFY_WITH_TIMEOUT(
            logOf(client->window).contains(QStringLiteral("You are now logged in as alice")),
            registrationTimeoutMs);
        QCOMPARE(client->dialogs.asked.size(), 2);
        verifyPasswordNowhere(QStringLiteral("mistyped-pass"), QStringLiteral("alice"));
        // The services count the failures in bold, which the log leaves out.
        const QRegularExpression failures(
            QStringLiteral("\n-SaslServ- \\d+ failed logins? since last login"));
        QTRY_VERIFY2_WITH_TIMEOUT(logOf(client->window).contains(failures),
                                  qPrintable(logOf(client->window).right(1000)), replyTimeoutMs);
    }

    // A cancelled prompt connects without logging in, and says so once.
    void cancelledPrompt()
    {
        const QString nick = QStringLiteral("carol") + QString::number(++logins);
        Accounts::store({network.host(), QStringLiteral("alice"), Accounts::Mechanism::Plain, {}});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"), nick);
        client->dialogs.queue({false, {}});
        ClientHarness::connectTo(client->window, network.host(), network.port());

        QTRY_VERIFY_WITH_TIMEOUT(logOf(client->window).contains(nick + QStringLiteral(" :Welcome")),
                                 registrationTimeoutMs);
        const QString log = logOf(client->window);
        QCOMPARE(log.count(QStringLiteral("--- No password given: connecting without logging in "
                                          "as alice")),
                 1);
        QVERIFY2(!log.contains(QStringLiteral("logged in as alice")), qPrintable(log));
    }

    // Logging in, the capabilities are asked for before USER and NICK whatever StrictTransport
    // says; the option only decides whether an sts=port over plain text is followed, in which
    // case the connection is left before anything more is sent on it.
    void strictTransportWhileLoggingIn_data()
    {
        QTest::addColumn<bool>("strictTransport");
        QTest::newRow("on: the policy is followed") << true;
        QTest::newRow("off: the login goes on") << false;
    }

    void strictTransportWhileLoggingIn()
    {
        QFETCH(bool, strictTransport);
        Options::store({{Options::Id::StrictTransport, strictTransport ? 1 : 0}});
        Accounts::store({client->server.address().toString(),
                         QStringLiteral("alice"),
                         Accounts::Mechanism::Plain,
                         {}});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("alice"));
        client->dialogs.queue({true, alicePassword});
        ClientHarness::connectTo(client->window, client->server.address().toString(),
                                 client->server.port());
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, "NICK alice"));
        client->server.send(0, ":srv CAP * LS :sasl sts=port=1\r\n");

        const QList<QByteArray> registration{"CAP LS 302", "USER anon anon gdsf :sgf gfdgfsd sdfg",
                                             "NICK alice"};
        if (strictTransport) {
            QVERIFY(client->server.waitForDisconnected(0));
            QCOMPARE(client->server.receivedLines(0), registration);
        } else {
            QVERIFY(client->server.waitForLine(0, "CAP REQ :sasl"));
            QCOMPARE(client->server.receivedLines(0),
                     registration + QList<QByteArray>{"CAP REQ :sasl"});
        }
    }

    // EXTERNAL: the certificate of ClientCertificate.<host> is presented over TLS, then
    // C: AUTHENTICATE EXTERNAL; S: AUTHENTICATE +; C: AUTHENTICATE +; S: 903; C: CAP END.
    void externalLogin()
    {
        TestCertificates certificates;
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
        ScriptedServer server(askingForClientCertificate(certificates));
        QVERIFY(server.isListening());

        Accounts::store({QStringLiteral("localhost"), QStringLiteral("alice"),
                         Accounts::Mechanism::External, certificates.clientCertificateFile()});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("alice"));
        client->window->ComboBox1->setEditText(QStringLiteral("localhost:+%1").arg(server.port()));
        client->window->SpeedButton1->click();

        QVERIFY(server.waitForConnection());
        QVERIFY(server.waitForLine(0, "NICK alice"));
        QCOMPARE(server.peerCertificate(0), certificates.clientCertificate());
        QCOMPARE(server.receivedLines(0),
                 (QList<QByteArray>{"CAP LS 302", "USER anon anon gdsf :sgf gfdgfsd sdfg",
                                    "NICK alice"}));
        server.send(0, ":srv CAP * LS :sasl=PLAIN,EXTERNAL\r\n");
        QVERIFY(server.waitForLine(0, "CAP REQ :sasl"));
        server.send(0, ":srv CAP alice ACK :sasl\r\n");
        QVERIFY(server.waitForLine(0, "AUTHENTICATE EXTERNAL"));
        server.send(0, "AUTHENTICATE +\r\n");
        QVERIFY(server.waitForLine(0, "AUTHENTICATE +"));
        server.send(0, ":srv 900 alice alice!a@h alice :You are now logged in as alice\r\n"
                       ":srv 903 alice :SASL authentication successful\r\n");
        QVERIFY(server.waitForLine(0, "CAP END"));
        QCOMPARE(server.receivedLines(0).mid(3),
                 (QList<QByteArray>{"CAP REQ :sasl", "AUTHENTICATE EXTERNAL", "AUTHENTICATE +",
                                    "CAP END"}));
        QTRY_VERIFY(
            logOf(client->window).contains(QStringLiteral("SASL authentication successful")));
    }

    // A certificate file without a key is one line, and the connection goes on without it.
    void externalCertificateWithoutKey()
    {
        TestCertificates certificates;
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
        ScriptedServer server(askingForClientCertificate(certificates));
        QVERIFY(server.isListening());
        const QString file = certificates.certificateFile(TestCertificates::Kind::Verified);

        Accounts::store({QStringLiteral("localhost"), QStringLiteral("alice"),
                         Accounts::Mechanism::External, file});
        client->window->ComboBox1->setEditText(QStringLiteral("localhost:+%1").arg(server.port()));
        client->window->SpeedButton1->click();

        QVERIFY(server.waitForConnection());
        QVERIFY(server.waitForLine(0, "CAP LS 302"));
        QVERIFY(server.peerCertificate(0).isNull());
        QCOMPARE(logOf(client->window).count(QStringLiteral("--- The client certificate")), 1);
        QVERIFY(logOf(client->window)
                    .contains(QStringLiteral("--- The client certificate %1 cannot be used (it "
                                             "holds no key that can be used without a "
                                             "passphrase): connecting without it")
                                  .arg(file)));
    }

    // Last: D-Bus keeps the first session bus it reaches, and the tests above run with none.
    // With the password in the keyring, nothing is asked and nothing is said about keeping it.
    void passwordFromTheKeyring()
    {
        startKeyring();
        if (QTest::currentTestFailed())
            return;
        const auto stored = KeyringCalls::store(
            Keyring::saslKey(network.host(), QStringLiteral("alice")), alicePassword);
        QVERIFY(stored);
        QVERIFY2(stored->ok(), qPrintable(stored->error));

        const QString nick = QStringLiteral("carol") + QString::number(++logins);
        Accounts::store({network.host(), QStringLiteral("alice"), Accounts::Mechanism::Plain, {}});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"), nick);
        ClientHarness::connectTo(client->window, network.host(), network.port());

        QTRY_VERIFY_WITH_TIMEOUT(
            logOf(client->window).contains(QStringLiteral("You are now logged in as alice")),
            registrationTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(logOf(client->window).contains(nick + QStringLiteral(" :Welcome")),
                                 registrationTimeoutMs);
        QCOMPARE(client->dialogs.asked.size(), 0);
        QCOMPARE(filesContaining(secrets.folder(), alicePassword), QStringList());
        verifyPasswordNowhere(alicePassword, QStringLiteral("alice"));
    }

    // With a keyring, a password typed at the prompt goes into it only once the server took it
    // (903): one it refused (904) is not there, so the next connection asks again, and the one
    // it took is found there by the connection after.
    void typedPasswordIsKeptOnceTheServerTookIt()
    {
        startKeyring();
        if (QTest::currentTestFailed())
            return;
        const QString key = Keyring::saslKey(network.host(), QStringLiteral("alice"));
        QCOMPARE(KeyringCalls::remove(key)->outcome, Keyring::Outcome::Done);
        const QString nick = QStringLiteral("carol") + QString::number(++logins);
        Accounts::store({network.host(), QStringLiteral("alice"), Accounts::Mechanism::Plain, {}});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"), nick);
        const QString loggedIn = QStringLiteral("You are now logged in as alice");

        client->dialogs.queue({true, QStringLiteral("mistyped-pass")});
        ClientHarness::connectTo(client->window, network.host(), network.port());
        QTRY_VERIFY_WITH_TIMEOUT(logOf(client->window).contains(nick + QStringLiteral(" :Welcome")),
                                 registrationTimeoutMs);
        QVERIFY(logOf(client->window).contains(QStringLiteral("--- Logging in as alice failed")));
        QCOMPARE(KeyringCalls::load(key)->result.outcome, Keyring::Outcome::NotFound);

        client->window->SpeedButton2->click();
        client->dialogs.queue({true, alicePassword});
        ClientHarness::connectTo(client->window, network.host(), network.port());
        QTRY_VERIFY_WITH_TIMEOUT(logOf(client->window).contains(loggedIn), registrationTimeoutMs);
        QCOMPARE(client->dialogs.asked.size(), 2);
        QTRY_COMPARE(KeyringCalls::load(key)->password, std::optional(alicePassword));

        client->window->SpeedButton2->click();
        ClientHarness::connectTo(client->window, network.host(), network.port());
        QTRY_COMPARE_WITH_TIMEOUT(logOf(client->window).count(loggedIn), 2, registrationTimeoutMs);
        QCOMPARE(client->dialogs.asked.size(), 2);
        QVERIFY(!logOf(client->window).contains(QStringLiteral("could not be stored")));
        verifyPasswordNowhere(alicePassword, QStringLiteral("alice"));
    }

private:
    // The desktop's keyring, for the tests at the end: started by the first of them.
    void startKeyring()
    {
        if (!bus.address().isEmpty())
            return;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
    }

    // Not in the settings, the channel logs, the window's log or the console's trace lines, nor
    // in the base64 that carried it.
    void verifyPasswordNowhere(const QString& password, const QString& account)
    {
        const QStringList transcript = client->takeTranscript();
        QVERIFY2(transcript.contains(QStringLiteral("trace: AUTHENTICATE ****")),
                 qPrintable(transcript.join(QLatin1Char('\n'))));
        const QString payload = QString::fromLatin1(
            (account.toUtf8() + '\0' + account.toUtf8() + '\0' + password.toUtf8()).toBase64());
        for (const QString& secret : {password, payload}) {
            QCOMPARE(filesContaining(client->settings.folder(), secret), QStringList());
            QCOMPARE(filesContaining(dataHome.path(), secret), QStringList());
            for (const QString& line : transcript)
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    QTemporaryDir dataHome;
    SessionBus bus;
    SecretService secrets{bus};
    ServicesNetwork network;
    std::unique_ptr<ClientHarness> client;
    int logins = 0;
    int notKeptLines = 0;
};

QTEST_MAIN(SaslLoginTest)
#include "tst_sasl_login.moc"
