#include "ScriptedServer.h"
#include "TestEnvironment.h"

#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "settings/Settings.h"
#include "settings/Tsetup.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

QAction* action(const TForm1& frame, const char* name)
{
    return frame.findChild<QAction*>(QString::fromLatin1(name));
}

// The Window menu's entries for the open windows, as it shows them when opened.
QList<QAction*> windowEntries(const TForm1& frame)
{
    auto* menu = frame.findChild<QMenu*>(QStringLiteral("Window1"));
    emit menu->aboutToShow();
    const QList<QAction*> all = menu->actions();
    const auto separator =
        std::find_if(all.begin(), all.end(), [](QAction* item) { return item->isSeparator(); });
    return QList<QAction*>(separator + 1, all.end());
}

QStringList windowEntryTexts(const TForm1& frame)
{
    QStringList texts;
    for (QAction* entry : windowEntries(frame))
        texts.append(entry->text());
    return texts;
}

TForm4* openChannelWindow(TForm2& server, const QByteArray& name)
{
    return static_cast<TForm4*>(&server.session().openChannel(name));
}

// A new server window and, after it, channel windows #c1, #c2 and so on: that many windows in all.
QList<QMdiSubWindow*> openWindows(TForm1& frame, int count)
{
    TForm2* server = frame.SpeedButton1Click();
    QList<QMdiSubWindow*> windows{server};
    for (int channel = 1; channel < count; ++channel)
        windows.append(openChannelWindow(*server, "#c" + QByteArray::number(channel)));
    return windows;
}

} // namespace

class MainFrameTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        settings = std::make_unique<TemporarySettings>();
        dialogs = std::make_unique<DialogScript>();
    }

    void cleanup()
    {
        dialogs.reset();
        settings.reset();
    }

    void frameHasItsDesignedShape()
    {
        TForm1 frame;
        QCOMPARE(frame.objectName(), QStringLiteral("Form1"));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Vesk"));
        QCOMPARE(frame.geometry(), QRect(327, 131, 624, 497));
        auto* panel = frame.findChild<QWidget*>(QStringLiteral("Panel1"));
        QVERIFY(panel);
        QCOMPARE(panel->height(), 41);
        auto* newServer = frame.findChild<QToolButton*>(QStringLiteral("SpeedButton1"));
        auto* showSetup = frame.findChild<QToolButton*>(QStringLiteral("SpeedButton2"));
        QCOMPARE(newServer->geometry(), QRect(4, 4, 33, 33));
        QCOMPARE(showSetup->geometry(), QRect(48, 4, 33, 33));
        QVERIFY(newServer->text().isEmpty() && newServer->toolTip().isEmpty());
        QVERIFY(!newServer->icon().pixmap(16, QIcon::Disabled).isNull());
        auto* menu = frame.findChild<QMenu*>(QStringLiteral("server1"));
        QCOMPARE(menu->title(), QStringLiteral("&Server"));
        auto* item = frame.findChild<QAction*>(QStringLiteral("NewConnection1"));
        QCOMPARE(item->text(), QStringLiteral("&New Connection"));
        QVERIFY(item->shortcut().isEmpty());
    }

    void menuItems_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("accounts") << "server1"
                                  << "Accounts1"
                                  << "&Accounts and Certificates…" << QKeySequence();
        QTest::newRow("quit") << "server1"
                              << "Quit1"
                              << "&Quit" << QKeySequence(QStringLiteral("Ctrl+Q"));
        QTest::newRow("cascade") << "Window1"
                                 << "Cascade1"
                                 << "&Cascade" << QKeySequence();
        QTest::newRow("tile") << "Window1"
                              << "Tile1"
                              << "&Tile" << QKeySequence();
        QTest::newRow("next") << "Window1"
                              << "Next1"
                              << "&Next" << QKeySequence(QStringLiteral("Ctrl+Tab"));
        QTest::newRow("previous") << "Window1"
                                  << "Previous1"
                                  << "&Previous" << QKeySequence(QStringLiteral("Ctrl+Shift+Tab"));
        QTest::newRow("about") << "Help1"
                               << "About1"
                               << "&About Vesk" << QKeySequence();
    }

    void menuItems()
    {
        QFETCH(QString, menu);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QKeySequence, keys);
        TForm1 frame;
        const QStringList titles = {QStringLiteral("&Server"), QStringLiteral("&Window"),
                                    QStringLiteral("&Help")};
        QStringList shown;
        for (QAction* item : frame.menuBar()->actions())
            shown.append(item->text());
        QCOMPARE(shown, titles);
        auto* item = frame.findChild<QAction*>(name);
        QVERIFY(item);
        QVERIFY(frame.findChild<QMenu*>(menu)->actions().contains(item));
        QCOMPARE(item->text(), text);
        QCOMPARE(item->shortcut(), keys);
        // Quit ends the server menu.
        if (name == QLatin1String("Quit1"))
            QCOMPARE(frame.findChild<QMenu*>(menu)->actions().last(), item);
    }

    // Lines that arrive in a window other than the active one are counted in its entry until
    // it is activated; entries follow the order the windows opened in.
    void windowEntriesCountUnseenLines()
    {
        TForm1 frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        TForm2* server = frame.SpeedButton1Click();
        TForm4* channel = openChannelWindow(*server, "#a&b");
        TForm4* other = openChannelWindow(*server, "#other");
        frame.documentArea()->setActiveSubWindow(server);
        server->appendToLog(QStringLiteral("seen at once"));
        for (int line = 0; line < 3; ++line)
            channel->addLine("<n> hello", LineColour::Black);
        QCOMPARE(windowEntryTexts(frame),
                 (QStringList{"1 Server Window [0]", "2 #a&&b (3)", "3 #other"}));
        QVERIFY(windowEntries(frame)[0]->isChecked());

        // Choosing an entry activates its window, and brings a minimised one back.
        channel->showMinimized();
        windowEntries(frame)[1]->trigger();
        QCOMPARE(frame.documentArea()->activeSubWindow(), channel);
        QVERIFY(!channel->isMinimized());
        channel->addLine("<n> seen", LineColour::Black);
        server->appendToLog(QStringLiteral("unseen"));
        other->addLine("<n> unseen", LineColour::Black);
        QCOMPARE(windowEntryTexts(frame),
                 (QStringList{"1 Server Window [0] (1)", "2 #a&&b", "3 #other (1)"}));
        QCOMPARE(windowEntries(frame)[1]->isChecked(), true);

        // Activated any other way, the count clears too; a window that is gone leaves the list.
        frame.documentArea()->setActiveSubWindow(other);
        QPointer<TForm4> closed = channel;
        channel->destroy();
        QTRY_VERIFY(!closed);
        QCOMPARE(windowEntryTexts(frame), (QStringList{"1 Server Window [0] (1)", "2 #other"}));
    }

    void windowMenuListsTheFirstNine_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("nine windows, all listed") << 9;
        QTest::newRow("ten windows") << 10;
        QTest::newRow("five hundred windows") << 500;
    }

    // The menu lists the first nine windows, and "More Windows…" when there are others: a list of
    // them all, starting at the active one, that goes to the window chosen.
    void windowMenuListsTheFirstNine()
    {
        QFETCH(int, count);
        TForm1 frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        const QList<QMdiSubWindow*> windows = openWindows(frame, count);
        QStringList listed;
        for (int number = 1; number <= count; ++number)
            listed.append(
                QStringLiteral("%1 %2").arg(number).arg(windows[number - 1]->windowTitle()));
        const QStringList shown = windowEntryTexts(frame);
        QCOMPARE(shown.mid(0, 9), listed.mid(0, 9));
        QCOMPARE(shown.mid(9), count > 9 ? QStringList{"&More Windows…"} : QStringList());
        if (count <= 9)
            return;

        QMdiArea* area = frame.documentArea();
        QMdiSubWindow* last = windows.last();
        last->showMinimized();
        area->setActiveSubWindow(windows[2]);
        dialogs->queue({true, {}, count - 1});
        windowEntries(frame).last()->trigger();
        QCOMPARE(dialogs->asked.size(), 1);
        const Dialogs::Request& asked = dialogs->asked[0];
        QCOMPARE(asked.kind, Dialogs::Kind::Choice);
        QCOMPARE(asked.caption, QStringLiteral("Select Window"));
        QCOMPARE(asked.choices, listed);
        QCOMPARE(asked.current, 2);
        QCOMPARE(area->activeSubWindow(), last);
        QVERIFY(!last->isMinimized());

        // Cancelled, or chosen once the window has gone, it changes nothing.
        dialogs->queue({false, {}, 0});
        windowEntries(frame).last()->trigger();
        QCOMPARE(area->activeSubWindow(), last);
        QPointer<TForm4> closing = static_cast<TForm4*>(windows[1]);
        dialogs->handler = [&](const Dialogs::Request&) {
            closing->destroy();
            return Dialogs::Answer{QTest::qWaitFor([&] { return closing.isNull(); }), {}, 1};
        };
        windowEntries(frame).last()->trigger();
        QCOMPARE(dialogs->asked.size(), 3);
        QVERIFY(!closing);
        QCOMPARE(area->activeSubWindow(), last);
    }

    // Next and previous go through the windows in the order they opened, and round.
    void nextAndPreviousWindow()
    {
        TForm1 frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QList<QMdiSubWindow*> windows;
        for (int i = 0; i < 3; ++i)
            windows.append(frame.SpeedButton1Click());
        QMdiArea* area = frame.documentArea();
        area->setActiveSubWindow(windows[0]);
        action(frame, "Next1")->trigger();
        QCOMPARE(area->activeSubWindow(), windows[1]);
        QTest::keyClick(windows[1]->widget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(area->activeSubWindow(), windows[2]);
        action(frame, "Next1")->trigger();
        QCOMPARE(area->activeSubWindow(), windows[0]);
        action(frame, "Previous1")->trigger();
        QCOMPARE(area->activeSubWindow(), windows[2]);
        QTest::keyClick(windows[2]->widget(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(area->activeSubWindow(), windows[1]);
    }

    // Tiled, the windows share the area without overlapping; cascaded, each lies a step below
    // and to the right of the one before.
    void cascadeAndTile()
    {
        TForm1 frame;
        frame.resize(900, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QList<QMdiSubWindow*> windows;
        for (int i = 0; i < 3; ++i)
            windows.append(frame.SpeedButton1Click());
        action(frame, "Tile1")->trigger();
        const QRect area = frame.documentArea()->viewport()->rect();
        int covered = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(area.contains(windows[i]->geometry()));
            covered += windows[i]->width() * windows[i]->height();
            for (int j = i + 1; j < 3; ++j)
                QVERIFY(!windows[i]->geometry().intersects(windows[j]->geometry()));
        }
        QVERIFY(covered > area.width() * area.height() / 2);

        action(frame, "Cascade1")->trigger();
        for (int i = 1; i < 3; ++i) {
            QVERIFY(windows[i]->x() > windows[i - 1]->x());
            QVERIFY(windows[i]->y() > windows[i - 1]->y());
        }
    }

    void cascadedWindowsKeepAUsableSize_data()
    {
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<int>("channels"); // channel windows beside two server windows
        QTest::addColumn<bool>("stepped"); // else the area holds no more than one window
        QTest::newRow("first start") << QSize(624, 497) << 1 << true;
        QTest::newRow("large frame") << QSize(1200, 880) << 1 << true;
        QTest::newRow("small frame") << QSize(330, 260) << 1 << false;
        QTest::newRow("first start, forty windows") << QSize(624, 497) << 38 << true;
        QTest::newRow("large frame, five hundred windows") << QSize(1200, 880) << 498 << true;
    }

    // Cascaded, a window is at least as large as designed, or as the area where that is smaller,
    // whatever size it had, and lies whole in the area. Where the area has room to step them, no
    // two share a corner, so that each title bar shows.
    void cascadedWindowsKeepAUsableSize()
    {
        QFETCH(QSize, frameSize);
        QFETCH(int, channels);
        QFETCH(bool, stepped);
        TForm1 frame;
        frame.resize(frameSize);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QList<QMdiSubWindow*> windows = openWindows(frame, 1 + channels);
        TForm2* shrunk = frame.SpeedButton1Click();
        shrunk->resize(150, 100);
        windows.append(shrunk);
        const QSize area = frame.documentArea()->viewport()->size();
        const QSize serverDesign(323, 300);
        const QSize channelDesign = windows[1]->sizeHint();

        action(frame, "Cascade1")->trigger();
        QSet<QPoint> corners;
        for (QMdiSubWindow* window : windows) {
            const QSize design = qobject_cast<TForm2*>(window) ? serverDesign : channelDesign;
            const QSize expected = design.boundedTo(area);
            QVERIFY2(window->width() >= expected.width() && window->height() >= expected.height(),
                     qPrintable(QStringLiteral("%1 is %2x%3")
                                    .arg(window->windowTitle())
                                    .arg(window->width())
                                    .arg(window->height())));
            QVERIFY2(QRect(QPoint(), area).contains(window->geometry()),
                     qPrintable(window->windowTitle()));
            corners.insert(window->pos());
        }
        if (stepped)
            QCOMPARE(corners.size(), windows.size());
    }

    // A new window takes a good part of the area and lies inside it.
    void newWindowsFitTheArea_data()
    {
        QTest::addColumn<QSize>("frameSize");
        QTest::newRow("first start") << QSize(624, 497);
        QTest::newRow("large frame") << QSize(1200, 880);
        QTest::newRow("small frame") << QSize(330, 260);
    }

    void newWindowsFitTheArea()
    {
        QFETCH(QSize, frameSize);
        TForm1 frame;
        frame.resize(frameSize);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        TForm2* server = frame.SpeedButton1Click();
        const QRect area = frame.documentArea()->viewport()->rect();
        for (QMdiSubWindow* window :
             {static_cast<QMdiSubWindow*>(server),
              static_cast<QMdiSubWindow*>(openChannelWindow(*server, "#c"))}) {
            QTRY_VERIFY2(area.contains(window->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                           .arg(window->x())
                                                                           .arg(window->y())
                                                                           .arg(window->width())
                                                                           .arg(window->height())));
            QVERIFY(window->width() >= area.width() / 2 && window->height() >= area.height() / 2);
        }
    }

    // An information box: the versions and the licence.
    void aboutBoxSaysTheVersionsAndTheLicence()
    {
        TForm1 frame;
        action(frame, "About1")->trigger();
        QCOMPARE(dialogs->asked.size(), 1);
        QCOMPARE(dialogs->asked[0].caption, QStringLiteral("About Vesk"));
        QCOMPARE(dialogs->asked[0].text,
                 QStringLiteral("Vesk %1\nQt %2\n\nReleased under the GNU General Public License, "
                                "version 3 or later.")
                     .arg(QStringLiteral(VESK_VERSION), qVersion()));
        QCOMPARE(dialogs->asked[0].icon, QMessageBox::Information);
    }

    // Ids count up from 0 in creation order and are never given back.
    void serverWindowsGetIdsCaptionsAndEntries()
    {
        TForm1 frame;
        frame.show();
        frame.findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
        frame.findChild<QAction*>(QStringLiteral("NewConnection1"))->trigger();
        QCOMPARE(ServerWindows.count(), 2);
        for (int id = 0; id < 2; ++id) {
            auto* window = ServerWindows.windowAs<TForm2>(id);
            QCOMPARE(ServerWindows.key(id), QString::number(id));
            QCOMPARE(window->Tag, id);
            QCOMPARE(window->windowTitle(), QStringLiteral("Server Window [%1]").arg(id));
            QCOMPARE(window->mdiArea(), frame.documentArea());
            QVERIFY(window->isVisible());
        }

        // A destroyed window leaves the registry at once; its id is not reused.
        delete ServerWindows.window(0);
        QCOMPARE(ServerWindows.count(), 1);
        QCOMPARE(ServerWindows.find(QStringLiteral("0")), -1);
        TForm2* third = frame.SpeedButton1Click();
        QCOMPARE(third->Tag, 2);
        QCOMPARE(third->windowTitle(), QStringLiteral("Server Window [2]"));
    }

    void firstRunCheck_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("nick1");
        QTest::addColumn<bool>("setupShown");
        QTest::newRow("nothing stored") << false << QString() << true;
        QTest::newRow("empty nickname") << true << QString() << false;
        QTest::newRow("a nickname") << true << QStringLiteral("alice") << false;
        QTest::newRow("a dot") << true << QStringLiteral(".") << true;
    }

    void firstRunCheck()
    {
        QFETCH(bool, stored);
        QFETCH(QString, nick1);
        QFETCH(bool, setupShown);
        if (stored)
            SettingsStore().WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"), nick1);
        TForm1 frame;
        Tsetup dialog;
        setup = &dialog;
        frame.show();
        QCOMPARE(dialog.isVisible(), setupShown);
        // The main frame stays usable beside the dialog.
        QVERIFY(!dialog.isModal());
        setup = nullptr;
    }

    void unreadableSettingsAreSaidOnce_data()
    {
        QTest::addColumn<QString>("stored"); // the settings file's contents, or "<folder>"
        QTest::addColumn<QString>("said");   // %1 is the settings file
        QTest::newRow("nothing stored") << QString() << QString();
        QTest::newRow("a sound file") << QStringLiteral("[User]\nNick1=alice\n") << QString();
        QTest::newRow("a folder in the file's place")
            << QStringLiteral("<folder>")
            << QStringLiteral("Vesk cannot read all of its settings.\n\n%1: it is a folder, not a "
                              "file");
        QTest::newRow("a damaged file")
            << QStringLiteral("[Servers]\n0=irc:6667\n[User\nNick1=alice\n")
            << QStringLiteral("Vesk cannot read all of its settings.\n\n%1: it is damaged, and "
                              "what cannot be read in it is left out");
        QTest::newRow("a line that is no value")
            << QStringLiteral("[User]\nNick1=alice\nnot a value\n")
            << QStringLiteral("Vesk cannot read all of its settings.\n\n%1: it is damaged, and "
                              "what cannot be read in it is left out");
    }

    // Settings that cannot be read would otherwise look like a first start.
    void unreadableSettingsAreSaidOnce()
    {
        QFETCH(QString, stored);
        QFETCH(QString, said);
        const QString file = SettingsStore().fileName();
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (stored == QLatin1String("<folder>")) {
            QVERIFY(QDir().mkpath(file));
        } else if (!stored.isEmpty()) {
            QFile written(file);
            QVERIFY(written.open(QIODevice::WriteOnly));
            written.write(stored.toUtf8());
        }
        // Read before the frame is shown, as the dialogs made at start-up do.
        SettingsStore().readList(QStringLiteral("Servers"));

        TForm1 frame;
        frame.show();
        frame.hide();
        frame.show();
        QCOMPARE(dialogs->errors(), said.isEmpty() ? QStringList() : QStringList{said.arg(file)});
    }

    // A link clicked in a pane opens a server window that connects and joins the channel.
    void ircLinksOpenInVesk()
    {
        TForm1 frame;
        frame.show();
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());

        QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("irc://%1/%23vesk").arg(address))));
        QCOMPARE(ServerWindows.count(), 1);
        auto* window = ServerWindows.windowAs<TForm2>(0);
        QCOMPARE(window->ComboBox1->currentText(), address);
        QCOMPARE(window->session().channelsToJoin, QList<QByteArray>{"#vesk"});
        QTRY_VERIFY(server.hasPendingConnections());
    }

    // Once the server has welcomed the client, a clicked link joins the channels it names, in
    // one JOIN with their key, and sends nothing else; a link that would send more is not
    // opened at all.
    void clickedLinkJoinsOnlyTheChannelsItNames_data()
    {
        QTest::addColumn<QString>("rest");           // of the link, after its host and port
        QTest::addColumn<QList<QByteArray>>("sent"); // after the welcome; none: not opened
        using Lines = QList<QByteArray>;
        QTest::newRow("a channel") << "/%23vesk" << Lines{"JOIN #vesk"};
        QTest::newRow("channels in one JOIN") << "/#a,%23b" << Lines{"JOIN #a,#b"};
        QTest::newRow("a key") << "/%23a,needkey?key=k" << Lines{"JOIN #a k"};
        QTest::newRow("a second command") << "/%23a%0D%0AQUIT" << Lines{};
        QTest::newRow("a private message") << "/#x%0D%0APRIVMSG%20bob%20:hi" << Lines{};
        QTest::newRow("a name that leaves every channel") << "/#a,0" << Lines{};
    }

    void clickedLinkJoinsOnlyTheChannelsItNames()
    {
        QFETCH(QString, rest);
        QFETCH(QList<QByteArray>, sent);
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("me"));
        TForm1 frame;
        frame.show();
        ScriptedServer server;
        const QString link = QStringLiteral("irc://127.0.0.1:%1").arg(server.port()) + rest;
        QVERIFY(QDesktopServices::openUrl(QUrl(link)));
        if (sent.isEmpty()) {
            QVERIFY(queuedEventsDelivered());
            QCOMPARE(ServerWindows.count(), 0);
            QCOMPARE(server.clientCount(), 0);
            return;
        }
        QVERIFY(server.waitForConnection());
        // The nickname is the last line of the registration.
        QVERIFY(server.waitForLine(0, "NICK me"));
        const qsizetype registration = server.receivedLines(0).size();
        server.send(0, ":srv 001 me :Welcome\r\nPING :sync\r\n");
        QVERIFY(server.waitForLine(0, "PONG :sync"));
        QCOMPARE(server.receivedLines(0).mid(registration), sent + QList<QByteArray>{"PONG :sync"});
    }

    // A malformed one says why in a box, not only on the console, and opens nothing.
    void malformedIrcLinkIsSaidInABox()
    {
        TForm1 frame;
        frame.show();
        QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("irc:///vesk"))));
        QTRY_COMPARE(dialogs->texts(),
                     QStringList{QStringLiteral("irc:///vesk: the link names no server")});
        QCOMPARE(dialogs->asked[0].caption, QStringLiteral("Link not opened"));
        QCOMPARE(ServerWindows.count(), 0);
    }

    // Kept last, as the ones below: once the application has been told to exit, event loops
    // started later in the same process return at once.
    // The frame's place and size, and whether it was maximised, are kept from one run to the
    // next.
    void frameGeometryIsKept_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("moved and resized") << false;
        QTest::newRow("maximised") << true;
    }

    void frameGeometryIsKept()
    {
        QFETCH(bool, maximised);
        const QRect placed(100, 110, 700, 520);
        {
            TForm1 frame;
            frame.setGeometry(placed);
            frame.show();
            if (maximised)
                frame.showMaximized();
            QTimer::singleShot(0, &frame, &QWidget::close);
            QCOMPARE(QApplication::exec(), 0);
        }
        TForm1 next;
        QCOMPARE(next.isMaximized(), maximised);
        next.show();
        QCOMPARE(next.normalGeometry(), placed);
        QCOMPARE(next.isMaximized(), maximised);
    }

    // Settings that cannot be written do not keep the frame from closing.
    void frameClosesWhenItsGeometryCannotBeStored()
    {
        const QString file = SettingsStore().fileName();
        QVERIFY(QDir().mkpath(file));
        TForm1 frame;
        frame.show();
        QTimer::singleShot(0, &frame, &QWidget::close);
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(dialogs->errors().size(), 1); // the settings cannot be read either: said once
    }

    // Closing the frame, or Quit, ends the event loop with status 0 and none of the windows' own
    // close handling runs: server windows are not destroyed by it, channel windows send no part
    // and are not minimised, open setup edits are not saved.
    void closingTheFrameRunsNoCloseHandling_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("frame closed") << false;
        QTest::newRow("quit") << true;
    }

    void closingTheFrameRunsNoCloseHandling()
    {
        QFETCH(bool, quit);
        SettingsStore().WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                                     QStringLiteral("kept"));
        TForm1 frame;
        Form1 = &frame;
        Tsetup dialog;
        setup = &dialog;
        frame.show();
        QPointer<TForm2> server = frame.SpeedButton1Click();
        auto* channel = new TForm4(&frame, "#c", server->Tag, server->session().users, "@+");
        frame.documentArea()->addSubWindow(channel);
        channel->show();
        frame.SpeedButton2Click();
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("unsaved"));

        if (quit)
            QTimer::singleShot(0, action(frame, "Quit1"), &QAction::trigger);
        else
            QTimer::singleShot(0, &frame, &QWidget::close);
        QCOMPARE(QApplication::exec(), 0);

        QVERIFY(server);
        QVERIFY(!channel->isMinimized());
        QVERIFY(dialogs->errors().isEmpty());
        QCOMPARE(
            SettingsStore().ReadSetting(QStringLiteral("User"), QStringLiteral("Nick1"), QString()),
            QStringLiteral("kept"));
        setup = nullptr;
        Form1 = nullptr;
    }

private:
    std::unique_ptr<TemporarySettings> settings;
    std::unique_ptr<DialogScript> dialogs;
};

QTEST_MAIN(MainFrameTest)
#include "tst_mainframe.moc"
