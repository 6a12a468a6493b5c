/*
 * Drives a live IRC client against a scripted server and checks what a channel window shows, sends
 * and does with focus, resizing, closing and a lost connection. Before a test, init connects as
 * "me" and feeds a names reply for #c; the test then acts through key, mouse or menu events or
 * feeds server lines, and compares the harness transcript, whose entries read like "sent: ...",
 * "trace: ..." or "#c red: ...". Taking the transcript empties it, so a test takes it once to
 * discard what its preparation caused and again to compare. A function whose name ends in _data
 * supplies the rows for the function of the same name, which runs once for each row. Many checks
 * wait with QTRY macros because layout, focus, sockets and deferred deletion need turns of the
 * event loop.
 */
#include "CaretNotation.h"
#include "ClientHarness.h"

#include "channels/IrcFormatting.h"
#include "channels/LineColours.h"
#include "channels/MessagePane.h"
#include "channels/NicknameList.h"
#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/OnScreen.h"
#include "settings/Options.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using Transcript = QStringList;
using namespace LineColours;

namespace {

QStringList entries(const QListWidget* list)
{
    // Reads the rows from top to bottom with the mode prefix as part of the text, so one
    // comparison covers members, order and modes, for example {"me", "@op", "+voice"}.
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

// A nickname list as the inbound handler fills it, for a server whose modes are "@" and "+".
std::unique_ptr<TForm4> windowWithNicks(const QList<QByteArray>& nicks)
{
    // The caller owns this window, and its user directory is its own, not one shared with the
    // windows of the connection that init sets up.
    auto window =
        std::make_unique<TForm4>(nullptr, "#c", 0, std::make_shared<UserDirectory>(), "@+");
    // Members go in through the window's state and are read back from ListBox1, so a test built on
    // this checks that the two stay in step. A nickname carries its mode prefix here, as in
    // "@bob".
    for (const QByteArray& nick : nicks)
        window->state.addMember(nick);
    return window;
}

// Types the text key by key; keyClicks takes ASCII only.
void type(QWidget* edit, const QString& text)
{
    // Each UTF-16 unit becomes a press and release whose text is that unit and whose key is
    // unknown, so the "é" of "héllo" arrives like any other letter. A character outside the basic
    // plane would be split in two.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The ways text comes into an input line besides typing it key by key.
enum class Entry { Drop, InputMethod, KeyOfSeveralCharacters, InsertedByCode };

// Drags the text over the line and drops it there, as the window system delivers a drop.
void drop(QWidget* edit, const QString& text)
{
    // The three drag events hold a pointer to this object and do not own it, so it has to live
    // until the last of them has been handled.
    QMimeData data;
    data.setText(text);
    const QPointF at = QRectF(edit->rect()).center();
    // Qt delivers the later moves and the drop to the widget that accepted the enter event.
    // Sending the drop alone would reach no widget, so the order enter, move, drop matters.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &move);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &dropped);
}

void enter(InputLine* edit, Entry entry, const QString& text)
{
    // Puts the text in by the chosen route and presses no Return; whatever is sent afterwards is
    // the input line's own doing.
    switch (entry) {
    case Entry::Drop:
        drop(edit, text);
        break;
    case Entry::InputMethod: {
        // An input method hands over finished text in one commit, with no key event for the single
        // characters, so filtering done on key presses would not see it.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
        break;
    }
    case Entry::KeyOfSeveralCharacters:
        // Unlike type(), this puts the whole text into a single key event, so a line break can sit
        // in the middle of what one key produced.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, Qt::NoModifier);
        break;
    case Entry::InsertedByCode:
        // Inserting by code raises no input event at all, so this route shows whether line breaks
        // are handled in the line itself and not just in its event handlers.
        edit->insert(text);
        break;
    }
}

// How the connection of the channel's server window ends.
enum class Ending { ClosedByServer, ResetByServer, DisconnectedByUser };

} // namespace

// The test table stores its cells by meta type, which QFETCH reads back, so both enums need
// registering. The macro specialises a Qt template and therefore has to stand outside the unnamed
// namespace that holds the enums.
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Entry)

// A connection registered as "me" with the channel window #c open, listing "me @op +voice".
class ChannelWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each row of each test, so no row sees the windows of an earlier one. When a
    // check in here fails, Qt Test does not run the test function for that row.
    void init()
    {
        client = std::make_unique<ClientHarness>();
        QVERIFY(client->connectAs(QStringLiteral("me")));
        // No JOIN is fed: the names reply (353) is enough to open the window, and 366 ends the
        // list. The order me, @op, +voice fixes the rows 0, 1 and 2 that later tests address by
        // number.
        QVERIFY(client->feed(":srv 353 me = #c :me @op +voice\r\n:srv 366 me #c :End\r\n"));
        channel = client->channel(QStringLiteral("#c"));
        QVERIFY(channel);
        // Discards what connecting and joining wrote, so a test's first comparison starts from an
        // empty transcript.
        client->takeTranscript();
    }

    void cleanup()
    {
        // Destroying the harness takes the client's windows with it. The channel pointer does not
        // own its window and would dangle afterwards, so it is cleared as well.
        client.reset();
        channel = nullptr;
    }

    void stripsKeepTheirSizeAndThePaneTakesTheRest_data()
    {
        QTest::addColumn<QSize>("size");
        // A default QSize is -1 by -1 and so not valid, which makes the test skip the resize and
        // measure the window at its opening size.
        QTest::newRow("as opened") << QSize();
        QTest::newRow("wider") << QSize(520, 360);
        QTest::newRow("narrow") << QSize(230, 160);
    }

    void stripsKeepTheirSizeAndThePaneTakesTheRest()
    {
        QFETCH(QSize, size);
        if (size.isValid())
            channel->resize(size);
        // Resizing sets the size of the whole subwindow with its frame, so the expected rectangles
        // are worked out from the inner widget instead.
        const QWidget* area = channel->widget();
        // The input strip is 25 high at the bottom and the nickname strip 103 wide at the right.
        // For an inner area of 500 by 300, top is 275, Panel1 is (0, 275, 500, 25), Panel2 is
        // (397, 0, 103, 275) and Panel3 gets the rest, (0, 0, 397, 275).
        const int top = area->height() - 25;
        // The layout may follow the resize a few event loop turns later, so the first comparison
        // waits; once it holds, the others are made at once.
        QTRY_COMPARE(channel->Panel1->geometry(), QRect(0, top, area->width(), 25));
        QCOMPARE(channel->Panel2->geometry(), QRect(area->width() - 103, 0, 103, top));
        QCOMPARE(channel->Panel3->geometry(), QRect(0, 0, area->width() - 103, top));
        // A widget's geometry is relative to its parent, so comparing it with a panel's rect means
        // "fills the panel" only once the parent is known to be that panel.
        QCOMPARE(channel->Edit1->parentWidget(), channel->Panel1);
        QCOMPARE(channel->Edit1->geometry(), channel->Panel1->rect());
        QCOMPARE(channel->ListBox1->parentWidget(), channel->Panel2);
        QCOMPARE(channel->ListBox1->geometry(), channel->Panel2->rect());
        QCOMPARE(channel->RichEdit1->parentWidget(), channel->Panel3);
        QCOMPARE(channel->RichEdit1->geometry(), channel->Panel3->rect());
    }

    // Tab in the input line completes nicknames, so the order is walked back from the pane.
    void tabOrderRunsInputNicknamesPane()
    {
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // frame has to become active before any focus check can hold.
        client->frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(client->frame.get()));
        client->frame->documentArea()->setActiveSubWindow(channel);
        // From the list, one Tab forward reaches the pane; two steps back from there reach the
        // list and then the input line. Together that proves the order input, nicknames, pane
        // without pressing Tab in the input line.
        channel->ListBox1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), channel->ListBox1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), channel->RichEdit1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), channel->ListBox1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), channel->Edit1);
    }

    // What is typed after a join goes to the input line of the window the join opened, not to its
    // hidden find line.
    void typingAfterAJoinGoesToTheNewWindow()
    {
        client->frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(client->frame.get()));
        TForm2* server = client->window;
        // Starts in the server window with the focus in its input line, so that the join has to
        // move both the active window and the focus.
        client->frame->documentArea()->setActiveSubWindow(server);
        server->Edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), server->Edit1);
        // Keys go to whichever widget has the focus, not to a named one. That is the point of the
        // test: if the focus landed in the wrong place, the text would too.
        type(QApplication::focusWidget(), QStringLiteral("/join #new"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Plays the server's answer to the join: the user's own JOIN, the names reply and its end.
        QVERIFY(client->feed(":me!u JOIN #new\r\n:srv 353 me = #new :me\r\n"
                             ":srv 366 me #new :End\r\n"));
        TForm4* joined = client->channel(QStringLiteral("#new"));
        QVERIFY(joined);
        QTRY_COMPARE(client->frame->documentArea()->activeSubWindow(), joined);
        QTRY_COMPARE(QApplication::focusWidget(), joined->Edit1);
        // Drops the sent join and the entries for the new window, leaving the message typed next
        // as the one thing to compare.
        client->takeTranscript();
        type(QApplication::focusWidget(), QStringLiteral("hello"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Feeds no bytes. The tests here make this call between an action that sends something and
        // the comparison of its "sent:" entry; keep that order when adding one.
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), Transcript{"sent: PRIVMSG #new :hello"});
    }

    // A bouncer replays the joins of many channels in one read after a reconnect. The windows
    // open over many turns of the event loop, a few a turn, each with its topic, its whole list
    // and its lines in order, the lines that came after all the joins too; a QUIT of someone in
    // every channel then takes them out of every list.
    void joinBurstOpensItsWindowsInTurns()
    {
        constexpr int channels = 20;
        // The ticker ticks once a turn of the event loop; each window made notes the tick.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(0);
        // A set, so several windows made during one tick count once and its size is the number of
        // separate turns in which windows were made.
        QSet<int> ticksWithWindows;
        const ChannelWindowFactory make = makeChannelWindow;
        // The factory is a global that other tests use too. The guard puts it back on each way
        // out, including the early return of a failed check, and so also before the locals
        // captured by reference below go out of scope.
        const auto restore = qScopeGuard([&make] { makeChannelWindow = make; });
        // Notes the current tick and passes the call on to the factory saved above, so the windows
        // made are the real ones.
        makeChannelWindow = [&](const QByteArray& name, int serverId,
                                const std::shared_ptr<UserDirectory>& users,
                                const QByteArray& prefixes) {
            ticksWithWindows.insert(ticks);
            return make(name, serverId, users, prefixes);
        };

        QByteArray burst;
        QByteArray later;
        // For index 3 the burst joins #b3 with topic "topic 3", lists "me @op3 shared" and then
        // "n3" in a second names reply, ends the list and has n3 say "first". The splitting checks
        // that both replies end up in one list.
        for (int index = 0; index < channels; ++index) {
            const QByteArray number = QByteArray::number(index);
            const QByteArray name = "#b" + number;
            burst += ":me!u JOIN " + name + "\r\n:srv 332 me " + name + " :topic " + number +
                     "\r\n:srv 353 me = " + name + " :me @op" + number +
                     " shared\r\n:srv 353 me = " + name + " :n" + number + "\r\n:srv 366 me " +
                     name + " :End\r\n:n" + number + "!u PRIVMSG " + name + " :first\r\n";
            // Kept apart from the burst so that the second messages follow all the joins; they
            // come in while windows may still be waiting to open and must not be lost or overtake
            // "first".
            later += ":n" + number + "!u PRIVMSG " + name + " :second\r\n";
        }
        QVERIFY(client->feed(burst + later));
        // With 20 channels at least 5 different ticks must have made a window. Opening them all in
        // one go would give 1 and fail.
        QVERIFY2(ticksWithWindows.size() >= channels / 4,
                 qPrintable(QStringLiteral("%1 turns").arg(ticksWithWindows.size())));
        for (int index = 0; index < channels; ++index) {
            const QString number = QString::number(index);
            const TForm4* window = client->channel(QStringLiteral("#b") + number);
            QVERIFY(window);
            QCOMPARE(entries(window->ListBox1),
                     (QStringList{"me", "@op" + number, "shared", "n" + number}));
            QCOMPARE(
                ClientHarness::linesOf(window),
                (QStringList{"red: --- Topic: topic " + number, "black: <n" + number + "> first",
                             "black: <n" + number + "> second"}));
        }

        // A QUIT names no channel, so the client itself has to find the lists holding "shared",
        // which is in all 20.
        QVERIFY(client->feed(":shared!u QUIT :gone\r\n"));
        for (int index = 0; index < channels; ++index) {
            const QString number = QString::number(index);
            const TForm4* window = client->channel(QStringLiteral("#b") + number);
            // The other members keep their order, and the quit line comes last in the pane, below
            // both messages.
            QCOMPARE(entries(window->ListBox1), (QStringList{"me", "@op" + number, "n" + number}));
            QCOMPARE(ClientHarness::linesOf(window).constLast(),
                     QStringLiteral("red: --- shared(u ) Quit :gone"));
        }
    }

    // Ctrl+F shows the find line; Enter goes up the scrollback, Shift+Enter down.
    void findLineHighlightsAndMoves()
    {
        // Three of the four lines contain the word, each in different letters, so the selected
        // text later tells which line the search stands on.
        channel->addLine("<a> NEEDLE one", clBlack);
        channel->addLine("<b> other", clBlack);
        channel->addLine("<c> Needle two", clRed);
        channel->addLine("<d> a needle three", clBlack);
        client->frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(client->frame.get()));
        client->frame->documentArea()->setActiveSubWindow(channel);
        channel->Edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), channel->Edit1);
        QVERIFY(!channel->FindEdit->isVisible());

        QTest::keyClick(channel->Edit1, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(channel->FindEdit->isVisible());
        QCOMPARE(channel->FindEdit->objectName(), QStringLiteral("FindEdit"));
        QCOMPARE(QApplication::focusWidget(), channel->FindEdit);
        // The find line takes its place below the pane instead of covering it; the layout needs a
        // moment, hence the wait.
        QTRY_VERIFY(channel->FindBar->geometry().top() > channel->RichEdit1->geometry().bottom());
        // The typed text is lower case and still matches "NEEDLE", "Needle" and "needle": the
        // search ignores case and the count is kept up to date while typing.
        type(channel->FindEdit, QStringLiteral("needle"));
        QCOMPARE(channel->RichEdit1->matchCount(), 3);
        QCOMPARE(channel->FindCount->text(), QStringLiteral("3 matches"));

        // Returns the match as it stands in the pane, in the pane's own letters and not those
        // typed in the find line.
        const auto press = [this](Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(channel->FindEdit, Qt::Key_Return, modifiers);
            return channel->RichEdit1->selectedText();
        };
        // The first Enter selects the newest match, in the <d> line; further ones go up to <c> and
        // <a>. A fourth finds nothing older and stays there, and Shift+Enter then steps down to
        // <c>.
        QCOMPARE(press(Qt::NoModifier), QStringLiteral("needle"));
        QCOMPARE(press(Qt::NoModifier), QStringLiteral("Needle"));
        QCOMPARE(press(Qt::NoModifier), QStringLiteral("NEEDLE"));
        QCOMPARE(press(Qt::NoModifier), QStringLiteral("NEEDLE")); // the oldest stays current
        QCOMPARE(press(Qt::ShiftModifier), QStringLiteral("Needle"));
        QCOMPARE(channel->FindEdit->text(), QStringLiteral("needle"));

        // Makes the search text "needlex", which no line contains.
        type(channel->FindEdit, QStringLiteral("x"));
        QCOMPARE(channel->FindCount->text(), QStringLiteral("0 matches"));
        // Escape undoes the whole search: the line is hidden, the focus returns to the input line
        // and the pane holds no search text.
        QTest::keyClick(channel->FindEdit, Qt::Key_Escape);
        QVERIFY(!channel->FindEdit->isVisible());
        QCOMPARE(QApplication::focusWidget(), channel->Edit1);
        QCOMPARE(channel->RichEdit1->findText(), QString());
        // Enter was pressed several times in the find line, and none of that may send a message.
        // The filter is needed because the lines added above are in the transcript as well.
        QCOMPARE(client->takeTranscript().filter(QStringLiteral("sent:")), Transcript{});
    }

    // Leaving the window for the server window marks the next line from the server; leaving it
    // again moves the marker. Coming back before a line came marks nothing.
    void leavingTheWindowMarksTheNextLine()
    {
        client->frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(client->frame.get()));
        QMdiArea* area = client->frame->documentArea();
        area->setActiveSubWindow(channel);
        MessagePane* pane = channel->RichEdit1;
        QVERIFY(client->feed(":a!u PRIVMSG #c :read\r\n"));
        // A marker line of -1 means that there is no marker; a line that comes while the window is
        // active sets none.
        QCOMPARE(pane->markerLine(), -1);

        area->setActiveSubWindow(client->window);
        // The marker settles on the first of the two lines and the second does not move it.
        QVERIFY(client->feed(":a!u PRIVMSG #c :new\r\n:b!u PRIVMSG #c :newer\r\n"));
        QCOMPARE(pane->lineText(pane->markerLine()), QStringLiteral("<a> new"));

        area->setActiveSubWindow(channel);
        QVERIFY(client->feed(":a!u PRIVMSG #c :read as it came\r\n"));
        // Leaves and returns with no line in between. The line fed next is read as it comes, and
        // by then the earlier marker at "<a> new" is gone too, so the result is -1.
        area->setActiveSubWindow(client->window);
        area->setActiveSubWindow(channel);
        QVERIFY(client->feed(":a!u PRIVMSG #c :read too\r\n"));
        QCOMPARE(pane->markerLine(), -1);

        area->setActiveSubWindow(client->window);
        // A line that reports a PART is marked just like a message would be.
        QVERIFY(client->feed(":b!u PART #c\r\n"));
        QCOMPARE(pane->lineText(pane->markerLine()), QStringLiteral("--- b(u ) Left the channel"));
        // The marker must not count as a line of text: the lines the harness reads are as many as
        // the pane itself counts.
        QCOMPARE(ClientHarness::linesOf(channel).size(), pane->lineCount());
    }

    void ctrlShiftMScrollsToTheMarker_data()
    {
        // Holds the object name of the widget to focus; the test looks it up with findChild.
        QTest::addColumn<QString>("focus");
        QTest::newRow("in the input line") << QStringLiteral("Edit1");
        QTest::newRow("in the pane") << QStringLiteral("RichEdit1");
        QTest::newRow("in the nickname list") << QStringLiteral("ListBox1");
    }

    // Ctrl+Shift+M anywhere in the window brings the marker into view, far up the scrollback.
    void ctrlShiftMScrollsToTheMarker()
    {
        QFETCH(QString, focus);
        client->frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(client->frame.get()));
        QMdiArea* area = client->frame->documentArea();
        area->setActiveSubWindow(channel);
        // Builds 300 messages in one block, numbered 0 to 299, enough to make the pane scroll.
        const auto lines = [](const char* text) {
            QByteArray read;
            for (int i = 0; i < 300; ++i)
                read +=
                    ":a!u PRIVMSG #c :" + QByteArray(text) + ' ' + QByteArray::number(i) + "\r\n";
            return read;
        };
        QVERIFY(client->feed(lines("read")));
        // The first 300 lines come while the window is active and the next 300 after it was left,
        // so the marker belongs at "<a> new 0", 299 lines above the newest.
        area->setActiveSubWindow(client->window);
        QVERIFY(client->feed(lines("new")));
        area->setActiveSubWindow(channel);
        auto* focused = channel->findChild<QWidget*>(focus);
        focused->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        MessagePane* pane = channel->RichEdit1;
        const QScrollBar* bar = pane->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // Makes sure that the pane stands at the bottom first; otherwise the marker might already
        // be in view and the shortcut would prove nothing.
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(pane->lineText(pane->markerLine()), QStringLiteral("<a> new 0"));

        QTest::keyClick(focused, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        const int marker = pane->markerLine();
        // The line at the top edge is older than the marker and the one at the bottom edge newer,
        // so the marker lies inside the view and not at its border.
        QVERIFY(pane->lineAt(QPoint(10, 2)) < marker);
        QVERIFY(pane->lineAt(QPoint(10, pane->viewport()->height() - 2)) > marker);
        // With the focus in the input line the key must not type an M, nor send anything.
        QCOMPARE(channel->Edit1->text(), QString());
        QCOMPARE(client->takeTranscript().filter(QStringLiteral("sent:")), Transcript{});
    }

    void doubleClickInsertsTheNickname_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("result");
        QTest::newRow("into an empty line") << "@op"
                                            << "" << 0 << "op";
        // The typed text has two spaces, and cursor position 3 is between them: "hi " + "voice" +
        // " there". The "+" of the list entry is not inserted.
        QTest::newRow("at the cursor") << "+voice"
                                       << "hi  there" << 3 << "hi voice there";
        // Position 7 is the length of "thanks ", so this is the end of the text.
        QTest::newRow("at the end") << "me"
                                    << "thanks " << 7 << "thanks me";
    }

    void doubleClickInsertsTheNickname()
    {
        QFETCH(QString, entry);
        QFETCH(QString, typed);
        QFETCH(int, cursor);
        QFETCH(QString, result);
        channel->Edit1->setText(typed);
        channel->Edit1->setCursorPosition(cursor);
        QListWidget* list = channel->ListBox1;
        // An exact match includes the mode prefix, so the row has to name the entry as it is
        // listed, "@op" and not "op".
        const QList<QListWidgetItem*> items = list->findItems(entry, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        // A double click is a click and a second press that the window system marks.
        const QPoint point = list->visualItemRect(items[0]).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(channel->Edit1->text(), result);
        // A double click just edits the input line; it sends nothing and writes nothing in the
        // pane.
        QVERIFY(client->takeTranscript().isEmpty());
    }

    void nicknameMenuSendsItsLine_data()
    {
        // The first column is the object name of the action, not its visible text: "Whois1" is
        // shown as "Whois".
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("sent");
        QTest::newRow("whois") << "Whois1"
                               << "@op"
                               << "WHOIS op";
        QTest::newRow("op") << "Op1"
                            << "+voice"
                            << "MODE #c +o voice";
        QTest::newRow("deop") << "Deop1"
                              << "@op"
                              << "MODE #c -o op";
        QTest::newRow("voice") << "Voice1"
                               << "me"
                               << "MODE #c +v me";
        QTest::newRow("devoice") << "Devoice1"
                                 << "+voice"
                                 << "MODE #c -v voice";
        QTest::newRow("kick") << "Kick1"
                              << "@op"
                              << "KICK #c op";
    }

    void nicknameMenuSendsItsLine()
    {
        QFETCH(QString, action);
        QFETCH(QString, entry);
        QFETCH(QString, sent);
        QListWidget* list = channel->ListBox1;
        QStringList menu;
        for (const QAction* item : list->actions())
            menu.append(item->text());
        QCOMPARE(menu, (QStringList{"Whois", "Op", "Deop", "Voice", "Devoice", "Kick"}));
        // For an entry that is not found, value(0) gives a null pointer where an index of 0 would
        // be out of range.
        list->setCurrentItem(list->findItems(entry, Qt::MatchExactly).value(0));
        // Triggers the action without opening the menu. It takes its nickname from the list's
        // current entry, so that has to be set first.
        list->findChild<QAction*>(action)->trigger();
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), Transcript{"sent: " + sent});
    }

    void f6GoesToThePaneAndBack_data()
    {
        QTest::addColumn<bool>("serverWindow");
        QTest::newRow("channel window") << false;
        QTest::newRow("server window") << true;
    }

    void f6GoesToThePaneAndBack()
    {
        QFETCH(bool, serverWindow);
        // The two kinds of window are of different classes, and both arms of the conditional need
        // one common type, hence the casts to the base class here and below.
        QMdiSubWindow* window = serverWindow ? static_cast<QMdiSubWindow*>(client->window.data())
                                             : static_cast<QMdiSubWindow*>(channel);
        QWidget* input = serverWindow ? static_cast<QWidget*>(client->window->Edit1)
                                      : static_cast<QWidget*>(channel->Edit1);
        QWidget* pane = serverWindow ? static_cast<QWidget*>(client->window->Memo1)
                                     : static_cast<QWidget*>(channel->RichEdit1);
        client->frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(client->frame.get()));
        client->frame->documentArea()->setActiveSubWindow(window);
        input->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), input);

        QTest::keyClick(input, Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), pane);
        QTest::keyClick(pane, Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), input);
        // A channel window has a third place to start from: F6 in the nickname list goes to the
        // pane as well.
        if (!serverWindow) {
            channel->ListBox1->setFocus();
            QTest::keyClick(channel->ListBox1, Qt::Key_F6);
            QCOMPARE(QApplication::focusWidget(), pane);

            // Come back to a pane whose caret has scrolled out of view, the caret starts at the
            // newest line.
            QTest::keyClick(pane, Qt::Key_F6);
            // A hundred further lines push the line that held the caret out of view while the
            // focus is in the input line.
            for (int i = 0; i < 100; ++i)
                channel->addLine(QStringLiteral("<a> line %1").arg(i).toUtf8(), clBlack);
            QTest::keyClick(input, Qt::Key_F6);
            QAccessibleTextInterface* text =
                QAccessible::queryAccessibleInterface(pane)->textInterface();
            int start = 0;
            int end = 0;
            QCOMPARE(
                text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
                QStringLiteral("<a> line 99"));
        }
    }

    void nicknameMenuOpensFromTheKeyboard_data()
    {
        QTest::addColumn<bool>("menuKey"); // else Shift+F10
        QTest::newRow("menu key") << true;
        QTest::newRow("shift f10") << false;
    }

    // The menu opens at the current entry, wherever the list is, and acts on it.
    void nicknameMenuOpensFromTheKeyboard()
    {
        QFETCH(bool, menuKey);
        client->frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(client->frame.get()));
        client->frame->documentArea()->setActiveSubWindow(channel);
        QListWidget* list = channel->ListBox1;
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
        QListWidgetItem* current = list->findItems(QStringLiteral("+voice"), Qt::MatchExactly)[0];
        list->setCurrentItem(current);

        QStringList shown;
        // Queued before the menu is opened, because the call that opens it returns after the menu
        // has closed again: shown is compared right after it with no waiting. The timer fires
        // while the menu is up and works it from inside.
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no menu open, shown stays empty and the comparison below fails with a clear
            // difference instead of a null pointer being used.
            if (!menu)
                return;
            for (const QAction* action : menu->actions())
                shown.append(action->text());
            // Down selects the first action and Return triggers it, which is why the test expects
            // a WHOIS.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        if (menuKey) {
            // What the window system sends for the menu key.
            QContextMenuEvent event(QContextMenuEvent::Keyboard, list->rect().center(),
                                    list->mapToGlobal(list->rect().center()));
            // The event gives the centre of the list as its position, yet the WHOIS must name
            // "voice": for a menu opened by key the current entry decides, not the position.
            QApplication::sendEvent(list, &event);
        } else {
            QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        }
        QCOMPARE(shown, (QStringList{"Whois", "Op", "Deop", "Voice", "Devoice", "Kick"}));
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), Transcript{"sent: WHOIS voice"});
    }

    void nicknameMenuWithoutAConnection()
    {
        // Row 1 is "@op". The entry is chosen while the connection is still up, so that its end is
        // the one thing between choosing and kicking.
        channel->ListBox1->setCurrentRow(1);
        client->window->SpeedButton2->click();
        // The server's side and the client's notice the end separately, so the test waits for both
        // before it clears the transcript.
        QVERIFY(client->server.waitForDisconnected(0));
        QTRY_VERIFY(!client->window->session().connectionFlagSet());
        client->takeTranscript();
        channel->Kick1->trigger();
        // The action explains in red in the channel's own pane why nothing happened, and no KICK
        // appears as sent.
        QCOMPARE(client->takeTranscript(),
                 Transcript{"#c red: Uhm Try connecting to a server first"});
    }

    void linesKeepTheirColours()
    {
        channel->addLine("<n> first", clBlack);
        // The text itself begins with a space, which gives the two spaces after "highlight:" in
        // the expected entry.
        channel->addLine(" > n > second", clHighlight);
        channel->addLine("--- third", clRed);
        channel->addLine("<n> fourth", clBlack);
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"#c black: <n> first", "#c highlight:  > n > second",
                             "#c red: --- third", "#c black: <n> fourth"}));
    }

    void formattingBecomesRuns_data()
    {
        QTest::addColumn<bool>("timestamps");
        QTest::newRow("plain") << false;
        QTest::newRow("after the time") << true;
    }

    void formattingBecomesRuns()
    {
        QFETCH(bool, timestamps);
        // Stored before the line is added, so that the option is already in force when the pane
        // takes the line.
        Options::store({{Options::Id::Timestamps, timestamps ? 1 : 0}});
        // The codes vanish from the text, leaving "<n> hi there", which has 12 characters.
        channel->addLine(caretBytes("<n> ^Bhi^B ^C4,2there"), clHighlight);

        MessagePane* pane = channel->RichEdit1;
        const int last = pane->lineCount() - 1;
        // "[hh:mm] " is 8 characters long, so with timestamps each run starts 8 further right: the
        // bold one at 12 instead of 4 and the coloured one at 15 instead of 7.
        const int shift = timestamps ? int(QStringLiteral("[hh:mm] ").size()) : 0;
        QVERIFY(pane->lineText(last).endsWith(QStringLiteral("<n> hi there")));
        QCOMPARE(pane->lineText(last).size(), shift + 12);
        // The line's own colour stays what addLine was given; the colours of a run apply to its
        // characters alone.
        QCOMPARE(pane->lineColour(last), clHighlight);
        using namespace IrcFormatting;
        // "hi" is bold at 4 with length 2. The space at 6 belongs to no run, and "there" at 7 with
        // length 5 has text colour 4 on background 2 without being bold, as the second ^B ended
        // that.
        const std::vector<Run> runs{{shift + 4, 2, Bold},
                                    {shift + 7, 5, {}, paletteColour(4), paletteColour(2)}};
        QVERIFY(pane->lineRuns(last) == runs);
    }

    // A nickname or an address that opens formatting, as only a hostile server sends one, is
    // drawn formatted, but what follows it in the line is plain.
    void formattingInANicknameEndsWithIt_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("name"); // as shown: the only text that may be formatted
        // Shown as "bold": bold from the start, colour 4 from "ld", then ^O resets everything and
        // ^] and ^_ open italics and underline again. Those two are still open where the nickname
        // ends, so careless joining would carry them into the rest of the line.
        const QByteArray nick = caretBytes("^Bbo^C4ld^O^]^_");
        const QByteArray source = ":" + nick + "!p@h ";
        // Most rows expect formatting inside the nickname, so "bold" is the default; the address
        // row passes "p@h" instead.
        const auto row = [](const char* name, const QByteArray& line, const char* shown,
                            const char* formatted = "bold") {
            QTest::newRow(name) << line << QString::fromUtf8(shown) << QString::fromUtf8(formatted);
        };
        row("join", source + "JOIN :#c", "--- bold(p@h ) Joined the channel");
        row("address", caretBytes(":n!^_p@h JOIN :#c"), "--- n(p@h ) Joined the channel", "p@h");
        row("message", source + "PRIVMSG #c :hello", "<bold> hello");
        // The literal is split after \x01 because a hex escape takes in all hex digits that
        // follow: in "\x01ACTION" the A would become part of the number. The same goes for the F
        // of FINGER.
        row("action",
            source + "PRIVMSG #c :\x01"
                     "ACTION waves\x01",
            "* bold waves");
        row("private message", source + "PRIVMSG me :psst", " > bold > psst");
        row("CTCP request",
            source + "PRIVMSG #c :\x01"
                     "FINGER\x01",
            "--- bold sent a CTCP FINGER request");
        row("notice", source + "NOTICE #c :hear ye", "-bold- hear ye");
        row("topic", source + "TOPIC #c :new topic", "--- bold sets the topic: new topic");
        row("mode set", source + "MODE #c +v voice", "--- bold sets mode +v voice");
        row("mode given", ":op!u@h MODE #c +vv " + nick + " voice",
            "--- op sets mode +vv bold voice");
        row("kick", source + "KICK #c voice :out", "--- voice was kicked by bold (out)");
        row("kicked", ":op!u@h KICK #c " + nick + " :out", "--- bold was kicked by op (out)");
        // The user joins first, since a nickname change names no channel and is reported where the
        // user is listed. The quit row does the same; the test looks at the last line, so the join
        // line does not matter.
        row("nickname change", source + "JOIN :#c\r\n" + source + "NICK :plain",
            "--- bold is now known as plain");
        row("part", source + "PART #c", "--- bold(p@h ) Left the channel");
        row("quit", source + "JOIN :#c\r\n" + source + "QUIT :bye", "--- bold(p@h ) Quit :bye");
        row("error naming it", ":srv 441 me " + nick + " #c :They aren't on that channel",
            "--- bold: They aren't on that channel");
    }

    void formattingInANicknameEndsWithIt()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        QFETCH(QString, name);
        QVERIFY(client->feed(line + "\r\n"));
        const MessagePane* pane = channel->RichEdit1;
        const int last = pane->lineCount() - 1;
        QCOMPARE(pane->lineText(last), shown);
        // For "--- bold(p@h ) Joined the channel" the name starts at 4, so each run must lie
        // within characters 4 to 8. Anything beyond that means that formatting has leaked out.
        const int nameStart = int(shown.indexOf(name));
        const std::vector<IrcFormatting::Run> runs = pane->lineRuns(last);
        // Without this check a line that had lost its formatting altogether would pass, as the
        // loop below would have nothing to look at.
        QVERIFY(!runs.empty());
        for (const IrcFormatting::Run& run : runs) {
            QVERIFY2(
                run.start >= nameStart && run.start + run.length <= nameStart + name.size(),
                qPrintable(QStringLiteral("%1 characters from %2").arg(run.length).arg(run.start)));
        }
    }

    // The list shows a nickname without its formatting codes but keeps it as the server gave it:
    // the lines that name it find it, and what is sent for it names it so.
    void nicknameIsListedWithoutFormattingCodes()
    {
        const QByteArray nick = caretBytes("^Bbo^C4ld^O^]^_");
        // The MODE line names the member with the codes in it, and the entry "+bold" shows that
        // the member was found by that raw name.
        QVERIFY(client->feed(":" + nick + "!p@h JOIN :#c\r\n:op!u@h MODE #c +v " + nick + "\r\n"));
        QCOMPARE(client->nicks(QStringLiteral("#c")),
                 (QStringList{"me", "@op", "+voice", "+bold"}));
        QListWidget* list = channel->ListBox1;
        // The entry is looked up by the text shown, while the WHOIS expected at the end carries
        // the raw nickname.
        list->setCurrentItem(list->findItems(QStringLiteral("+bold"), Qt::MatchExactly).value(0));
        channel->Whois1->trigger();
        const QByteArray renamed = caretBytes("^C4new");
        // Both the old and the new nickname contain codes. The entry keeps its place and its "+",
        // and the PART that follows has to find it by the new raw name.
        QVERIFY(client->feed(":" + nick + "!p@h NICK :" + renamed + "\r\n"));
        QCOMPARE(client->nicks(QStringLiteral("#c")), (QStringList{"me", "@op", "+voice", "+new"}));
        QVERIFY(client->feed(":" + renamed + "!p@h PART #c\r\n"));
        QCOMPARE(client->nicks(QStringLiteral("#c")), (QStringList{"me", "@op", "+voice"}));
        QCOMPARE(client->takeTranscript().filter(QStringLiteral("sent: ")),
                 Transcript{"sent: WHOIS " + QString::fromUtf8(nick)});
    }

    void deleteNick_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<int>("bobFoundAt");
        // Two entries match "bob" once the mode prefix is left aside, at 1 and at 3, and the
        // search returns the first. Removing row 0 moves that one to 0; removing row 1 leaves the
        // plain "bob", now at 2.
        const QStringList all{"a", "@bob", "c", "bob"};
        QTest::newRow("-1 removes nothing") << -1 << all << 1;
        // Position 4 is the number of entries, the first value past the last valid row.
        QTest::newRow("past the end removes nothing") << 4 << all << 1;
        QTest::newRow("first") << 0 << QStringList{"@bob", "c", "bob"} << 0;
        QTest::newRow("the op, the other bob is found") << 1 << QStringList{"a", "c", "bob"} << 2;
        QTest::newRow("last") << 3 << QStringList{"a", "@bob", "c"} << 1;
    }

    void deleteNick()
    {
        QFETCH(int, position);
        QFETCH(QStringList, remaining);
        QFETCH(int, bobFoundAt);
        const auto window = windowWithNicks({"a", "@bob", "c", "bob"});
        // Removes by position, not by name, because with two entries for "bob" a name would not
        // say which one is meant.
        window->state.removeMember(position);
        QCOMPARE(entries(window->ListBox1), remaining);
        QCOMPARE(window->state.findMember("bob"), bobFoundAt);
    }

    void enterSends_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("nick"); // the server window's CurrentNick afterwards
        QTest::addColumn<QString>("sent");
        // An empty input line is not skipped: it goes out as a message without text.
        QTest::newRow("empty line") << QString() << QByteArray("me") << "PRIVMSG #c :";
        QTest::newRow("text") << "hello there" << QByteArray("me") << "PRIVMSG #c :hello there";
        QTest::newRow("slash later in the text")
            << "a /b" << QByteArray("me") << "PRIVMSG #c :a /b";
        QTest::newRow("text beyond ASCII") << "héllo" << QByteArray("me") << "PRIVMSG #c :héllo";
        // The slash is taken off and the rest sent as it is, here an empty line.
        QTest::newRow("slash alone is a bare line") << "/" << QByteArray("me") << "";
        // The join is just sent; the window count checked below stays at 1, since the server has
        // not answered.
        QTest::newRow("join changes nothing here") << "/join #x" << QByteArray("me") << "join #x";
        // The command word is compared without regard to case, but sent in the letters typed.
        // CurrentNick changes at once, as no answer from the server is fed.
        QTest::newRow("nick in capitals, sent as typed")
            << "/NICK bob" << QByteArray("bob") << "NICK bob";
        QTest::newRow("only the next word is the nickname")
            << "/nick bob extra" << QByteArray("bob") << "nick bob extra";
        QTest::newRow("nick alone keeps the nickname") << "/nick" << QByteArray("me") << "nick";
        // Guards against comparing just the start of the word: "nickserv" begins with "nick" and
        // must not turn "identify" into the user's nickname.
        QTest::newRow("a command to services keeps the nickname")
            << "/nickserv identify PASSWORD" << QByteArray("me") << "nickserv identify PASSWORD";
        QTest::newRow("a longer word keeps the nickname")
            << "/nickname x" << QByteArray("me") << "nickname x";
    }

    // Enter sends one line, shows nothing of it in the window and empties the input line.
    void enterSends()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, nick);
        QFETCH(QString, sent);
        type(channel->Edit1, typed);
        QTest::keyClick(channel->Edit1, Qt::Key_Return);
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), Transcript{"sent: " + sent});
        QCOMPARE(client->window->session().CurrentNick, nick);
        QVERIFY(channel->Edit1->text().isEmpty());
        // No pane line at all, so neither the message nor an answer to a command is shown here.
        QCOMPARE(channel->RichEdit1->lineCount(), 0);
        QCOMPARE(ChannelWindows.count(), 1);
        QVERIFY(!channel->isMinimized());
    }

    // A line break in what comes into the input line makes lines of their own, each sent as a
    // message of its own: none reaches the server as a command.
    void textWithALineBreakIsSentAsLines_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Transcript>("expected");
        // The second line is deliberately worded as a server command. If the line break reached
        // the server unchanged, it would be read as a QUIT; here it must come out as message text.
        const Transcript twoMessages{"sent: PRIVMSG #c :hello", "sent: PRIVMSG #c :QUIT :typed"};
        QTest::newRow("dropped") << Entry::Drop << "hello\nQUIT :typed" << twoMessages;
        // CR LF counts as one break, and the break at the very end adds no empty message: still
        // two lines sent.
        QTest::newRow("dropped with CR LF") << Entry::Drop << "hello\r\nQUIT :typed\r\n"
                                            << twoMessages;
        QTest::newRow("committed by an input method")
            << Entry::InputMethod << "hello\rQUIT :typed" << twoMessages;
        QTest::newRow("a key that types several characters")
            << Entry::KeyOfSeveralCharacters << "hello\nQUIT :typed" << twoMessages;
        QTest::newRow("inserted by code")
            << Entry::InsertedByCode << "hello\nQUIT :typed" << twoMessages;
        // Each line is treated as if it had been typed, so a leading slash still makes a command
        // of the second one.
        QTest::newRow("a command on the second line")
            << Entry::Drop << "hello\n/quit typed"
            << Transcript{"sent: PRIVMSG #c :hello", "sent: QUIT :typed"};
    }

    void textWithALineBreakIsSentAsLines()
    {
        QFETCH(Entry, entry);
        QFETCH(QString, text);
        QFETCH(Transcript, expected);
        enter(channel->Edit1, entry, text);
        Transcript seen;
        // The macro evaluates its expression again and again until it matches, and each call
        // empties the transcript. The comma expression collects the pieces in seen, so lines that
        // go out in different turns are not lost between two tries.
        QTRY_COMPARE((seen += client->takeTranscript(), seen), expected);
        QVERIFY(client->feed(QByteArray()));
        // Checks once more after a further feed that nothing came after the expected lines, such
        // as a message sent twice.
        QCOMPARE(seen + client->takeTranscript(), expected);
        QCOMPARE(channel->Edit1->text(), QString());
        // No line is left waiting to be sent.
        QCOMPARE(channel->Edit1->pendingPastedLines(), 0);
    }

    void enterShows_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("showOwnMessages");
        QTest::addColumn<Transcript>("expected");
        QTest::newRow("own message hidden by default")
            << "hi all" << false << Transcript{"sent: PRIVMSG #c :hi all"};
        QTest::newRow("own message shown")
            << "hi all" << true << Transcript{"sent: PRIVMSG #c :hi all", "#c black: <me> hi all"};
        QTest::newRow("own action shown") << "/me waves" << true
                                          << Transcript{"sent: PRIVMSG #c :\x01"
                                                        "ACTION waves\x01",
                                                        "#c black: * me waves"};
        // The option is off in this row, and the message is shown all the same: ShowOwnMessages
        // does not govern what /msg shows.
        QTest::newRow("private message is shown either way")
            << "/msg op psst" << false
            << Transcript{"sent: PRIVMSG op :psst", "#c black: ->op<- psst"};
        QTest::newRow("notice is shown")
            << "/notice op note" << true
            << Transcript{"sent: NOTICE op :note", "#c black: ->-op- note"};
        QTest::newRow("topic is asked for and nothing shown")
            << "/topic" << true << Transcript{"sent: TOPIC #c"};
        // The expected transcript has no "sent:" entry: a command without its required nickname
        // stays with the client.
        QTest::newRow("how to use a command instead of sending it")
            << "/kick" << true << Transcript{"#c red: --- Usage: /kick [#CHANNEL] NICK [REASON]"};
    }

    // What Enter shows in the window beside what it sends.
    void enterShows()
    {
        QFETCH(QString, typed);
        QFETCH(bool, showOwnMessages);
        QFETCH(Transcript, expected);
        // Set explicitly for both values, so a row does not depend on what the default is.
        Options::store({{Options::Id::ShowOwnMessages, showOwnMessages ? 1 : 0}});
        type(channel->Edit1, typed);
        QTest::keyClick(channel->Edit1, Qt::Key_Return);
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), expected);
        QVERIFY(channel->Edit1->text().isEmpty());
    }

    // When the server echoes what the user sends, the echo is what shows it, once: nothing is
    // shown before it comes. Own messages show only with ShowOwnMessages; what /msg shows comes
    // with its echo either way.
    void echoShowsTheLineOnce_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("showOwnMessages");
        QTest::addColumn<QByteArray>("echo"); // the line sent, as it comes back
        QTest::addColumn<Transcript>("shown");
        QTest::newRow("own message") << "hi all" << true << QByteArray("PRIVMSG #c :hi all")
                                     << Transcript{"trace: PRIVMSG", "#c black: <me> hi all"};
        // The echo is received, as the trace shows, but the option keeps it out of the pane.
        QTest::newRow("own message hidden by default")
            << "hi all" << false << QByteArray("PRIVMSG #c :hi all")
            << Transcript{"trace: PRIVMSG"};
        QTest::newRow("own action") << "/me waves" << true
                                    << QByteArray("PRIVMSG #c :\x01"
                                                  "ACTION waves\x01")
                                    << Transcript{"trace: PRIVMSG", "#c black: * me waves"};
        QTest::newRow("private message")
            << "/msg op psst" << false << QByteArray("PRIVMSG op :psst")
            << Transcript{"trace: PRIVMSG", "#c black: ->op<- psst"};
        QTest::newRow("notice") << "/notice op note" << true << QByteArray("NOTICE op :note")
                                << Transcript{"trace: NOTICE", "#c black: ->-op- note"};
    }

    void echoShowsTheLineOnce()
    {
        QFETCH(QString, typed);
        QFETCH(bool, showOwnMessages);
        QFETCH(QByteArray, echo);
        QFETCH(Transcript, shown);
        Options::store({{Options::Id::ShowOwnMessages, showOwnMessages ? 1 : 0}});
        // Has to come before the message is sent, as it decides whether the client shows the line
        // itself or waits for the echo.
        QVERIFY(client->enableCapability("echo-message"));
        type(channel->Edit1, typed);
        QTest::keyClick(channel->Edit1, Qt::Key_Return);
        QVERIFY(client->feed(QByteArray()));
        // At this point the line has been sent and nothing shown, although the option may be on.
        // Showing it here as well would make it appear twice once the echo is in.
        QCOMPARE(client->takeTranscript(), Transcript{"sent: " + echo});
        // The echo comes back with the user's own nickname as its source, which is how the client
        // can tell it from a message by someone else.
        QVERIFY(client->feed(":me!me@127.0.0.1 " + echo + "\r\n"));
        QCOMPARE(client->takeTranscript(), shown);
    }

    // Those away are drawn in grey, in a list opened later too and under a new nickname, and
    // again as the others once back.
    void awayIsDrawnInGrey()
    {
        const QColor grey(118, 118, 118); // as dark as it takes to read on white
        QVERIFY(client->feed(":voice!v@h AWAY :out for lunch\r\n"));
        // Row 2 is "+voice", row 1 "@op".
        QCOMPARE(channel->ListBox1->item(2)->foreground().color(), grey);
        // An entry that is not away has no colour set at all, so it is drawn in the list's own
        // text colour; checking for black would not show that.
        QVERIFY(!channel->ListBox1->item(1)->data(Qt::ForegroundRole).isValid());
        // #d opens after the AWAY came, so the grey in its list must come from what the client
        // remembers of the user, not from the message.
        QVERIFY(client->feed(":srv 353 me = #d :me +voice\r\n"));
        const TForm4* opened = client->channel(QStringLiteral("#d"));
        QVERIFY(opened);
        QCOMPARE(opened->ListBox1->item(1)->foreground().color(), grey);
        QVERIFY(!opened->ListBox1->item(0)->data(Qt::ForegroundRole).isValid());
        QVERIFY(client->feed(":voice!v@h NICK :vox\r\n"));
        QCOMPARE(channel->ListBox1->item(2)->text(), QStringLiteral("+vox"));
        QCOMPARE(channel->ListBox1->item(2)->foreground().color(), grey);
        // An AWAY without a text means that the user is back, and the colour is taken off again.
        QVERIFY(client->feed(":vox!v@h AWAY\r\n"));
        QVERIFY(!channel->ListBox1->item(2)->data(Qt::ForegroundRole).isValid());
        // Going away and coming back write no line in the channel; the change of nickname is the
        // one line there.
        QCOMPARE(client->takeTranscript().filter(QStringLiteral("#c ")),
                 Transcript{"#c red: --- voice is now known as vox"});
    }

    // Pointing at a nickname tells what is known of its user, as plain text.
    void toolTipTellsWhatIsKnown_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("toolTip");
        // No lines are fed for this row, so the test lists j by a names reply, which tells no
        // address: the tip is the bare nickname.
        QTest::newRow("listed only") << QByteArray() << "j";
        QTest::newRow("joined") << QByteArray(":j!ju@jh JOIN #c\r\n") << "j!ju@jh";
        // The extended JOIN carries the account and the real name after the channel.
        QTest::newRow("extended join, away")
            << QByteArray(":j!ju@jh JOIN #c jacc :Jay Jay\r\n:j!ju@jh AWAY :out for lunch\r\n")
            << "j!ju@jh\nJay Jay\nAccount: jacc\nAway: out for lunch";
        // Each later message replaces one part: CHGHOST the host, SETNAME the real name, and
        // ACCOUNT with "*" the account, which then reads as not logged in.
        QTest::newRow("host and real name changed, logged out")
            << QByteArray(
                   ":j!ju@jh JOIN #c jacc :Jay\r\n:j!ju@jh CHGHOST ju :j.vhost.test\r\n"
                   ":j!ju@j.vhost.test SETNAME :Jay Renamed\r\n:j!ju@j.vhost.test ACCOUNT *\r\n")
            << "j!ju@j.vhost.test\nJay Renamed\nNot logged in";
        // The formatting codes are removed, while <b> stays visible as typed and must not turn the
        // text bold.
        QTest::newRow("markup and formatting codes are text")
            << caretBytes(":j!ju@jh JOIN #c * :<b>^Bbold^B</b>\r\n")
            << "j!ju@jh\n<b>bold</b>\nNot logged in";
    }

    void toolTipTellsWhatIsKnown()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, toolTip);
        if (lines.isEmpty())
            QVERIFY(client->feed(":srv 353 me = #c :j\r\n"));
        QVERIFY(client->feed(lines));
        QListWidget* list = channel->ListBox1;
        const QList<QListWidgetItem*> found =
            list->findItems(QStringLiteral("j"), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        const QPoint at = list->visualItemRect(found.first()).center();
        // Item rectangles are in the coordinates of the viewport, so the event is sent there and
        // not to the list itself.
        QHelpEvent point(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &point);
        QTRY_VERIFY(QToolTip::isVisible());
        // The tip is set as HTML made from plain text, which escapes the "<" of a real name and
        // keeps the line breaks, so the expected text has to go through the same conversion.
        QCOMPARE(QToolTip::text(), Qt::convertFromPlainText(toolTip, Qt::WhiteSpaceNormal));
        // A tip left open would satisfy the visibility check of the next row before its own tip
        // had come up.
        QToolTip::hideText();
    }

    // Closing leaves the channel but keeps the window, minimised and still receiving, until the
    // server confirms the part.
    void closeSendsPartAndMinimises()
    {
        channel->close();
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), Transcript{"sent: PART #c"});
        // The window is minimised and still found under its name, so lines that come before the
        // server confirms have somewhere to go.
        QVERIFY(channel->isMinimized());
        QCOMPARE(client->channel(QStringLiteral("#c")), channel);

        QVERIFY(client->feed(":n!u PRIVMSG #c :still here\r\n:j!u JOIN #c\r\n"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"trace: PRIVMSG", "trace: JOIN", "#c black: <n> still here",
                             "#c red: --- j(u ) Joined the channel", "nicks #c: me @op +voice j"}));

        // Closing the window a second time without an answer asks the server again, and the window
        // still stays.
        channel->close();
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), Transcript{"sent: PART #c"});
        QVERIFY(channel->isMinimized());
    }

    void ownPartFromTheServerDestroysTheWindow()
    {
        // Becomes null when the window is deleted, which the plain channel pointer would not show.
        QPointer<TForm4> window = channel;
        channel->close();
        QVERIFY(client->feed(":me!u PART #c\r\n"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"trace: PART", "sent: PART #c", "closed #c"}));
        // The window is off the list of channel windows at once, whereas its deletion is waited
        // for below.
        QCOMPARE(ChannelWindows.count(), 0);
        QTRY_VERIFY(!window);
        QCOMPARE(client->frame->documentArea()->subWindowList(),
                 QList<QMdiSubWindow*>{client->window});
    }

    void afterTheConnectionEnded_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("typed"); // empty: the window is closed instead
        QTest::newRow("message after the server closed") << Ending::ClosedByServer << "hello";
        QTest::newRow("message after a reset") << Ending::ResetByServer << "hello";
        QTest::newRow("nickname command after the user disconnected")
            << Ending::DisconnectedByUser << "/nick bob";
        QTest::newRow("closed after the server closed") << Ending::ClosedByServer << "";
        QTest::newRow("closed after the user disconnected") << Ending::DisconnectedByUser << "";
    }

    // With no connection up a typed line stays where it is and the pane says why; closing has
    // nothing to part from, so the window goes.
    void afterTheConnectionEnded()
    {
        QFETCH(Ending, ending);
        QFETCH(QString, typed);
        TForm2& server = *client->window;
        switch (ending) {
        case Ending::ClosedByServer:
            client->server.closeClient(0);
            break;
        case Ending::ResetByServer:
            client->server.resetClient(0);
            break;
        case Ending::DisconnectedByUser:
            server.SpeedButton2->click();
            break;
        }
        // Whichever side ended the connection, both have to have noticed before the test goes on;
        // the transcript is then cleared of what the disconnect wrote.
        QVERIFY(client->server.waitForDisconnected(0));
        QTRY_VERIFY(!server.session().connectionFlagSet());
        client->takeTranscript();
        QPointer<TForm4> window = channel;

        if (typed.isEmpty()) {
            channel->close();
            // There is no "sent: PART" entry, and unlike with a live connection the window does
            // not wait for an answer.
            QCOMPARE(client->takeTranscript(), Transcript{"closed #c"});
            QTRY_VERIFY(!window);
        } else {
            type(channel->Edit1, typed);
            QTest::keyClick(channel->Edit1, Qt::Key_Return);
            QCOMPARE(client->takeTranscript(),
                     Transcript{"#c red: Uhm Try connecting to a server first"});
            // The typed text is kept so that it can be sent once connected again. A /nick that
            // could not be sent must not change CurrentNick either.
            QCOMPARE(channel->Edit1->text(), typed);
            QCOMPARE(server.session().CurrentNick, QByteArray("me"));
            QCOMPARE(client->channel(QStringLiteral("#c")), channel);
        }
        // Typing or closing without a connection opens no new one and asks the user nothing.
        QVERIFY(!server.session().Sockets1->isOpen());
        QVERIFY(client->dialogs.asked.isEmpty());
    }

    // Closing a server window closes its channel windows with it, sending nothing; another
    // connection's windows, one of the same name among them, stay and go on working.
    void closingTheServerWindowClosesItsChannelWindows()
    {
        QVERIFY(client->feed(":me!u JOIN #d\r\n:srv 353 me = #d :me\r\n"));
        QPointer<TForm4> own = channel;
        QPointer<TForm4> ownOther = client->channel(QStringLiteral("#d"));
        QVERIFY(ownOther);
        ScriptedServer other;
        TForm2* second = client->frame->SpeedButton1Click();
        ClientHarness::connectTo(second, QStringLiteral("127.0.0.1"), other.port());
        QVERIFY(other.waitForConnection());
        // The scripted server answers after it has seen the client's NICK, so the JOIN does not
        // come before the client has begun to register.
        QVERIFY(other.waitForLine(0, "NICK me"));
        other.send(0, ":me!u JOIN #c\r\n:srv 353 me = #c :me\r\n");
        // The three are #c and #d of the first connection and #c of the second, in the order of
        // opening, so index 2 is the one that has to stay.
        QTRY_COMPARE(ChannelWindows.count(), 3);
        auto* kept = ChannelWindows.windowAs<TForm4>(2);
        // Tag links a channel window to its server window. The name cannot do that here, as both
        // connections have a #c.
        QCOMPARE(kept->Tag, second->Tag);
        // Remembers how many lines the second server already has, so that the comparison at the
        // end sees just those sent after the close.
        const qsizetype sentBefore = other.receivedLines(0).size();

        client->window->close();
        QTRY_VERIFY(!client->window);
        QTRY_VERIFY(!own && !ownOther);
        QCOMPARE(ChannelWindows.count(), 1);
        // With the first connection's two windows gone, the kept one moves from index 2 to 0; an
        // index must not be held across a close.
        QCOMPARE(ChannelWindows.window(0), kept);
        QCOMPARE(client->frame->documentArea()->subWindowList(),
                 (QList<QMdiSubWindow*>{second, kept}));
        QVERIFY(client->server.waitForDisconnected(0));
        // Closing a channel window by itself sends a PART; closed along with its server window it
        // must not.
        QVERIFY(!client->server.receivedLines(0).contains("PART #c"));

        type(kept->Edit1, QStringLiteral("still here"));
        QTest::keyClick(kept->Edit1, Qt::Key_Return);
        QVERIFY(other.waitForLine(0, "PRIVMSG #c :still here"));
        QCOMPARE(other.receivedLines(0).mid(sentBefore),
                 QList<QByteArray>{"PRIVMSG #c :still here"});
        QVERIFY(client->dialogs.asked.isEmpty());
    }

    void captionsTellNetworksApart_data()
    {
        QTest::addColumn<QByteArray>("features"); // the second server's 005, if any
        QTest::addColumn<QByteArray>("channel");  // joined on the second connection
        QTest::addColumn<QString>("caption");     // %1 is the second server's host
        QTest::newRow("named network")
            << QByteArray("NETWORK=OtherNet") << QByteArray("#c") << "#c (OtherNet)";
        // With no NETWORK feature to go by, the host stands in for the network's name.
        QTest::newRow("no network named: the host")
            << QByteArray() << QByteArray("#c") << "#c (%1)";
        // "#C" and "#c" count as the same channel, so the caption still gets the network, while it
        // keeps the letters of the JOIN.
        QTest::newRow("the name in other letters")
            << QByteArray("NETWORK=OtherNet") << QByteArray("#C") << "#C (OtherNet)";
        // The bare "#d" is not shown by another window, so nothing is added.
        QTest::newRow("another channel")
            << QByteArray("NETWORK=OtherNet") << QByteArray("#d") << "#d";
    }

    // A channel window whose caption another connection's window shows already names its
    // network, in its caption and its Window menu entry; the first keeps the bare name, under
    // which it is still found.
    void captionsTellNetworksApart()
    {
        QFETCH(QByteArray, features);
        // This local hides the member of the same name, which is why the fixture's window is
        // written this->channel below.
        QFETCH(QByteArray, channel);
        QFETCH(QString, caption);
        QVERIFY(client->feed(":srv 005 me NETWORK=HomeNet :are supported\r\n"));
        ScriptedServer other;
        TForm2* second = client->frame->SpeedButton1Click();
        ClientHarness::connectTo(second, QStringLiteral("127.0.0.1"), other.port());
        QVERIFY(other.waitForConnection());
        QVERIFY(other.waitForLine(0, "NICK me"));
        // Sent ahead of the JOIN, so that the network's name is known by the time the window
        // opens.
        if (!features.isEmpty())
            other.send(0, ":srv 005 me " + features + " :are supported\r\n");
        other.send(0, ":me!u JOIN " + channel + "\r\n:srv 353 me = " + channel + " :me\r\n");
        QTRY_COMPARE(ChannelWindows.count(), 2);
        auto* joined = ChannelWindows.windowAs<TForm4>(1);
        QCOMPARE(joined->Tag, second->Tag);
        QCOMPARE(joined->windowTitle(), caption.arg(QStringLiteral("127.0.0.1")));
        QCOMPARE(this->channel->windowTitle(), QStringLiteral("#c"));
        QCOMPARE(client->channel(QStringLiteral("#c")), this->channel);
        // The key under which the window is registered stays the plain channel name; the network
        // is added to the caption alone.
        QCOMPARE(ChannelWindows.key(1), QString::fromLatin1(channel));

        auto* menu = client->frame->findChild<QMenu*>(QStringLiteral("Window1"));
        // The menu's entries are brought up to date when it is about to show, so the signal is
        // raised by hand instead of opening the menu.
        emit menu->aboutToShow();
        // Entry 4 is the newest of four windows: two server windows and one channel window for
        // each.
        QCOMPARE(menu->actions().last()->text(),
                 QStringLiteral("4 ") + caption.arg(QStringLiteral("127.0.0.1")));
    }

    // A netsplit removes entries from the lists of many windows at once; a list covered by
    // another window lays them out once it is seen again. (A hidden list, as in a minimised
    // window, lays out nothing anyway.)
    void coveredNicknameListLaysOutNothingUntilSeen()
    {
        QMdiArea area;
        auto* below = new NicknameList;
        auto* above = new NicknameList;
        for (int i = 0; i < 300; ++i)
            below->addItem(QStringLiteral("n%1").arg(i));
        QMdiSubWindow* belowWindow = area.addSubWindow(below);
        QMdiSubWindow* aboveWindow = area.addSubWindow(above);
        area.resize(700, 500);
        // Both windows get the same rectangle, so whichever is active covers the other completely.
        for (QMdiSubWindow* window : {belowWindow, aboveWindow})
            window->setGeometry(0, 0, 400, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.setActiveSubWindow(belowWindow);
        const QScrollBar* bar = below->verticalScrollBar();
        // Waits for the first layout of the 300 entries, so that range is the scroll range of the
        // full list.
        QTRY_VERIFY(bar->maximum() > 0);
        const int range = bar->maximum();

        area.setActiveSubWindow(aboveWindow);
        // The lower list is covered, not hidden: Qt still counts it as visible, so the list has to
        // find out for itself that nobody can see it.
        QTRY_VERIFY(!isSeenOnScreen(*below));
        const int made = below->layoutsMade();
        for (int i = 0; i < 250; ++i)
            delete below->takeItem(0);
        // The list seen lays out its entry after the other list's removals had their turn.
        const int aboveMade = above->layoutsMade();
        above->addItem(QStringLiteral("n"));
        // Waiting for the list on top gives the event loop time to run a layout of the lower list,
        // had one been scheduled; otherwise an unchanged count might just mean that it was
        // compared too early.
        QTRY_VERIFY(above->layoutsMade() > aboveMade);
        QCOMPARE(below->layoutsMade(), made);

        area.setActiveSubWindow(belowWindow);
        // Once the list is in front again its scroll range shrinks to fit the 50 entries left.
        QTRY_VERIFY(bar->maximum() < range);
        QVERIFY(below->layoutsMade() > made);
        // Entry 49 is the last of the 50. Finding it at the centre of its own rectangle shows that
        // the positions belong to the new layout and not to the one of 300 entries.
        QCOMPARE(below->itemAt(below->visualItemRect(below->item(49)).center()), below->item(49));
    }

private:
    // Owns the client side of the connection and the scripted server; channel below just points at
    // a window that belongs to it and is valid between init and cleanup, unless the test closes
    // that window.
    std::unique_ptr<ClientHarness> client;
    TForm4* channel = nullptr;
};

// Creates the application object that widgets need and runs the tests. The moc output is included
// after it because a class with Q_OBJECT that is defined in a source file has no header to be
// processed separately.
QTEST_MAIN(ChannelWindowTest)
#include "tst_channelwindow.moc"
