#include "shell/CommandLine.h"

#include <QTest>

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QByteArray>("channel");
        QTest::newRow("host only") << "irc://irc.example.org"
                                   << "irc.example.org:6667" << QByteArray();
        QTest::newRow("port") << "irc://127.0.0.1:7000"
                              << "127.0.0.1:7000" << QByteArray();
        QTest::newRow("channel without its mark") << "irc://h/vesk"
                                                  << "h:6667" << QByteArray("#vesk");
        QTest::newRow("encoded mark") << "irc://h:6697/%23vesk"
                                      << "h:6697" << QByteArray("#vesk");
        QTest::newRow("unencoded mark") << "irc://h/#vesk"
                                        << "h:6667" << QByteArray("#vesk");
        QTest::newRow("other channel mark") << "irc://h/&local"
                                            << "h:6667" << QByteArray("&local");
        QTest::newRow("flags after the name") << "irc://h/vesk,needkey"
                                              << "h:6667" << QByteArray("#vesk");
        QTest::newRow("IPv6") << "irc://[::1]:6668/x"
                              << "[::1]:6668" << QByteArray("#x");
        QTest::newRow("TLS, its default port") << "ircs://irc.example.org"
                                               << "irc.example.org:+6697" << QByteArray();
        QTest::newRow("TLS, port and channel") << "ircs://h:7000/x"
                                               << "h:+7000" << QByteArray("#x");
    }

    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, serverText);
        QFETCH(QByteArray, channel);
        const StartupRequest request = parseCommandLine({QStringLiteral("vesk"), link});
        QCOMPARE(request.error, QString());
        QCOMPARE(request.links.size(), 1);
        QCOMPARE(request.links[0].serverText(), serverText);
        QCOMPARE(request.links[0].channel, channel);
    }

    void severalLinksInOrder()
    {
        const StartupRequest request = parseCommandLine(
            {QStringLiteral("vesk"), QStringLiteral("irc://a"), QStringLiteral("irc://b:1")});
        QCOMPARE(request.links.size(), 2);
        QCOMPARE(request.links[1].serverText(), QStringLiteral("b:1"));
    }

    void malformed_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("other scheme") << "http://example.org";
        QTest::newRow("no scheme") << "irc.example.org";
        QTest::newRow("no host") << "irc:///chan";
        QTest::newRow("bad port") << "irc://h:99999";
        QTest::newRow("path with slashes") << "irc://h/a/b";
        QTest::newRow("unknown option") << "--frobnicate";
    }

    void malformed()
    {
        QFETCH(QString, argument);
        const StartupRequest request = parseCommandLine({QStringLiteral("vesk"), argument});
        QVERIFY(!request.error.isEmpty());
        QVERIFY(request.links.isEmpty());
    }

    void helpAndVersion()
    {
        QVERIFY(parseCommandLine({QStringLiteral("vesk"), QStringLiteral("--help")}).showHelp);
        QVERIFY(
            parseCommandLine({QStringLiteral("vesk"), QStringLiteral("--version")}).showVersion);
        QVERIFY(
            parseCommandLine({QStringLiteral("vesk")}).helpText.contains(QLatin1String("irc://")));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
