#include "RealServerFixture.h"

#include "channels/TForm4.h"
#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/TSockets.h"
#include "protocol/IrcLine.h"
#include "settings/Options.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using Lines = QStringList;
using Route = RealServerFixture::Route;
using namespace std::chrono_literals;

namespace {

constexpr int registrationTimeoutMs = RealServerFixture::registrationTimeoutMs;
// A reconnect waits out the back-off, and a restarted server its start.
constexpr int reconnectTimeoutMs = 30000;

QStringList sortedNicks(const TForm4* channel)
{
    QStringList nicks = ClientHarness::nicksOf(channel);
    nicks.sort();
    return nicks;
}

qsizetype count(const QList<QByteArray>& lines, const QByteArray& start)
{
    return std::count_if(lines.begin(), lines.end(),
                         [&](const QByteArray& line) { return line.startsWith(start); });
}

// What Vesk asks for of what a server offers, in the order it asks, with no login.
const QList<QByteArray> usedCapabilities{
    "multi-prefix",    "userhost-in-names", "cap-notify",  "away-notify", "account-notify",
    "account-tag",     "extended-join",     "setname",     "chghost",     "echo-message",
    "invite-notify",   "message-tags",      "server-time", "batch",       "draft/chathistory",
    "labeled-response"};

// Whether the channel window draws the nickname as someone away.
bool drawnAway(const TForm4* channel, const QString& nickname)
{
    const QList<QListWidgetItem*> found = channel->ListBox1->findItems(nickname, Qt::MatchExactly);
    return found.size() == 1 && found.first()->data(Qt::ForegroundRole).isValid();
}

qsizetype indexOfStart(const QList<QByteArray>& lines, const QByteArray& start)
{
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const QByteArray& line) { return line.startsWith(start); });
    return found == lines.end() ? -1 : found - lines.begin();
}

} // namespace

// The client as a user runs it, against real servers: each case starts a server of its own with
// the client and peers beside it, and where what the client sent or the server's PINGs are read
// back, a relay that records the lines of each connection.
class E2eServersTest : public QObject {
    Q_OBJECT

private slots:
    void conversation_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        // How the server shows user names without ident, and writes "QUIT :bye".
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("quitShown");
        QTest::newRow("ngircd") << IrcServerProcess::Kind::Ngircd << "~"
                                << ":\"bye\"";
        QTest::newRow("inspircd") << IrcServerProcess::Kind::Inspircd << ""
                                  << ":Quit: bye";
    }

    void conversation()
    {
        QFETCH(QString, ident);
        QFETCH(QString, quitShown);
        IrcServerProcess::Options options;
        options.pingIntervalSeconds = 2; // ngircd raises it to the shortest it allows, 5 s
        RealServerFixture world(options);
        if (!world.start(Route::ThroughRelay))
            return;
        const LineRelay& relay = *world.relay;
        const int pingWaitMs = (6 * world.server.pingIntervalSeconds() + 5) * 1000;
        const QString vesk = QStringLiteral("vesk(") + ident + QStringLiteral("anon@127.0.0.1 )");
        const QString vesk2 = QStringLiteral("vesk2(") + ident + QStringLiteral("anon@127.0.0.1 )");
        const QString peerName =
            QStringLiteral("peer(") + ident + QStringLiteral("peer@127.0.0.1 )");
        const QByteArray veskPrefix = ":vesk!" + ident.toUtf8() + "anon@127.0.0.1 ";
        const QByteArray vesk2Prefix = ":vesk2!" + ident.toUtf8() + "anon@127.0.0.1 ";

        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick2"),
                              QStringLiteral("vesk2"));

        // Registration of both windows; the second finds the first nickname taken.
        TForm2* first = world.client.window;
        if (!world.registerClient(first))
            return;
        TForm2* second = world.client.frame->SpeedButton1Click();
        if (!world.registerClient(second, QStringLiteral("vesk2")))
            return;
        QCOMPARE(first->session().CurrentNick, QByteArray("vesk"));
        QCOMPARE(second->session().CurrentNick, QByteArray("vesk2"));
        const QList<QByteArray> secondSent = relay.fromClient(1);
        QCOMPARE(secondSent.value(0), QByteArray("CAP LS 302"));
        QCOMPARE(secondSent.value(2), QByteArray("NICK vesk"));
        QVERIFY(secondSent.contains("NICK vesk2"));
        QCOMPARE(
            count(relay.toClient(1), ":" + world.server.serverName().toUtf8() + " 433 * vesk "), 1);

        IrcPeer* peer = world.addPeer("peer");
        if (!peer)
            return;

        // Both join from their server windows; the first to join is op.
        QPointer<TForm4> a = world.join(QStringLiteral("#e2e"), first);
        if (!a)
            return;
        QCOMPARE(ClientHarness::nicksOf(a), QStringList{"@vesk"});
        QPointer<TForm4> b = world.join(QStringLiteral("#e2e"), second);
        if (!b)
            return;
        QVERIFY(a != b);
        QCOMPARE(sortedNicks(b), (QStringList{"@vesk", "vesk2"}));
        Lines inA{"red: --- " + vesk2 + " Joined the channel"};
        Lines inB;
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QCOMPARE(ClientHarness::nicksOf(a), (QStringList{"@vesk", "vesk2"}));

        // The peer comes in; messages go both ways.
        peer->send("JOIN #e2e");
        inA << "red: --- " + peerName + " Joined the channel";
        inB << "red: --- " + peerName + " Joined the channel";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        QCOMPARE(sortedNicks(a), (QStringList{"@vesk", "peer", "vesk2"}));
        QCOMPARE(sortedNicks(b), (QStringList{"@vesk", "peer", "vesk2"}));

        ClientHarness::type(a->Edit1, QStringLiteral("hello from vesk"));
        QTRY_VERIFY(peer->hasReceived(veskPrefix + "PRIVMSG #e2e :hello from vesk"));
        inB << "black: <vesk> hello from vesk";
        ClientHarness::type(b->Edit1, QStringLiteral("and from vesk2"));
        QTRY_VERIFY(peer->hasReceived(vesk2Prefix + "PRIVMSG #e2e :and from vesk2"));
        inA << "black: <vesk2> and from vesk2";
        peer->send("PRIVMSG #e2e :hello from peer");
        inA << "black: <peer> hello from peer";
        inB << "black: <peer> hello from peer";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);

        // A private message shows in the channel windows of its own connection only.
        peer->send("PRIVMSG vesk :psst");
        inA << "highlight:  > peer > psst";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QCOMPARE(ClientHarness::linesOf(b), inB);

        // Parts without and with a reason, each followed by a rejoin.
        for (const QByteArray& part : {QByteArray("PART #e2e"), QByteArray("PART #e2e :see you")}) {
            peer->send(part);
            inA << "red: --- " + peerName + " Left the channel";
            inB << "red: --- " + peerName + " Left the channel";
            QTRY_COMPARE(ClientHarness::linesOf(a), inA);
            QTRY_COMPARE(ClientHarness::linesOf(b), inB);
            QCOMPARE(sortedNicks(a), (QStringList{"@vesk", "vesk2"}));
            QCOMPARE(sortedNicks(b), (QStringList{"@vesk", "vesk2"}));
            peer->send("JOIN #e2e");
            inA << "red: --- " + peerName + " Joined the channel";
            inB << "red: --- " + peerName + " Joined the channel";
            QTRY_COMPARE(ClientHarness::linesOf(a), inA);
            QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        }

        // The op gives the peer a voice with a raw line from the server window.
        // inspircd writes the nickname as a trailing parameter, ngircd does not.
        ClientHarness::type(first->Edit1, QStringLiteral("/mode #e2e +v peer"));
        inA << "red: --- vesk sets mode +v peer";
        inB << "red: --- vesk sets mode +v peer";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        QCOMPARE(sortedNicks(a), (QStringList{"+peer", "@vesk", "vesk2"}));
        QCOMPARE(sortedNicks(b), (QStringList{"+peer", "@vesk", "vesk2"}));

        // Both connections answer the server's PINGs and stay up; a later message still arrives.
        for (int connection : {0, 1}) {
            QTRY_VERIFY_WITH_TIMEOUT(count(relay.fromClient(connection), "PONG ") >= 2 &&
                                         count(relay.toClient(connection), "PING ") >= 2,
                                     pingWaitMs);
        }
        for (int connection : {0, 1}) {
            const QList<QByteArray> pings = relay.toClient(connection);
            const QList<QByteArray> pongs = relay.fromClient(connection);
            const QByteArray ping = pings.at(indexOfStart(pings, "PING "));
            QVERIFY2(pongs.contains("PONG " + ping.mid(5)), ping.constData());
        }
        QVERIFY(world.stillConnected(first, 0));
        QVERIFY(world.stillConnected(second, 1));
        peer->send("PRIVMSG #e2e :after the pings");
        inA << "black: <peer> after the pings";
        inB << "black: <peer> after the pings";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);

        // The peer quits: both lists lose it, rank and all.
        peer->send("QUIT :bye");
        inA << "red: --- " + peerName + " Quit " + quitShown;
        inB << "red: --- " + peerName + " Quit " + quitShown;
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        QCOMPARE(sortedNicks(a), (QStringList{"@vesk", "vesk2"}));
        QCOMPARE(sortedNicks(b), (QStringList{"@vesk", "vesk2"}));

        // Closing a channel window parts; the window goes when the server confirms.
        a->close();
        QTRY_VERIFY(relay.fromClient(0).contains("PART #e2e"));
        QTRY_VERIFY(a.isNull());
        QVERIFY(!ClientHarness::channelOf(first, QStringLiteral("#e2e")));
        inB << "red: --- " + vesk + " Left the channel";
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        QCOMPARE(ClientHarness::nicksOf(b), QStringList{"vesk2"});
        b->close();
        QTRY_VERIFY(b.isNull());
        QCOMPARE(ChannelWindows.count(), 0);

        QVERIFY(world.stillConnected(first, 0));
        QVERIFY(world.stillConnected(second, 1));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // The commands a user types: a topic set with /topic that a peer sees on joining and the
    // user on joining again, a private message and a notice, shown as sent, and reasons of
    // several words that arrive whole.
    void typedCommands_data() { IrcServerProcess::addKindRows(); }
    void typedCommands()
    {
        RealServerFixture world;
        if (!world.registerClient())
            return;
        IrcPeer* peer = world.addPeer("peer");
        if (!peer)
            return;
        TForm2* window = world.client.window;
        const QString fromVesk = QStringLiteral(":vesk!\\S+ ");

        QPointer<TForm4> channel = world.join(QStringLiteral("#day"));
        if (!channel)
            return;
        ClientHarness::type(channel->Edit1, QStringLiteral("/topic release on friday"));
        Lines shown{"red: --- vesk sets the topic: release on friday"};
        QTRY_COMPARE(ClientHarness::linesOf(channel), shown);

        peer->send("JOIN #day");
        QTRY_VERIFY(
            peer->hasReceivedMatching(QStringLiteral("\\S+ 332 peer #day :release on friday")));
        QTRY_COMPARE(ClientHarness::nicksOf(channel).size(), 2);
        shown = ClientHarness::linesOf(channel);

        ClientHarness::type(channel->Edit1, QStringLiteral("/msg peer see you at the release"));
        QTRY_VERIFY(peer->hasReceivedMatching(
            fromVesk + QStringLiteral("PRIVMSG peer :see you at the release")));
        ClientHarness::type(channel->Edit1, QStringLiteral("/notice #day heads up everyone"));
        QTRY_VERIFY(
            peer->hasReceivedMatching(fromVesk + QStringLiteral("NOTICE #day :heads up everyone")));
        shown << "black: ->peer<- see you at the release"
              << "black: ->-#day- heads up everyone";
        QCOMPARE(ClientHarness::linesOf(channel), shown);

        // The part closes the window; joining again shows the topic and who set it.
        ClientHarness::type(channel->Edit1, QStringLiteral("/part back in a minute"));
        QTRY_VERIFY(
            peer->hasReceivedMatching(fromVesk + QStringLiteral("PART #day :back in a minute")));
        QTRY_VERIFY(channel.isNull());
        channel = world.join(QStringLiteral("#day"));
        if (!channel)
            return;
        QTRY_COMPARE(ClientHarness::linesOf(channel),
                     (Lines{"red: --- Topic: release on friday", "red: --- Topic set by vesk"}));

        // ngircd puts the reason in quotes, inspircd puts "Quit: " in front.
        ClientHarness::type(window->Edit1, QStringLiteral("/quit going home for today"));
        QTRY_VERIFY(
            peer->hasReceivedMatching(fromVesk + QStringLiteral("QUIT :.*going home for today.*")));
        QTRY_VERIFY_WITH_TIMEOUT(window->SpeedButton1->isEnabled(), registrationTimeoutMs);
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // The server holds registration back until its PING is answered, and drops a client that
    // does not answer.
    void registersWhenPingedFirst_data() { IrcServerProcess::addKindRows(); }
    void registersWhenPingedFirst()
    {
        IrcServerProcess::Options options;
        options.pingBeforeRegistration = true;
        RealServerFixture world(options);
        if (!world.start(Route::ThroughRelay) || !world.registerClient())
            return;

        const QList<QByteArray> received = world.relay->toClient(0);
        const qsizetype ping = indexOfStart(received, "PING ");
        QVERIFY(ping >= 0);
        QVERIFY(ping <
                indexOfStart(received, ":" + world.server.serverName().toUtf8() + " 001 vesk "));
        QVERIFY(world.relay->fromClient(0).contains("PONG " + received[ping].mid(5)));
        QVERIFY(world.stillConnected(world.client.window, 0));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // Each server is asked for what it offers of the capabilities the client puts to use, no
    // more and no less, and registers with them; one that knows no CAP registers as before. A
    // names list then gives every rank and the address where the server has them on.
    void capabilitiesAskedFor_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<QString>("modules");
        QTest::addColumn<QList<QByteArray>>("enabled"); // what the server offers of them
        // All but history to ask for: it plays a channel's history back on joining only.
        QList<QByteArray> offeredByInspircd = usedCapabilities;
        offeredByInspircd.removeAll("draft/chathistory");
        QTest::newRow("inspircd with the IRCv3 modules")
            << IrcServerProcess::Kind::Inspircd << IrcServerProcess::withIrcv3Modules().extraConfig
            << offeredByInspircd;
        QTest::newRow("inspircd without them")
            << IrcServerProcess::Kind::Inspircd << QString() << QList<QByteArray>{};
        QTest::newRow("ngircd") << IrcServerProcess::Kind::Ngircd << QString()
                                << QList<QByteArray>{"multi-prefix"};
    }

    void capabilitiesAskedFor()
    {
        QFETCH(QString, modules);
        QFETCH(QList<QByteArray>, enabled);
        IrcServerProcess::Options options;
        options.extraConfig = modules;
        RealServerFixture world(options);
        if (!world.start(Route::ThroughRelay) || !world.registerClient())
            return;
        const LineRelay& relay = *world.relay;

        QList<QByteArray> offered;
        // A server without CAP ignores it before registering, or answers 421.
        bool answersCap = false;
        for (const QByteArray& line : relay.toClient(0)) {
            const IrcLine reply = parseLine(line);
            if (reply.command == "CAP" && reply.word(1) == "LS") {
                for (const QByteArray& capability : reply.parameters.last().split(' '))
                    offered.append(capability.split('=').constFirst());
            }
            answersCap = answersCap || reply.command == "CAP";
        }
        QList<QByteArray> requested;
        for (const QByteArray& line : relay.fromClient(0)) {
            if (line.startsWith("CAP REQ :"))
                requested += line.mid(9).split(' ');
        }
        QList<QByteArray> offeredAndKnown;
        for (const QByteArray& capability : usedCapabilities) {
            if (offered.contains(capability))
                offeredAndKnown.append(capability);
        }
        QCOMPARE(requested, offeredAndKnown);
        QCOMPARE(offeredAndKnown, enabled);
        const ServerSession& session = world.client.window->session();
        for (const QByteArray& capability : usedCapabilities)
            QCOMPARE(session.capabilityEnabled(capability), enabled.contains(capability));
        QCOMPARE(relay.fromClient(0).contains("CAP END"), answersCap);
        QCOMPARE(ClientHarness::logCount(world.client.window, QStringLiteral("--- Capabilities: ")),
                 enabled.isEmpty() ? 0 : 1);
        if (!enabled.isEmpty())
            QVERIFY(ClientHarness::logHas(world.client.window,
                                          QStringLiteral("--- Capabilities: ") +
                                              QString::fromLatin1(enabled.join(' '))));

        // The peer is in the channel first, an operator with voice: the client learns of it from
        // the names list alone.
        IrcPeer* peer = world.addPeer("peer");
        if (!peer)
            return;
        peer->send("JOIN #caps");
        peer->send("MODE #caps +v peer");
        QTRY_VERIFY(peer->hasReceivedMatching(QStringLiteral(":peer!\\S+ MODE #caps \\+v :?peer")));
        QPointer<TForm4> channel = world.join(QStringLiteral("#caps"));
        if (!channel)
            return;
        QCOMPARE(sortedNicks(channel), (QStringList{"@peer", "vesk"}));
        const User* listed = session.users->find(QStringLiteral("peer"));
        QVERIFY(listed);
        QCOMPARE(listed->entries.front()->ranks,
                 enabled.contains("multi-prefix") ? QStringLiteral("@+") : QStringLiteral("@"));
        QCOMPARE(listed->details && listed->details->host == QLatin1String("127.0.0.1"),
                 enabled.contains("userhost-in-names"));
    }

    // A quit from the server window or a channel window: the server closes the connection, and
    // the window says so once and offers to connect again, with Reconnect on too; a line typed
    // afterwards stays where it is.
    void quitEndsTheConnection_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<bool>("inChannel");
        for (const auto& [name, kind] : {std::pair{"ngircd", IrcServerProcess::Kind::Ngircd},
                                         std::pair{"inspircd", IrcServerProcess::Kind::Inspircd}}) {
            QTest::addRow("%s, server window", name) << kind << false << false;
            QTest::addRow("%s, server window, reconnect on", name) << kind << true << false;
            QTest::addRow("%s, channel window, reconnect on", name) << kind << true << true;
        }
    }

    void quitEndsTheConnection()
    {
        QFETCH(bool, reconnect);
        QFETCH(bool, inChannel);
        RealServerFixture world;
        Options::store({{Options::Id::Reconnect, reconnect ? 1 : 0}});
        TForm2* window = world.client.window;
        if (!world.registerClient())
            return;
        QCOMPARE(window->statusPanelText(0), QStringLiteral("Connected"));
        QLineEdit* input = window->Edit1;
        if (inChannel) {
            const QPointer<TForm4> channel = world.join(QStringLiteral("#quit"));
            if (!channel)
                return;
            input = channel->Edit1;
        }

        ClientHarness::type(input, QStringLiteral("/quit :bye"));
        QTRY_VERIFY_WITH_TIMEOUT(window->SpeedButton1->isEnabled(), registrationTimeoutMs);
        QVERIFY(!window->SpeedButton2->isEnabled());
        QVERIFY(!window->session().keeper().waiting());
        QCOMPARE(window->statusPanelText(0), QStringLiteral("Not Connected"));
        const QStringList log = window->Memo1->toPlainText().split(QLatin1Char('\n'));
        // Of the client's own lines, all but the capabilities the server has on.
        QCOMPARE(
            log.filter(QRegularExpression(QStringLiteral("^--- (?!Capabilities: )"))),
            QStringList{
                QStringLiteral("--- Connection to %1 closed by the server").arg(world.address())});

        ClientHarness::type(window->Edit1, QStringLiteral("hello"));
        QCOMPARE(window->Edit1->text(), QStringLiteral("hello"));
        QVERIFY(window->Memo1->toPlainText().endsWith(
            QStringLiteral("\nUhm Try connecting to a server first\n")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // The server's answer to the lag check gives the round trip shown in the status bar, and is
    // not logged, whether Reconnect is on or off.
    void lagCheckRoundTripIsShown_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<bool>("reconnect");
        for (const auto& [name, kind] : {std::pair{"ngircd", IrcServerProcess::Kind::Ngircd},
                                         std::pair{"inspircd", IrcServerProcess::Kind::Inspircd}}) {
            QTest::addRow("%s, reconnect on", name) << kind << true;
            QTest::addRow("%s, reconnect off", name) << kind << false;
        }
    }

    void lagCheckRoundTripIsShown()
    {
        QFETCH(bool, reconnect);
        RealServerFixture world;
        Options::store(
            {{Options::Id::Reconnect, reconnect ? 1 : 0}, {Options::Id::LagSeconds, 10}});
        world.shortenLagCheck(30ms);
        if (!world.registerClient())
            return;
        TForm2* window = world.client.window;
        const QRegularExpression pingTime(QStringLiteral("^Ping Time - \\d+ ms$"));
        QTRY_VERIFY2_WITH_TIMEOUT(pingTime.match(window->statusPanelText(2)).hasMatch(),
                                  qPrintable(window->statusPanelText(2)), registrationTimeoutMs);
        QVERIFY(!window->Memo1->toPlainText().contains(QStringLiteral("lag-check")));
        QVERIFY(window->session().Sockets1->isOpen());
    }

    // A server that accepts the connection and never speaks (stopped with SIGSTOP before the
    // client connects): with Reconnect off, the lag check ends the connection with its line and
    // nothing more, and the connect button comes back.
    void silentServerEndsTheConnection_data() { IrcServerProcess::addKindRows(); }
    void silentServerEndsTheConnection()
    {
        RealServerFixture world;
        Options::store({{Options::Id::LagSeconds, 10}});
        world.shortenLagCheck(30ms);
        if (!world.start())
            return;
        world.server.pause();
        const auto resume = qScopeGuard([&] { world.server.resume(); });
        TForm2* window = world.client.window;
        if (!world.connect())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(window->statusPanelText(0), QStringLiteral("Connected"),
                                  registrationTimeoutMs);

        QTRY_VERIFY_WITH_TIMEOUT(window->SpeedButton1->isEnabled(), registrationTimeoutMs);
        QCOMPARE(window->Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList{QStringLiteral("--- Connection to %1 lost (no answer for 20 s)")
                                 .arg(world.address())});
        QCOMPARE(window->statusPanelText(0), QStringLiteral("Not Connected"));
        QVERIFY(!window->SpeedButton2->isEnabled());
        QVERIFY(!window->session().keeper().waiting());
        QVERIFY(!window->session().Sockets1->isOpen());
    }

    // The server dies (SIGKILL) and comes back on the same port. With Reconnect on, Vesk
    // connects again, rejoins its channel with a nickname list made anew, and what a peer says
    // there next is shown.
    void reconnectsToARestartedServer_data() { IrcServerProcess::addKindRows(); }
    void reconnectsToARestartedServer()
    {
        RealServerFixture world;
        Options::store({{Options::Id::Reconnect, 1}});
        world.shortenBackoff(100ms);
        const QPointer<TForm4> channel = world.joinWithPeer(QStringLiteral("#restart")).channel;
        if (!channel)
            return;
        TForm2* window = world.client.window;

        world.server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(
            ClientHarness::logHas(window,
                                  QStringLiteral("--- Connection to %1 lost").arg(world.address())),
            registrationTimeoutMs);
        QVERIFY2(world.server.restart(), qPrintable(world.server.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(
            ClientHarness::logHas(window, QStringLiteral("--- Rejoining #restart")),
            reconnectTimeoutMs);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), QStringList{"@vesk"});

        IrcPeer* back = world.addPeer("peer");
        if (!back)
            return;
        back->send("JOIN #restart");
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "peer"}));
        back->send("PRIVMSG #restart :after the restart");
        QTRY_VERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("black: <peer> after the restart")));
        QCOMPARE(window->statusPanelText(0), QStringLiteral("Connected"));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // A server that stops answering (SIGSTOP) keeps the connection open: the lag check finds it
    // silent and gives the connection up. While it stays stopped, each new attempt connects into
    // its queue of connections not yet accepted, and is given up the same way. Once the server
    // goes on (SIGCONT) Vesk registers and rejoins, and the peer, still there, is heard in the
    // channel.
    void lagCheckLeavesAStoppedServer_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<int>("attemptsWhileStopped");
        for (const auto& [name, kind] : {std::pair{"ngircd", IrcServerProcess::Kind::Ngircd},
                                         std::pair{"inspircd", IrcServerProcess::Kind::Inspircd}}) {
            QTest::addRow("%s, goes on at once", name) << kind << 0;
            QTest::addRow("%s, three attempts given up", name) << kind << 3;
        }
    }

    void lagCheckLeavesAStoppedServer()
    {
        QFETCH(int, attemptsWhileStopped);
        RealServerFixture world;
        Options::store({{Options::Id::Reconnect, 1}, {Options::Id::LagSeconds, 10}});
        world.shortenBackoff(100ms);
        world.shortenLagCheck(30ms);
        const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#lag"));
        if (!channel)
            return;
        TForm2* window = world.client.window;

        world.server.pause();
        const QString silent =
            QStringLiteral("--- Connection to %1 lost (no answer for 20 s)").arg(world.address());
        QTRY_VERIFY_WITH_TIMEOUT(ClientHarness::logCount(window, silent) >=
                                     1 + attemptsWhileStopped,
                                 reconnectTimeoutMs);
        world.server.resume();
        QTRY_VERIFY_WITH_TIMEOUT(
            ClientHarness::logHas(window, QStringLiteral("--- Rejoining #lag")),
            reconnectTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            peer->hasReceivedMatching(QStringLiteral(":vesk!\\S+ JOIN :?#lag")),
            registrationTimeoutMs);
        QTRY_COMPARE(sortedNicks(channel), (QStringList{"peer", "vesk"}));
        peer->send("PRIVMSG #lag :after the pause");
        QTRY_VERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("black: <peer> after the pause")));
        QVERIFY(peer->hasReceivedMatching(QStringLiteral(":vesk!\\S+ QUIT .*")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // With only the first nickname stored and that one taken, the user is asked: the answer
    // registers, and with no answer the connection waits for /nick. No empty NICK goes out. Once
    // registered, a taken nickname asked for with /nick is only reported.
    void takenNicknameWithoutAlternatives_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<bool>("answered"); // the prompt is answered, else cancelled
        for (const auto& [name, kind] : {std::pair{"ngircd", IrcServerProcess::Kind::Ngircd},
                                         std::pair{"inspircd", IrcServerProcess::Kind::Inspircd}}) {
            QTest::addRow("%s, answered", name) << kind << true;
            QTest::addRow("%s, cancelled", name) << kind << false;
        }
    }

    void takenNicknameWithoutAlternatives()
    {
        QFETCH(bool, answered);
        RealServerFixture world;
        if (!world.start(Route::ThroughRelay) || !world.addPeer("vesk"))
            return;
        ClientHarness::storeNoOtherNicknames();
        world.client.dialogs.queue({answered, QStringLiteral("vesk9")});
        TForm2* window = world.client.window;
        if (!world.connect())
            return;
        if (!answered) {
            QTRY_VERIFY_WITH_TIMEOUT(
                ClientHarness::logHas(
                    window, QStringLiteral("--- No nickname: the connection waits for /nick")),
                registrationTimeoutMs);
            ClientHarness::type(window->Edit1, QStringLiteral("/nick vesk9"));
        }
        if (!world.waitForWelcome(window, QStringLiteral("vesk9")))
            return;
        QCOMPARE(window->session().CurrentNick, QByteArray("vesk9"));

        ClientHarness::type(window->Edit1, QStringLiteral("/nick vesk"));
        QTRY_VERIFY(ClientHarness::logHas(window, QStringLiteral("vesk9 vesk :")));
        QCOMPARE(window->session().CurrentNick, QByteArray("vesk9"));
        QList<QByteArray> nicknamesSent;
        for (const QByteArray& line : world.relay->fromClient(0)) {
            if (line.toUpper().startsWith("NICK"))
                nicknamesSent.append(line);
        }
        const QList<QByteArray> expectedNicknames{
            "NICK vesk", answered ? "NICK vesk9" : "nick vesk9", "nick vesk"};
        QCOMPARE(nicknamesSent, expectedNicknames);
        QCOMPARE(world.client.dialogs.texts(),
                 QStringList{QStringLiteral("Sorry all nicknames in use on %1, type another")
                                 .arg(world.address())});
        QVERIFY(world.stillConnected(window, 0));
    }

    // ngircd drops a client that stays unregistered, as one whose nickname is taken does while
    // the prompt is open. With Reconnect on, the connection made again is refused too, and opens
    // no second prompt; the answer given then registers it.
    void promptOutlastsTheConnectionThatOpenedIt()
    {
        IrcServerProcess::Options options;
        options.pingIntervalSeconds = 1; // raised to the shortest the server allows
        RealServerFixture world(IrcServerProcess::Kind::Ngircd, options);
        if (!world.start(Route::ThroughRelay) || !world.addPeer("vesk"))
            return;
        Options::store({{Options::Id::Reconnect, 1}});
        world.shortenBackoff(100ms);
        ClientHarness::storeNoOtherNicknames();
        DialogScript& dialogs = world.client.dialogs;
        TForm2* window = world.client.window;
        const QString refused = QStringLiteral("* vesk :");
        dialogs.handler = [&](const Dialogs::Request&) {
            if (dialogs.asked.size() > 1)
                return Dialogs::Answer{false, {}};
            // Open until the server has dropped the connection and refused the next one.
            [[maybe_unused]] const bool refusedAgain = QTest::qWaitFor(
                [&] { return ClientHarness::logCount(window, refused) >= 2; }, reconnectTimeoutMs);
            return Dialogs::Answer{true, QStringLiteral("vesk9")};
        };
        if (!world.connect())
            return;
        QVERIFY(world.relay->waitForConnection(reconnectTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(ClientHarness::logHas(window, QStringLiteral("vesk9 :Welcome")),
                                 reconnectTimeoutMs);
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY(ClientHarness::logHas(
            window, QStringLiteral("--- Connection to %1 lost").arg(world.address())));
        QVERIFY(!world.relay->fromClient(0).contains("NICK vesk9"));
        QCOMPARE(count(world.relay->fromClient(1), "NICK vesk9"), 1);
        QCOMPARE(window->session().CurrentNick, QByteArray("vesk9"));
        QVERIFY(world.stillConnected(window, 1));
    }

    // Notices from a user show as "-nick- text": in the channel's window, or in the log when sent
    // to the user. A message to the channel's ops goes to the channel's window where the server
    // relays it.
    void noticesAndMessagesToRanks_data() { IrcServerProcess::addKindRows(); }
    void noticesAndMessagesToRanks()
    {
        RealServerFixture world;
        if (!world.start(Route::ThroughRelay))
            return;
        const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#ranks"));
        if (!channel)
            return;
        TForm2* window = world.client.window;

        peer->send("NOTICE vesk :to you");
        QTRY_VERIFY(ClientHarness::logHas(window, QStringLiteral("-peer- to you")));
        peer->send("NOTICE #ranks :to all");
        QTRY_VERIFY(
            ClientHarness::linesOf(channel).contains(QStringLiteral("black: -peer- to all")));

        const QList<QByteArray> received = world.relay->toClient(0);
        const bool relaysToRanks =
            std::any_of(received.begin(), received.end(), [](const QByteArray& line) {
                return line.split(' ').value(1) == "005" && line.contains(" STATUSMSG=");
            });
        // ngircd announces no such prefixes.
        QCOMPARE(relaysToRanks, world.server.kind() == IrcServerProcess::Kind::Inspircd);
        if (relaysToRanks) {
            peer->send("PRIVMSG @#ranks :ops only");
            QTRY_VERIFY(ClientHarness::linesOf(channel).contains(
                QStringLiteral("black: <peer:@#ranks> ops only")));
        }
        QCOMPARE(world.client.dialogs.texts(), QStringList());
        QVERIFY(world.stillConnected(window, 0));
    }

    // Who is away shows as the server says it, on any server: its away reply to a message marks
    // the peer in the list, and its answers to the user's /away set and clear the status bar.
    void awayIsShownAsTheServerSaysIt_data() { IrcServerProcess::addKindRows(); }
    void awayIsShownAsTheServerSaysIt()
    {
        RealServerFixture world;
        const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#away"));
        if (!channel)
            return;
        TForm2* window = world.client.window;
        peer->send("AWAY :out for lunch");
        QTRY_VERIFY(peer->hasReceivedCommand("306"));
        QVERIFY(!drawnAway(channel, QStringLiteral("peer")));
        ClientHarness::type(channel->Edit1, QStringLiteral("/msg peer there?"));
        QTRY_VERIFY(drawnAway(channel, QStringLiteral("peer")));

        ClientHarness::type(window->Edit1, QStringLiteral("/away gone fishing"));
        QTRY_COMPARE(window->statusPanelText(1), QStringLiteral("Away"));
        ClientHarness::type(window->Edit1, QStringLiteral("/away"));
        QTRY_COMPARE(window->statusPanelText(1), QString());
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // With InspIRCd's IRCv3 modules: who goes away and comes back as it happens, a host change
    // without a part or a join, a join's real name and account, and the user's own message shown
    // once, from its echo.
    void peopleWithTheIrcv3Capabilities()
    {
        RealServerFixture world(IrcServerProcess::Kind::Inspircd,
                                IrcServerProcess::withIrcv3Modules());
        const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#v3"));
        if (!channel)
            return;
        TForm2* window = world.client.window;
        for (const char* capability : {"away-notify", "chghost", "echo-message", "extended-join",
                                       "setname", "account-notify"})
            QVERIFY2(window->session().capabilityEnabled(capability), capability);

        peer->send("AWAY :out for lunch");
        QTRY_VERIFY(drawnAway(channel, QStringLiteral("peer")));
        peer->send("AWAY");
        QTRY_VERIFY(!drawnAway(channel, QStringLiteral("peer")));

        // Looked up each time: a part and a join would make the user anew.
        const auto known = [window](const char* nickname) {
            const User* user = window->session().users->find(QString::fromLatin1(nickname));
            return user && user->details ? *user->details : UserDetails();
        };
        peer->send("OPER admin testpass");
        QTRY_VERIFY(peer->hasReceivedCommand("381"));
        peer->send("CHGHOST peer peer.vhost.test");
        QTRY_COMPARE(known("peer").host, QStringLiteral("peer.vhost.test"));
        peer->send("SETNAME :Peer Renamed");
        QTRY_COMPARE(known("peer").realName, QStringLiteral("Peer Renamed"));

        IrcPeer* joining = world.addPeer("joining");
        QVERIFY(joining);
        joining->send("JOIN #v3");
        QTRY_VERIFY(ClientHarness::nicksOf(channel).contains(QStringLiteral("joining")));
        QCOMPARE(known("joining").realName, QStringLiteral("Vesk test peer"));
        QCOMPARE(known("joining").account, std::optional<QString>(QString()));

        Options::store({{Options::Id::ShowOwnMessages, 1}});
        ClientHarness::type(channel->Edit1, QStringLiteral("hello with echo"));
        QTRY_VERIFY(
            peer->hasReceivedMatching(QStringLiteral(".*:vesk!\\S+ PRIVMSG #v3 :hello with echo")));
        // Behind the echo, a line of the peer's: once it shows, the echo has been handled.
        peer->send("PRIVMSG #v3 :after");
        QTRY_VERIFY(
            ClientHarness::linesOf(channel).contains(QStringLiteral("black: <peer> after")));
        const QStringList lines = ClientHarness::linesOf(channel);
        QCOMPARE(lines.count(QStringLiteral("black: <vesk> hello with echo")), 1);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("Joined|Left|Quit"))),
                 (QStringList{QStringLiteral("red: --- peer(peer@127.0.0.1 ) Joined the channel"),
                              QStringLiteral("red: --- joining(joining@127.0.0.1 ) Joined the "
                                             "channel")}));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // The nickname list follows a nickname change, a rank given and taken, and a kick, as each
    // server writes them.
    void listsFollowNickRanksAndKick_data() { IrcServerProcess::addKindRows(); }
    void listsFollowNickRanksAndKick()
    {
        RealServerFixture world;
        const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#lists"));
        if (!channel)
            return;

        peer->send("NICK renamed");
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "renamed"}));
        QVERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("red: --- peer is now known as renamed")));

        ClientHarness::type(channel->Edit1, QStringLiteral("/mode #lists +o renamed"));
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "@renamed"}));
        ClientHarness::type(channel->Edit1, QStringLiteral("/mode #lists -o+v renamed renamed"));
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "+renamed"}));

        ClientHarness::type(channel->Edit1, QStringLiteral("/kick renamed enough"));
        QTRY_COMPARE(ClientHarness::nicksOf(channel), QStringList{"@vesk"});
        QVERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("red: --- renamed was kicked by vesk (enough)")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // A command typed in a channel window that the server refuses is answered there as well as
    // in the log: a kick by one who is no operator of the channel.
    void refusalShowsInTheChannelWindow_data() { IrcServerProcess::addKindRows(); }
    void refusalShowsInTheChannelWindow()
    {
        RealServerFixture world;
        IrcPeer* erin = world.addPeer("erin");
        if (!erin)
            return;
        erin->send("JOIN #ga");
        QTRY_VERIFY(erin->hasReceivedCommand("366"));
        if (!world.registerClient())
            return;
        TForm2* window = world.client.window;
        const QPointer<TForm4> channel = world.join(QStringLiteral("#ga"));
        if (!channel)
            return;
        QTRY_COMPARE(sortedNicks(channel), (QStringList{"@erin", "vesk"}));
        // The names list's end is logged too, and may come a turn after the window opened.
        const QString aboutChannel = QStringLiteral("vesk #ga :");
        QTRY_COMPARE(ClientHarness::logCount(window, aboutChannel), 1);
        const QStringList before = ClientHarness::linesOf(channel);

        // The refusal is the log's next line about #ga; each server words it its own way.
        const qsizetype logged = ClientHarness::logCount(window, aboutChannel);
        ClientHarness::type(channel->Edit1, QStringLiteral("/kick erin"));
        QTRY_COMPARE(ClientHarness::logCount(window, aboutChannel), logged + 1);
        const QStringList log = window->Memo1->toPlainText().split(QLatin1Char('\n'));
        const QString refused = log.filter(QRegularExpression(QStringLiteral("^vesk #ga :")))
                                    .last()
                                    .mid(aboutChannel.size());
        QTRY_COMPARE(ClientHarness::linesOf(channel), before + QStringList{"red: --- " + refused});
        QCOMPARE(sortedNicks(channel), (QStringList{"@erin", "vesk"}));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // The server's last words after /quit show whole in the log: ngircd gives the reason in
    // quotes, inspircd says that it closes the link.
    void lastWordsAfterQuitShowWhole_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<QString>("lastWords"); // the ERROR line as the log shows it
        QTest::newRow("ngircd") << IrcServerProcess::Kind::Ngircd << ":\"bye all\"";
        QTest::newRow("inspircd") << IrcServerProcess::Kind::Inspircd
                                  << ":Closing link: (anon@127.0.0.1) [Quit: bye all]";
    }

    void lastWordsAfterQuitShowWhole()
    {
        QFETCH(QString, lastWords);
        RealServerFixture world;
        if (!world.registerClient())
            return;
        TForm2* window = world.client.window;
        ClientHarness::type(window->Edit1, QStringLiteral("/quit bye all"));
        QTRY_VERIFY_WITH_TIMEOUT(window->SpeedButton1->isEnabled(), registrationTimeoutMs);
        const QStringList log = window->Memo1->toPlainText().split(QLatin1Char('\n'));
        QVERIFY2(log.contains(lastWords), qPrintable(log.join(QLatin1Char('\n')).right(500)));
    }

    // Each entry of the nickname list's menu sends its line, and the server acts on it.
    void nicknameMenu_data() { IrcServerProcess::addKindRows(); }
    void nicknameMenu()
    {
        RealServerFixture world;
        const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#menu"));
        if (!channel)
            return;

        const auto choose = [&](QAction* action) {
            QListWidget* list = channel->ListBox1;
            for (int row = 0; row < list->count(); ++row) {
                if (list->item(row)->text().endsWith(QLatin1String("peer")))
                    list->setCurrentRow(row);
            }
            action->trigger();
        };
        choose(channel->Op1);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "@peer"}));
        choose(channel->Voice1);
        choose(channel->Deop1);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "+peer"}));
        choose(channel->Devoice1);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "peer"}));
        choose(channel->Whois1);
        QTRY_VERIFY(ClientHarness::logHas(world.client.window, QStringLiteral("vesk peer ")));
        choose(channel->Kick1);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), QStringList{"@vesk"});
        QTRY_VERIFY(peer->hasReceivedCommand("KICK"));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }
    // A peer that names the user in a channel, in its own letter case, is shown highlighted;
    // a word that only holds the nickname is not.
    void peerNamingTheUserIsHighlighted_data() { IrcServerProcess::addKindRows(); }
    void peerNamingTheUserIsHighlighted()
    {
        RealServerFixture world;
        // No session bus here: the notification itself is checked elsewhere.
        Options::store({{Options::Id::Notifications, 0}});
        const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#hl"));
        if (!channel)
            return;

        peer->send("PRIVMSG #hl :Vesk: are you there?");
        peer->send("PRIVMSG #hl :veskish words");
        QTRY_VERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("black: <peer> veskish words")));
        QVERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("highlight: <peer> Vesk: are you there?")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // What is typed at the keyboard after a join goes to the channel the join opened and reaches
    // a peer in it.
    void typingAfterAJoinGoesToTheChannel_data() { IrcServerProcess::addKindRows(); }
    void typingAfterAJoinGoesToTheChannel()
    {
        RealServerFixture world;
        world.client.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(world.client.frame.get()));
        const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#typing"));
        if (!channel)
            return;

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed after the join"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(peer->hasReceivedMatching(
            QStringLiteral(":vesk!\\S+ PRIVMSG #typing :typed after the join")));
        QVERIFY(channel->Edit1->text().isEmpty());
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }
};

QTEST_MAIN(E2eServersTest)
#include "tst_e2e_servers.moc"
