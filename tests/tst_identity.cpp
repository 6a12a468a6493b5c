/*
 * Runs a whole client against a local test server and checks which nickname, user name and e-mail
 * text it registers with, when a host may have values of its own beside those of section "User".
 * Before each test a fresh client is built and the global values are written; a test then stores a
 * host's identity, connects, and waits for the lines the server receives. The order matters: the
 * identity has to be stored before the connection that is to use it. Results are read from three
 * places: the lines received on a numbered connection, the session's current nickname and the
 * transcript.
 */
#include "ClientHarness.h"
#include "TestEnvironment.h"

#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "settings/Identities.h"
#include "settings/Settings.h"

#include <QRegularExpression>
#include <QTest>

using Transcript = QStringList;
using StoredValues = QMap<QString, QString>;

namespace {

// Serves both as the address connected to and as the name identities are stored under, which is
// why the log lines expected below end in it, as in "Nick1.127.0.0.1".
const QString host = QStringLiteral("127.0.0.1");

// Every value of section "User" set, so that what a host sets of its own shows against it.
void storeGlobalIdentity()
{
    const StoredValues global{{"Nick1", "me"},
                              {"Nick2", "me2"},
                              {"Nick3", "me3"},
                              {"Username", "user"},
                              {"Email", "me@example.org"}};
    for (auto value = global.cbegin(); value != global.cend(); ++value)
        Settings.WriteSetting(QStringLiteral("User"), value.key(), value.value());
}

// "Nick1" = "net" stores the host's own Nick1.
Identities::Identity identityOf(const QString& hostName, const StoredValues& values)
{
    Identities::Identity identity{hostName, {}};
    // A name missing from the map gives an empty string, and an empty value counts as not set.
    // With "Nick1" = "net" alone, the user name stays empty here and the one of section "User" is
    // expected on the wire.
    for (size_t index = 0; index < Identities::fieldCount; ++index)
        identity.values[index] = values.value(Identities::fieldName(Identities::Field(index)));
    return identity;
}

// The pattern is anchored, so an entry that merely has "log: " somewhere in its text is left out.
QStringList logLines(const Transcript& transcript)
{
    return transcript.filter(QRegularExpression(QStringLiteral("^log: ")));
}

} // namespace

class IdentityTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        client = std::make_unique<ClientHarness>();
        // With an hour before the first reconnect, no further connection turns up during a test;
        // one would shift the connection numbers 0 and 1 by which the received lines are looked
        // up.
        client->window->session().keeper().setClock({.firstReconnectWait = std::chrono::hours(1)});
        storeGlobalIdentity();
    }
    // Destroys the client before the next init() builds another. The assignment in init() alone
    // would construct the new one while the old one still lived.
    void cleanup() { client.reset(); }

    // What the host sets stands in for the value of section "User", field by field; another
    // host's identity is not this one's.
    void registrationUsesTheHostsIdentity_data()
    {
        // An empty "storedFor" means that no identity is stored; "sent" leaves out the CAP line,
        // which is the same for each row and is added by the test.
        QTest::addColumn<QString>("storedFor");
        QTest::addColumn<StoredValues>("own");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::newRow("full identity")
            << host
            << StoredValues{{"Nick1", "net"},
                            {"Nick2", "net2"},
                            {"Nick3", "net3"},
                            {"Username", "netuser"},
                            {"Email", "net@example.org"}}
            << QList<QByteArray>{"USER netuser net@example.org gdsf :sgf gfdgfsd sdfg", "NICK net"};
        QTest::newRow("partial identity: the rest from the set-up")
            << host << StoredValues{{"Nick1", "net"}, {"Email", "net@example.org"}}
            << QList<QByteArray>{"USER user net@example.org gdsf :sgf gfdgfsd sdfg", "NICK net"};
        QTest::newRow("only a user name")
            << host << StoredValues{{"Username", "netuser"}}
            << QList<QByteArray>{"USER netuser me@example.org gdsf :sgf gfdgfsd sdfg", "NICK me"};
        // The identity is stored under "localhost" while the test connects to "LocalHost", so the
        // row passes only if the look-up ignores letter case.
        QTest::newRow("host typed in capitals")
            << QStringLiteral("localhost") << StoredValues{{"Nick1", "net"}}
            << QList<QByteArray>{"USER user me@example.org gdsf :sgf gfdgfsd sdfg", "NICK net"};
        QTest::newRow("none: the set-up's")
            << QString() << StoredValues()
            << QList<QByteArray>{"USER user me@example.org gdsf :sgf gfdgfsd sdfg", "NICK me"};
        QTest::newRow("another host's identity")
            << QStringLiteral("irc.example.net")
            << StoredValues{{"Nick1", "net"}, {"Username", "netuser"}}
            << QList<QByteArray>{"USER user me@example.org gdsf :sgf gfdgfsd sdfg", "NICK me"};
    }

    void registrationUsesTheHostsIdentity()
    {
        QFETCH(QString, storedFor);
        QFETCH(StoredValues, own);
        QFETCH(QList<QByteArray>, sent);
        if (!storedFor.isEmpty())
            Identities::store(identityOf(storedFor, own));
        ClientHarness::connectTo(
            client->window,
            storedFor == QLatin1String("localhost") ? QStringLiteral("LocalHost") : host,
            client->server.port());
        QVERIFY(client->server.waitForConnection());
        // NICK is the last line of the registration, so once it is in, the lines before it are in
        // as well and the whole list can be compared.
        QVERIFY(client->server.waitForLine(0, sent.last()));
        QCOMPARE(client->server.receivedLines(0), QList<QByteArray>{"CAP LS 302"} + sent);
        // Drops the five characters of "NICK ": "NICK net" leaves "net".
        QCOMPARE(client->window->session().CurrentNick, sent.last().mid(5));
        QVERIFY(logLines(client->takeTranscript()).isEmpty());
    }

    // A taken nickname is followed by the host's alternatives, each where it sets one, then the
    // prompt.
    void nicknameSequenceUsesTheHostsAlternatives_data()
    {
        QTest::addColumn<StoredValues>("own");
        QTest::addColumn<QList<QByteArray>>("tried");
        QTest::newRow("the host's two alternatives")
            << StoredValues{{"Nick1", "net"}, {"Nick2", "net2"}, {"Nick3", "net3"}}
            << QList<QByteArray>{"NICK net", "NICK net2", "NICK net3"};
        // The gap is filled in its own place: the refused "net" is followed by the global "me2"
        // and then by the host's "net3", not by the host's values first.
        QTest::newRow("a third only: the second from the set-up")
            << StoredValues{{"Nick1", "net"}, {"Nick3", "net3"}}
            << QList<QByteArray>{"NICK net", "NICK me2", "NICK net3"};
        QTest::newRow("no nickname of its own")
            << StoredValues{{"Username", "netuser"}}
            << QList<QByteArray>{"NICK me", "NICK me2", "NICK me3"};
    }

    void nicknameSequenceUsesTheHostsAlternatives()
    {
        QFETCH(StoredValues, own);
        QFETCH(QList<QByteArray>, tried);
        Identities::store(identityOf(host, own));
        // The answer is queued before connecting, as the prompt comes up while the last refusal is
        // being handled and the test has no chance to answer it then.
        client->dialogs.queue({true, QStringLiteral("typed")});
        ClientHarness::connectTo(client->window, host, client->server.port());
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, tried.first()));
        // Three refusals go in: the first refuses the registration's nickname, the next two the
        // alternatives. After the third no stored nickname is left, which brings up the prompt.
        for (const QByteArray& refused : tried) {
            const QByteArray nickname = refused.mid(5);
            QVERIFY(client->feed(":srv 433 * " + nickname + " :Nickname is already in use\r\n"));
        }
        QVERIFY(client->server.waitForLine(0, "NICK typed"));
        QList<QByteArray> nickLines;
        // The received lines hold the CAP and USER lines too; with the NICK lines picked out, a
        // nickname sent twice or out of turn still shows.
        for (const QByteArray& line : client->server.receivedLines(0)) {
            if (line.startsWith("NICK "))
                nickLines.append(line);
        }
        QCOMPARE(nickLines, tried + QList<QByteArray>{"NICK typed"});
        QCOMPARE(client->dialogs.asked.size(), 1);
    }

    // /server to another host registers with that host's identity, and its nickname sequence
    // is that host's too.
    void serverCommandTakesThatHostsIdentity()
    {
        Identities::store(
            identityOf(QStringLiteral("localhost"),
                       {{"Nick1", "local"}, {"Nick2", "local2"}, {"Username", "lu"}}));
        ClientHarness::connectTo(client->window, host, client->server.port());
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, "NICK me"));

        TForm2& window = *client->window;
        ClientHarness::type(window.Edit1,
                            QStringLiteral("/server localhost %1").arg(client->server.port()));
        // Both names lead to the same test server; the second connection it accepts has number 1,
        // and the lines of the first stay under 0.
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(1, "NICK local"));
        QCOMPARE(client->server.receivedLines(1),
                 (QList<QByteArray>{"CAP LS 302", "USER lu me@example.org gdsf :sgf gfdgfsd sdfg",
                                    "NICK local"}));
        QCOMPARE(window.session().CurrentNick, QByteArray("local"));
        // The refusal travels over connection 1, and the host's Nick2 must answer it. A sequence
        // still tied to the first host would send "NICK me2".
        client->server.send(1, ":srv 433 * local :Nickname is already in use\r\n");
        QVERIFY(client->server.waitForLine(1, "NICK local2"));
        QCOMPARE(window.session().CurrentNick, QByteArray("local2"));
    }

    // A value the host sets with a line break in it is not sent, as one of section "User" is
    // not: the default stands in, and the log names the host's setting.
    void hostsValueWithALineBreakIsNotSent_data()
    {
        QTest::addColumn<StoredValues>("own");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<QString>("logged");
        // The default for a nickname is empty, so the line is "NICK " with its blank; for the user
        // name and the e-mail text it is "anon". The log names the first break found: "\r\n" is
        // reported as a carriage return.
        QTest::newRow("nickname")
            << StoredValues{{"Nick1", "net\r\nPRIVMSG bob :x"}}
            << QList<QByteArray>{"USER user me@example.org gdsf :sgf gfdgfsd sdfg", "NICK "}
            << "log: --- Nick1.127.0.0.1 is not sent, as the setting holds a carriage return";
        QTest::newRow("user name")
            << StoredValues{{"Username", "u\nQUIT"}}
            << QList<QByteArray>{"USER anon me@example.org gdsf :sgf gfdgfsd sdfg", "NICK me"}
            << "log: --- Username.127.0.0.1 is not sent, as the setting holds a line feed";
        QTest::newRow("e-mail text")
            << StoredValues{{"Email", "e\rQUIT"}}
            << QList<QByteArray>{"USER user anon gdsf :sgf gfdgfsd sdfg", "NICK me"}
            << "log: --- Email.127.0.0.1 is not sent, as the setting holds a carriage return";
    }

    void hostsValueWithALineBreakIsNotSent()
    {
        QFETCH(StoredValues, own);
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QString, logged);
        Identities::store(identityOf(host, own));
        ClientHarness::connectTo(client->window, host, client->server.port());
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, sent.last()));
        QCOMPARE(client->server.receivedLines(0), QList<QByteArray>{"CAP LS 302"} + sent);
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(logLines(client->takeTranscript()), Transcript{logged});
    }

    // The host's alternative is a stored value too: one with a line break is skipped.
    void hostsAlternativeWithALineBreakIsSkipped()
    {
        Identities::store(identityOf(host, {{"Nick2", "net2\r\nQUIT"}, {"Nick3", "net3"}}));
        ClientHarness::connectTo(client->window, host, client->server.port());
        QVERIFY(client->server.waitForConnection());
        QVERIFY(client->server.waitForLine(0, "NICK me"));
        // Throws away the entries of connecting, so that the comparison below holds the refusal's
        // entries alone.
        client->takeTranscript();
        QVERIFY(client->feed(":srv 433 * me :Nickname is already in use\r\n"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: --- Nick2.127.0.0.1 is not sent, as the setting holds a "
                             "carriage return",
                             "log: * me :Nickname is already in use", "sent: NICK net3"}));
    }

private:
    // Built anew by init() for each test and row, and null between cleanup() and the next init().
    std::unique_ptr<ClientHarness> client;
};

// The client under test has a window with an edit field, so the tests need the application object
// this macro creates. The moc output is included below because the class with Q_OBJECT is defined
// in a source file.
QTEST_MAIN(IdentityTest)
#include "tst_identity.moc"
