#include "RealServerFixture.h"

#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"

#include <QTest>

#include <algorithm>

using Route = RealServerFixture::Route;

// Invitations, standard replies and MONITOR as real servers send them, to the client as a user
// runs it: inspircd with the modules of today's IRC, and ngircd, which has none of them.
class E2eRepliesTest : public QObject {
    Q_OBJECT

private slots:
    // An invitation says who invited the user to which channel and how to join it; joining as it
    // says lets the user into a channel that takes only those invited.
    void invitationSaysHowToJoin_data() { IrcServerProcess::addKindRows(); }
    void invitationSaysHowToJoin()
    {
        RealServerFixture world(IrcServerProcess::withIrcv3Modules());
        IrcPeer* peer = world.addPeer("peer");
        if (!peer)
            return;
        peer->send("JOIN #inv");
        peer->send("MODE #inv +i");
        QTRY_VERIFY(peer->hasReceivedMatching(QStringLiteral(":peer!\\S+ MODE #inv :?\\+i")));
        if (!world.registerClient())
            return;
        TForm2* window = world.client.window;

        peer->send("INVITE vesk #inv");
        QTRY_VERIFY(ClientHarness::logHas(
            window, QStringLiteral("--- peer invited you to #inv (/join #inv to accept)")));
        const QPointer<TForm4> channel = world.join(QStringLiteral("#inv"));
        if (!channel)
            return;
        QTRY_VERIFY(ClientHarness::nicksOf(channel).contains(QStringLiteral("@peer")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // A nickname watched with /monitor is said to be offline, online once it registers, and
    // offline again once it quits; /monitor l lists it. To a server without MONITOR nothing is
    // sent, and the log says so.
    void monitorSaysWhoComesAndGoes_data() { IrcServerProcess::addKindRows(); }
    void monitorSaysWhoComesAndGoes()
    {
        RealServerFixture world(IrcServerProcess::withIrcv3Modules());
        if (!world.start(Route::ThroughRelay) || !world.registerClient())
            return;
        TForm2* window = world.client.window;

        ClientHarness::type(window->Edit1, QStringLiteral("/monitor + erin"));
        if (world.server.kind() == IrcServerProcess::Kind::Ngircd) {
            QVERIFY(
                ClientHarness::logHas(window, QStringLiteral("--- This server has no MONITOR")));
            // The line typed next is the first the client sends after the welcome's.
            ClientHarness::type(window->Edit1, QStringLiteral("/version"));
            QTRY_VERIFY(world.relay->fromClient(0).contains("version"));
            const QList<QByteArray> sent = world.relay->fromClient(0);
            QVERIFY(std::none_of(sent.begin(), sent.end(), [](const QByteArray& line) {
                return line.toUpper().startsWith("MONITOR");
            }));
            return;
        }
        QTRY_VERIFY(ClientHarness::logHas(window, QStringLiteral("--- erin is offline")));
        IrcPeer* erin = world.addPeer("erin");
        if (!erin)
            return;
        QTRY_VERIFY(ClientHarness::logHas(window, QStringLiteral("--- erin is online")));
        erin->send("QUIT");
        QTRY_COMPARE(ClientHarness::logCount(window, QStringLiteral("--- erin is offline")), 2);

        ClientHarness::type(window->Edit1, QStringLiteral("/monitor l"));
        QTRY_VERIFY(ClientHarness::logHas(window, QStringLiteral("--- End of the MONITOR list")));
        QVERIFY(ClientHarness::logHas(window, QStringLiteral("--- MONITOR list: erin")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
        QVERIFY(world.stillConnected(window, 0));
    }

    // inspircd sends FAIL only to a client that asked for the capability of the command refused:
    // a real name longer than the server takes.
    void failLineShowsInTheLog()
    {
        RealServerFixture world(IrcServerProcess::Kind::Inspircd,
                                IrcServerProcess::withIrcv3Modules());
        if (!world.registerClient())
            return;
        TForm2* window = world.client.window;
        ClientHarness::type(window->Edit1, QStringLiteral("/setname :") + QString(200, u'r'));
        QTRY_VERIFY(ClientHarness::logHas(
            window, QStringLiteral("--- Failed: SETNAME INVALID_REALNAME: Real name is too long")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

    // With invite-notify, an operator of a channel that takes only those invited hears of an
    // invitation another operator made.
    void invitationOfAnotherShowsInTheChannel()
    {
        RealServerFixture world(IrcServerProcess::Kind::Inspircd,
                                IrcServerProcess::withIrcv3Modules());
        const auto [channel, peer] = world.joinWithPeer(QStringLiteral("#inv"));
        if (!channel || !world.addPeer("carol"))
            return;
        ClientHarness::type(channel->Edit1, QStringLiteral("/mode #inv +io peer"));
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "@peer"}));
        peer->send("INVITE carol #inv");
        QTRY_VERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("red: --- peer invited carol to #inv")));
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }
};

QTEST_MAIN(E2eRepliesTest)
#include "tst_e2e_replies.moc"
