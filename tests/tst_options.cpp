/*
 * Checks how option values travel between the settings store, the options dialog, the open windows
 * and the log files. A test writes a value either raw through Settings, as a settings file would
 * hold it, or through Options::store, which also has to reach windows that are already open. The
 * effect is then read back through Options::value, the dialog's widgets, the lines in a window or
 * the files on disk. Each test builds its own TemporarySettings or ClientHarness before it touches
 * an option, so the order of the tests does not matter to it.
 */
#include "ClientHarness.h"

#include "channels/MessagePane.h"
#include "channels/TForm4.h"
#include "connection/LogFile.h"
#include "connection/TForm2.h"
#include "settings/Options.h"
#include "settings/Tsetup.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>

using Options::Id;

class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before the first test, so the QStandardPaths locations are already the test ones when a
    // log folder is made or removed.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void defaultsKeepThePlainBehaviour()
    {
        TemporarySettings settings;
        // Nothing has been written yet, so each of these reads gives the default of its option.
        QCOMPARE(Options::enabled(Id::Reconnect), false);
        QCOMPARE(Options::enabled(Id::Timestamps), false);
        QCOMPARE(Options::enabled(Id::LogChannels), false);
        QCOMPARE(Options::enabled(Id::ShowOwnMessages), false);
        QCOMPARE(Options::enabled(Id::StrictTransport), true);
        QCOMPARE(Options::enabled(Id::Capabilities), true);
        QCOMPARE(Options::value(Id::ScrollbackLines), 10000);
    }

    void storedValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("read");
        QTest::newRow("in range") << "500" << 500;
        // A number outside the range is not moved to the nearest bound: 5 gives the default 10000,
        // just as text that is no number does.
        QTest::newRow("below the range") << "5" << 10000;
        QTest::newRow("not a number") << "lots" << 10000;
        QTest::newRow("empty") << "" << 10000;
    }

    void storedValues()
    {
        QFETCH(QString, stored);
        QFETCH(int, read);
        TemporarySettings settings;
        Settings.WriteSetting(Options::section, QStringLiteral("ScrollbackLines"), stored);
        // The raw write above goes past Options, so the values have to be read again before
        // value() is asked.
        Options::reload();
        QCOMPARE(Options::value(Id::ScrollbackLines), read);
    }

    // Storing some options leaves every other one as it was, stored or not.
    void storingSomeKeepsTheOthers()
    {
        TemporarySettings settings;
        // No reload follows this write. The 30 expected below shows that store() keeps a value
        // that was put into the settings behind its back.
        Settings.WriteSetting(Options::section, QStringLiteral("LagSeconds"), QStringLiteral("30"));
        // The spy is in place before store(), which must report two changed options with a single
        // signal.
        QSignalSpy changed(&Options::notifier(), &Options::Notifier::changed);
        Options::store({{Id::Reconnect, 1}, {Id::ScrollbackLines, 500}});
        QCOMPARE(changed.size(), 1);
        std::vector<int> values;
        for (const Options::Definition& option : Options::definitions)
            values.push_back(Options::value(option.id));
        // The values come in the order of Options::definitions, so adding or moving a definition
        // means changing this list too. The 30 is the raw write and the 500 was passed to store().
        QCOMPARE(values, (std::vector<int>{1, 30, 1, 1, 500, 0, 0, 0, 1, 0}));
        // Timestamps was not passed to store(), so its key must still be absent and the read gives
        // the fallback.
        QCOMPARE(Settings.ReadSetting(Options::section, QStringLiteral("Timestamps"), QString()),
                 QString());
    }

    // The options page shows what is stored and saves what it shows, in section Options only.
    void optionsPageRoundTrip()
    {
        TemporarySettings settings;
        DialogScript dialogs;
        // Only Reconnect is written; the 10000 and the ticked Capabilities box seen below are
        // defaults.
        Settings.WriteSetting(Options::section, QStringLiteral("Reconnect"), QStringLiteral("1"));
        Tsetup dialog;
        dialog.show();
        // The widgets are found by object name, which is the same word as the option's key in the
        // settings.
        auto* reconnect = dialog.findChild<QCheckBox*>(QStringLiteral("Reconnect"));
        auto* scrollback = dialog.findChild<QSpinBox*>(QStringLiteral("ScrollbackLines"));
        QVERIFY(reconnect && scrollback);
        QVERIFY(reconnect->isChecked());
        QCOMPARE(scrollback->value(), 10000);
        auto* capabilities = dialog.findChild<QCheckBox*>(QStringLiteral("Capabilities"));
        QVERIFY(capabilities);
        QCOMPARE(capabilities->text(), QStringLiteral("Ask for IRCv3 capabilities"));
        QVERIFY(capabilities->isChecked());
        scrollback->setValue(2500);
        dialog.findChild<QCheckBox*>(QStringLiteral("Timestamps"))->setChecked(true);
        capabilities->setChecked(false);
        // Closing the dialog is what saves; no button is pressed.
        dialog.close();
        QCOMPARE(
            Settings.ReadSetting(Options::section, QStringLiteral("ScrollbackLines"), QString()),
            QStringLiteral("2500"));
        QCOMPARE(Options::value(Id::ScrollbackLines), 2500);
        QVERIFY(Options::enabled(Id::Timestamps));
        // Capabilities is on by default, so switching it off has to be stored as 0. With the key
        // left out, the next read would turn it on again.
        QCOMPARE(Settings.ReadSetting(Options::section, QStringLiteral("Capabilities"), QString()),
                 QStringLiteral("0"));
        QVERIFY(!Options::enabled(Id::Capabilities));
        QVERIFY(dialogs.asked.isEmpty());
    }

    void channelWindowsFollowTheOptions()
    {
        ClientHarness client;
        QVERIFY(client.connectAs(QStringLiteral("me")));
        // The list of names for #c is what gives the client a window for that channel, which the
        // next line looks up.
        QVERIFY(client.feed(":srv 353 me = #c :me\r\n"));
        TForm4* channel = client.channel(QStringLiteral("#c"));
        QCOMPARE(channel->RichEdit1->maximumLineCount(), 10000);

        // The window is already open here, so the new limit and the time stamps have to reach it
        // without it being made again.
        Options::store({{Id::ScrollbackLines, 100}, {Id::Timestamps, 1}});
        QCOMPARE(channel->RichEdit1->maximumLineCount(), 100);
        QVERIFY(client.feed(":n!u PRIVMSG #c :stamped\r\n"));
        const QString line = channel->RichEdit1->lineText(channel->RichEdit1->lineCount() - 1);
        // The time of day is not known in advance, so the pattern fixes its form alone, as in
        // "[12:34] <n> stamped".
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d\\] <n> stamped$"))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
    }

    // The server log keeps as many lines as the option allows, the latest, and follows a change
    // of it; the caret still rests after the first 10000 characters.
    void serverLogFollowsTheScrollback()
    {
        ClientHarness client;
        QVERIFY(client.connectAs(QStringLiteral("me")));
        const QPlainTextEdit* log = client.window->Memo1;
        // Splitting "a\nb\n" gives "a", "b" and an empty last part, which would spoil the counts
        // if it stayed.
        const auto logLines = [log] {
            QStringList lines = log->toPlainText().split(QLatin1Char('\n'));
            lines.removeLast(); // the log ends with a line break
            return lines;
        };
        // Long lines keep the caret check meaningful: "me :150 " plus the filler and a line break
        // is 159 characters, so even 100 lines make 15900, more than the 10000 at which the caret
        // rests.
        const QByteArray filler(150, 'x');
        const auto motd = [&filler](int first, int count) {
            QByteArray lines;
            for (int n = first; n < first + count; ++n)
                lines += ":srv 372 me :" + QByteArray::number(n) + ' ' + filler + "\r\n";
            return lines;
        };
        const auto shown = [&filler](int n) {
            return QStringLiteral("me :%1 ").arg(n) + QString::fromLatin1(filler);
        };

        Options::store({{Id::ScrollbackLines, 200}});
        QVERIFY(client.feed(motd(0, 250)));
        QCOMPARE(logLines().size(), 200);
        QCOMPARE(logLines().first(), shown(50));
        QCOMPARE(logLines().last(), shown(249));
        QCOMPARE(log->textCursor().position(), 10000);
        QVERIFY(!log->textCursor().hasSelection());

        // Lowering the limit cuts the log at once, before anything new arrives: of 50 to 249 the
        // last hundred stay, from 150 on. One more line then pushes out 150.
        Options::store({{Id::ScrollbackLines, 100}});
        QCOMPARE(logLines().size(), 100);
        QCOMPARE(logLines().first(), shown(150));
        QVERIFY(client.feed(motd(250, 1)));
        QCOMPARE(logLines().size(), 100);
        QCOMPARE(logLines().first(), shown(151));
        QCOMPARE(log->textCursor().position(), 10000);
    }

    void channelLogsStayInTheirFolder()
    {
        ClientHarness client;
        QVERIFY(client.connectAs(QStringLiteral("me")));
        // Logs left from an earlier run would show up in the exact list of files below.
        QDir(LogFile::logsFolder()).removeRecursively();
        Options::store({{Id::LogChannels, 1}});
        // The channel name tries to climb two folders up. Its slashes must become %2F, which
        // leaves one plain file name inside the server's folder.
        QVERIFY(
            client.feed(":srv 353 me = #../../escape :me\r\n:n!u PRIVMSG #../../escape :kept\r\n"));
        client.frame.reset(); // closes the log files

        const QString folder =
            LogFile::logsFolder() + QStringLiteral("/127.0.0.1_%1").arg(client.server.port());
        QStringList files;
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files))
            files.append(entry.fileName());
        QCOMPARE(files, QStringList{QStringLiteral("#..%2F..%2Fescape.log")});
        QFile log(folder + QStringLiteral("/#..%2F..%2Fescape.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().trimmed().endsWith("<n> kept"));
        QDir(LogFile::logsFolder()).removeRecursively();
    }

    // What keeps the log from its file: root gets around permissions, not around these.
    void failingChannelLogIsReportedOnce_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the log's name is a folder") << "folder"
                                                    << "it is a folder, not a file";
        QTest::newRow("the logs folder is a file") << "file"
                                                   << "its folder is missing and cannot be made";
        QTest::newRow("writing fails after opening") << "full disk"
                                                     << "the disk is full";
    }

    void failingChannelLogIsReportedOnce()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, reason);
        ClientHarness client;
        QVERIFY(client.connectAs(QStringLiteral("me")));
        const QString logs = LogFile::logsFolder();
        const QString folder = logs + QStringLiteral("/127.0.0.1_%1").arg(client.server.port());
        const QString logName = folder + QStringLiteral("/#c.log");
        // The logs path may be a plain file or a folder, depending on the row. Removing a file
        // does nothing to a folder, and removeRecursively() also returns true when no folder is
        // there.
        const auto removeLogs = [&logs] {
            QFile::remove(logs);
            return QDir(logs).removeRecursively();
        };
        removeLogs();
        // A failed QVERIFY returns from the function at once; the guard clears the obstacle away
        // on that path too.
        const auto tidy = qScopeGuard(removeLogs);
        QVERIFY(QDir().mkpath(folder));
        // The first obstacle takes the log's own name, the second puts a plain file where the logs
        // folder belongs, and the third links the log to a device that can be opened but answers
        // each write with "no space left".
        if (obstacle == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(logName));
        else if (obstacle == QLatin1String("file"))
            QVERIFY(removeLogs() && QFile(logs).open(QIODevice::WriteOnly));
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), logName));
        Options::store({{Id::LogChannels, 1}});

        QVERIFY(client.feed(":srv 353 me = #c :me\r\n:n!u PRIVMSG #c :one\r\n"));
        // The transcript is taken anew at each call, so the lambda keeps the reports it has
        // already seen and returns the total so far.
        auto reports = [&client, seen = QStringList()]() mutable {
            for (const QString& line : client.takeTranscript())
                if (line.startsWith(QLatin1String("log: --- Cannot write the log")))
                    seen.append(line);
            return seen;
        };
        QTRY_COMPARE(reports().size(), 1);
        QCOMPARE(
            reports().constFirst(),
            QStringLiteral("log: --- Cannot write the log of #c to %1: %2").arg(logName, reason));
        // Two more messages meet the same obstacle, and closing the log could fail once more; the
        // count must stay at one.
        QVERIFY(client.feed(":n!u PRIVMSG #c :two\r\n:n!u PRIVMSG #c :three\r\n"));
        Options::store({{Id::LogChannels, 0}}); // closes the log
        QCOMPARE(reports().size(), 1);
    }
};

// With Qt Widgets in the build this makes a QApplication, which the windows need. The included
// .moc holds the meta-object code of a Q_OBJECT class defined in a .cpp.
QTEST_MAIN(OptionsTest)
#include "tst_options.moc"
