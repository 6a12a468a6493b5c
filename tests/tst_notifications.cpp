/*
 * Tests the text, merging and delivery of desktop notifications. The first tests call the summary,
 * body and run logic directly and need no bus traffic. The later ones send real notifications from
 * this process to a listener on a private session bus, then compare what arrived and what was
 * logged. main starts that bus before a test runs, and the fixture holds its address so that
 * listeners join the bus the sender uses. Since the tests share one process and one bus, a
 * listener's hold on the service name matters to the test that follows.
 */
#include "platform/DesktopNotifications.h"

#include "MessageRecorder.h"
#include "NotificationListener.h"
#include "SessionBus.h"

#include <QTest>

#include <cstdio>

namespace {

// Added on top of the length limit, not counted in it: a cut body has notificationTextLength
// characters and then this one.
const QString ellipsis = QStringLiteral("…");

// A Latin-1 letter is one character and also one UTF-16 unit, so padding made here has the same
// length by either count. Rows that tell the two counts apart add their own wider characters.
QString repeated(char letter, qsizetype count)
{
    return QString(count, QLatin1Char(letter));
}

} // namespace

// Desktop notifications sent over a session bus of the test's own, to a listener that takes
// the notification service's name on it.
class NotificationsTest : public QObject {
    Q_OBJECT

public:
    // Inside the parentheses busAddress is the parameter, which hides the field of the same name;
    // the move empties the parameter, not the field.
    explicit NotificationsTest(QString busAddress)
        : busAddress(std::move(busAddress))
    {
    }

private slots:
    // QtTest calls a slot named with _data before its test, then runs the test once per row.
    // Column names and types have to match the QFETCH lines in the test, which are checked only at
    // run time.
    void summary_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("summary");

        QTest::newRow("channel message")
            << QStringLiteral("#vesk") << QStringLiteral("alice in #vesk");
        // A null channel marks a private message, so the summary is the sender's name with no " in
        // " part.
        QTest::newRow("private message") << QString() << QStringLiteral("alice");
    }

    void summary()
    {
        QFETCH(QString, channel);
        QFETCH(QString, summary);

        QCOMPARE(notificationSummary(channel, QStringLiteral("alice")), summary);
    }

    void body_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("serviceReadsMarkup");
        QTest::addColumn<QString>("body");

        const QString longest = repeated('a', notificationTextLength);
        const QString allButOne = repeated('a', notificationTextLength - 1);
        // One character outside the basic plane, stored as two UTF-16 units. A cut made by units
        // could fall between them and leave half a character.
        const QString emoji = QStringLiteral("\U0001F600");
        // An e followed by a combining acute accent: two code points that a reader sees as one
        // character.
        const QString accented = QStringLiteral("e\u0301");

        QTest::newRow("short text")
            << QStringLiteral("hi there") << true << QStringLiteral("hi there");
        QTest::newRow("longest text kept whole") << longest << false << longest;
        QTest::newRow("one more is cut")
            << longest + QStringLiteral("b") << false << longest + ellipsis;
        QTest::newRow("surrogate pair at the end kept whole")
            << allButOne + emoji + QStringLiteral("b") << false << allButOne + emoji + ellipsis;
        QTest::newRow("combining mark at the end kept whole")
            << allButOne + accented + QStringLiteral("b") << false
            << allButOne + accented + ellipsis;
        // The limit counts characters as read: length - 2 letters plus two accented ones is
        // exactly the limit, though it takes length + 2 units. No ellipsis is expected.
        QTest::newRow("few characters in many units kept whole")
            << repeated('a', notificationTextLength - 2) + accented + accented << false
            << repeated('a', notificationTextLength - 2) + accented + accented;
        QTest::newRow("markup escaped") << QStringLiteral("<b>a & b</b>") << true
                                        << QStringLiteral("&lt;b&gt;a &amp; b&lt;/b&gt;");
        QTest::newRow("plain for a service without markup")
            << QStringLiteral("<b>a & b</b>") << false << QStringLiteral("<b>a & b</b>");
        // The text is measured before escaping. The & is the last character that fits and comes
        // out as the five units of &amp;, while the < is one too many and gives way to the
        // ellipsis. Escaping first and cutting afterwards could leave a broken entity.
        QTest::newRow("escapes count as one character and are never cut")
            << allButOne + QStringLiteral("&<") << true
            << allButOne + QStringLiteral("&amp;") + ellipsis;
    }

    void body()
    {
        QFETCH(QString, text);
        QFETCH(bool, serviceReadsMarkup);
        QFETCH(QString, body);

        QCOMPARE(notificationBody(text, serviceReadsMarkup), body);
    }

    // Each step is a highlight, "sender: text", or "|", the end of an interval since the last
    // one shown; what is shown reads "summary: body", with "(in place)" when it replaces the
    // last one.
    void runsMergeWhatFollowsTheFirst_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");

        QTest::newRow("a single highlight is shown at once")
            << "#c" << QStringList{"alice: hi"} << QStringList{"alice in #c: hi"};
        // The first highlight is shown at once and the next three are held until "|". They count
        // as 3 from 2 people, since bob wrote twice, and the body is the latest of them with its
        // sender in angle brackets.
        QTest::newRow("those within the interval are shown as one, in place of the first")
            << "#c" << QStringList{"alice: one", "bob: two", "carol: three", "bob: four", "|"}
            << QStringList{"alice in #c: one", "3 more from 2 people in #c: <bob> four (in place)"};
        QTest::newRow("one person is named, a private message has no channel")
            << "" << QStringList{"alice: one", "alice: two", "alice: three", "|"}
            << QStringList{"alice: one", "2 more from alice: <alice> three (in place)"};
        // Counts run on across intervals: after b the first "|" gives 1 more, and after c the
        // second gives 2 more, b included. The third "|" finds nothing new, shows nothing and ends
        // the run, so d is shown at once as a new notification.
        QTest::newRow("a flood that goes on is counted from the first")
            << "#c" << QStringList{"a: 1", "b: 2", "|", "c: 3", "|", "|", "d: 4"}
            << QStringList{"a in #c: 1", "1 more from b in #c: <b> 2 (in place)",
                           "2 more from 2 people in #c: <c> 3 (in place)", "d in #c: 4"};
        QTest::newRow("a quiet interval ends the run")
            << "#c" << QStringList{"a: 1", "|", "b: 2"} << QStringList{"a in #c: 1", "b in #c: 2"};
    }

    void runsMergeWhatFollowsTheFirst()
    {
        QFETCH(QString, channel);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);

        NotificationRun run;
        QStringList seen;
        for (const QString& step : std::as_const(steps)) {
            // Splits at the first ": " only, so "alice: one" gives colon 5, sender "alice" and
            // text "one". For "|" the result is -1, which is not used because that step takes the
            // other branch.
            const qsizetype colon = step.indexOf(QLatin1String(": "));
            const auto notification = step == QLatin1String("|")
                                          ? run.intervalEnded()
                                          : run.add(channel, step.left(colon), step.mid(colon + 2));
            // Empty when the step shows nothing, as for a highlight held back or a quiet interval.
            // Such steps leave no entry in seen, so an unexpected notification makes the lists
            // differ.
            if (notification)
                seen << notificationSummary(notification->channel, notification->who) + ": " +
                            notification->text +
                            (notification->replacesLast ? QStringLiteral(" (in place)")
                                                        : QString());
        }
        QCOMPARE(seen, shown);
    }

    void notificationCrossesTheBus_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");

        // Capability names from the desktop notification specification. The listener reports them,
        // and "body-markup" decides whether the sender escapes the text.
        const QStringList plain{QStringLiteral("body")};
        const QStringList markup{QStringLiteral("body"), QStringLiteral("body-markup")};
        QTest::newRow("channel message, plain service")
            << plain << QStringLiteral("#vesk") << QStringLiteral("a <b> & c")
            << QStringLiteral("alice in #vesk") << QStringLiteral("a <b> & c");
        QTest::newRow("private message, markup service")
            << markup << QString() << QStringLiteral("a <b> & c") << QStringLiteral("alice")
            << QStringLiteral("a &lt;b&gt; &amp; c");
        // Relies on notificationTextLength being below 500; with a higher limit nothing would be
        // cut and this row would fail.
        QTest::newRow("long text cut")
            << plain << QStringLiteral("#vesk") << repeated('x', 500)
            << QStringLiteral("alice in #vesk") << repeated('x', notificationTextLength) + ellipsis;
    }

    void notificationCrossesTheBus()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, channel);
        QFETCH(QString, text);
        QFETCH(QString, summary);
        QFETCH(QString, body);

        // The service has to be on the bus before the send, or the notification would have nobody
        // to receive it.
        NotificationListener listener(busAddress, capabilities);
        QVERIFY(listener.registerService());
        const MessageRecorder console;

        sendDesktopNotification(channel, QStringLiteral("alice"), text);

        // Delivery is asynchronous, so this keeps processing events until the notification arrives
        // or the wait times out. Reading first() below depends on it, as a failed comparison
        // leaves the test here.
        QTRY_COMPARE(listener.received.size(), 1);
        const NotificationListener::Notification& shown = listener.received.first();
        QCOMPARE(shown.appName, QStringLiteral("Vesk"));
        // Zero asks for a new notification rather than the replacement of an earlier one.
        QCOMPARE(shown.replacesId, 0u);
        QCOMPARE(shown.appIcon, QStringLiteral("vesk"));
        QCOMPARE(shown.summary, summary);
        QCOMPARE(shown.body, body);
        QCOMPARE(shown.actions, QStringList());
        QCOMPARE(shown.hints, QVariantMap());
        // Minus one leaves the display time to the service.
        QCOMPARE(shown.expireTimeout, -1);
        // A notification that is delivered must not log anything.
        QCOMPARE(console.messages(), QStringList());
    }

    // With no service on the bus one line says so, and no more follow; a service that comes
    // later is used.
    void missingServiceReportedOnce()
    {
        // Needs the service name to be free at this point, although the test before this one had
        // listeners on the same bus.
        const MessageRecorder console;

        sendDesktopNotification(QStringLiteral("#vesk"), QStringLiteral("alice"),
                                QStringLiteral("one"));
        // The failure is reported only once the bus has replied, so the line has to be waited for.
        QTRY_COMPARE(console.messages().size(), 1);
        QVERIFY2(console.messages().first().startsWith(
                     QStringLiteral("Desktop notifications are not available: ")),
                 qPrintable(console.messages().first()));

        sendDesktopNotification(QStringLiteral("#vesk"), QStringLiteral("alice"),
                                QStringLiteral("two"));
        // The bus answers one connection's calls in order: once the third notification is
        // shown, the second has been refused.
        NotificationListener listener(busAddress);
        QVERIFY(listener.registerService());
        sendDesktopNotification(QStringLiteral("#vesk"), QStringLiteral("alice"),
                                QStringLiteral("three"));
        // A single notification with the text "three" also shows that the two earlier ones were
        // dropped, not kept for a service that comes later.
        QTRY_COMPARE(listener.received.size(), 1);
        QCOMPARE(listener.received.first().body, QStringLiteral("three"));
        // The second refusal has been handled by now, so a count still at one means that it was
        // not reported again.
        QCOMPARE(console.messages().size(), 1);
    }

private:
    // Passed to the listeners, which need it to find the bus. sendDesktopNotification takes no
    // address and uses the process's session bus, so both must be the same bus.
    QString busAddress;
};

int main(int argc, char** argv)
{
    // The bus comes first: QtDBus reads its address when it first connects to the session bus.
    // No application with widgets, which could connect to it on its own.
    QCoreApplication application(argc, argv);
    SessionBus bus;
    // Without a bus the program ends here with a failing exit code, before any test has run.
    if (!bus.start()) {
        std::fprintf(stderr, "No session bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    // Declared after bus, so it is destroyed first and the bus outlives the tests that use it.
    NotificationsTest test(bus.address());
    // The result is the number of failed tests, so the exit code is zero only when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notifications.moc"
