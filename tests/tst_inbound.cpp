#include "CaretNotation.h"
#include "ClientHarness.h"

#include "channels/TForm4.h"
#include "connection/InboundLines.h"
#include "connection/TForm2.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using Transcript = QStringList;

// A connection registered as "me" with the windows #a and #c open, in that order.
class InboundTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        client = std::make_unique<ClientHarness>();
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(
            client->feed(":srv 353 me = #a :me n x\r\n:srv 366 me #a :End of /NAMES list.\r\n"
                         ":srv 353 me = #c :me @n y\r\n:srv 366 me #c :End of /NAMES list.\r\n"));
        client->takeTranscript();
    }

    void cleanup() { client.reset(); }

    void lines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Transcript>("expected");

        QTest::newRow("server reply")
            << QByteArray(":srv 001 me :Welcome") << Transcript{"log: me :Welcome"};
        QTest::newRow("ping is answered")
            << QByteArray("PING :irc.test") << Transcript{"log: ", "sent: PONG :irc.test"};
        QTest::newRow("ping without colon")
            << QByteArray("PING alice") << Transcript{"log: ", "sent: PONG alice"};
        QTest::newRow("ping with prefix")
            << QByteArray(":srv PING :tok") << Transcript{"log: :tok", "sent: PONG :tok"};
        QTest::newRow("ping without parameter")
            << QByteArray("PING") << Transcript{"log: ", "sent: PONG"};
        QTest::newRow("no prefix") << QByteArray("NOTICE AUTH :hello") << Transcript{"log: :hello"};
        QTest::newRow("empty line") << QByteArray() << Transcript{"log: "};
        QTest::newRow("single word") << QByteArray("word") << Transcript{"log: "};
        QTest::newRow("numeric lookalikes are only logged")
            << QByteArray(":srv 4330 x") << Transcript{"log: x"};

        QTest::newRow("channel message") << QByteArray(":n!user PRIVMSG #c :hi there")
                                         << Transcript{"trace: PRIVMSG", "#c black: <n> hi there"};
        QTest::newRow("command and channel in other case")
            << QByteArray(":n!user privmsg #C :hi")
            << Transcript{"trace: PRIVMSG", "#c black: <n> hi"};
        QTest::newRow("message without colon") << QByteArray(":n!user PRIVMSG #c hi")
                                               << Transcript{"trace: PRIVMSG", "#c black: <n> hi"};
        QTest::newRow("markup is text")
            << QByteArray(":n!user PRIVMSG #c :<b>x</b> <img src=y>")
            << Transcript{"trace: PRIVMSG", "#c black: <n> <b>x</b> <img src=y>"};
        QTest::newRow("formatting codes are not shown")
            << caretBytes(":n!user PRIVMSG #c :^Bbold^B ^C4,12red^C, ^C,x^O")
            << Transcript{"trace: PRIVMSG", "#c black: <n> bold red, ,x"};
        QTest::newRow("private message reaches every channel window")
            << QByteArray(":n!user PRIVMSG me :psst")
            << Transcript{"trace: PRIVMSG", "#a green:  > n > psst", "#c green:  > n > psst"};
        QTest::newRow("nickname in other case is no private message")
            << QByteArray(":n!user PRIVMSG Me :psst")
            << Transcript{"trace: PRIVMSG", "error: List index out of bounds"};
        QTest::newRow("channel without window")
            << QByteArray(":n!user PRIVMSG #zz :hi")
            << Transcript{"trace: PRIVMSG", "error: List index out of bounds"};
        QTest::newRow("other commands only trace")
            << QByteArray(":n!user TOPIC #c :new") << Transcript{"trace: TOPIC"};

        QTest::newRow("join") << QByteArray(":j!user@host JOIN :#c")
                              << Transcript{"trace: JOIN",
                                            "#c red: --- j(user@host ) Joined the channel",
                                            "nicks #c: me @n y j"};
        QTest::newRow("join without colon")
            << QByteArray(":j!u JOIN #c")
            << Transcript{"trace: JOIN", "#c red: --- j(u ) Joined the channel",
                          "nicks #c: me @n y j"};
        QTest::newRow("own join waits for the names list")
            << QByteArray(":me!user JOIN :#x") << Transcript{"trace: JOIN"};

        QTest::newRow("part with reason")
            << QByteArray(":y!user PART #c :bye")
            << Transcript{"trace: PART", "#c red: --- y(user ) Left the channel",
                          "nicks #c: me @n"};
        QTest::newRow("part of an op")
            << QByteArray(":n!user PART #c")
            << Transcript{"trace: PART", "#c red: --- n(user ) Left the channel", "nicks #c: me y"};
        QTest::newRow("part with colon")
            << QByteArray(":y!user PART :#c")
            << Transcript{"trace: PART", "#c red: --- y(user ) Left the channel",
                          "nicks #c: me @n"};
        QTest::newRow("part of someone not listed")
            << QByteArray(":z!user PART #c :bye")
            << Transcript{"trace: PART", "#c red: --- z(user ) Left the channel"};
        QTest::newRow("own part closes the window")
            << QByteArray(":me!user PART #c") << Transcript{"trace: PART", "closed #c"};

        QTest::newRow("quit reaches the windows that list the nickname")
            << QByteArray(":n!user QUIT :bye")
            << Transcript{"trace: QUIT", "#a red: --- n(user ) Quit :bye", "nicks #a: me x",
                          "#c red: --- n(user ) Quit :bye", "nicks #c: me y"};
        QTest::newRow("quit without reason keeps the blank")
            << QByteArray(":x!user QUIT")
            << Transcript{"trace: QUIT", "#a red: --- x(user ) Quit ", "nicks #a: me n"};
        QTest::newRow("own quit") << QByteArray(":me!user QUIT :bye") << Transcript{"trace: QUIT"};

        QTest::newRow("names list with trailing blank")
            << QByteArray(":srv 353 me = #d :me a b ")
            << Transcript{"log: ", "trace: #d", "trace: :me a b ", "opened #d", "nicks #d: me a b"};
        QTest::newRow("names list as servers send it")
            << QByteArray(":srv 353 me @ #d :me @a +b")
            << Transcript{"log: ", "trace: #d", "trace: :me @a +b", "opened #d",
                          "nicks #d: me @a +b"};
        QTest::newRow("empty word is no nickname")
            << QByteArray(":srv 353 me = #d :me  a ")
            << Transcript{"log: ", "trace: #d", "trace: :me  a ", "opened #d", "nicks #d: me a"};
        QTest::newRow("names list without colon")
            << QByteArray(":srv 353 me = #d me")
            << Transcript{"log: ", "trace: #d", "trace: me", "opened #d", "nicks #d: me"};
        QTest::newRow("new names list replaces a finished one")
            << QByteArray(":srv 353 me = #c :me z")
            << Transcript{"log: ", "trace: #c", "trace: :me z", "nicks #c: me z"};

        QTest::newRow("nickname change")
            << QByteArray(":n!user NICK :nn")
            << Transcript{"trace: NICK", "#a red: --- n is now known as nn", "nicks #a: me nn x",
                          "#c red: --- n is now known as nn", "nicks #c: me @nn y"};
        QTest::newRow("nickname change without colon")
            << QByteArray(":x!user NICK xx")
            << Transcript{"trace: NICK", "#a red: --- x is now known as xx", "nicks #a: me n xx"};
        QTest::newRow("kick") << QByteArray(":op!u KICK #c y :behave")
                              << Transcript{"trace: KICK",
                                            "#c red: --- y was kicked by op (behave)",
                                            "nicks #c: me @n"};
        QTest::newRow("kick of the user keeps the window")
            << QByteArray(":op!u KICK #c me :out")
            << Transcript{"trace: KICK", "#c red: --- You were kicked from #c by op (out)",
                          "nicks #c: "};
        QTest::newRow("voice given")
            << QByteArray(":op!u MODE #c +v y")
            << Transcript{"trace: MODE", "#c red: --- op sets mode +v y", "nicks #c: me @n +y"};
        QTest::newRow("op taken, key set in the same change")
            << QByteArray(":op!u MODE #c -o+k n secret")
            << Transcript{"trace: MODE", "#c red: --- op sets mode -o+k n secret",
                          "nicks #c: me n y"};
        QTest::newRow("mode set by the server")
            << QByteArray(":srv MODE #c +o y")
            << Transcript{"log: #c +o y", "#c red: --- the server sets mode +o y",
                          "nicks #c: me @n @y"};
        QTest::newRow("action") << QByteArray(":n!u PRIVMSG #c :\x01"
                                              "ACTION waves\x01")
                                << Transcript{"trace: PRIVMSG", "#c black: * n waves"};
        QTest::newRow("private action")
            << QByteArray(":n!u PRIVMSG me :\x01"
                          "ACTION waves\x01")
            << Transcript{"trace: PRIVMSG", "#a green: * n waves", "#c green: * n waves"};
        QTest::newRow("version request is answered")
            << QByteArray(":n!u PRIVMSG me :\x01VERSION\x01")
            << Transcript{"trace: PRIVMSG",
                          "sent: NOTICE n :\x01VERSION Vesk " VESK_VERSION "\x01"};
        QTest::newRow("other requests are not shown")
            << QByteArray(":n!u PRIVMSG #c :\x01TIME\x01") << Transcript{"trace: PRIVMSG"};

        QTest::newRow("control bytes are escaped in trace lines")
            << QByteArray(":n!user \x1b[2JPRIVMSG #c :x") << Transcript{"trace: \\x1b[2JPRIVMSG"};
    }

    void lines()
    {
        QFETCH(QByteArray, line);
        QFETCH(Transcript, expected);
        QVERIFY(client->feed(line + "\r\n"));
        QCOMPARE(client->takeTranscript(), expected);
    }

    void ownNicknameChangeFollowsTheServer()
    {
        QVERIFY(client->feed(":me!u NICK :me2\r\n"));
        QCOMPARE(client->window->CurrentNick, QByteArray("me2"));
        QCOMPARE(client->nicks(QStringLiteral("#a")), (QStringList{"me2", "n", "x"}));
    }

    // After a kick the window stays; the names list of a rejoin fills it instead of a new one.
    void rejoinAfterKickReusesTheWindow()
    {
        QVERIFY(client->feed(":op!u KICK #c me :out\r\n:srv 353 me = #c :me op\r\n"));
        QCOMPARE(ChannelWindows.Count(), 2);
        QCOMPARE(client->nicks(QStringLiteral("#c")), (QStringList{"me", "op"}));
    }

    // A flood of version requests gets one answer, not one each.
    void versionRequestsAreRateLimited()
    {
        QVERIFY(client->feed(QByteArray(":n!u PRIVMSG me :\x01VERSION\x01\r\n").repeated(20)));
        const QStringList sent = client->takeTranscript().filter(QStringLiteral("sent: "));
        QCOMPARE(sent.size(), 1);
    }

    // A names list split over several replies fills one window; after its end a new list starts
    // over.
    void namesListOverSeveralReplies()
    {
        QVERIFY(client->feed(":srv 353 me = #big :me a\r\n:srv 353 me = #big :b c\r\n"
                             ":srv 366 me #big :End\r\n"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: ", "log: ", "log: me #big :End", "trace: #big", "trace: :me a",
                             "trace: #big", "trace: :b c", "opened #big", "nicks #big: me a b c"}));
        QCOMPARE(ChannelWindows.Count(), 3);
    }

    void lineBreaks_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<Transcript>("expected");
        QTest::newRow("line over two reads") << QList<QByteArray>{":n!u PRIVMSG #c :he", "llo\r\n"}
                                             << Transcript{"trace: PRIVMSG", "#c black: <n> hello"};
        QTest::newRow("line feeds alone") << QList<QByteArray>{":srv 001 me :a\n:srv 002 me :b\n"}
                                          << Transcript{"log: me :a", "log: me :b"};
        QTest::newRow("carriage returns alone")
            << QList<QByteArray>{":srv 001 me :a\r:srv 002 me :b\r"}
            << Transcript{"log: me :a", "log: me :b"};
        QTest::newRow("pair split between reads gives an empty line")
            << QList<QByteArray>{":srv 001 me :a\r", "\n:srv 002 me :b\r\n"}
            << Transcript{"log: me :a", "log: ", "log: me :b"};
        QTest::newRow("zero byte inside a line is dropped alone")
            << QList<QByteArray>{QByteArray(":srv 001 me :a\0b\r\n", 18)}
            << Transcript{"log: me :ab"};
    }

    void lineBreaks()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(Transcript, expected);
        // Each piece is sent once the one before it has been read, so each is a read of its own.
        QSignalSpy readsDone(client->window->Sockets1, &TSockets::OnDataAvailable);
        for (const QByteArray& read : reads) {
            const qsizetype before = readsDone.size();
            client->server.send(0, read);
            QTRY_VERIFY(readsDone.size() > before);
        }
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), expected);
    }

    // After a line that fails, the lines behind it are handled at once, not at the next read.
    void errorDoesNotHoldBackLaterLines()
    {
        QVERIFY(client->feed(":n!u PRIVMSG #nowhere :lost\r\n:n!u PRIVMSG #c :kept\r\n"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"trace: PRIVMSG", "trace: PRIVMSG", "error: List index out of bounds",
                             "#c black: <n> kept"}));
    }

    // One megabyte without a line break is dropped with one log line, and so is the rest of
    // that line; the lines after it are handled.
    void overlongLineIsDropped()
    {
        const QByteArray chunk(64 * 1024, 'x');
        for (int i = 0; i < 20; ++i)
            client->server.send(0, chunk);
        QVERIFY(client->feed("tail of the long line\r\n:srv 001 me :after\r\n"));
        QCOMPARE(
            client->takeTranscript(),
            (Transcript{"log: --- Dropped a line longer than 1048576 bytes", "log: me :after"}));
        QVERIFY(client->window->ReceiveBuffer.isEmpty());
    }

    void nicknameRetries()
    {
        SettingsStore().WriteSetting(QStringLiteral("User"), QStringLiteral("Nick2"),
                                     QStringLiteral("me2"));
        const QByteArray inUse = ":srv 433 * me :Nickname is already in use\r\n";
        QVERIFY(client->feed(inUse));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: * me :Nickname is already in use", "sent: NICK me2"}));
        QCOMPARE(client->window->CurrentNick, QByteArray("me2"));
        QCOMPARE(client->window->NickAttempt, 2);

        // No third nickname stored: an empty one is sent.
        QVERIFY(client->feed(inUse));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: * me :Nickname is already in use", "sent: NICK "}));

        // Then the user is asked, again at every further refusal; Cancel gives the empty text.
        client->dialogs.queue({true, QStringLiteral("typed")});
        client->dialogs.queue({false, QStringLiteral("ignored")});
        QVERIFY(client->feed(inUse + inUse));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: * me :Nickname is already in use",
                             "log: * me :Nickname is already in use", "sent: NICK typed",
                             "sent: NICK ", "prompt: Sorry all nicknames in use, type another",
                             "prompt: Sorry all nicknames in use, type another"}));
        QCOMPARE(client->dialogs.asked.last().caption, QStringLiteral("Login Failue"));
        QCOMPARE(client->dialogs.asked.last().maxLength, 255);
        QCOMPARE(client->window->NickAttempt, 5);
    }

    // While the prompt is open the event loop runs: the lines behind the refusal and those that
    // arrive meanwhile are handled first, a PING among them is answered, and only then does the
    // refused line log and send its nickname.
    void linesAreHandledWhileThePromptIsOpen()
    {
        client->window->NickAttempt = 3;
        client->dialogs.handler = [this](const Dialogs::Request&) {
            client->server.send(0, "PING :during\r\n:n!u PRIVMSG #c :meanwhile\r\n");
            [[maybe_unused]] const bool answered = client->server.waitForLine(0, "PONG :during");
            return Dialogs::Answer{true, QStringLiteral("late")};
        };
        client->server.send(0, ":srv 433 * me :in use\r\n:srv 002 me :behind\r\n");
        QVERIFY(client->server.waitForLine(0, "NICK late"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: me :behind", "log: ", "log: * me :in use", "trace: PRIVMSG",
                             "sent: PONG :during", "sent: NICK late",
                             "prompt: Sorry all nicknames in use, type another",
                             "#c black: <n> meanwhile"}));
    }

    // The same channel on two connections is two windows; each connection's lines stay in its own.
    void linesStayWithTheirConnection()
    {
        ScriptedServer other;
        TForm2* second = client->frame->SpeedButton1Click();
        second->ComboBox1->setEditText(QStringLiteral("127.0.0.1:%1").arg(other.port()));
        second->SpeedButton1->click();
        QVERIFY(other.waitForConnection());
        QVERIFY(other.waitForLine(0, "NICK me"));
        other.send(0, ":srv 353 me = #c :me w\r\n:w!u PRIVMSG #c :second network\r\n:me!u PART "
                      "#c\r\nPING :s\r\n");
        QVERIFY(other.waitForLine(0, "PONG :s"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"trace: #c", "trace: :me w", "trace: PRIVMSG", "trace: PART"}));
        QVERIFY(client->channel(QStringLiteral("#c")));
        QCOMPARE(client->channel(QStringLiteral("#c"))->Tag, client->window->Tag);
        QCOMPARE(ChannelWindows.Count(), 2);
    }

    void normalisation_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QByteArray>("normalised");
        QTest::newRow("pairs stay") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("lone feed") << QByteArray("a\nb") << QByteArray("a\r\nb");
        QTest::newRow("lone return") << QByteArray("a\rb") << QByteArray("a\r\nb");
        QTest::newRow("reversed pair") << QByteArray("\n\r") << QByteArray("\r\n\r\n");
        QTest::newRow("return then pair") << QByteArray("\r\r\n") << QByteArray("\r\n\r\n");
    }

    void normalisation()
    {
        QFETCH(QByteArray, read);
        QFETCH(QByteArray, normalised);
        QCOMPARE(normaliseLineBreaks(read), normalised);
    }

private:
    std::unique_ptr<ClientHarness> client;
};

QTEST_MAIN(InboundTest)
#include "tst_inbound.moc"
