#include "ScriptedServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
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
        if (vesk.state() != QProcess::NotRunning) {
            vesk.kill();
            vesk.waitForFinished();
        }
        home.reset();
    }

    // Started with a link, it connects and registers without a click, joins the link's channel
    // once the server has welcomed it, and answers the server's PING.
    void linkConnectsRegistersAndJoins()
    {
        ScriptedServer server;
        QVERIFY(server.isListening());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home->filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           home->filePath(QStringLiteral("runtime")));
        vesk.setProcessEnvironment(environment);
        vesk.start(QStringLiteral(VESK_BINARY),
                   {QStringLiteral("irc://127.0.0.1:%1/#chan").arg(server.port())});
        QVERIFY2(vesk.waitForStarted(), qPrintable(vesk.errorString()));

        QVERIFY(server.waitForConnection(startMs));
        QVERIFY(server.waitForLine(0, "NICK binary", startMs));
        QVERIFY(server.receivedLines(0).constFirst().startsWith("USER "));

        server.send(0, "PING :before-welcome\r\n");
        QVERIFY(server.waitForLine(0, "PONG :before-welcome"));
        QVERIFY(!server.receivedLines(0).contains("JOIN #chan"));
        server.send(0, ":srv 001 binary :Welcome\r\n");
        QVERIFY(server.waitForLine(0, "JOIN #chan"));
        server.send(0, "PING :after-join\r\n");
        QVERIFY(server.waitForLine(0, "PONG :after-join"));
        QCOMPARE(
            server.receivedLines(0),
            (QList<QByteArray>{server.receivedLines(0).constFirst(), "NICK binary", "CAP LS 302",
                               "PONG :before-welcome", "JOIN #chan", "PONG :after-join"}));
        QCOMPARE(vesk.state(), QProcess::Running);
    }

    void printsAndExits_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<bool>("whole"); // the output is exactly that, not only holds it
        QTest::newRow("version") << "--version" << QByteArray("Vesk " VESK_VERSION "\n") << true;
        QTest::newRow("help") << "--help" << QByteArray("irc://host[:port][/channel]") << false;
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

    // Without a display any window would end the process with a platform error instead.
    void otherLinkIsRefusedWithoutAWindow()
    {
        vesk.setProcessEnvironment(withoutDisplay());
        vesk.start(QStringLiteral(VESK_BINARY), {QStringLiteral("http://x")});
        QVERIFY(vesk.waitForFinished(startMs));
        QCOMPARE(vesk.exitStatus(), QProcess::NormalExit);
        QVERIFY(vesk.exitCode() != 0);
        QCOMPARE(vesk.readAllStandardOutput(), QByteArray());
        const QByteArray error = vesk.readAllStandardError();
        QVERIFY2(error.startsWith("vesk: http://x: ") && error.endsWith('\n') &&
                     error.count('\n') == 1,
                 error.constData());
    }

private:
    std::unique_ptr<QTemporaryDir> home;
    QProcess vesk;
};

QTEST_GUILESS_MAIN(E2eBinaryTest)
#include "tst_e2e_binary.moc"
