#include "AccessibilityBus.h"
#include "CaretNotation.h"
#include "ClientHarness.h"
#include "SessionBus.h"
#include "VirtualDisplay.h"

#include "channels/MessagePane.h"
#include "channels/TForm4.h"
#include "connection/ReadAloud.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "settings/Options.h"
#include "shell/TForm1.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Where the focus is: the input line of #c, or of the server window, both in front, or the pane
// of #c.
enum class Focus { ChannelInput, ServerInput, Pane };

// What a screen reader is given to speak while the focus stays where it is: the accessible
// description of the focused widget before Qt 6.8, an announcement from then on.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
const QString spokenEvent = QStringLiteral("announcement");
#else
const QString spokenEvent = QStringLiteral("description");
#endif

struct Event {
    QString type;
    QString kind; // "input" for an editable text, else its role
    QString window;
    QString text;
};

Event parsed(const QString& line)
{
    static const QRegularExpression form(QStringLiteral("^(\\S+) (\\S+) (.*?): (.*)$"));
    const QRegularExpressionMatch match = form.match(line);
    QString text = match.captured(4);
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return {match.captured(1), match.captured(2), match.captured(3), text};
}

} // namespace

Q_DECLARE_METATYPE(Focus)

// A connection registered as "me" with the channel windows #c and #d open and #c in front, on a
// display of the suite's own, with an accessibility bus and a listener on it that prints what a
// screen reader is told. Each case ends with a line that shows nothing more was held back: with
// speech, a line of #c, spoken after all that was held before it; without, a change on a widget
// of the test's own, which crosses the bus behind the events before it.
class ReadAloudTest : public QObject {
    Q_OBJECT

public:
    explicit ReadAloudTest(QByteArray display)
        : display(std::move(display))
    {
    }

private slots:
    void initTestCase()
    {
        if (display.isEmpty())
            QSKIP("Xvfb is not installed");
        if (const QString missing = AccessibilityBus::missing(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Not installed: ") + missing));
        ReadAloud::interval = 300ms;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        // Qt sends an event only once the registry has told it that a listener wants it.
        probe.setAccessibleName(QStringLiteral("probe window"));
        probe.show();
        int tries = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (probe.setAccessibleDescription(QStringLiteral("probe %1").arg(++tries)),
             !bus.events().filter(QStringLiteral(": probe ")).isEmpty()),
            15000);
    }

    void cleanupTestCase() { bus.stop(); }

    void init()
    {
        client = std::make_unique<ClientHarness>();
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(":srv 353 me = #c :me n\r\n:srv 366 me #c :End\r\n"
                             ":srv 353 me = #d :me n\r\n:srv 366 me #d :End\r\n"));
        TForm1& frame = *client->frame;
        frame.activateWindow();
        QTRY_VERIFY(frame.isActiveWindow());
        TForm4* channel = client->channel(QStringLiteral("#c"));
        front = channel;
        frame.documentArea()->setActiveSubWindow(channel);
        channel->Edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(channel->Edit1));
        // What the connection and the focus told the screen reader is not part of a case.
        endCase(false);
    }

    void cleanup()
    {
        client.reset();
        Options::store({{Options::Id::ReadAloud, 0}, {Options::Id::Timestamps, 0}});
    }

    // What is spoken, and where: new lines of the window the user is in and highlights from any
    // other, the sender first, without the time or formatting codes; a few lines that come
    // within the interval as one utterance, a flood as one count.
    void spokenLines_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<Focus>("focus");
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("shownInPane");
        QTest::addColumn<QStringList>("expected");

        const auto row = [](const char* name, bool on, Focus focus, const QByteArray& lines,
                            const QString& shown, const QStringList& expected) {
            QTest::newRow(name) << on << focus << lines << shown << expected;
        };
        const Focus input = Focus::ChannelInput;
        row("off, a line of the window in front", false, input, ":n!u PRIVMSG #c :hello\r\n",
            "<n> hello", {});
        row("off, a highlight in another window", false, input, ":n!u PRIVMSG #d :me, look\r\n",
            QString(), {});
        row("a line of the window in front", true, input, ":n!u PRIVMSG #c :hello\r\n", "<n> hello",
            {"n: hello"});
        row("a line of another window", true, input, ":n!u PRIVMSG #d :hello\r\n", QString(), {});
        row("a highlight in the window in front, once", true, input,
            ":n!u PRIVMSG #c :me, look\r\n", "<n> me, look", {"n: me, look"});
        row("a highlight in another window", true, input, ":n!u PRIVMSG #d :me, look\r\n",
            QString(), {"n in #d: me, look"});
        row("a private message, shown in the window in front", true, input,
            ":n!u PRIVMSG me :psst\r\n", " > n > psst", {"n: psst"});
        row("formatting codes left out", true, input,
            caretBytes(":n!u PRIVMSG #c :^Bbold^B ^C4red\r\n"), "<n> bold red", {"n: bold red"});
        row("a join, without its dashes", true, input, ":x!u@h JOIN #c\r\n", "Joined the channel",
            {"x(u@h ) Joined the channel"});
        row("lines within the interval merged", true, input,
            ":n!u PRIVMSG #c :one\r\n:n!u PRIVMSG #c :two\r\n:n!u PRIVMSG #c :three\r\n",
            "<n> three", {"n: one", "n: two\nn: three"});

        QByteArray flood;
        QByteArray highlights;
        for (int i = 0; i < 40; ++i) {
            flood += ":n!u PRIVMSG #c :line " + QByteArray::number(i) + "\r\n";
            highlights += ":n!u PRIVMSG #d :me " + QByteArray::number(i) + "\r\n";
        }
        row("a flood, one count", true, input, flood, "<n> line 39",
            {"n: line 0", "39 new lines in #c"});
        row("a flood of highlights elsewhere, one count", true, input, highlights, QString(),
            {"n in #d: me 0", "39 highlights in #d"});
        row("focus in the pane", true, Focus::Pane, ":n!u PRIVMSG #c :me, look\r\n", "<n> me, look",
            {});
        row("a line of the server window in front", true, Focus::ServerInput,
            ":srv 372 me :- news\r\n", "me :- news", {"me :- news"});
        row("a highlight while the server window is in front", true, Focus::ServerInput,
            ":n!u PRIVMSG #c :me, look\r\n", QString(), {"n in #c: me, look"});
        row("a private message while the server window is in front", true, Focus::ServerInput,
            ":n!u PRIVMSG me :psst\r\n", QString(), {"n: psst"});
    }

    void spokenLines()
    {
        QFETCH(bool, on);
        QFETCH(Focus, focus);
        QFETCH(QByteArray, lines);
        QFETCH(QString, shownInPane);
        QFETCH(QStringList, expected);
        Options::store({{Options::Id::ReadAloud, on ? 1 : 0}, {Options::Id::Timestamps, 1}});
        TForm4* channel = client->channel(QStringLiteral("#c"));
        if (focus != Focus::ChannelInput) {
            if (focus == Focus::ServerInput) {
                front = client->window;
                client->frame->documentArea()->setActiveSubWindow(client->window);
            }
            QWidget* focused = focus == Focus::Pane ? static_cast<QWidget*>(channel->RichEdit1)
                                                    : client->window->Edit1;
            focused->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), focused);
            endCase(false);
        }
        const qsizetype start = bus.events().size();

        QVERIFY(client->feed(lines));
        // A pane tells what it shows once it has painted it; one that cannot be seen does not.
        if (!shownInPane.isEmpty())
            QTRY_VERIFY(paneInserted(start, shownInPane));
        QTRY_VERIFY(spokenSince(start).size() >= expected.size());
        const bool spoken = on && focus != Focus::Pane;
        endCase(spoken);
        if (spoken)
            expected.append(endOfCase());
        QCOMPARE(spokenSince(start), expected);

        // What is spoken goes through the input line of the window in front, and leaves its
        // caret where it was.
        for (const Event& event : eventsSince(start)) {
            if (event.type == spokenEvent && event.window != QLatin1String("probe window"))
                QCOMPARE(event.window, front->windowTitle());
            QVERIFY2(!(event.type == QLatin1String("caret") && event.kind == "input"),
                     qPrintable(bus.events().mid(start).join(QLatin1Char('\n'))));
        }
    }

    // Before Qt 6.8 the input line's description holds what was last spoken; coming back to the
    // line does not read it again.
    void oldNewsNotReadAgain()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QSKIP("Qt announces what is spoken, and the description is left alone");
#endif
        Options::store({{Options::Id::ReadAloud, 1}});
        TForm4* channel = client->channel(QStringLiteral("#c"));
        const qsizetype start = bus.events().size();
        QVERIFY(client->feed(":n!u PRIVMSG #c :hello\r\n"));
        QTRY_COMPARE(spokenSince(start), QStringList{"n: hello"});
        QCOMPARE(channel->Edit1->accessibleDescription(), QStringLiteral("n: hello"));

        channel->RichEdit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(channel->RichEdit1));
        channel->Edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(channel->Edit1));
        QCOMPARE(channel->Edit1->accessibleDescription(), QString());
    }

    // Coming back to a window where lines came below the marker says so, once.
    void newLinesBelowMarker_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("off") << false << QStringList();
        QTest::newRow("on") << true << QStringList{"new lines in #d"};
    }

    void newLinesBelowMarker()
    {
        QFETCH(bool, on);
        QFETCH(QStringList, expected);
        Options::store({{Options::Id::ReadAloud, on ? 1 : 0}});
        const qsizetype start = bus.events().size();

        QMdiArea* area = client->frame->documentArea();
        TForm4* left = client->channel(QStringLiteral("#d"));
        area->setActiveSubWindow(left);
        area->setActiveSubWindow(front);
        QVERIFY(client->feed(":n!u PRIVMSG #d :said while you were away\r\n"
                             ":n!u PRIVMSG #d :and more\r\n"));
        area->setActiveSubWindow(left);
        left->Edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(left->Edit1));
        front = left;
        QTRY_VERIFY(spokenSince(start).size() >= expected.size());
        endCase(on);
        if (on)
            expected.append(endOfCase());
        QCOMPARE(spokenSince(start), expected);
    }

private:
    // Waits for the line that ends a case (see the class).
    void endCase(bool spoken)
    {
        const qsizetype start = bus.events().size();
        if (spoken) {
            QVERIFY(
                client->feed(front == client->window
                                 ? QByteArray(":srv 372 me :over\r\n")
                                 : ":n!u PRIVMSG " + front->windowTitle().toUtf8() + " :over\r\n"));
            QTRY_VERIFY(spokenSince(start).contains(endOfCase()));
            return;
        }
        const QString end = QStringLiteral("end %1").arg(++cases);
        probe.setAccessibleDescription(end);
        QTRY_VERIFY(!bus.events().mid(start).filter(QStringLiteral(": ") + end).isEmpty());
    }

    // What the line that ends a case with speech says.
    QString endOfCase() const
    {
        return front == client->window ? QStringLiteral("me :over") : QStringLiteral("n: over");
    }

    // The pane of the window in front has told the screen reader of a line holding the text.
    bool paneInserted(qsizetype start, const QString& text) const
    {
        const QList<Event> events = eventsSince(start);
        return std::any_of(events.begin(), events.end(), [&](const Event& event) {
            return event.type == QLatin1String("insert") && event.window == front->windowTitle() &&
                   event.text.contains(text);
        });
    }

    QList<Event> eventsSince(qsizetype start) const
    {
        QList<Event> events;
        for (const QString& line : bus.events().mid(start))
            events.append(parsed(line));
        return events;
    }

    // The texts given to the screen reader to speak, the test's own left out.
    QStringList spokenSince(qsizetype start) const
    {
        QStringList texts;
        for (const Event& event : eventsSince(start)) {
            if (event.type == spokenEvent && event.window != QLatin1String("probe window") &&
                !event.text.isEmpty())
                texts.append(event.text);
        }
        return texts;
    }

    QByteArray display;
    AccessibilityBus bus;
    QLineEdit probe;
    int cases = 0;
    std::unique_ptr<ClientHarness> client;
    QPointer<QMdiSubWindow> front; // the window in front
};

int main(int argc, char** argv)
{
    // Without Xvfb the suite skips; one that is there and does not start is a failure.
    VirtualDisplay display;
    QByteArray name;
    if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        name = display.start();
        if (name.isEmpty()) {
            std::fprintf(stderr, "No virtual display: Xvfb could not be started\n");
            return 1;
        }
    }
    // The buses come first: QtDBus reads the session bus's address when it first connects.
    SessionBus bus;
    if (!name.isEmpty() && SessionBus::available() && !bus.start()) {
        std::fprintf(stderr, "No session bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    if (!name.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", name);
        // Qt gives the accessibility bus its events with no screen reader running.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }
    QApplication application(argc, argv);
    ReadAloudTest test(name);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readaloud.moc"
