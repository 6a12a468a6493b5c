#include "RealServerFixture.h"
#include "TestEnvironment.h"

#include "channels/TForm4.h"
#include "connection/Attention.h"
#include "connection/LogFile.h"
#include "connection/TForm2.h"
#include "platform/UnseenLines.h"
#include "settings/Options.h"
#include "shell/TForm1.h"

#include <QDateTime>
#include <QMdiArea>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using Route = RealServerFixture::Route;

namespace {

// The time tag the server put on the first line it sent that holds the text.
QDateTime serverTimeOf(const QList<QByteArray>& sent, const QByteArray& text)
{
    static const QRegularExpression timeTag(QStringLiteral("^@(?:\\S*;)?time=([^; ]+)"));
    for (const QByteArray& line : sent) {
        if (line.contains(text))
            return QDateTime::fromString(timeTag.match(QString::fromUtf8(line)).captured(1),
                                         Qt::ISODateWithMs);
    }
    return {};
}

} // namespace

// A channel's history as a real server plays it back on joining. InspIRCd with chanhistory
// replays a +H channel's last lines in a chathistory batch, each with the time it was said.
// Netsplits are not checked here: InspIRCd sends a split's QUITs as plain lines, in no batch.
class E2eHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dataHome.isValid());
        // The logs go under the suite's own folder.
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        useLocalTimeAheadOfUtc();
    }

    void init()
    {
        attentionRequests() = {
            [this](QWidget*) { ++alerts; },
            [this](QObject&, const QString& channel, const QString& sender, const QString& text) {
                notifications.append(channel + ' ' + sender + ": " + text);
            }};
    }

    void cleanup()
    {
        attentionRequests() = defaults;
        alerts = 0;
        notifications.clear();
    }

    // The replay of a line that names the user is shown as history, with the time it was said in
    // the pane and the log; it is no highlight and asks for no attention. A line said live
    // afterwards is a highlight, asks for attention and is unread in a window not looked at.
    // (The window a join opens is the active one when its replay comes, so nothing there could
    // count as unread either way.)
    void historyOnJoiningRaisesNothing()
    {
        RealServerFixture world(IrcServerProcess::Kind::Inspircd,
                                IrcServerProcess::withIrcv3Modules());
        Options::store({{Options::Id::Timestamps, 1},
                        {Options::Id::LogChannels, 1},
                        {Options::Id::Notifications, 1}});
        if (!world.start(Route::ThroughRelay))
            return;
        IrcPeer* peer = world.addPeer("peer");
        if (!peer)
            return;
        peer->send("JOIN #hist");
        peer->send("MODE #hist +H 50:1d");
        QTRY_VERIFY(peer->hasReceivedMatching(QStringLiteral(":peer!\\S+ MODE #hist \\+H.*")));
        peer->send("PRIVMSG #hist :vesk: said before you came");
        // Once the server has answered the line behind it, it has stored the message.
        peer->send("PING :stored");
        QTRY_VERIFY(peer->hasReceivedMatching(QStringLiteral(".* PONG .*stored")));
        // The replay arrives in a later second than the line was said, so that the logged time
        // tells the two apart.
        const qint64 stored = QDateTime::currentSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > stored);

        if (!world.registerClient())
            return;
        QVERIFY(world.client.window->session().capabilityEnabled("batch"));
        QVERIFY(world.client.window->session().capabilityEnabled("server-time"));
        const QPointer<TForm4> channel = world.join(QStringLiteral("#hist"));
        if (!channel)
            return;
        const QString replayed = QStringLiteral("<peer> vesk: said before you came");
        QTRY_VERIFY(ClientHarness::linesOf(channel).filter(replayed).size() == 1);
        const QDateTime said =
            serverTimeOf(world.relay->toClient(0), "PRIVMSG #hist :vesk: said before you came");
        QVERIFY(said.isValid());
        const QDateTime local = said.toLocalTime();
        QCOMPARE(ClientHarness::linesOf(channel).filter(replayed),
                 QStringList{"black: " + local.toString(QStringLiteral("[hh:mm] ")) + replayed});
        QTRY_COMPARE(filesContaining(LogFile::logsFolder(), replayed).size(), 1);
        const QByteArray logged =
            contentsOf(filesContaining(LogFile::logsFolder(), replayed).first());
        QVERIFY2(logged.contains(local.toString(QStringLiteral("[yyyy-MM-dd hh:mm:ss] ")).toUtf8() +
                                 replayed.toUtf8() + '\n'),
                 logged.constData());
        QCOMPARE(alerts, 0);
        QCOMPARE(notifications, QStringList());

        // Away from the channel window, so that its lines are unread.
        world.client.window->mdiArea()->setActiveSubWindow(world.client.window);
        const UnseenLines* unseen = UnseenLines::of(*channel);
        QVERIFY(unseen);
        peer->send("PRIVMSG #hist :vesk: and now?");
        QTRY_COMPARE(notifications, QStringList{"#hist peer: vesk: and now?"});
        QVERIFY(
            ClientHarness::linesOf(channel).constLast().startsWith(QStringLiteral("highlight: [")));
        QCOMPARE(alerts, 1);
        QCOMPARE(unseen->count(), 1);
        QCOMPARE(world.client.dialogs.texts(), QStringList());
    }

private:
    QTemporaryDir dataHome;
    const AttentionRequests defaults = attentionRequests();
    int alerts = 0;
    QStringList notifications;
};

QTEST_MAIN(E2eHistoryTest)
#include "tst_e2e_history.moc"
