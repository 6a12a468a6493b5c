/*
 * Drives real server processes through raw client connections, running each test once for every
 * kind that addKindRows() lists. A test sets its options, starts the server and returns at once if
 * startForTest() is false, as there is nothing to connect to. From then on waitFor() both checks
 * and synchronizes: it passes over other lines until one with a listed command arrives, and gives
 * an empty text when none does. The steps of a test therefore build on one another and cannot be
 * reordered freely.
 */
#include "IrcServerProcess.h"
#include "RawIrcClient.h"

#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Takes the names after the first " :" of a 353 reply and sorts them, so the order a server lists
// them in does not matter: ":srv 353 bob = #vesk :bob @alice" gives @alice, bob. A blank at the
// end would add an empty name.
QByteArrayList namesOf(const QByteArray& namesReply)
{
    QByteArrayList names = namesReply.mid(namesReply.indexOf(" :") + 2).split(' ');
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Starts the servers the end-to-end tests talk to and checks the promises the fixture makes:
// unthrottled, many connections per address, quick PINGs, and an optional PING before
// registration.
class IrcServersTest : public QObject {
    Q_OBJECT

private slots:
    void registersJoinsAndRelaysBursts_data() { IrcServerProcess::addKindRows(); }
    void registersJoinsAndRelaysBursts()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        IrcServerProcess::Options options;
        options.motd = QStringList{QStringLiteral("Vesk test MOTD")};
        IrcServerProcess server(kind, options);
        if (!server.startForTest())
            return;

        RawIrcClient alice(server.port());
        alice.registerAs("alice");
        const QByteArray welcome = alice.waitFor({"001"});
        QVERIFY2(welcome.startsWith(':' + server.serverName().toUtf8() + " 001 alice :"),
                 welcome.constData());
        QVERIFY(alice.waitFor({"372"}).endsWith("Vesk test MOTD"));

        RawIrcClient bob(server.port());
        bob.send("NICK alice");
        bob.send("USER bob 0 * :Vesk test");
        // In ":srv 433 * alice :..." the word at index 3 is the refused nick. Listing 001 too
        // makes a server that lets the duplicate in fail here at once, with its welcome text at
        // that index, rather than after a timeout.
        QCOMPARE(bob.waitFor({"433", "001"}).split(' ').value(3), QByteArray("alice"));
        bob.send("NICK bob");
        QVERIFY(!bob.waitFor({"001"}).isEmpty());
        bob.send("NICK alice");
        // Once registered, bob is addressed by his own nick, so the words after the server name
        // are 433, bob, alice. A NICK line would mean that the change went through.
        QCOMPARE(bob.waitFor({"433", "NICK"}).split(' ').mid(1, 3),
                 QByteArrayList({"433", "bob", "alice"}));

        alice.send("JOIN #vesk");
        QCOMPARE(namesOf(alice.waitFor({"353"})), QByteArrayList({"@alice"}));
        bob.send("JOIN #vesk");
        QCOMPARE(namesOf(bob.waitFor({"353"})), QByteArrayList({"@alice", "bob"}));
        QVERIFY(bob.waitFor({"366"}).contains(" #vesk "));
        // Alice's own JOIN went by while she waited for her names reply, so the next one is bob's.
        QVERIFY(alice.waitFor({"JOIN"}).startsWith(":bob!"));

        // All in one write: flood protection must neither drop nor delay any of them.
        const int burst = 200;
        QByteArray lines;
        for (int i = 0; i < burst; ++i)
            lines += "PRIVMSG #vesk :line " + QByteArray::number(i) + "\r\n";
        // The last line break is cut off because send() ends what it is given, as with the single
        // lines above.
        bob.send(lines.chopped(2));
        // One deadline covers the whole burst: 5 seconds for all 200 lines together, not for each.
        const QDeadlineTimer relayed(5000);
        for (int i = 0; i < burst; ++i) {
            // QUIT and KILL are listed so that a server that throws bob out for flooding ends the
            // wait at once and shows its reason. The number in each line proves that none is lost
            // or out of order.
            const QByteArray line =
                alice.waitFor({"PRIVMSG", "QUIT", "KILL"}, int(relayed.remainingTime()));
            QVERIFY2(line.startsWith(":bob!") &&
                         line.endsWith(" PRIVMSG #vesk :line " + QByteArray::number(i)),
                     line.constData());
        }
        bob.send("PRIVMSG alice :direct");
        QVERIFY(alice.waitFor({"PRIVMSG"}).endsWith(" PRIVMSG alice :direct"));
    }

    void acceptsManyClientsFromOneAddress_data() { IrcServerProcess::addKindRows(); }
    void acceptsManyClientsFromOneAddress()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        IrcServerProcess server(kind);
        if (!server.startForTest())
            return;

        std::vector<std::unique_ptr<RawIrcClient>> clients;
        // All twelve connections are open before the first one registers, and they stay open in
        // the vector, so the server has to hold them at the same time.
        for (int i = 0; i < 12; ++i)
            clients.push_back(std::make_unique<RawIrcClient>(server.port()));
        for (size_t i = 0; i < clients.size(); ++i)
            clients[i]->registerAs("user" + QByteArray::number(qulonglong(i)));
        for (size_t i = 0; i < clients.size(); ++i)
            QVERIFY2(!clients[i]->waitFor({"001"}).isEmpty(), qPrintable(QString::number(i)));
    }

    void pingsIdleClientsAndDropsSilentOnes_data() { IrcServerProcess::addKindRows(); }
    void pingsIdleClientsAndDropsSilentOnes()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        IrcServerProcess::Options options;
        options.pingIntervalSeconds = 3;
        IrcServerProcess server(kind, options);
        if (!server.startForTest())
            return;
        // Three intervals leave room for a late PING. The length is asked of the server and not
        // taken from the options; at 3 seconds it makes 9000 ms.
        const int withinMs = 3 * server.pingIntervalSeconds() * 1000;

        RawIrcClient awake(server.port());
        awake.registerAs("awake");
        QVERIFY(!awake.waitFor({"001"}).isEmpty());
        RawIrcClient asleep(server.port());
        asleep.registerAs("asleep");
        QVERIFY(!asleep.waitFor({"001"}).isEmpty());
        // Switched off only after the welcome, so a PING during registration is still answered and
        // the silence starts with a registered client.
        asleep.answerPings = false;

        QVERIFY(awake.waitFor({"PING"}, withinMs).startsWith("PING "));
        // A second PING shows that the connection outlived the first one, which the client
        // answered by itself.
        QVERIFY(awake.waitFor({"PING"}, withinMs).startsWith("PING "));
        awake.send("PING :still-here");
        QVERIFY(awake.waitFor({"PONG"}).endsWith(":still-here"));

        // Seeing the PING before the close ties the drop to the missing answer.
        QVERIFY(asleep.waitFor({"PING"}, withinMs).startsWith("PING "));
        QVERIFY(asleep.waitForClosed(withinMs));
    }

    void holdsRegistrationUntilPong_data() { IrcServerProcess::addKindRows(); }
    void holdsRegistrationUntilPong()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        IrcServerProcess::Options options;
        options.pingBeforeRegistration = true;
        IrcServerProcess server(kind, options);
        if (!server.startForTest())
            return;

        RawIrcClient client(server.port());
        // Has to come before registerAs(), or the client would answer the PING itself and be
        // welcomed too early.
        client.answerPings = false;
        client.registerAs("patient");
        const QByteArray ping = client.waitFor({"PING", "001"});
        QVERIFY2(ping.startsWith("PING :"), ping.constData());
        // Here the empty result is the wanted one: a full second passes without a welcome while
        // the PING is unanswered.
        QVERIFY(client.waitFor({"001"}, 1000).isEmpty());

        // mid(5) drops "PING " and keeps the colon and token, so "PING :abc" is answered with
        // "PONG :abc".
        client.send("PONG " + ping.mid(5));
        QVERIFY(client.waitFor({"001"}).contains(" 001 patient :"));
    }
};

QTEST_GUILESS_MAIN(IrcServersTest)
#include "tst_ircservers.moc"
