/*
 * Checks with real processes that a second start passes its irc link to the running first one and
 * ends. Both get the same temporary configuration and runtime folders through their environment,
 * which is how they meet, and a scripted server plays the link's target.
 */
#include "ScriptedServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real vesk binary twice: the second, started with a link, hands it to the first and
// exits, and the first connects.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartHandsItsLinkOver()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("config/Halvorn")));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("runtime")));
        // The XDG rules want the runtime folder open to its owner alone.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(home.filePath(QStringLiteral("config/Halvorn/Pelloran.conf")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[User]\nNick1=single\n");
        settings.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           home.filePath(QStringLiteral("runtime")));

        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(QStringLiteral(VESK_BINARY), {});
        QVERIFY(first.waitForStarted());
        const QString socket = home.filePath(QStringLiteral("runtime/vesk-instance"));
        // The socket shows that the first process is listening; started any earlier, the second
        // could find nobody to hand its link to.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10000);

        ScriptedServer server;
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(VESK_BINARY),
                     {QStringLiteral("irc://127.0.0.1:%1").arg(server.port())});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);

        QVERIFY(server.waitForConnection(10000));
        // The nickname comes from the settings file written above, so the connection was made with
        // that configuration.
        QVERIFY(server.waitForLine(0, "NICK single", 10000));
        // The second process has already exited, so the first must be the one that connected.
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
