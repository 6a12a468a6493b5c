/*
 * Feeds argument lists to parseCommandLine and compares the StartupRequest that comes back: the
 * links with their server text and JOIN parameters, the error, Qt's own options, and the help and
 * version flags. Most tests come in pairs: a function ending in _data fills a table, and the slot
 * of the same name without that ending runs once per row and fetches the columns by name. Each
 * list starts with a program name, as argv does, and the arguments under test follow it. The
 * display test also changes environment variables, so it has to put them back before the next row
 * runs.
 */
#include "shell/CommandLine.h"

#include <QScopeGuard>
#include <QTest>

#include <algorithm>

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives one link and what it must turn into. An empty joined value means that nothing
    // is to be joined after the welcome.
    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QByteArray>("joined"); // what the JOIN after the welcome takes
        // Without a port in the link, irc falls back to 6667.
        QTest::newRow("host only") << "irc://irc.example.org"
                                   << "irc.example.org:6667" << QByteArray();
        QTest::newRow("port") << "irc://127.0.0.1:7000"
                              << "127.0.0.1:7000" << QByteArray();
        // A first name without a channel mark gets a # put before it, so vesk becomes #vesk.
        QTest::newRow("channel without its mark") << "irc://h/vesk"
                                                  << "h:6667" << QByteArray("#vesk");
        // An encoded mark stays in the URL's path. Port 6697 gets no plus sign here: TLS follows
        // from the scheme, not from the port number.
        QTest::newRow("encoded mark") << "irc://h:6697/%23vesk"
                                      << "h:6697" << QByteArray("#vesk");
        // A bare # starts the URL's fragment, so the path is only "/" and the channel has to be
        // taken from the fragment.
        QTest::newRow("unencoded mark") << "irc://h/#vesk"
                                        << "h:6667" << QByteArray("#vesk");
        // & already marks a channel, so no # may be added.
        QTest::newRow("other channel mark") << "irc://h/&local"
                                            << "h:6667" << QByteArray("&local");
        // The comma also separates flags from names: needkey must not become a second channel.
        QTest::newRow("flags after the name") << "irc://h/vesk,needkey"
                                              << "h:6667" << QByteArray("#vesk");
        // The brackets stay in the server text, or the port could not be told from the colons of
        // the address.
        QTest::newRow("IPv6") << "irc://[::1]:6668/x"
                              << "[::1]:6668" << QByteArray("#x");
        // The plus sign before the port is how the server text says TLS.
        QTest::newRow("TLS, its default port") << "ircs://irc.example.org"
                                               << "irc.example.org:+6697" << QByteArray();
        QTest::newRow("TLS, port and channel") << "ircs://h:7000/x"
                                               << "h:+7000" << QByteArray("#x");
        // The first # opens the fragment, so the two encoded marks after the commas are decoded
        // from there and not from the path.
        QTest::newRow("a list of channels, all in one JOIN")
            << "irc://127.0.0.1:7000/#soak-ng0,%23soak-ng1,%23soak-ng2"
            << "127.0.0.1:7000" << QByteArray("#soak-ng0,#soak-ng1,#soak-ng2");
        QTest::newRow("a list in the path") << "irc://h/%23a,&b"
                                            << "h:6667" << QByteArray("#a,&b");
        // The key is the second parameter of JOIN, one blank after the channels.
        QTest::newRow("a key") << "irc://h/%23a?key=secret"
                               << "h:6667" << QByteArray("#a secret");
        QTest::newRow("a key for a channel that needs one") << "irc://h/%23a,needkey?key=secret"
                                                            << "h:6667" << QByteArray("#a secret");
        // After a bare # the URL has no query of its own: ?key=secret is part of the fragment and
        // has to be split off there.
        QTest::newRow("a key after an unencoded mark") << "irc://h/#a,needkey?key=secret"
                                                       << "h:6667" << QByteArray("#a secret");
        // JOIN pairs keys with channels by position, so a single key belongs to #a and #b gets
        // none.
        QTest::newRow("the key goes with the first channel") << "irc://h/%23a,%23b?key=k"
                                                             << "h:6667" << QByteArray("#a,#b k");
        QTest::newRow("no key given: joined without one") << "irc://h/#a,needkey"
                                                          << "h:6667" << QByteArray("#a");
        // Without isnick, bob would be treated like vesk above and give #bob.
        QTest::newRow("a nickname is not joined") << "irc://h/bob,isnick"
                                                  << "h:6667" << QByteArray();
        QTest::newRow("the server's password is not asked for") << "irc://h/#a,needpass"
                                                                << "h:6667" << QByteArray("#a");
        // The name before the comma is empty, which must not give a channel called "#".
        QTest::newRow("flags of the host") << "irc://h/,isserver"
                                           << "h:6667" << QByteArray();
        QTest::newRow("other options are left alone") << "irc://h/%23a?nick=me"
                                                      << "h:6667" << QByteArray("#a");
        QTest::newRow("a user part is left alone") << "irc://u:p@h/x"
                                                   << "h:6667" << QByteArray("#x");
    }

    void links()
    {
        // The error is compared first, so that a refused link fails with its reason printed. The
        // size check must come before links[0]: a failed QCOMPARE leaves the function, and the
        // index is not reached on an empty list.
        QFETCH(QString, link);
        QFETCH(QString, serverText);
        QFETCH(QByteArray, joined);
        const StartupRequest request = parseCommandLine({QStringLiteral("vesk"), link});
        QCOMPARE(request.error, QString());
        QCOMPARE(request.links.size(), 1);
        QCOMPARE(request.links[0].serverText(), serverText);
        QCOMPARE(request.links[0].joinParameters(), joined);
    }

    void severalLinksInOrder()
    {
        const StartupRequest request = parseCommandLine(
            {QStringLiteral("vesk"), QStringLiteral("irc://a"), QStringLiteral("irc://b:1")});
        // The second link is the one looked at, which shows both that it was kept and that it did
        // not change places with the first.
        QCOMPARE(request.links.size(), 2);
        QCOMPARE(request.links[1].serverText(), QStringLiteral("b:1"));
    }

    void malformed_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("other scheme") << "http://example.org";
        QTest::newRow("no scheme") << "irc.example.org";
        QTest::newRow("no host") << "irc:///chan";
        // Ports end at 65535.
        QTest::newRow("bad port") << "irc://h:99999";
        QTest::newRow("path with slashes") << "irc://h/a/b";
        QTest::newRow("unknown option") << "--frobnicate";
        QTest::newRow("Qt's option without its value") << "-platform";
        // The = form is refused for this option, while -style=Fusion is accepted in the table of
        // Qt's options below.
        QTest::newRow("Qt's option with its value after =") << "-platform=offscreen";

        // Each would send a second command as the user.
        QTest::newRow("CR LF in the path") << "irc://127.0.0.1:6667/%23a%0D%0AQUIT";
        // Decoded, this is #x, a line end and then PRIVMSG bob :hi. IRC ends a message at the line
        // end, so the rest would be a message of its own.
        QTest::newRow("CR LF in the fragment") << "irc://h/#x%0D%0APRIVMSG%20bob%20:hi";
        QTest::newRow("LF alone") << "irc://h/%23a%0AQUIT";
        QTest::newRow("CR alone") << "irc://h/#a%0DQUIT";
        QTest::newRow("zero byte") << "irc://h/%23a%00QUIT";
        QTest::newRow("tab") << "irc://h/%23a%09b";
        QTest::newRow("delete") << "irc://h/%23a%7F";
        // These two bytes are U+0085 in UTF-8. A test for codes below 0x20 alone would let it
        // through.
        QTest::newRow("control character of Latin-1") << "irc://h/%23a%C2%85QUIT";
        QTest::newRow("raw line feed") << "irc://h/#a\nQUIT";
        QTest::newRow("raw carriage return in the path") << "irc://h/%23a\rQUIT";
        // The zero is appended as a QChar because a plain string literal would be cut off at it on
        // conversion to QString.
        QTest::newRow("raw zero byte") << QStringLiteral("irc://h/#a") + QChar(0) + "QUIT";
        QTest::newRow("in the query") << "irc://h/%23a?key=k%0D%0AQUIT";
        QTest::newRow("in the query after the fragment") << "irc://h/#a?key=k%0AQUIT";
        QTest::newRow("in the host") << "irc://h%0D%0AQUIT/";
        QTest::newRow("in the user part") << "irc://u%0AQUIT@h/#a";
        QTest::newRow("raw in the user part") << "irc://u\r\nQUIT@h/#a";
        // A percent sign normally starts an escape of two hex digits. Here a raw line feed follows
        // it, and the link must be refused all the same.
        QTest::newRow("raw after a percent sign") << "irc://h/%23a?key=%\nQUIT";

        QTest::newRow("a name that leaves every channel") << "irc://h/#a,0";
        // Only the first name may lack its mark: vesk alone is accepted above, but b after #a is
        // neither a channel nor a known flag.
        QTest::newRow("a word that is neither a channel nor a flag") << "irc://h/%23a,b";
        // The blank would end the channel list in the JOIN line, and c would be read as the key.
        QTest::newRow("a blank in a later name") << "irc://h/#a,%23b%20c";
        QTest::newRow("a key with a blank") << "irc://h/%23a?key=a%20b";
        // The comma would split this into two keys, a for the first channel and b for a second
        // one.
        QTest::newRow("a key with a comma") << "irc://h/%23a?key=a,b";
        QTest::newRow("two keys") << "irc://h/#a?key=a&key=b";
    }

    // The command line cannot be used, and the reason shows every control character encoded.
    void malformed()
    {
        // A refused argument must give both an error and no links, so that a caller looking at
        // either one does not open anything.
        QFETCH(QString, argument);
        const StartupRequest request = parseCommandLine({QStringLiteral("vesk"), argument});
        QVERIFY(!request.error.isEmpty());
        QVERIFY(request.links.isEmpty());
        // The category covers the controls below 0x20, delete and those of Latin-1. On failure the
        // text is printed percent-encoded, since a raw control character would not show in the
        // log; the characters listed stay readable.
        QVERIFY2(std::none_of(request.error.begin(), request.error.end(),
                              [](QChar c) { return c.category() == QChar::Other_Control; }),
                 qPrintable(request.error.toUtf8().toPercentEncoding(" :/#?,'()")));
    }

    // The reason is said in words, without QUrl's dump of the link's parts.
    void malformedLinksSayWhatIsWrong_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("said");
        QTest::newRow("port out of range") << "irc://h:99999"
                                           << "port";
        // The blank also checks that the message repeats the link as it was typed, not in an
        // encoded form.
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
        // One dash or two, the option is stored under the same name.
        QTest::newRow("two dashes") << QStringList{"--platform", "offscreen", link} << server
                                    << QStringList{"platform=offscreen"};
        QTest::newRow("style joined")
            << QStringList{"-style=Fusion", link} << server << QStringList{"style=Fusion"};
        QTest::newRow("display after a link")
            << QStringList{link, "-display", ":1"} << server << QStringList{"display=:1"};
        // A flag takes no value, so the link after it stays a link and the stored value is empty,
        // which is written here as "reverse=".
        QTest::newRow("a flag") << QStringList{"-reverse", link} << server
                                << QStringList{"reverse="};
        // The argument after the option is its value whatever it looks like, so one server is
        // expected and not two.
        QTest::newRow("a value that looks like a link")
            << QStringList{"-qwindowtitle", "irc://title", link} << server
            << QStringList{"qwindowtitle=irc://title"};
        // The expected options are in sorted order, not in the order given, because the test sorts
        // what it collects.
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
        // Each option is written as name=value and the list is sorted, so the comparison does not
        // depend on the order in which the container is walked.
        QStringList taken;
        for (auto option = request.qtOptions.cbegin(); option != request.qtOptions.cend(); ++option)
            taken.append(option.key() + QLatin1Char('=') + option.value());
        taken.sort();
        QCOMPARE(taken, qtOptions);
    }

    // The usage line must show only the last part of the path, whichever way the program was
    // started.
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
        // The long help must begin with the whole short help and add Qt's options after it. One
        // with a value and one flag are looked for, as the two are printed differently.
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
        // A row sets at most one variable; an empty text leaves all three unset.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment"); // NAME=value
        QTest::addColumn<bool>("reachable");
        QTest::newRow("nothing named") << QStringList{} << QString() << false;
        QTest::newRow("X11") << QStringList{} << "DISPLAY=:0" << true;
        QTest::newRow("Wayland") << QStringList{} << "WAYLAND_DISPLAY=wayland-0" << true;
        QTest::newRow("display option") << QStringList{"-display", ":1"} << QString() << true;
        // xcb needs an X display, so naming the platform is not enough without DISPLAY or
        // -display.
        QTest::newRow("X11 asked for, no display")
            << QStringList{"-platform", "xcb"} << QString() << false;
        QTest::newRow("screenless platform option")
            << QStringList{"-platform", "offscreen"} << QString() << true;
        QTest::newRow("screenless platform in the environment")
            << QStringList{} << "QT_QPA_PLATFORM=offscreen" << true;
        // The option wins: with offscreen from the environment alone the answer would be true.
        QTest::newRow("option over the environment")
            << QStringList{"-platform", "xcb"} << "QT_QPA_PLATFORM=offscreen" << false;
    }

    void displayReachable()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(bool, reachable);
        // All three are cleared first, or the desktop session running the tests would decide the
        // result. Only those that were set are saved, which keeps an unset variable apart from an
        // empty one.
        const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        QHash<QByteArray, QByteArray> saved;
        for (const char* name : names) {
            if (qEnvironmentVariableIsSet(name))
                saved.insert(name, qgetenv(name));
            qunsetenv(name);
        }
        // A guard does the restoring because a failed QCOMPARE returns early and would skip code
        // at the end. It holds references, so saved and names must be declared before it.
        const auto restore = qScopeGuard([&saved, &names] {
            for (const char* name : names)
                saved.contains(name) ? qputenv(name, saved.value(name)) : qunsetenv(name);
        });
        // Splits at the first = only: QT_QPA_PLATFORM=offscreen gives the name QT_QPA_PLATFORM and
        // the value offscreen, and a further = would stay in the value.
        if (!environment.isEmpty())
            qputenv(environment.section(QLatin1Char('='), 0, 0).toLatin1().constData(),
                    environment.section(QLatin1Char('='), 1).toLocal8Bit());
        // The environment has to be ready before parsing and stay so until displayReachable has
        // answered, whichever of the two reads it.
        const StartupRequest request = parseCommandLine(QStringList{"vesk"} + arguments);
        QCOMPARE(request.displayReachable(), reachable);
    }
#endif

    void helpAndVersion()
    {
        QVERIFY(parseCommandLine({QStringLiteral("vesk"), QStringLiteral("--help")}).showHelp);
        QVERIFY(
            parseCommandLine({QStringLiteral("vesk"), QStringLiteral("--version")}).showVersion);
        // The help text is filled in even when no argument asks for it.
        QVERIFY(
            parseCommandLine({QStringLiteral("vesk")}).helpText.contains(QLatin1String("irc://")));
    }
};

// Creates a QCoreApplication only, so these tests run without a display. The include below brings
// in the code moc makes for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
