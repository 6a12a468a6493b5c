#include "Captures.h"
#include "ClientHarness.h"

#include "channels/TForm4.h"
#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "settings/Options.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using Transcript = QStringList;
using namespace std::chrono_literals;

namespace {

constexpr auto base = 50ms;
// The keeper's waits, short enough for the tests: the first wait and one second of LagSeconds.
constexpr KeeperClock fastClock{.firstReconnectWait = base, .lagSecond = 10ms};

QStringList logLines(const TForm2* window)
{
    return window->Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What alice received in a step of the recorded session of a server that keeps history.
QByteArray recordedHistory(const QByteArray& stepStart)
{
    return receivedInStep(
        QDir(QStringLiteral(VESK_CAPTURES_DIR)).filePath(QStringLiteral("ergo-history.txt")), "A",
        stepStart);
}

const QList<QByteArray> registration{"CAP LS 302", "USER anon anon gdsf :sgf gfdgfsd sdfg",
                                     "NICK me"};

} // namespace

class ReconnectTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        client = std::make_unique<ClientHarness>();
        client->window->session().keeper().setClock(fastClock);
    }
    void cleanup() { client.reset(); }

    // Each attempt that fails doubles the wait; nothing typed meanwhile goes anywhere; once
    // welcomed again the client rejoins the channels whose windows are still open.
    void reconnectsWithGrowingDelays()
    {
        Options::store({{Options::Id::Reconnect, 1}});
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(":srv 001 me :Welcome\r\n"
                             ":srv 353 me = #a :me\r\n:srv 366 me #a :End\r\n"
                             ":srv 353 me = #b :me\r\n:srv 366 me #b :End\r\n"
                             ":me!u@h PART #b\r\n"));
        QVERIFY(client->channel(QStringLiteral("#a")) && !client->channel(QStringLiteral("#b")));

        QList<qint64> waits;
        for (int lost = 0; lost < 3; ++lost) {
            QElapsedTimer sinceLoss;
            server.closeClient(lost);
            sinceLoss.start();
            if (lost == 2) {
                QTRY_VERIFY(client->window->session().keeper().waiting());
                client->window->Edit1->setText(QStringLiteral("hello"));
                QTest::keyClick(client->window->Edit1, Qt::Key_Return);
            }
            QVERIFY(server.waitForConnection());
            waits.append(sinceLoss.elapsed());
            QVERIFY(server.waitForLine(lost + 1, "CAP LS 302"));
        }
        for (int attempt = 0; attempt < waits.size(); ++attempt)
            QVERIFY2(waits[attempt] >= (base * (1 << attempt)).count(),
                     qPrintable(QString::number(waits[attempt])));
        QVERIFY(waits[0] < waits[1] && waits[1] < waits[2]);
        QCOMPARE(client->window->SpeedButton2->isEnabled(), true);

        server.send(3, ":srv 001 me :Welcome back\r\nPING :sync\r\n");
        QVERIFY(server.waitForLine(3, "PONG :sync"));
        // The channels go back in once the server has answered what was sent at its welcome.
        server.send(3, ":srv PONG srv :rejoin\r\n");
        QVERIFY(server.waitForLine(3, "JOIN #a"));
        QCOMPARE(server.receivedLines(3),
                 registration + QList<QByteArray>({"PING :rejoin", "PONG :sync", "JOIN #a"}));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!server.receivedLines(i).contains("hello"));
        const QStringList log = logLines(client->window);
        QVERIFY(log.contains(
            QStringLiteral("--- Connection to 127.0.0.1:%1 lost (closed by the server)")
                .arg(server.port())));
        QCOMPARE(log.filter(QStringLiteral("--- Reconnecting in ")).size(), 3);
        QVERIFY(log.contains(QStringLiteral("--- Rejoining #a")));
    }

    // Rejoined after a lost connection, a channel window asks the server's history for what it
    // missed, after the last line it showed, and shows the answer below the line that says the
    // connection was lost; the next gap starts after the answer's last line.
    void historyFillsTheGap()
    {
        // No lag check cuts the session short: the recording answers none. The user's own line
        // as the server gives it back shows too.
        Options::store({{Options::Id::Reconnect, 1},
                        {Options::Id::LagSeconds, 3600},
                        {Options::Id::ShowOwnMessages, 1}});
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("alice")));
        QVERIFY(client->feed(recordedHistory("A: CAP END") + recordedHistory("B: JOIN #c") +
                             recordedHistory("A and B talk")));
        // The connection before is lost, the next one is welcomed and rejoins #c as recorded.
        const auto reconnected = [&server](int connection) {
            server.closeClient(connection - 1);
            if (!server.waitForConnection())
                return false;
            server.send(connection, recordedHistory("A reconnects"));
            if (!server.waitForLine(connection, "PING :rejoin"))
                return false;
            server.send(connection, ":irc.ergo.test PONG irc.ergo.test rejoin\r\n");
            if (!server.waitForLine(connection, "JOIN #c"))
                return false;
            server.send(connection, recordedHistory("A: JOIN #c"));
            return true;
        };
        QVERIFY(reconnected(1));
        QVERIFY(server.waitForLine(1, "CHATHISTORY AFTER #c msgid=y4adn9qqirjsut4k96pnwsz69s 500"));
        // The recorded answer holds the lines before the gap too, as from a server that does
        // not keep to the bound: those are not shown again.
        server.send(1, recordedHistory("A: CHATHISTORY LATEST #c * 50") + "PING :sync\r\n");
        QVERIFY(server.waitForLine(1, "PONG :sync"));
        const QStringList lines = ClientHarness::linesOf(client->channel(QStringLiteral("#c")));
        const QString lost =
            QStringLiteral("red: --- Connection to 127.0.0.1:%1 lost (closed by the server)")
                .arg(server.port());
        const qsizetype gap = lines.indexOf(lost);
        QVERIFY2(gap > 0, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines.mid(0, gap),
                 (QStringList{"black: <alice> hi bob", "highlight: <bob> hi alice",
                              "black: ->bob<- private one from alice",
                              "highlight:  > bob > private two from bob"}));
        QCOMPARE(lines.mid(gap + 1),
                 (QStringList{"red: --- Topic: topic set while alice was away",
                              "red: --- Topic set by bob",
                              "red: --- alice(~u@127.0.0.1 ) Quit :Quit: going offline",
                              "black: <bob> offline line 1", "black: <bob> offline line 2",
                              "black: <bob> offline line 3", "black: <bob> offline line 4",
                              "black: <bob> offline line 5", "black: <bob> offline line 6",
                              "black: -bob- offline notice", "black: * bob waves at nobody",
                              "red: --- bob sets the topic: topic set while alice was away",
                              "red: --- carol(~u@127.0.0.1 ) Joined the channel",
                              "black: <carol> carol passing by",
                              "red: --- carol(~u@127.0.0.1 ) Left the channel",
                              "red: --- alice(~u@127.0.0.1 ) Joined the channel"}));

        QVERIFY(reconnected(2));
        QVERIFY(server.waitForLine(2, "CHATHISTORY AFTER #c msgid=pj7iq9c7n29muwmpfyrjt2t8cs 500"));
    }

    // The disconnect button, or closing the window, stops a reconnect that is due.
    void stoppingEndsReconnecting_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("disconnect button") << false;
        QTest::newRow("window closed") << true;
    }

    void stoppingEndsReconnecting()
    {
        QFETCH(bool, closeWindow);
        Options::store({{Options::Id::Reconnect, 1}});
        QVERIFY(client->connectAs(QStringLiteral("me")));
        client->server.closeClient(0);
        QTRY_VERIFY(client->window->session().keeper().waiting());
        if (closeWindow) {
            client->window->close();
            QTRY_VERIFY(!client->window);
        } else {
            client->window->SpeedButton2->click();
            QVERIFY(client->window->SpeedButton1->isEnabled());
        }
        QTest::qWait(int((base * 8).count()));
        QCOMPARE(client->server.clientCount(), 1);
    }

    // Whether or not the option is on, a silent server is sent a PING; one that answers keeps
    // the connection and its round trip is shown, one that stays silent as long again is lost,
    // and reconnected to only with the option on.
    void lagCheck_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << true << true;
        QTest::newRow("unanswered") << true << false;
        QTest::newRow("answered, reconnect off") << false << true;
        QTest::newRow("unanswered, reconnect off: the connection ends") << false << false;
    }

    void lagCheck()
    {
        QFETCH(bool, reconnect);
        QFETCH(bool, answered);
        Options::store(
            {{Options::Id::Reconnect, reconnect ? 1 : 0}, {Options::Id::LagSeconds, 10}});
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(server.waitForLine(0, "PING :lag-check"));
        const TForm2& window = *client->window;
        QCOMPARE(window.statusPanelText(2), QStringLiteral("Ping Time - Unknown"));
        if (answered) {
            server.send(0, ":srv PONG srv :lag-check\r\n");
            const QRegularExpression pingTime(QStringLiteral("^Ping Time - \\d+ ms$"));
            QTRY_VERIFY2(pingTime.match(window.statusPanelText(2)).hasMatch(),
                         qPrintable(window.statusPanelText(2)));
            QTRY_COMPARE(server.receivedLines(0).count("PING :lag-check"), 2);
            QVERIFY(server.isConnected(0));
            QCOMPARE(server.clientCount(), 1);
            // The round trip goes with the connection.
            server.closeClient(0);
            QTRY_COMPARE(window.statusPanelText(2), QStringLiteral("Ping Time - Unknown"));
            return;
        }
        QVERIFY(server.waitForDisconnected(0));
        const QString lost =
            QStringLiteral("--- Connection to 127.0.0.1:%1 lost (no answer for 20 s)")
                .arg(server.port());
        if (reconnect) {
            QVERIFY(server.waitForConnection());
            QVERIFY(logLines(client->window).contains(lost));
            return;
        }
        // Its line and nothing more.
        QTRY_VERIFY(client->window->SpeedButton1->isEnabled());
        QCOMPARE(logLines(client->window).filter(QRegularExpression(QStringLiteral("^--- "))),
                 QStringList{lost});
        QCOMPARE(window.statusPanelText(0), QStringLiteral("Not Connected"));
        QVERIFY(!client->window->session().keeper().waiting());
        QCOMPARE(server.clientCount(), 1);
    }

    // A server that makes the client answer and reads nothing is left once the answers pile up,
    // with a line saying why, and connected to again as after any loss.
    void serverThatStopsReadingIsLeft()
    {
        Options::store({{Options::Id::Reconnect, 1}});
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        server.stopReading(0);
        // 20 MB of PINGs, each answered with a PONG as long: far more than the system's buffers
        // take.
        const QByteArray ping = "PING :" + QByteArray(100'000, 'x') + "\r\n";
        for (int i = 0; i < 200; ++i)
            server.send(0, ping);
        const QString lost = QStringLiteral("--- Connection to 127.0.0.1:%1 lost (The server has "
                                            "stopped reading: over 1 MiB waits to be sent)")
                                 .arg(server.port());
        QTRY_VERIFY_WITH_TIMEOUT(logLines(client->window).contains(lost), 20000);
        QVERIFY(server.waitForConnection());
    }

    // With the option off a close is reported and gives the connect button back, for good.
    void optionOffNeverReconnects()
    {
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(":srv 001 me :Welcome\r\n"));
        QCOMPARE(client->takeTranscript(), Transcript{"log: me :Welcome"});

        server.closeClient(0);
        QTRY_VERIFY(client->window->SpeedButton1->isEnabled());
        QTest::qWait(int((base * 8).count()));
        QCOMPARE(
            client->takeTranscript(),
            Transcript{QStringLiteral("log: --- Connection to 127.0.0.1:%1 closed by the server")
                           .arg(server.port())});
        QCOMPARE(server.clientCount(), 1);
        QVERIFY(!client->window->SpeedButton2->isEnabled());
        QVERIFY(!client->window->session().keeper().waiting());
    }

    // A QUIT the user sends, from the server window or a channel window, ends reconnecting as
    // the disconnect button does: the server's close gives the connect button back.
    void quitEndsReconnecting_data()
    {
        QTest::addColumn<bool>("inChannel");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("server window, /quit") << false << "/quit" << QByteArray("QUIT");
        QTest::newRow("server window, quit without a slash, with a reason")
            << false << "quit gone home" << QByteArray("QUIT :gone home");
        QTest::newRow("channel window, /QUIT with a reason")
            << true << "/QUIT bye" << QByteArray("QUIT :bye");
    }

    void quitEndsReconnecting()
    {
        QFETCH(bool, inChannel);
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        Options::store({{Options::Id::Reconnect, 1}});
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(":srv 001 me :Welcome\r\n"
                             ":srv 353 me = #a :me\r\n:srv 366 me #a :End\r\n"));
        InputLine* input =
            inChannel ? client->channel(QStringLiteral("#a"))->Edit1 : client->window->Edit1;
        input->setText(typed);
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(server.waitForLine(0, sent));
        server.send(0, "ERROR :Closing link\r\n");
        server.closeClient(0);

        QTRY_VERIFY(client->window->SpeedButton1->isEnabled());
        QVERIFY(!client->window->SpeedButton2->isEnabled());
        QVERIFY(!client->window->session().keeper().waiting());
        QCOMPARE(logLines(client->window).filter(QRegularExpression(QStringLiteral("^--- "))),
                 QStringList{QStringLiteral("--- Connection to 127.0.0.1:%1 closed by the server")
                                 .arg(server.port())});
        QCOMPARE(server.clientCount(), 1);
    }

    // The waits grow while each connection is closed right after its welcome; only one that
    // stayed up a while after it starts them again from the first.
    void backoffStartsAgainOnlyOnceSettled_data()
    {
        QTest::addColumn<int>("settledAfterMs");
        QTest::addColumn<QList<int>>("doublings"); // of the first wait, for each wait announced
        QTest::newRow("closed right after each welcome: the waits grow")
            << int(KeeperClock().settledAfter.count()) << QList<int>{0, 1, 2};
        QTest::newRow("each connection settled: the first wait each time")
            << 0 << QList<int>{0, 0, 0};
    }

    void backoffStartsAgainOnlyOnceSettled()
    {
        QFETCH(int, settledAfterMs);
        QFETCH(QList<int>, doublings);
        // Long enough for the waits announced, in tenths of a second, to tell one from another.
        constexpr auto announcedBase = 400ms;
        KeeperClock clock = fastClock;
        clock.firstReconnectWait = announcedBase;
        clock.settledAfter = std::chrono::milliseconds(settledAfterMs);
        client->window->session().keeper().setClock(clock);
        Options::store({{Options::Id::Reconnect, 1}});
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        for (int connection = 0; connection < doublings.size(); ++connection) {
            if (connection > 0) {
                QVERIFY(server.waitForConnection());
                QVERIFY(server.waitForLine(connection, "CAP LS 302"));
            }
            server.send(connection, ":srv 001 me :Welcome\r\nPING :sync\r\n");
            QVERIFY(server.waitForLine(connection, "PONG :sync"));
            server.closeClient(connection);
            QTRY_COMPARE(
                logLines(client->window).filter(QStringLiteral("--- Reconnecting in ")).size(),
                qsizetype(connection + 1));
        }
        client->window->SpeedButton2->click();

        const QRegularExpression announced(QStringLiteral("^--- Reconnecting in (\\d+\\.\\d) s$"));
        const QStringList waits = logLines(client->window).filter(announced);
        for (qsizetype wait = 0; wait < waits.size(); ++wait) {
            const double seconds = announced.match(waits[wait]).captured(1).toDouble();
            // Up to a quarter more at random, shown to a tenth of a second.
            const double first = double(announcedBase.count()) / 1000 * (1 << doublings[wait]);
            QVERIFY2(seconds >= first - 0.05 && seconds <= first * 1.25 + 0.05,
                     qPrintable(waits.join(QLatin1Char('\n'))));
        }
    }

    // A channel window closed while a reconnect is due has nothing to part from: it goes, and
    // only the channels still open are joined again.
    void channelClosedWhileWaitingIsNotRejoined()
    {
        Options::store({{Options::Id::Reconnect, 1}});
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(":srv 001 me :Welcome\r\n"
                             ":srv 353 me = #a :me\r\n:srv 366 me #a :End\r\n"
                             ":srv 353 me = #b :me\r\n:srv 366 me #b :End\r\n"));
        server.closeClient(0);
        QTRY_VERIFY(client->window->session().keeper().waiting());
        QCOMPARE(client->window->statusPanelText(0), QStringLiteral("Not Connected"));
        client->channel(QStringLiteral("#b"))->close();
        QVERIFY(!client->channel(QStringLiteral("#b")));

        QVERIFY(server.waitForConnection());
        QVERIFY(server.waitForLine(1, "CAP LS 302"));
        server.send(1, ":srv 001 me :Welcome back\r\nPING :sync\r\n");
        QVERIFY(server.waitForLine(1, "PONG :sync"));
        server.send(1, ":srv PONG srv :rejoin\r\n");
        QVERIFY(server.waitForLine(1, "JOIN #a"));
        QCOMPARE(server.receivedLines(1),
                 registration + QList<QByteArray>({"PING :rejoin", "PONG :sync", "JOIN #a"}));
        QVERIFY(!server.receivedLines(0).contains("PART #b"));
    }

    // With every nickname taken the prompt stays open while the server drops the connection
    // and the keeper makes it again: the new connection's refusal opens no second prompt, and the
    // one answer goes to the new connection.
    void onePromptAcrossAReconnect()
    {
        Options::store({{Options::Id::Reconnect, 1}});
        ClientHarness::storeNoOtherNicknames();
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        client->dialogs.handler = [this, &server](const Dialogs::Request&) {
            if (client->dialogs.asked.size() > 1)
                return Dialogs::Answer{true, QStringLiteral("second")};
            server.closeClient(0);
            if (server.waitForConnection() && server.waitForLine(1, "CAP LS 302")) {
                server.send(1, ":srv 433 * me :in use\r\nPING :refused\r\n");
                [[maybe_unused]] const bool handled = server.waitForLine(1, "PONG :refused");
            }
            return Dialogs::Answer{true, QStringLiteral("typed")};
        };
        server.send(0, ":srv 433 * me :in use\r\n");
        QVERIFY(server.waitForLine(1, "NICK typed"));
        server.send(1, "PING :sync\r\n");
        QVERIFY(server.waitForLine(1, "PONG :sync"));
        QCOMPARE(client->dialogs.asked.size(), 1);
        QCOMPARE(server.receivedLines(1).count("NICK typed"), 1);
        QVERIFY(!server.receivedLines(0).contains("NICK typed"));
        QCOMPARE(client->window->session().CurrentNick, QByteArray("typed"));
    }

    // An answer given after the connection that asked for it has ended is not sent, and the log
    // says so: with nothing connected since, or with a new connection that has not been refused.
    void answerAfterItsConnectionEndedIsNotSent_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("connection lost") << false;
        QTest::newRow("connection made again") << true;
    }

    void answerAfterItsConnectionEndedIsNotSent()
    {
        QFETCH(bool, reconnect);
        Options::store({{Options::Id::Reconnect, reconnect ? 1 : 0}});
        ClientHarness::storeNoOtherNicknames();
        ScriptedServer& server = client->server;
        QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm2* window = client->window;
        client->dialogs.handler = [&](const Dialogs::Request&) {
            server.closeClient(0);
            if (reconnect) {
                [[maybe_unused]] const bool registering =
                    server.waitForConnection() && server.waitForLine(1, "CAP LS 302");
            } else {
                [[maybe_unused]] const bool ended =
                    QTest::qWaitFor([window] { return window->SpeedButton1->isEnabled(); });
            }
            return Dialogs::Answer{true, QStringLiteral("late")};
        };
        server.send(0, ":srv 433 * me :in use\r\n");
        QTRY_COMPARE(client->dialogs.asked.size(), 1);
        QTRY_VERIFY(logLines(window).contains(
            QStringLiteral("--- The nickname late was not sent: the connection to 127.0.0.1:%1 "
                           "that asked for it has ended")
                .arg(server.port())));
        if (reconnect) {
            server.send(1, "PING :sync\r\n");
            QVERIFY(server.waitForLine(1, "PONG :sync"));
            QCOMPARE(server.receivedLines(1), registration + QList<QByteArray>{"PONG :sync"});
        }
        QVERIFY(!server.receivedLines(0).contains("NICK late"));
        QCOMPARE(window->session().CurrentNick, QByteArray("me"));
    }

private:
    std::unique_ptr<ClientHarness> client;
};

QTEST_MAIN(ReconnectTest)
#include "tst_reconnect.moc"
