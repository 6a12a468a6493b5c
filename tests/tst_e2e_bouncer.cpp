#include "KeyringCalls.h"
#include "NotificationListener.h"
#include "RawIrcClient.h"
#include "RealServerFixture.h"
#include "SessionBus.h"
#include "ZncProcess.h"

#include "channels/TForm4.h"
#include "connection/Attention.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/Keyring.h"
#include "platform/UnseenLines.h"
#include "settings/Accounts.h"
#include "settings/Options.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QMdiArea>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The bouncer's login as the server password of the host the client connects to, held for
// this run as a password the server took is where no keyring answers.
bool keepServerPassword(const RealServerFixture& world, const QByteArray& password)
{
    const QString host = world.address().section(QLatin1Char(':'), 0, 0);
    Accounts::setServerPassword(host, true);
    return KeyringCalls::keep(Keyring::serverPasswordKey(host), QString::fromUtf8(password))
        .has_value();
}

// Another client of alice's attached to the bouncer, as a second device of hers would be.
std::unique_ptr<RawIrcClient> attachedClient(const ZncProcess& znc)
{
    auto client = std::make_unique<RawIrcClient>(znc.port());
    client->send("PASS " + ZncProcess::serverPassword());
    client->registerAs(ZncProcess::user);
    if (client->waitFor({"001"}).isEmpty())
        return nullptr;
    return client;
}

// Whether the client hears the text, played back or live, before the line after it times out.
bool hears(RawIrcClient& client, const QByteArray& text)
{
    for (int line = 0; line < 200; ++line) {
        const QByteArray heard = client.waitFor({"PRIVMSG", "NOTICE"});
        if (heard.isEmpty())
            return false;
        if (heard.contains(text))
            return true;
    }
    return false;
}

bool linesContain(const TForm4* channel, const QString& line)
{
    return ClientHarness::linesOf(channel).contains(line);
}

// Whether the client sent a JOIN on the relay's nth connection.
bool sentJoin(const LineRelay& relay, int connection)
{
    const QList<QByteArray> sent = relay.fromClient(connection);
    return std::any_of(sent.begin(), sent.end(),
                       [](const QByteArray& line) { return line.startsWith("JOIN "); });
}

} // namespace

// ZNC from the system's packages in front of InspIRCd with the IRCv3 modules, as a user of a
// bouncer has it: the bouncer keeps alice in #z while Vesk comes and goes through a relay that
// records what it sends.
class E2eBouncerTest : public QObject {
    Q_OBJECT

public:
    explicit E2eBouncerTest(QString busAddress)
        : busAddress(std::move(busAddress))
    {
    }

private slots:
    void init()
    {
        attentionRequests().alert = [this](QWidget*) { ++alerts; };
    }

    void cleanup()
    {
        attentionRequests() = defaults;
        alerts = 0;
        bob = nullptr;
        znc.reset();
    }

    // Without the password the bouncer asks for it and waits; with a wrong one it refuses and
    // closes the connection. Either way its words are in the log.
    void loginRefused_data()
    {
        QTest::addColumn<QByteArray>("password"); // typed, if any
        QTest::addColumn<QString>("refusal");
        QTest::newRow("no password")
            << QByteArray() << QStringLiteral("--- The server wants a password: Password required");
        QTest::newRow("a wrong one")
            << ZncProcess::serverPassword("wrong")
            << QStringLiteral("--- The server refused the password: Invalid Password");
    }

    void loginRefused()
    {
        QFETCH(QByteArray, password);
        QFETCH(QString, refusal);
        RealServerFixture world(IrcServerProcess::Kind::Inspircd,
                                IrcServerProcess::withIrcv3Modules());
        if (!startBouncer(world))
            return;
        if (!password.isEmpty())
            QVERIFY(keepServerPassword(world, password));
        if (!world.connect())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(ClientHarness::logHas(world.client.window, refusal),
                                 RealServerFixture::registrationTimeoutMs);
        QVERIFY(!ClientHarness::logHas(world.client.window, QStringLiteral("alice :Welcome")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // Logged in, Vesk is in the channel the bouncer keeps without joining it, and shows what
    // another of alice's clients says as her own. Reconnected, it joins nothing again, and what
    // the bouncer played back is history: no highlight, alert, notification or unread line, where
    // a live line after it is all of these.
    void bouncerSession()
    {
        NotificationListener listener(busAddress);
        QVERIFY(listener.registerService());
        RealServerFixture world(IrcServerProcess::Kind::Inspircd,
                                IrcServerProcess::withIrcv3Modules());
        Options::store({{Options::Id::Reconnect, 1},
                        {Options::Id::ShowOwnMessages, 1},
                        {Options::Id::Notifications, 1}});
        if (!startBouncer(world))
            return;
        world.shortenBackoff(100ms);
        TForm2* window = world.client.window;
        const QPointer<TForm4> channel = attach(world);
        if (!channel)
            return;
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"alice", "@bob"}));
        QVERIFY(!sentJoin(*world.relay, 0));

        const std::unique_ptr<RawIrcClient> other = attachedClient(*znc);
        QVERIFY(other);
        other->send("PRIVMSG #z :from my other client");
        other->send("PRIVMSG bob :a private one from my other client");
        QTRY_VERIFY(linesContain(channel, QStringLiteral("black: <alice> from my other client")));
        QTRY_VERIFY(linesContain(
            channel, QStringLiteral("black: ->bob<- a private one from my other client")));
        other->send("QUIT");

        // Away from the channel window, so that a live line there would be unread and notified.
        window->mdiArea()->setActiveSubWindow(window);
        // Long enough a wait before reconnecting for bob to speak while nobody is attached: the
        // kept server password logs in at once.
        world.shortenBackoff(3s);
        world.relay->cut(0);
        QVERIFY(bobSays({"PRIVMSG #z :alice: said while you were away",
                         "PRIVMSG alice :private while you were away"}));
        QVERIFY2(world.relay->connectionCount() == 1, "Reconnected before bob had spoken");
        QVERIFY(world.relay->waitForConnection(RealServerFixture::registrationTimeoutMs));
        // The line that says the connection was lost is unread already.
        const UnseenLines* unseen = UnseenLines::of(*channel);
        QVERIFY(unseen);
        const int unseenBefore = unseen->count();
        QTRY_VERIFY_WITH_TIMEOUT(
            linesContain(channel, QStringLiteral("black: <bob> alice: said while you were away")),
            RealServerFixture::registrationTimeoutMs);
        QTRY_VERIFY(
            linesContain(channel, QStringLiteral("black:  > bob > private while you were away")));
        QCOMPARE(unseen->count(), unseenBefore);
        QCOMPARE(alerts, 0);

        bob->send("PRIVMSG #z :alice: and now?");
        QTRY_COMPARE(listener.received.size(), 1);
        QCOMPARE(listener.received.first().body, QStringLiteral("alice: and now?"));
        QCOMPARE(alerts, 1);
        QCOMPARE(unseen->count(), unseenBefore + 1);
        QCOMPARE(ClientHarness::linesOf(channel).filter(QStringLiteral("highlight: ")),
                 QStringList{"highlight: <bob> alice: and now?"});
        // The bouncer's channel was taken as joined once the PING sent at the welcome came back.
        QVERIFY(world.relay->fromClient(1).contains("PING :rejoin"));
        QVERIFY(!sentJoin(*world.relay, 1));
        QVERIFY(!ClientHarness::logHas(window, QStringLiteral("--- Rejoining")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // Without batch and server-time the bouncer plays the channel's buffer back between two lines
    // of its own, with each line's time in its text: all of it is history, where a live line
    // that names the user is a highlight.
    void playbackWithoutBatch()
    {
        RealServerFixture world(IrcServerProcess::Kind::Inspircd,
                                IrcServerProcess::withIrcv3Modules());
        Options::store({{Options::Id::Capabilities, 0}});
        if (!startBouncer(world))
            return;
        QVERIFY(bobSays({"PRIVMSG #z :alice: said before you came"}));

        const QPointer<TForm4> channel = attach(world);
        if (!channel)
            return;
        QTRY_VERIFY(linesContain(channel, QStringLiteral("black: <***> Playback Complete.")));
        const QStringList played = ClientHarness::linesOf(channel);
        QCOMPARE(played.first(), QStringLiteral("black: <***> Buffer Playback..."));
        QCOMPARE(played
                     .filter(QRegularExpression(
                         QStringLiteral("^black: <bob> \\[\\d\\d:\\d\\d:\\d\\d\\] alice: said "
                                        "before you came$")))
                     .size(),
                 1);
        QCOMPARE(played.filter(QStringLiteral("highlight: ")), QStringList());
        QCOMPARE(alerts, 0);

        bob->send("PRIVMSG #z :alice: and now?");
        QTRY_VERIFY(linesContain(channel, QStringLiteral("highlight: <bob> alice: and now?")));
    }

private:
    // Vesk connected through the relay and logged in to the bouncer: the window of the channel
    // the bouncer joined for it.
    QPointer<TForm4> attach(RealServerFixture& world)
    {
        TForm2* window = world.client.window;
        if (!keepServerPassword(world, ZncProcess::serverPassword()) || !world.connect())
            return nullptr;
        if (!world.waitForWelcome(window, QStringLiteral("alice")))
            return nullptr;
        if (!QTest::qWaitFor(
                [window] { return ClientHarness::channelOf(window, QStringLiteral("#z")); },
                RealServerFixture::registrationTimeoutMs))
            QTest::qFail("The bouncer's channel opened no window", __FILE__, __LINE__);
        return ClientHarness::channelOf(window, QStringLiteral("#z"));
    }

    // Bob sends the lines while no client of alice's is attached, and the bouncer holds them for
    // the next: once the server has answered what follows them it has passed them on, and once
    // another client of alice's has heard the last the bouncer has it.
    bool bobSays(const QList<QByteArray>& lines)
    {
        for (const QByteArray& line : lines)
            bob->send(line);
        bob->send("PING :passed");
        if (!QTest::qWaitFor(
                [this] { return bob->hasReceivedMatching(QStringLiteral(".* PONG .*passed")); }))
            return false;
        const std::unique_ptr<RawIrcClient> probe = attachedClient(*znc);
        if (!probe || !hears(*probe, lines.last().mid(lines.last().indexOf(':') + 1)))
            return false;
        probe->send("QUIT");
        return true;
    }

    // The server with bob in #z, and the bouncer in front of it with alice in #z too; Vesk's
    // connections go to the bouncer through the relay, with alice for the nickname.
    bool startBouncer(RealServerFixture& world)
    {
        if (!world.start())
            return false;
        bob = world.addPeer("bob");
        if (!bob)
            return false;
        bob->send("JOIN #z");
        znc = std::make_unique<ZncProcess>(world.server.port());
        if (!znc->startForTest())
            return false;
        if (!QTest::qWaitFor(
                [this] {
                    return bob->hasReceivedMatching(QStringLiteral(":alice!\\S+ JOIN :?#z.*"));
                },
                RealServerFixture::registrationTimeoutMs)) {
            QTest::qFail(
                qPrintable(QStringLiteral("The bouncer did not join #z:\n") + znc->output()),
                __FILE__, __LINE__);
            return false;
        }
        world.relay = std::make_unique<LineRelay>(QHostAddress::LocalHost, znc->port());
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("alice"));
        return true;
    }

    QString busAddress;
    const AttentionRequests defaults = attentionRequests();
    int alerts = 0;
    IrcPeer* bob = nullptr;
    std::unique_ptr<ZncProcess> znc;
};

int main(int argc, char** argv)
{
    // The bus comes first: QtDBus reads its address when it first connects to the session bus.
    SessionBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "No session bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    QApplication application(argc, argv);
    E2eBouncerTest test(bus.address());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_bouncer.moc"
