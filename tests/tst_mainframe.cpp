#include "TestEnvironment.h"

#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "settings/Tsetup.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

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

    // Ids count up from 0 in creation order and are never given back.
    void serverWindowsGetIdsCaptionsAndEntries()
    {
        TForm1 frame;
        frame.show();
        frame.findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
        frame.findChild<QAction*>(QStringLiteral("NewConnection1"))->trigger();
        QCOMPARE(ServerWindows.Count(), 2);
        for (int id = 0; id < 2; ++id) {
            auto* window = ServerWindows.WindowAs<TForm2>(id);
            QCOMPARE(ServerWindows.Key(id), QString::number(id));
            QCOMPARE(window->Tag, id);
            QCOMPARE(window->windowTitle(), QStringLiteral("Server Window [%1]").arg(id));
            QCOMPARE(window->mdiArea(), frame.documentArea());
            QVERIFY(window->isVisible());
        }

        // A destroyed window leaves the registry at once; its id is not reused.
        delete ServerWindows.Window(0);
        QCOMPARE(ServerWindows.Count(), 1);
        QCOMPARE(ServerWindows.Find(QStringLiteral("0")), -1);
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
        SettingsStore().ReadList(QStringLiteral("Servers"));

        TForm1 frame;
        frame.show();
        frame.hide();
        frame.show();
        QCOMPARE(dialogs->errors(), said.isEmpty() ? QStringList() : QStringList{said.arg(file)});
    }

    // Kept last: once the application has been told to exit, event loops started later in the
    // same process return at once.
    // Closing the frame ends the event loop with status 0 and none of the windows' own close
    // handling runs: server windows are not destroyed by it, channel windows send no part and
    // are not minimised, open setup edits are not saved.
    void closingTheFrameRunsNoCloseHandling()
    {
        SettingsStore().WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                                     QStringLiteral("kept"));
        TForm1 frame;
        Form1 = &frame;
        Tsetup dialog;
        setup = &dialog;
        frame.show();
        QPointer<TForm2> server = frame.SpeedButton1Click();
        auto* channel = new TForm4(&frame, "#c", server->Tag, "@+");
        frame.documentArea()->addSubWindow(channel);
        channel->show();
        frame.SpeedButton2Click();
        dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("unsaved"));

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
