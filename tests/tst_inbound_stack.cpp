#include "ClientHarness.h"
#include "InboundRows.h"

#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using Transcript = QStringList;

Q_DECLARE_METATYPE(Dialogs::Answer)

// The inbound path of the whole client, from its socket to its windows: a connection registered
// as "me" with the windows #a and #c open, in that order.
class InboundStackTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        client = std::make_unique<ClientHarness>();
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(twoChannelsOpened));
        client->takeTranscript();
    }

    void cleanup() { client.reset(); }

    void lines_data() { addSharedLineRows(); }

    void lines()
    {
        QFETCH(QByteArray, line);
        QFETCH(Transcript, expected);
        QVERIFY(client->feed(line + "\r\n"));
        QCOMPARE(client->takeTranscript(), expected);
    }

    void lineBreaks_data()
    {
        addSharedLineBreakRows();
        // The log shows no zero byte.
        QTest::newRow("zero byte inside a line is dropped alone")
            << QList<QByteArray>{QByteArray(":srv 001 me :a\0b\r\n", 18)}
            << Transcript{"log: me :ab"};
    }

    void lineBreaks()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(Transcript, expected);
        // Each piece is sent once the one before it has been read, so each is a read of its own.
        QSignalSpy readsDone(client->window->session().Sockets1, &TSockets::OnDataAvailable);
        for (const QByteArray& read : reads) {
            const qsizetype before = readsDone.size();
            client->server.send(0, read);
            QTRY_VERIFY(readsDone.size() > before);
        }
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), expected);
    }

    // The prompt is the application's input box, naming the server; cancelling it sends nothing.
    void nicknamePromptIsTheInputBox_data()
    {
        QTest::addColumn<Dialogs::Answer>("answer");
        QTest::addColumn<Transcript>("expected"); // %1: the server
        const QString refused = QStringLiteral("log: * me :Nickname is already in use");
        const QString prompt =
            QStringLiteral("prompt: Sorry all nicknames in use on %1, type another");
        QTest::newRow("typed") << Dialogs::Answer{true, "typed"}
                               << Transcript{refused, "sent: NICK typed", prompt};
        QTest::newRow("cancel sends nothing")
            << Dialogs::Answer{false, "ignored"}
            << Transcript{refused, "log: --- No nickname: the connection waits for /nick", prompt};
    }

    void nicknamePromptIsTheInputBox()
    {
        QFETCH(Dialogs::Answer, answer);
        QFETCH(Transcript, expected);
        ClientHarness::storeNoOtherNicknames();
        client->dialogs.queue(answer);
        QVERIFY(client->feed(":srv 433 * me :Nickname is already in use\r\n"));
        QTRY_COMPARE(client->dialogs.asked.size(), 1);
        QVERIFY(client->feed(QByteArray()));
        Transcript withServer;
        for (const QString& line : expected)
            withServer.append(line.arg(serverName()));
        QCOMPARE(client->takeTranscript(), withServer);
        QCOMPARE(client->dialogs.asked[0].caption, QStringLiteral("Login Failue"));
        QCOMPARE(client->dialogs.asked[0].maxLength, 255);
    }

    // The stored nicknames are read from the settings.
    void storedNicknamesAreTried()
    {
        SettingsStore().WriteSetting(QStringLiteral("User"), QStringLiteral("Nick2"),
                                     QStringLiteral("stored2"));
        QVERIFY(client->feed(":srv 433 * me :Nickname is already in use\r\n"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: * me :Nickname is already in use", "sent: NICK stored2"}));
    }

    // Once welcomed, a refused nickname answers the user's own /nick: nothing else is tried and
    // the user keeps the nickname the server confirmed last.
    void refusalAfterWelcome_data()
    {
        QTest::addColumn<QByteArray>("confirmed"); // what the server said after its welcome
        QTest::addColumn<bool>("inChannel");       // typed in #c, else in the server window
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("welcomed nickname, typed in the server window")
            << QByteArray() << false << QByteArray("me");
        QTest::newRow("welcomed nickname, typed in a channel window")
            << QByteArray() << true << QByteArray("me");
        QTest::newRow("nickname the server changed since")
            << QByteArray(":me!u NICK :me2\r\n") << false << QByteArray("me2");
    }

    void refusalAfterWelcome()
    {
        QFETCH(QByteArray, confirmed);
        QFETCH(bool, inChannel);
        QFETCH(QByteArray, kept);
        SettingsStore().WriteSetting(QStringLiteral("User"), QStringLiteral("Nick2"),
                                     QStringLiteral("stored2"));
        QVERIFY(client->feed(":srv 001 me :Welcome\r\n" + confirmed));
        client->takeTranscript();
        InputLine* edit =
            inChannel ? client->channel(QStringLiteral("#c"))->Edit1 : client->window->Edit1;
        edit->setText(QStringLiteral("/nick taken"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(client->window->session().CurrentNick, QByteArray("taken"));

        QVERIFY(client->feed(":srv 433 " + kept + " taken :Nickname is already in use\r\n"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: " + kept + " taken :Nickname is already in use",
                             "sent: nick taken"}));
        QCOMPARE(client->window->session().CurrentNick, kept);
    }

    // The prompt opens once the read that held the refusal has been handled: a PING behind the
    // refusal, as a server sends with a cookie before its welcome, is answered while the prompt,
    // answered late, is still open, and so is one that arrives meanwhile. The log shows the lines
    // in the order they came.
    void pingBehindTheRefusalIsAnsweredWhileThePromptIsOpen()
    {
        ClientHarness::storeNoOtherNicknames();
        bool answeredWhileOpen = false;
        client->dialogs.handler = [this, &answeredWhileOpen](const Dialogs::Request&) {
            answeredWhileOpen = client->server.waitForLine(0, "PONG :cookie");
            client->server.send(0, ":n!u PRIVMSG #c :meanwhile\r\nPING :during\r\n");
            [[maybe_unused]] const bool handled = client->server.waitForLine(0, "PONG :during");
            return Dialogs::Answer{true, QStringLiteral("late")};
        };
        client->server.send(0, ":srv 433 * me :in use\r\nPING :cookie\r\n:srv 002 me :behind\r\n");
        QVERIFY(client->server.waitForLine(0, "NICK late"));
        QVERIFY(answeredWhileOpen);
        QCOMPARE(
            client->takeTranscript(),
            (Transcript{"log: * me :in use", "log: me :behind", "trace: PRIVMSG",
                        "sent: PONG :cookie", "sent: PONG :during", "sent: NICK late",
                        "prompt: Sorry all nicknames in use on " + serverName() + ", type another",
                        "#c black: <n> meanwhile"}));
    }

    // A refusal that comes while the prompt is open opens no second one: the one answer goes out
    // once.
    void refusalWhileThePromptIsOpenAddsNoPrompt()
    {
        ClientHarness::storeNoOtherNicknames();
        client->dialogs.handler = [this](const Dialogs::Request&) {
            if (client->dialogs.asked.size() > 1)
                return Dialogs::Answer{true, QStringLiteral("second")};
            client->server.send(0, ":srv 433 * me :still in use\r\nPING :refused\r\n");
            [[maybe_unused]] const bool handled = client->server.waitForLine(0, "PONG :refused");
            return Dialogs::Answer{true, QStringLiteral("late")};
        };
        client->server.send(0, ":srv 433 * me :in use\r\n");
        QVERIFY(client->server.waitForLine(0, "NICK late"));
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->dialogs.asked.size(), 1);
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: * me :in use", "log: * me :still in use", "sent: PONG :refused",
                             "sent: NICK late",
                             "prompt: Sorry all nicknames in use on " + serverName() +
                                 ", type another"}));
        QCOMPARE(client->window->session().CurrentNick, QByteArray("late"));
    }

    // The same channel on two connections is two windows; each connection's lines stay in its own,
    // and so do private messages: with no channel window of its own they go to its log.
    void linesStayWithTheirConnection()
    {
        ScriptedServer other;
        TForm2* second = client->frame->SpeedButton1Click();
        second->ComboBox1->setEditText(QStringLiteral("127.0.0.1:%1").arg(other.port()));
        second->SpeedButton1->click();
        QVERIFY(other.waitForConnection());
        QVERIFY(other.waitForLine(0, "NICK me"));
        other.send(0, ":srv 353 me = #c :me w\r\n:w!u PRIVMSG #c :second network\r\n:me!u PART "
                      "#c\r\n:w!u PRIVMSG me :psst\r\nPING :s\r\n");
        QVERIFY(other.waitForLine(0, "PONG :s"));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"trace: #c", "trace: :me w", "trace: PRIVMSG", "trace: PART",
                             "trace: PRIVMSG"}));
        QVERIFY(second->Memo1->toPlainText().split(QLatin1Char('\n')).contains(" > w > psst"));
        QVERIFY(client->channel(QStringLiteral("#c")));
        QCOMPARE(client->channel(QStringLiteral("#c"))->Tag, client->window->Tag);
        QCOMPARE(ChannelWindows.count(), 2);
    }

private:
    QString serverName() const { return QStringLiteral("127.0.0.1:%1").arg(client->server.port()); }

    std::unique_ptr<ClientHarness> client;
};

QTEST_MAIN(InboundStackTest)
#include "tst_inbound_stack.moc"
