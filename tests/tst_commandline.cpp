#include "shell/CommandLine.h"

#include <QScopeGuard>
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
        QTest::newRow("Qt's option without its value") << "-platform";
        QTest::newRow("Qt's option with its value after =") << "-platform=offscreen";
    }

    void malformed()
    {
        QFETCH(QString, argument);
        const StartupRequest request = parseCommandLine({QStringLiteral("vesk"), argument});
        QVERIFY(!request.error.isEmpty());
        QVERIFY(request.links.isEmpty());
    }

    // The reason is said in words, without QUrl's dump of the link's parts.
    void malformedLinksSayWhatIsWrong_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("said");
        QTest::newRow("port out of range") << "irc://h:99999"
                                           << "port";
        QTest::newRow("blank in the host") << "irc://ex ample.org/"
                                           << "hostname";
        QTest::newRow("no host") << "irc:///chan"
                                 << "the link names no server";
    }

    void malformedLinksSayWhatIsWrong()
    {
        QFETCH(QString, link);
        QFETCH(QString, said);
        const QString error = parseCommandLine({QStringLiteral("vesk"), link}).error;
        QVERIFY2(error.startsWith(link + QStringLiteral(": ")) && error.contains(said) &&
                     !error.contains(QLatin1String("source was")) &&
                     !error.contains(QLatin1String("scheme =")),
                 qPrintable(error));
    }

    // Qt's options and their values are the application object's, never links.
    void qtOptionsBesideLinks_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QStringList>("qtOptions");
        const QString link = QStringLiteral("irc://h");
        const QStringList server{QStringLiteral("h:6667")};
        QTest::newRow("platform before a link") << QStringList{"-platform", "offscreen", link}
                                                << server << QStringList{"platform=offscreen"};
        QTest::newRow("two dashes") << QStringList{"--platform", "offscreen", link} << server
                                    << QStringList{"platform=offscreen"};
        QTest::newRow("style joined")
            << QStringList{"-style=Fusion", link} << server << QStringList{"style=Fusion"};
        QTest::newRow("display after a link")
            << QStringList{link, "-display", ":1"} << server << QStringList{"display=:1"};
        QTest::newRow("a flag") << QStringList{"-reverse", link} << server
                                << QStringList{"reverse="};
        QTest::newRow("a value that looks like a link")
            << QStringList{"-qwindowtitle", "irc://title", link} << server
            << QStringList{"qwindowtitle=irc://title"};
        QTest::newRow("no link") << QStringList{"-style", "Fusion", "-platform", "xcb"}
                                 << QStringList{} << QStringList{"platform=xcb", "style=Fusion"};
    }

    void qtOptionsBesideLinks()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, servers);
        QFETCH(QStringList, qtOptions);
        const StartupRequest request = parseCommandLine(QStringList{"vesk"} + arguments);
        QCOMPARE(request.error, QString());
        QStringList opened;
        for (const IrcLink& link : request.links)
            opened.append(link.serverText());
        QCOMPARE(opened, servers);
        QStringList taken;
        for (auto option = request.qtOptions.cbegin(); option != request.qtOptions.cend(); ++option)
            taken.append(option.key() + QLatin1Char('=') + option.value());
        taken.sort();
        QCOMPARE(taken, qtOptions);
    }

    void helpNamesTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("installed") << "/usr/local/bin/vesk";
        QTest::newRow("from the build") << "./build/release/vesk";
    }

    void helpNamesTheProgram()
    {
        QFETCH(QString, program);
        const StartupRequest request = parseCommandLine({program, QStringLiteral("--help")});
        QVERIFY(request.showHelp);
        QVERIFY2(request.helpText.startsWith(QLatin1String("Usage: vesk [options] [irc")),
                 qPrintable(request.helpText));
        const StartupRequest all = parseCommandLine({program, QStringLiteral("--help-all")});
        QVERIFY(all.showHelp);
        QVERIFY(all.helpText.startsWith(request.helpText));
        QVERIFY2(all.helpText.contains(QLatin1String("\n  -platform <value>\n")) &&
                     all.helpText.contains(QLatin1String("\n  -reverse\n")),
                 qPrintable(all.helpText));
    }

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Without a display the application object would end the process instead of showing a box.
    void displayReachable_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment"); // NAME=value
        QTest::addColumn<bool>("reachable");
        QTest::newRow("nothing named") << QStringList{} << QString() << false;
        QTest::newRow("X11") << QStringList{} << "DISPLAY=:0" << true;
        QTest::newRow("Wayland") << QStringList{} << "WAYLAND_DISPLAY=wayland-0" << true;
        QTest::newRow("display option") << QStringList{"-display", ":1"} << QString() << true;
        QTest::newRow("X11 asked for, no display")
            << QStringList{"-platform", "xcb"} << QString() << false;
        QTest::newRow("screenless platform option")
            << QStringList{"-platform", "offscreen"} << QString() << true;
        QTest::newRow("screenless platform in the environment")
            << QStringList{} << "QT_QPA_PLATFORM=offscreen" << true;
        QTest::newRow("option over the environment")
            << QStringList{"-platform", "xcb"} << "QT_QPA_PLATFORM=offscreen" << false;
    }

    void displayReachable()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(bool, reachable);
        const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        QHash<QByteArray, QByteArray> saved;
        for (const char* name : names) {
            if (qEnvironmentVariableIsSet(name))
                saved.insert(name, qgetenv(name));
            qunsetenv(name);
        }
        const auto restore = qScopeGuard([&saved, &names] {
            for (const char* name : names)
                saved.contains(name) ? qputenv(name, saved.value(name)) : qunsetenv(name);
        });
        if (!environment.isEmpty())
            qputenv(environment.section(QLatin1Char('='), 0, 0).toLatin1().constData(),
                    environment.section(QLatin1Char('='), 1).toLocal8Bit());
        const StartupRequest request = parseCommandLine(QStringList{"vesk"} + arguments);
        QCOMPARE(request.displayReachable(), reachable);
    }
#endif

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
