#include "ClientHarness.h"
#include "KeyringCalls.h"
#include "SecretService.h"
#include "SessionBus.h"

#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/Passwords.h"
#include "settings/Accounts.h"
#include "settings/Options.h"
#include "settings/Settings.h"

#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

const QString host = QStringLiteral("127.0.0.1");
const QString key = Keyring::serverPasswordKey(host);

const QList<QByteArray> registration{"CAP LS 302", "USER anon anon gdsf :sgf gfdgfsd sdfg",
                                     "NICK me"};

QString logOf(const TForm2* window)
{
    return window->Memo1->toPlainText();
}

// Sends the bytes on connection i and returns once the client has handled them.
bool feed(ScriptedServer& server, int i, const QByteArray& bytes)
{
    server.send(i, bytes + "PING :handled\r\n");
    return server.waitForLine(i, "PONG :handled");
}

} // namespace

// The server password of a host (a bouncer's, say): sent as PASS before anything else on every
// connection to it, from memory, the keyring or the masked prompt, and never shown. No session
// bus runs until the last case, so no keyring answers before it.
class ServerPasswordTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        client = std::make_unique<ClientHarness>();
        client->window->session().keeper().setClock({.firstReconnectWait = 50ms});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("me"));
    }

    void cleanup()
    {
        client.reset();
        // What a case left in memory is not the next one's.
        Passwords::release(key);
    }

    // C: PASS secret, then CAP LS 302, USER and NICK as always.
    void sentFirst_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("inMemory");
        QTest::addColumn<QList<Dialogs::Answer>>("prompt");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("logged");
        const QList<Dialogs::Answer> none;
        QTest::newRow("none set: nothing asked, no PASS")
            << false << QString() << none << QByteArray() << QString();
        QTest::newRow("held in memory for this run: nothing asked")
            << true << QStringLiteral("secret") << none << QByteArray("PASS secret") << QString();
        QTest::newRow("typed at the masked prompt")
            << true << QString() << QList<Dialogs::Answer>{{true, QStringLiteral("secret")}}
            << QByteArray("PASS secret") << QString();
        QTest::newRow("prompt cancelled: no PASS, and the log says so")
            << true << QString() << QList<Dialogs::Answer>{{false, {}}} << QByteArray()
            << QStringLiteral("--- No server password given: connecting without one");
        QTest::newRow("blanks in it: one parameter")
            << true << QStringLiteral("alice/net:two words") << none
            << QByteArray("PASS :alice/net:two words") << QString();
    }

    void sentFirst()
    {
        QFETCH(bool, set);
        QFETCH(QString, inMemory);
        QFETCH(QList<Dialogs::Answer>, prompt);
        QFETCH(QByteArray, sent);
        QFETCH(QString, logged);
        Accounts::setServerPassword(host, set);
        if (!inMemory.isEmpty())
            QVERIFY(KeyringCalls::keep(key, inMemory));
        for (const Dialogs::Answer& answer : prompt)
            client->dialogs.queue(answer);

        ClientHarness::connectTo(client->window, host, client->server.port());
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, "NICK me"));
        QCOMPARE(client->server.receivedLines(0),
                 sent.isEmpty() ? registration : QList<QByteArray>{sent} + registration);
        QCOMPARE(client->dialogs.asked.size(), prompt.size());
        for (const Dialogs::Request& asked : client->dialogs.asked)
            QCOMPARE(asked.kind, Dialogs::Kind::Password);
        const QStringList transcript = client->takeTranscript();
        QCOMPARE(transcript.count(QStringLiteral("trace: PASS ****")), sent.isEmpty() ? 0 : 1);
        QCOMPARE(transcript.filter(QStringLiteral("log: ---")),
                 logged.isEmpty() ? QStringList() : QStringList{QStringLiteral("log: ") + logged});
        verifyNowhere(QStringLiteral("secret"), transcript);
        verifyNowhere(QStringLiteral("two words"), transcript);
    }

    // A PASS the user types goes out as typed, and the console shows it masked too.
    void typedPassIsMasked_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("/pass") << QStringLiteral("/pass alice:hunter2")
                               << QByteArray("pass alice:hunter2");
        QTest::newRow("raw, without a slash")
            << QStringLiteral("PASS alice:hunter2") << QByteArray("PASS alice:hunter2");
    }

    void typedPassIsMasked()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        QVERIFY(client->connectAs(QStringLiteral("me")));
        ClientHarness::type(client->window->Edit1, typed);
        QVERIFY(client->server.waitForLine(0, sent));
        const QStringList transcript = client->takeTranscript();
        QVERIFY2(transcript.contains(QStringLiteral("trace: PASS ****")),
                 qPrintable(transcript.join(QLatin1Char('\n'))));
        verifyNowhere(QStringLiteral("hunter2"), transcript);
    }

    // :srv 464 me :... -- one line in the log and no box; after the welcome it answers an OPER
    // and shows as it comes.
    void refusal_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("welcome");
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QString>("logged");
        QTest::newRow("wrong password")
            << true << QByteArray() << QByteArray(":irc.znc.in 464 me :Invalid Password\r\n")
            << QStringLiteral("--- The server refused the password: Invalid Password");
        QTest::newRow("none sent")
            << false << QByteArray() << QByteArray(":irc.znc.in 464 me :Password required\r\n")
            << QStringLiteral("--- The server wants a password: Password required");
        QTest::newRow("after the welcome: the answer to an OPER")
            << true << QByteArray(":srv 001 me :Welcome\r\n")
            << QByteArray(":srv 464 me :Password incorrect\r\n")
            << QStringLiteral("me :Password incorrect");
    }

    void refusal()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, welcome);
        QFETCH(QByteArray, refusal);
        QFETCH(QString, logged);
        Accounts::setServerPassword(host, set);
        if (set)
            QVERIFY(KeyringCalls::keep(key, QStringLiteral("secret")));
        QVERIFY(client->connectAs(QStringLiteral("me")));
        if (!welcome.isEmpty())
            QVERIFY(client->feed(welcome));
        client->takeTranscript();
        QVERIFY(client->feed(refusal));
        QCOMPARE(client->takeTranscript(), QStringList{QStringLiteral("log: ") + logged});
        QCOMPARE(client->dialogs.asked.size(), 0);
    }

    // A password typed at the prompt is dropped when the server refuses it, so the next
    // connection asks again; one the server welcomes with is kept, and asked for no more.
    void typedPasswordIsKeptOnceWelcomed()
    {
        Accounts::setServerPassword(host, true);
        ScriptedServer& server = client->server;
        client->dialogs.queue({true, QStringLiteral("mistyped")});
        ClientHarness::connectTo(client->window, host, server.port());
        QVERIFY(server.waitForConnection() && server.waitForLine(0, "NICK me"));
        server.send(0, ":irc.znc.in 464 me :Invalid Password\r\n");
        server.closeClient(0);
        QTRY_VERIFY(client->window->SpeedButton1->isEnabled());

        client->dialogs.queue({true, QStringLiteral("right")});
        ClientHarness::connectTo(client->window, host, server.port());
        QVERIFY(server.waitForConnection() && server.waitForLine(1, "NICK me"));
        QCOMPARE(server.receivedLines(1).first(), QByteArray("PASS right"));
        QCOMPARE(client->dialogs.asked.size(), 2);
        QVERIFY(feed(server, 1, ":srv 001 me :Welcome\r\n"));

        client->window->SpeedButton2->click();
        ClientHarness::connectTo(client->window, host, server.port());
        QVERIFY(server.waitForConnection() && server.waitForLine(2, "NICK me"));
        QCOMPARE(server.receivedLines(2).first(), QByteArray("PASS right"));
        QCOMPARE(client->dialogs.asked.size(), 2);
        verifyNowhere(QStringLiteral("mistyped"), client->takeTranscript());
    }

    // With Reconnect on, a connection the server ends after refusing the password is not made
    // again, and the log says why. The refused one is let go: connected again by hand, the user
    // is asked, and once welcomed a loss is reconnected as any other, with the new password.
    void refusedPasswordIsNotReconnected()
    {
        Options::store({{Options::Id::Reconnect, 1}});
        Accounts::setServerPassword(host, true);
        QVERIFY(KeyringCalls::keep(key, QStringLiteral("secret")));
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        server.send(0, ":irc.znc.in 464 me :Invalid Password\r\n");
        server.closeClient(0);

        QTRY_VERIFY(client->window->SpeedButton1->isEnabled());
        QVERIFY(!client->window->session().keeper().waiting());
        QCOMPARE(client->takeTranscript(),
                 (QStringList{
                     QStringLiteral("log: --- The server refused the password: Invalid Password"),
                     QStringLiteral("log: --- Connection to 127.0.0.1:%1 closed by the server")
                         .arg(server.port()),
                     QStringLiteral("log: --- Not reconnecting, as the server refused the "
                                    "password")}));
        QCOMPARE(server.clientCount(), 1);

        client->dialogs.queue({true, QStringLiteral("new-secret")});
        ClientHarness::connectTo(client->window, host, server.port());
        QVERIFY(server.waitForConnection() && server.waitForLine(1, "NICK me"));
        QCOMPARE(server.receivedLines(1).first(), QByteArray("PASS new-secret"));
        QVERIFY(feed(server, 1, ":srv 001 me :Welcome\r\n"));
        server.closeClient(1);
        QTRY_VERIFY(client->window->session().keeper().waiting());
        QVERIFY(server.waitForConnection() && server.waitForLine(2, "NICK me"));
        QCOMPARE(server.receivedLines(2).first(), QByteArray("PASS new-secret"));
        QCOMPARE(client->dialogs.asked.size(), 1);
    }

    // Last: D-Bus keeps the first session bus it reaches, and the cases above run with none.
    // From the keyring nothing is asked; one typed at the prompt goes into it once welcomed.
    void keyring()
    {
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
        Accounts::setServerPassword(host, true);
        const auto stored = KeyringCalls::store(key, QStringLiteral("from-keyring"));
        QVERIFY(stored && stored->ok());
        ScriptedServer& server = client->server;
        ClientHarness::connectTo(client->window, host, server.port());
        QVERIFY(server.waitForConnection() && server.waitForLine(0, "NICK me"));
        QCOMPARE(server.receivedLines(0), QList<QByteArray>{"PASS from-keyring"} + registration);
        QCOMPARE(client->dialogs.asked.size(), 0);

        client->window->SpeedButton2->click();
        QCOMPARE(KeyringCalls::remove(key)->outcome, Keyring::Outcome::Done);
        client->dialogs.queue({true, QStringLiteral("typed-one")});
        ClientHarness::connectTo(client->window, host, server.port());
        QVERIFY(server.waitForConnection() && server.waitForLine(1, "NICK me"));
        QCOMPARE(server.receivedLines(1).first(), QByteArray("PASS typed-one"));
        QCOMPARE(KeyringCalls::load(key)->result.outcome, Keyring::Outcome::NotFound);
        QVERIFY(feed(server, 1, ":srv 001 me :Welcome\r\n"));
        QTRY_COMPARE(KeyringCalls::load(key)->password, std::optional(QStringLiteral("typed-one")));
        QVERIFY(!logOf(client->window).contains(QStringLiteral("could not be stored")));
        const QStringList transcript = client->takeTranscript();
        verifyNowhere(QStringLiteral("from-keyring"), transcript);
        verifyNowhere(QStringLiteral("typed-one"), transcript);
    }

private:
    // Not in the settings, the window's log or the console's trace lines.
    void verifyNowhere(const QString& password, const QStringList& transcript)
    {
        QCOMPARE(filesContaining(client->settings.folder(), password), QStringList());
        for (const QString& line : transcript) {
            if (!line.startsWith(QLatin1String("sent: ")))
                QVERIFY2(!line.contains(password), qPrintable(line));
        }
    }

    SessionBus bus;
    SecretService secrets{bus};
    std::unique_ptr<ClientHarness> client;
};

QTEST_MAIN(ServerPasswordTest)
#include "tst_server_password.moc"
