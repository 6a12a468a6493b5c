/*
 * Checks log files at two levels. The naming tests pass names straight to LogFile::fileNameFor(),
 * while the others run a client through ClientHarness, feed it raw IRC lines or type into its
 * windows, and read back what reached the disk. Those start with connected(), which fills the
 * shared client and folder, except modes(), which must look at the settings before the first
 * write. A test that reads a log's contents first resets client->frame, so that the log is closed.
 * initTestCase() sets the data folder before any test asks for the logs folder, and cleanup()
 * drops the client and its logs after each row.
 */
#include "ClientHarness.h"

#include "channels/TForm4.h"
#include "connection/LogFile.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "protocol/LineContext.h"
#include "protocol/ServerFeatures.h"
#include "settings/Options.h"
#include "shell/TForm1.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Folds the name as a server announcing this case mapping would have it folded, then asks for its
// file. Host and port are fixed, so the results lie in irc.example.net_6667.
QString fileNameOf(const QByteArray& name, const QByteArray& caseMapping)
{
    ServerFeatures features;
    // An empty mapping feeds nothing, which leaves ServerFeatures at its default. The rows without
    // a mapping therefore test that default, which folds as rfc1459 does.
    if (!caseMapping.isEmpty())
        features.read({"CASEMAPPING=" + caseMapping});
    return LogFile::fileNameFor(QStringLiteral("irc.example.net"), QStringLiteral("6667"),
                                features.lowered(name));
}

// The permission bits of the path, or 0 when stat() fails. A missing file thus fails a comparison
// with 0600 or 0700 instead of passing unnoticed.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

// Channel logs and the logs of private conversations: what goes into which file, what the files
// are called, who may read them, and what a full disk does.
class LogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dataHome.isValid());
        // The logs go under the suite's own folder.
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        // lineTimeIsShownAndLogged() needs a local time that differs from UTC: if the two were
        // equal, a time logged without conversion would pass as well.
        useLocalTimeAheadOfUtc();
    }

    // Runs after every test function and every data row. The client goes first because it may
    // still hold logs open in the folder that is then removed. With the folder gone, the next
    // row's counts and file modes come from files it made itself.
    void cleanup()
    {
        client.reset();
        QDir(LogFile::logsFolder()).removeRecursively();
    }

    void fileNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("caseMapping"); // empty: the server names none
        QTest::addColumn<QString>("fileName");

        // Takes plain literals so that each row reads as name, mapping and file name; {} becomes
        // an empty QByteArray.
        const auto row = [](const char* row, const QByteArray& name, const QByteArray& caseMapping,
                            const char* fileName) {
            QTest::newRow(row) << name << caseMapping << QString(fileName);
        };
        row("channel", "#vesk", {}, "#vesk.log");
        row("nickname", "alice", {}, "alice.log");
        row("separator", "#a/b", {}, "#a%2Fb.log");
        row("underscore", "#a_b", {}, "#a_b.log");
        row("backslash, the capital of | under rfc1459", "#a\\b", {}, "#a%7Cb.log");
        row("backslash under ascii", "#a\\b", "ascii", "#a%5Cb.log");
        // Only a leading dot is escaped: the name becomes %2E followed by a plain dot, and .log is
        // added to that. This is enough to keep it from being a parent folder or a hidden file.
        row("dots alone", "..", {}, "%2E..log");
        row("hidden", ".hidden", {}, "%2Ehidden.log");
        row("capitals", "#ABC", {}, "#abc.log");
        // Folding turns [ and ] into { and }, so this row and the next expect the same file. Under
        // ascii the two spellings keep separate files.
        row("brackets under rfc1459", "#a[b]", "rfc1459", "#a{b}.log");
        row("braces under rfc1459", "#a{b}", "rfc1459", "#a{b}.log");
        row("brackets under ascii", "#a[b]", "ascii", "#a[b].log");
        row("braces under ascii", "#a{b}", "ascii", "#a{b}.log");
        row("tilde under rfc1459", "#a~", "rfc1459", "#a^.log");
        // strict-rfc1459 does not pair ~ with ^, so the ~ stays and is escaped as %7E, where plain
        // rfc1459 gives an unescaped ^.
        row("tilde under strict-rfc1459", "#a~", "strict-rfc1459", "#a%7E.log");
        // With an unknown mapping only the letters are folded: A becomes a, but the brackets stay
        // as they are.
        row("a case mapping not known here", "#A[b]", "rfc7613", "#a[b].log");
        row("control characters", "#a\x1b\n", {}, "#a%1B%0A.log");
        // The escape character is itself escaped. Otherwise a name that already contains the text
        // %2F would share a file with one that contains a slash.
        row("percent", "#100%", {}, "#100%25.log");
        // Bytes outside ASCII are escaped one by one, without decoding. The lone byte E9 and the
        // valid pair C3 A9 in the next row therefore stay apart, though both may be shown as the
        // same letter.
        row("invalid UTF-8", "#caf\xe9", {}, "#caf%E9.log");
        row("UTF-8 of the same letter", "#caf\xc3\xa9", {}, "#caf%C3%A9.log");
        // A percent sign in a name is written as %25, so a bare % can stand for the empty name
        // without meeting another.
        row("empty", "", {}, "%.log");
    }

    // Each name has its file in the connection's folder; no name leaves it.
    void fileNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, caseMapping);
        QFETCH(QString, fileName);
        QCOMPARE(fileNameOf(name, caseMapping),
                 LogFile::logsFolder() + QStringLiteral("/irc.example.net_6667/") + fileName);
    }

    void namesMeetOnlyWhenTheServerTakesThemForOne_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("caseMapping");
        QTest::addColumn<bool>("meet");

        // 100 characters with the #, so the pair made from it first differs at character 101. A
        // file name cut at 100 characters would merge the two.
        const QByteArray hundred = "#" + QByteArray(99, 'x');
        // 1000 bytes, far above the 255 that a file name may have. The name has to be shortened
        // and must still differ when only the last character does.
        const QByteArray thousand = "#" + QByteArray(999, 'x');
        // Each slash takes three bytes once escaped, so the 402 bytes of each full name grow to 1
        // + 1200 + 1 = 1202. The length limit has to hold after escaping, not before it.
        const QByteArray escapes = "#" + QByteArray(400, '/');
        QTest::newRow("#a/b and #a_b")
            << QByteArray("#a/b") << QByteArray("#a_b") << QByteArray() << false;
        QTest::newRow("#a\\b and #a_b")
            << QByteArray("#a\\b") << QByteArray("#a_b") << QByteArray() << false;
        QTest::newRow("#a/b and #a\\b")
            << QByteArray("#a/b") << QByteArray("#a\\b") << QByteArray() << false;
        QTest::newRow("sharing their first 100 characters")
            << hundred + "1" << hundred + "2" << QByteArray() << false;
        QTest::newRow("very long, told apart at the end")
            << thousand + "1" << thousand + "2" << QByteArray() << false;
        QTest::newRow("very long escapes, told apart at the end")
            << escapes + "1" << escapes + "2" << QByteArray() << false;
        QTest::newRow("invalid UTF-8 and the letter it shows as")
            << QByteArray("#caf\xe9") << QByteArray("#caf\xc3\xa9") << QByteArray() << false;
        QTest::newRow("#ABC and #abc")
            << QByteArray("#ABC") << QByteArray("#abc") << QByteArray() << true;
        // Folding has to come before shortening here: the upper case and lower case names must
        // reach the same short form.
        QTest::newRow("very long, in other letter case")
            << thousand.toUpper() << thousand << QByteArray() << true;
        QTest::newRow("#a[b] and #a{b} under rfc1459")
            << QByteArray("#a[b]") << QByteArray("#a{b}") << QByteArray("rfc1459") << true;
        QTest::newRow("#a[b] and #a{b} under ascii")
            << QByteArray("#a[b]") << QByteArray("#a{b}") << QByteArray("ascii") << false;
        QTest::newRow("#a~ and #a^ under strict-rfc1459")
            << QByteArray("#a~") << QByteArray("#a^") << QByteArray("strict-rfc1459") << false;
    }

    // And every name stays within the 255 bytes file systems take.
    void namesMeetOnlyWhenTheServerTakesThemForOne()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, caseMapping);
        QFETCH(bool, meet);
        const QString firstFile = fileNameOf(first, caseMapping);
        const QString secondFile = fileNameOf(second, caseMapping);
        QCOMPARE(firstFile == secondFile, meet);
        // The limit is in bytes and applies to the last part of the path alone, hence fileName()
        // and then encodeName().
        for (const QString& file : {firstFile, secondFile})
            QVERIFY2(QFile::encodeName(QFileInfo(file).fileName()).size() <= 255, qPrintable(file));
    }

    void connectionFolders_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("folder");
        QTest::newRow("host and port") << "irc.example.net"
                                       << "6667"
                                       << "irc.example.net_6667";
        QTest::newRow("another port on the host") << "irc.example.net"
                                                  << "6697"
                                                  << "irc.example.net_6697";
        QTest::newRow("host in capitals") << "IRC.Example.NET"
                                          << "6667"
                                          << "irc.example.net_6667";
        QTest::newRow("IPv6 address") << "::1"
                                      << "6667"
                                      << "%3A%3A1_6667";
        QTest::newRow("hidden") << ".hidden"
                                << "6667"
                                << "%2Ehidden_6667";
        // The host is escaped like a channel name, first dot and slash included, so it remains a
        // single folder below the logs folder and cannot climb out of it.
        QTest::newRow("separator") << "../x"
                                   << "6667"
                                   << "%2E.%2Fx_6667";
    }

    void connectionFolders()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, folder);
        QCOMPARE(QFileInfo(LogFile::fileNameFor(host, port, "#c")).dir().path(),
                 LogFile::logsFolder() + QLatin1Char('/') + folder);
    }

    // Whatever window shows a private message, it goes into the log of its conversation, and into
    // no channel's log; what the user sends with /msg or /notice goes there too.
    void privateLinesGoIntoTheirConversationsLog()
    {
        QVERIFY(connected());
        // The names replies open #a, which n is in, and #b, which n is not. The action comes from
        // N, which the server takes for n, so it belongs in n.log, although the line itself keeps
        // the capital. The literal is split after \x01 because A and C would be read as further
        // hex digits.
        QVERIFY(client->feed(":srv 005 me CASEMAPPING=rfc1459 :are supported\r\n"
                             ":srv 353 me = #a :me n\r\n:srv 353 me = #b :me\r\n"
                             ":n!u PRIVMSG #a :in the open\r\n"
                             ":n!u PRIVMSG me :psst\r\n"
                             ":N!u PRIVMSG me :\x01"
                             "ACTION waves\x01\r\n"
                             ":n!u NOTICE me :noted\r\n"));
        TForm4* channel = client->channel(QStringLiteral("#a"));
        QVERIFY(channel);
        channel->Edit1->setText(QStringLiteral("/msg n back to you"));
        QTest::keyClick(channel->Edit1, Qt::Key_Return);
        channel->Edit1->setText(QStringLiteral("/notice n heard"));
        QTest::keyClick(channel->Edit1, Qt::Key_Return);
        // The notice was typed last, so its arrival at the server means that both commands have
        // been carried out.
        QVERIFY(client->server.waitForLine(0, "NOTICE n :heard"));
        QCOMPARE(ClientHarness::linesOf(channel).filter(QStringLiteral("psst")).size(), 1);
        QCOMPARE(ClientHarness::linesOf(channel).filter(QStringLiteral("->n<- back")).size(), 1);
        client->frame.reset(); // closes the logs

        const QByteArray first = contentsOf(folder + QStringLiteral("/#a.log"));
        QVERIFY2(first.contains("<n> in the open"), first.constData());
        for (const char* secret : {"psst", "waves", "noted", "back to you", "heard"}) {
            QVERIFY2(!first.contains(secret), first.constData());
            QVERIFY(!contentsOf(folder + QStringLiteral("/#b.log")).contains(secret));
        }
        // The time takes 22 characters: 21 for [yyyy-MM-dd hh:mm:ss] and one for the space. The
        // last entry is empty because the file ends with a newline, which leaves an empty piece
        // after the split.
        QStringList lines;
        for (const QByteArray& line : contentsOf(folder + QStringLiteral("/n.log")).split('\n'))
            lines.append(QString::fromUtf8(line.mid(22))); // after the time
        QCOMPARE(lines, (QStringList{" > n > psst", "* N waves", "-n- noted", "->n<- back to you",
                                     "->-n- heard", ""}));
    }

    // The user's own messages and actions reach the log whether the window shows them or not,
    // once.
    void ownLinesAreLogged_data()
    {
        QTest::addColumn<bool>("echoed"); // the server echoes what the user sends
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("logged");
        const QByteArray action = "PRIVMSG #c :\x01"
                                  "ACTION waves\x01";
        QTest::newRow("message, not shown")
            << false << false << "hello" << QByteArray("PRIVMSG #c :hello")
            << QByteArray("<me> hello");
        QTest::newRow("action, not shown")
            << false << false << "/me waves" << action << QByteArray("* me waves");
        QTest::newRow("message, shown")
            << false << true << "hello" << QByteArray("PRIVMSG #c :hello")
            << QByteArray("<me> hello");
        QTest::newRow("action, shown")
            << false << true << "/me waves" << action << QByteArray("* me waves");
        QTest::newRow("message echoed, not shown")
            << true << false << "hello" << QByteArray("PRIVMSG #c :hello")
            << QByteArray("<me> hello");
        QTest::newRow("action echoed, shown")
            << true << true << "/me waves" << action << QByteArray("* me waves");
    }

    void ownLinesAreLogged()
    {
        QFETCH(bool, echoed);
        QFETCH(bool, shown);
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, logged);
        QVERIFY(connected());
        // Stored after connected(), because that call builds a new harness with settings of its
        // own.
        Options::store({{Options::Id::ShowOwnMessages, shown ? 1 : 0}});
        QVERIFY(client->feed(":srv 353 me = #c :me\r\n"));
        TForm4* channel = client->channel(QStringLiteral("#c"));
        QVERIFY(channel);
        if (echoed)
            QVERIFY(client->enableCapability("echo-message"));
        channel->Edit1->setText(typed);
        QTest::keyClick(channel->Edit1, Qt::Key_Return);
        QVERIFY(client->server.waitForLine(0, sent));
        // The echo carries the user's own nickname as its source. The client has now met the line
        // twice, once when typed and once from the server.
        if (echoed)
            QVERIFY(client->feed(":me!me@127.0.0.1 " + sent + "\r\n"));
        QCOMPARE(ClientHarness::linesOf(channel).size(), shown ? 1 : 0);
        client->frame.reset(); // closes the log
        // A count of exactly 1 catches both a line that was never logged and one logged on sending
        // and again on its echo.
        QCOMPARE(contentsOf(folder + QStringLiteral("/#c.log")).count(logged), 1);
    }

    // A line's time is the one its server gave it, shown and logged in local time; a line
    // without one, or with one that cannot be right, takes the time it arrived.
    void lineTimeIsShownAndLogged_data()
    {
        QTest::addColumn<QByteArray>("tags");
        QTest::addColumn<QDateTime>("said"); // none: when it arrived
        const QDateTime utc(QDate(2026, 12, 21), QTime(3, 4, 5, 678), Qt::UTC);
        QTest::newRow("server time") << QByteArray("@time=2026-12-21T03:04:05.678Z ") << utc;
        // 05:04:05.678 at +02:00 is 03:04:05.678 UTC, the same instant as in the row above.
        QTest::newRow("server time with an offset")
            << QByteArray("@time=2026-12-21T05:04:05.678+02:00 ") << utc;
        QTest::newRow("no time") << QByteArray() << QDateTime();
        // In a message tag \s stands for a space, so the value reads "yesterday at noon".
        QTest::newRow("time that does not parse")
            << QByteArray("@time=yesterday\\sat\\snoon ") << QDateTime();
        QTest::newRow("time of a day that is none")
            << QByteArray("@time=2026-02-30T03:04:05.678Z ") << QDateTime();
        QTest::newRow("time without its zone")
            << QByteArray("@time=2026-12-21T03:04:05.678 ") << QDateTime();
        // A server clock may run somewhat ahead: a time one hour ahead is still taken, while one a
        // week ahead gives way to the time of arrival.
        const QDateTime hourAhead = QDateTime::currentDateTimeUtc().addSecs(3600);
        QTest::newRow("time an hour ahead")
            << "@time=" + tagTime(hourAhead) + ' ' << hourAhead.addMSecs(-hourAhead.time().msec());
        QTest::newRow("time a week ahead")
            << "@time=" + tagTime(QDateTime::currentDateTimeUtc().addDays(7)) + ' ' << QDateTime();
    }

    void lineTimeIsShownAndLogged()
    {
        QFETCH(QByteArray, tags);
        QFETCH(QDateTime, said);
        QVERIFY(connected());
        Options::store({{Options::Id::Timestamps, 1}});
        const auto timestampsOff = qScopeGuard([] {
            Options::store({{Options::Id::Timestamps, 0}});
        });
        QVERIFY(client->feed(":srv 353 me = #c :me n\r\n"));
        // A second of slack on either side of the feed, as the arrival time is taken somewhere
        // between the two readings.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY(client->feed(tags + ":n!u PRIVMSG #c :hello\r\n"));
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        TForm4* channel = client->channel(QStringLiteral("#c"));
        QVERIFY(channel);
        // Drops everything up to the first space, so that what remains starts with the timestamp.
        const QString shown = ClientHarness::linesOf(channel).constLast().section(' ', 1);
        client->frame.reset(); // closes the log
        const QByteArray logged = contentsOf(folder + QStringLiteral("/#c.log")).trimmed();
        QVERIFY2(logged.endsWith("] <n> hello"), logged.constData());
        QVERIFY2(shown.endsWith(QStringLiteral("] <n> hello")), qPrintable(shown));

        const QDateTime loggedTime = QDateTime::fromString(QString::fromUtf8(logged.left(21)),
                                                           QStringLiteral("[yyyy-MM-dd hh:mm:ss]"));
        if (said.isValid()) {
            const QDateTime local = said.toLocalTime();
            // The log keeps whole seconds, so the milliseconds are taken off before comparing: 678
            // of them for the first two rows.
            QCOMPARE(loggedTime, local.addMSecs(-local.time().msec()));
            // The window shows hours and minutes only, and "[hh:mm] " is 8 characters long.
            QCOMPARE(shown.left(8), local.toString(QStringLiteral("[hh:mm] ")));
        } else {
            QVERIFY2(loggedTime >= before.addMSecs(-before.time().msec()) && loggedTime <= after,
                     logged.constData());
        }
    }

    // The folders and files of the logs, and the settings file, are the user's alone.
    void modes_data()
    {
        QTest::addColumn<int>("umask");
        // No bits are masked, so a file made with default permissions would be open to everyone.
        // Under 022 it would still be readable by others, as 0666 becomes 0644.
        QTest::newRow("umask 0") << 0;
        QTest::newRow("umask 022") << 022;
    }

    void modes()
    {
        QFETCH(int, umask);
        const mode_t before = ::umask(mode_t(umask));
        // The umask belongs to the whole process. The guard restores it even when a failed check
        // returns early, so later tests are not affected.
        const auto restore = qScopeGuard([before] { ::umask(before); });
        // Built here and not by connected(), which would store an option, and so create the
        // settings file, before its absence could be checked.
        client = std::make_unique<ClientHarness>();
        const QString settingsFile = client->settings.file();
        QVERIFY(!QFile::exists(settingsFile));
        Options::store({{Options::Id::LogChannels, 1}});
        QCOMPARE(modeOf(settingsFile), mode_t(0600));
        // A file that others could read before is the user's alone after the next change.
        QVERIFY(::chmod(QFile::encodeName(settingsFile).constData(), 0644) == 0);
        // Connecting stores settings, and that is the change which has to bring the file back from
        // 0644 to 0600.
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QCOMPARE(modeOf(settingsFile), mode_t(0600));

        QVERIFY(client->feed(":srv 353 me = #c :me\r\n:n!u PRIVMSG #c :hi\r\n"
                             ":n!u PRIVMSG me :psst\r\n"));
        const QString logs = LogFile::logsFolder();
        const QString connection =
            logs + QStringLiteral("/127.0.0.1_%1").arg(client->server.port());
        QCOMPARE(modeOf(logs), mode_t(0700));
        QCOMPARE(modeOf(connection), mode_t(0700));
        QCOMPARE(modeOf(connection + QStringLiteral("/#c.log")), mode_t(0600));
        QCOMPARE(modeOf(connection + QStringLiteral("/n.log")), mode_t(0600));
    }

    // A full disk is said once, in so many words; once a line can be written again, that is said
    // once too, and the log goes on.
    void fullDiskIsSaidAndLoggingGoesOn()
    {
        QVERIFY(connected());
        const QString logName = folder + QStringLiteral("/#c.log");
        // The folder is made by hand because the link must be in place before the client opens the
        // log for its first line.
        QVERIFY(QDir().mkpath(folder));
        // On Linux /dev/full can be opened, but each write to it fails as on a full disk.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), logName));
        QVERIFY(client->feed(":srv 353 me = #c :me\r\n:n!u PRIVMSG #c :one\r\n"));
        QStringList said;
        // Adds the new reports to those already taken, so that each comparison covers everything
        // said since the start, and a repeated message shows up as an extra entry.
        const auto reports = [this, &said] {
            for (const QString& line : client->takeTranscript())
                if (line.contains(QLatin1String("log of #c")) ||
                    line.contains(QLatin1String("#c to")))
                    said.append(line);
            return said;
        };
        const QString failure =
            QStringLiteral("log: --- Cannot write the log of #c to %1: the disk is full")
                .arg(logName);
        QTRY_COMPARE(reports(), QStringList{failure});
        QVERIFY(client->feed(":n!u PRIVMSG #c :two\r\n"));
        QCOMPARE(reports(), QStringList{failure});

        QVERIFY(QFile::remove(logName)); // the link; the disk has room again
        // Two lines, so that a notice repeated for each line written would show. They can only be
        // found under logName if the log is opened again by its path, since a handle still open on
        // /dev/full would go on failing.
        QVERIFY(client->feed(":n!u PRIVMSG #c :three\r\n:n!u PRIVMSG #c :four\r\n"));
        const QStringList again{failure,
                                QStringLiteral("log: --- Logging #c to %1 again").arg(logName)};
        QCOMPARE(reports(), again);
        client->frame.reset(); // closes the log
        const QByteArray log = contentsOf(logName);
        QVERIFY2(!log.contains("<n> two") && log.contains("<n> three") && log.contains("<n> four"),
                 log.constData());
    }

private:
    // The client as "me", logging, and the folder of its connection's logs.
    bool connected()
    {
        client = std::make_unique<ClientHarness>();
        Options::store({{Options::Id::LogChannels, 1}});
        // The port belongs to this harness's server, so the folder has to be worked out anew for
        // each client.
        folder = LogFile::logsFolder() + QStringLiteral("/127.0.0.1_%1").arg(client->server.port());
        return client->connectAs(QStringLiteral("me"));
    }

    // Declared before client and therefore destroyed after it, so the folder outlives a client
    // that may still write to it.
    QTemporaryDir dataHome;
    std::unique_ptr<ClientHarness> client;
    QString folder; // the connection's
};

QTEST_MAIN(LogsTest)
#include "tst_logs.moc"
