#include "ScriptedServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int startMs = 15000;

// An environment with no display at all: what does not need one must not ask for one.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace

// The installed program as a user or a desktop starts it: the vesk binary itself, in a process
// of its own, with its settings and its instance socket in a temporary home.
class E2eBinaryTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        QVERIFY(QDir(home->path()).mkpath(QStringLiteral("config/Halvorn")));
        QVERIFY(QDir(home->path()).mkpath(QStringLiteral("runtime")));
        QFile::setPermissions(home->filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(home->filePath(QStringLiteral("config/Halvorn/Pelloran.conf")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[User]\nNick1=binary\n");
    }

    void cleanup()
    {
        // Asked first, so that Xvfb takes its lock file and socket with it.
        for (QProcess* process : {&vesk, &display}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(startMs)) {
                process->kill();
                process->waitForFinished();
            }
        }
        home.reset();
    }

    // Started with a link, it connects and registers without a click, joins the link's channel
    // once the server has welcomed it, and answers the server's PING.
    void linkConnectsRegistersAndJoins()
    {
        ScriptedServer server;
        QVERIFY(server.isListening());
        QProcessEnvironment environment = inHome(QProcessEnvironment::systemEnvironment());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        vesk.setProcessEnvironment(environment);
        vesk.start(QStringLiteral(VESK_BINARY),
                   {QStringLiteral("irc://127.0.0.1:%1/#chan").arg(server.port())});
        QVERIFY2(vesk.waitForStarted(), qPrintable(vesk.errorString()));

        QVERIFY(server.waitForConnection(startMs));
        QVERIFY(server.waitForLine(0, "NICK binary", startMs));
        const QByteArray user = server.receivedLines(0).value(1);
        QVERIFY(user.startsWith("USER "));

        server.send(0, "PING :before-welcome\r\n");
        QVERIFY(server.waitForLine(0, "PONG :before-welcome"));
        QVERIFY(!server.receivedLines(0).contains("JOIN #chan"));
        server.send(0, ":srv 001 binary :Welcome\r\n");
        QVERIFY(server.waitForLine(0, "JOIN #chan"));
        server.send(0, "PING :after-join\r\n");
        QVERIFY(server.waitForLine(0, "PONG :after-join"));
        QCOMPARE(server.receivedLines(0),
                 (QList<QByteArray>{"CAP LS 302", user, "NICK binary", "PONG :before-welcome",
                                    "JOIN #chan", "PONG :after-join"}));
        QCOMPARE(vesk.state(), QProcess::Running);
    }

    void printsAndExits_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<bool>("whole"); // the output is exactly that, not only holds it
        QTest::newRow("version") << "--version" << QByteArray("Vesk " VESK_VERSION "\n") << true;
        QTest::newRow("help") << "--help"
                              << QByteArray("Usage: vesk [options] [irc[s]://host[:port][/channel]")
                              << false;
        QTest::newRow("help with Qt's options")
            << "--help-all" << QByteArray("\n  -platform <value>\n") << false;
    }

    void printsAndExits()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, printed);
        QFETCH(bool, whole);
        vesk.setProcessEnvironment(withoutDisplay());
        vesk.start(QStringLiteral(VESK_BINARY), {option});
        QVERIFY(vesk.waitForFinished(startMs));
        QCOMPARE(vesk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vesk.exitCode(), 0);
        const QByteArray out = vesk.readAllStandardOutput();
        QVERIFY2(whole ? out == printed : out.contains(printed), out.constData());
        QCOMPARE(vesk.readAllStandardError(), QByteArray());
    }

    // Qt's options work beside the links: here the platform comes from the command line alone.
    void qtOptionsBesideALink_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("platform") << QStringList{"-platform", "offscreen"} << QStringList{};
        QTest::newRow("style, platform and display")
            << QStringList{"-style", "Fusion", "-platform", "offscreen"}
            << QStringList{"-display", ":1", "-reverse"};
    }

    void qtOptionsBesideALink()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        ScriptedServer server;
        QVERIFY(server.isListening());
        vesk.setProcessEnvironment(inHome(withoutDisplay()));
        vesk.start(QStringLiteral(VESK_BINARY),
                   before + QStringList{QStringLiteral("irc://127.0.0.1:%1").arg(server.port())} +
                       after);
        QVERIFY2(vesk.waitForStarted(), qPrintable(vesk.errorString()));
        QVERIFY(server.waitForConnection(startMs));
        QVERIFY(server.waitForLine(0, "NICK binary", startMs));
        QCOMPARE(vesk.state(), QProcess::Running);
    }

    // Where no box can be seen the console line is all there is, and the process ends at once.
    void otherLinkIsRefusedWithoutAWindow_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("no display") << QStringList{};
        QTest::newRow("screenless platform") << QStringList{"-platform", "offscreen"};
    }

    void otherLinkIsRefusedWithoutAWindow()
    {
        QFETCH(QStringList, options);
        vesk.setProcessEnvironment(inHome(withoutDisplay()));
        vesk.start(QStringLiteral(VESK_BINARY), options + QStringList{QStringLiteral("http://x")});
        QVERIFY(vesk.waitForFinished(startMs));
        QCOMPARE(vesk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vesk.exitCode(), 2);
        QCOMPARE(vesk.readAllStandardOutput(), QByteArray());
        const QByteArray error = vesk.readAllStandardError();
        QVERIFY2(error.startsWith("vesk: http://x: ") && error.endsWith('\n') &&
                     error.count('\n') == 1,
                 error.constData());
    }

    // Opened from the desktop, where standard error goes to no terminal, a malformed link also
    // shows a box, on the display the command line names.
    void malformedLinkFromTheDesktopShowsABox()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        if (xvfb.isEmpty() || xwininfo.isEmpty())
            QSKIP("Needs Xvfb and xwininfo");
        // Xvfb picks a free display and writes its number on standard output.
        display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(display.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), startMs);
        const QString name = QLatin1Char(':') + QString::fromLatin1(display.readLine().trimmed());

        vesk.setProcessEnvironment(inHome(withoutDisplay()));
        vesk.start(QStringLiteral(VESK_BINARY),
                   {QStringLiteral("-display"), name, QStringLiteral("irc://h:99999")});
        QVERIFY(vesk.waitForStarted());
        // The box: a top-level window of Vesk's with the application's caption.
        const auto boxShown = [&xwininfo, &name] {
            QProcess windows;
            windows.start(xwininfo, {QStringLiteral("-display"), name, QStringLiteral("-root"),
                                     QStringLiteral("-tree")});
            windows.waitForFinished();
            return windows.readAllStandardOutput().contains("\"Vesk\": (\"vesk\" \"Vesk\")");
        };
        QTRY_VERIFY_WITH_TIMEOUT(boxShown(), startMs);
        QCOMPARE(vesk.state(), QProcess::Running); // waiting for the box to be answered
        // The box says the same, in words.
        const QByteArray error = vesk.readAllStandardError();
        QVERIFY2(error.startsWith("vesk: irc://h:99999: not a valid link: ") &&
                     error.contains("port") && !error.contains("source was"),
                 error.constData());
    }

private:
    QProcessEnvironment inHome(QProcessEnvironment environment) const
    {
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home->filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           home->filePath(QStringLiteral("runtime")));
        return environment;
    }

    std::unique_ptr<QTemporaryDir> home;
    QProcess vesk;
    QProcess display;
};

QTEST_GUILESS_MAIN(E2eBinaryTest)
#include "tst_e2e_binary.moc"
