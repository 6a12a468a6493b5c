#include "Captures.h"
#include "CaretNotation.h"
#include "ClientHarness.h"
#include "NotificationListener.h"
#include "SessionBus.h"

#include "channels/IrcFormatting.h"
#include "channels/LineColours.h"
#include "channels/MessagePane.h"
#include "channels/TForm4.h"
#include "connection/Attention.h"
#include "connection/TForm2.h"
#include "platform/DesktopNotifications.h"
#include "platform/UnseenLines.h"
#include "settings/Options.h"
#include "shell/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QTest>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

enum class Active { ChannelC, ChannelD, ServerWindow, OtherTopLevel };

} // namespace

Q_DECLARE_METATYPE(Active)

// A connection registered as "me" with the channel windows #c and #d open, in a frame on the
// offscreen platform, and a notification service of the test's own on a session bus of its own.
class HighlightsTest : public QObject {
    Q_OBJECT

public:
    explicit HighlightsTest(QString busAddress)
        : busAddress(std::move(busAddress))
    {
    }

private slots:
    void initTestCase() { HighlightNotifications::mergeInterval = 100ms; }

    void init()
    {
        client = std::make_unique<ClientHarness>();
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(":srv 353 me = #c :me n\r\n:srv 366 me #c :End\r\n"
                             ":srv 353 me = #d :me n\r\n:srv 366 me #d :End\r\n"));
        client->takeTranscript();
        other = std::make_unique<QWidget>();
        alerts.clear();
        notified.clear();
    }

    void cleanup()
    {
        attentionRequests() = defaults;
        other.reset();
        client.reset();
    }

    // A highlighted line keeps to the pane's contrast rules as it is, and is drawn in none of the
    // other line colours.
    void highlightedLineInThePane()
    {
        QVERIFY(client->feed(":n!u PRIVMSG #c :hi ME\r\n:n!u PRIVMSG #c :hi all\r\n"));
        const TForm4* channel = client->channel(QStringLiteral("#c"));
        QCOMPARE(ClientHarness::linesOf(channel),
                 (QStringList{"highlight: <n> hi ME", "black: <n> hi all"}));

        const QColor highlight = channel->RichEdit1->lineColour(0);
        for (const QColor& event : {QColor(LineColours::clBlack), QColor(LineColours::clRed)})
            QVERIFY(highlight != event);
        const QRgb background = channel->RichEdit1->palette().color(QPalette::Base).rgba();
        QCOMPARE(IrcFormatting::drawnColours({}, highlight.rgba(), background).foreground,
                 highlight.rgba());
    }

    // Attention is asked for unless the line shows in the active window of the active frame.
    void attentionOnlyWhenUnseen_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Active>("active");
        QTest::addColumn<QStringList>("expected");

        const QStringList none;
        const auto row = [](const char* name, const QByteArray& line, Active active,
                            const QStringList& notified) {
            QTest::newRow(name) << line << active << notified;
        };
        row("in the active channel window", ":n!u PRIVMSG #c :me?", Active::ChannelC, none);
        row("in another channel window", ":n!u PRIVMSG #c :me?", Active::ChannelD,
            {"#c", "n", "me?"});
        row("in the server window", ":n!u PRIVMSG #c :me?", Active::ServerWindow,
            {"#c", "n", "me?"});
        row("frame not active", ":n!u PRIVMSG #c :me?", Active::OtherTopLevel, {"#c", "n", "me?"});
        row("formatting codes are left out", caretBytes(":n!u PRIVMSG #c :^Bme^B^C4 now"),
            Active::ChannelD, {"#c", "n", "me now"});
        row("private message in any of its windows", ":n!u PRIVMSG me :psst", Active::ChannelD,
            none);
        row("private message, frame not active", ":n!u PRIVMSG me :psst", Active::OtherTopLevel,
            {"", "n", "psst"});
        row("no highlight", ":n!u PRIVMSG #c :hi all", Active::OtherTopLevel, none);
    }

    void attentionOnlyWhenUnseen()
    {
        QFETCH(QByteArray, line);
        QFETCH(Active, active);
        QFETCH(QStringList, expected);
        recordAttention();
        activate(active);

        QVERIFY(client->feed(line + "\r\n"));
        QCOMPARE(notified, expected);
        QCOMPARE(alerts.size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(alerts.first(), static_cast<QWidget*>(client->frame.get()));
    }

    // With the option off the frame still asks for attention, but nothing is notified.
    void notificationsOff()
    {
        recordAttention();
        Options::store({{Options::Id::Notifications, 0}});
        activate(Active::OtherTopLevel);
        QVERIFY(client->feed(":n!u PRIVMSG #c :me?\r\n"));
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(notified, QStringList());
    }

    // The notification crosses a real session bus to the service, with the channel, the sender
    // and the text; with the option off nothing goes out (the bus keeps one connection's calls
    // in order, so the later one arriving alone shows the earlier one never went).
    void notificationReachesTheService()
    {
        NotificationListener listener(busAddress);
        QVERIFY(listener.registerService());
        activate(Active::OtherTopLevel);

        Options::store({{Options::Id::Notifications, 0}});
        QVERIFY(client->feed(":n!u PRIVMSG #c :me, first\r\n"));
        Options::store({{Options::Id::Notifications, 1}});
        QVERIFY(client->feed(caretBytes(":n!u PRIVMSG #d :^Bme^B, second\r\n")));

        QTRY_COMPARE(listener.received.size(), 1);
        QCOMPARE(listener.received.first().summary, QStringLiteral("n in #d"));
        QCOMPARE(listener.received.first().body, QStringLiteral("me, second"));
    }

    // 300 private messages from 20 people in one go: the first is shown at once and the others
    // in one notification in place of it once the interval has passed; the frame asks for
    // attention at each.
    void floodOfPrivateMessagesIsOneNotification()
    {
        NotificationListener listener(busAddress);
        QVERIFY(listener.registerService());
        attentionRequests().alert = [this](QWidget* frame) { alerts.append(frame); };
        activate(Active::OtherTopLevel);

        QByteArray flood;
        for (int i = 0; i < 300; ++i)
            flood += QStringLiteral(":n%1!u PRIVMSG me :line %2\r\n").arg(i % 20).arg(i).toUtf8();
        QVERIFY(client->feed(flood));
        QCOMPARE(alerts.size(), 300);

        QTRY_COMPARE(listener.received.size(), 2);
        const NotificationListener::Notification first = listener.received.first();
        QCOMPARE(first.summary, QStringLiteral("n0"));
        QCOMPARE(first.body, QStringLiteral("line 0"));
        QCOMPARE(first.replacesId, 0u);
        const NotificationListener::Notification merged = listener.received.last();
        QCOMPARE(merged.summary, QStringLiteral("299 more from 20 people"));
        QCOMPARE(merged.body, QStringLiteral("<n19> line 299"));
        QCOMPARE(merged.replacesId, 1u); // the listener's id of the first
    }

    // History that names the user, played back by a server and a bouncer as recorded, raises no
    // highlight, alert, notification or unread count, in channels or in private; a live line
    // behind it does, so the path was open all along.
    void recordedHistoryRaisesNothing()
    {
        NotificationListener listener(busAddress);
        QVERIFY(listener.registerService());
        attentionRequests().alert = [this](QWidget* frame) { alerts.append(frame); };
        client.reset();
        client = std::make_unique<ClientHarness>();
        QVERIFY(client->connectAs(QStringLiteral("alice")));
        QVERIFY(client->feed(":srv 353 alice = #c :@bob alice\r\n:srv 366 alice #c :End\r\n"));
        const QByteArray channelHistory =
            capture("ergo-history.txt", "A: CHATHISTORY LATEST #c * 50");
        // The bouncer's playback from its join on, without the registration before it.
        QByteArray playback =
            capture("znc-bouncer.txt", "A to ZNC: CAP LS 302, PASS alice/test:secret");
        playback = playback.mid(playback.indexOf(":alice!alice@127.0.0.1 JOIN #z"));
        QVERIFY(channelHistory.contains("hi alice") && playback.contains(" PRIVMSG alice :"));
        activate(Active::ServerWindow);

        QVERIFY(client->feed(channelHistory + playback));
        TForm4* channel = client->channel(QStringLiteral("#c"));
        QVERIFY(channel);
        QVERIFY(ClientHarness::linesOf(channel).contains(QStringLiteral("black: <bob> hi alice")));
        QVERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("black:  > bob > private while you were away")));
        activate(Active::ServerWindow);
        for (const TForm4* window : {channel, client->channel(QStringLiteral("#z"))})
            QCOMPARE(UnseenLines::of(*window)->count(), 0);

        QVERIFY(client->feed(":bob!u PRIVMSG #c :alice, live\r\n"));
        QTRY_COMPARE(listener.received.size(), 1);
        QCOMPARE(listener.received.first().body, QStringLiteral("alice, live"));
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(UnseenLines::of(*channel)->count(), 1);
        QCOMPARE(ClientHarness::linesOf(channel).filter(QStringLiteral("highlight: ")),
                 QStringList{"highlight: <bob> alice, live"});
    }

private:
    void recordAttention()
    {
        attentionRequests() = {
            [this](QWidget* frame) { alerts.append(frame); },
            [this](QObject&, const QString& channel, const QString& sender, const QString& text) {
                notified << channel << sender << text;
            }};
    }

    void activate(Active active)
    {
        TForm1& frame = *client->frame;
        if (active == Active::OtherTopLevel) {
            other->show();
            other->activateWindow();
            QTRY_VERIFY(other->isActiveWindow());
            return;
        }
        frame.activateWindow();
        QTRY_VERIFY(frame.isActiveWindow());
        QMdiSubWindow* window = client->window.data();
        if (active != Active::ServerWindow)
            window = client->channel(active == Active::ChannelC ? QStringLiteral("#c")
                                                                : QStringLiteral("#d"));
        frame.documentArea()->setActiveSubWindow(window);
        QTRY_COMPARE(frame.documentArea()->activeSubWindow(), window);
    }

    static QByteArray capture(const char* fileName, const QByteArray& stepStart)
    {
        return receivedInStep(
            QDir(QStringLiteral(VESK_CAPTURES_DIR)).filePath(QLatin1String(fileName)), "A",
            stepStart);
    }

    QString busAddress;
    const AttentionRequests defaults = attentionRequests();
    std::unique_ptr<ClientHarness> client;
    std::unique_ptr<QWidget> other;
    QList<QWidget*> alerts;
    QStringList notified;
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
    HighlightsTest test(bus.address());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highlights.moc"
