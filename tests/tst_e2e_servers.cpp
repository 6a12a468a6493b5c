#include "ClientHarness.h"
#include "IrcServerProcess.h"
#include "LineRelay.h"

#include "channels/TForm4.h"
#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/TSockets.h"
#include "settings/Options.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using Lines = QStringList;

namespace {

constexpr int registrationTimeoutMs = 10000;
// A reconnect waits out the back-off, and a restarted server its start.
constexpr int reconnectTimeoutMs = 30000;

// Another user on the same server, driven by the test. It reads in the event loop, like the
// client under test beside it, answers every PING at once and keeps what it received.
class Peer {
public:
    Peer(quint16 port, const QByteArray& nick)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { read(); });
        QObject::connect(&socket, &QTcpSocket::connected, &socket,
                         [this] { socket.write(std::exchange(unsent, {})); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        send("NICK " + nick);
        send("USER " + nick + " 0 * :Vesk test peer");
    }

    void send(const QByteArray& line)
    {
        if (socket.state() == QAbstractSocket::ConnectedState)
            socket.write(line + "\r\n");
        else
            unsent += line + "\r\n";
    }

    bool hasReceived(const QByteArray& line) const { return received.contains(line); }

    // Whether a line received matches the pattern, which stands for a whole line: its user and
    // host differ from server to server.
    bool hasReceivedMatching(const QString& pattern) const
    {
        const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
        return std::any_of(received.begin(), received.end(), [&](const QByteArray& line) {
            return whole.match(QString::fromUtf8(line)).hasMatch();
        });
    }

    bool hasReceivedCommand(const QByteArray& command) const
    {
        return std::any_of(received.begin(), received.end(), [&](const QByteArray& line) {
            return line.split(' ').value(1) == command;
        });
    }

private:
    void read()
    {
        buffer += socket.readAll();
        for (qsizetype end; (end = buffer.indexOf("\r\n")) >= 0;) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            if (line.startsWith("PING "))
                send("PONG " + line.mid(5));
            received.append(line);
        }
    }

    QTcpSocket socket;
    QByteArray unsent; // written once the connection is up
    QByteArray buffer;
    QList<QByteArray> received;
};

// Types the text into an input line and presses Enter, as a user does.
void type(QLineEdit* edit, const QString& text)
{
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The channel window of one connection; the other connection's window of the same name is
// another window.
TForm4* channelOf(const TForm2* server, const QString& name)
{
    for (int index = 0; index < ChannelWindows.Count(); ++index) {
        auto* channel = ChannelWindows.WindowAs<TForm4>(index);
        if (channel && channel->Tag == server->Tag && ChannelWindows.KeyEquals(index, name))
            return channel;
    }
    return nullptr;
}

QStringList sortedNicks(const TForm4* channel)
{
    QStringList nicks = ClientHarness::nicksOf(channel);
    nicks.sort();
    return nicks;
}

// The lines of the server window's log that begin with the text.
qsizetype logCount(const TForm2* server, const QString& start)
{
    const QStringList log = server->Memo1->toPlainText().split(QLatin1Char('\n'));
    return std::count_if(log.begin(), log.end(),
                         [&](const QString& line) { return line.startsWith(start); });
}

bool logHas(const TForm2* server, const QString& start)
{
    return logCount(server, start) > 0;
}

qsizetype count(const QList<QByteArray>& lines, const QByteArray& start)
{
    return std::count_if(lines.begin(), lines.end(),
                         [&](const QByteArray& line) { return line.startsWith(start); });
}

qsizetype indexOfStart(const QList<QByteArray>& lines, const QByteArray& start)
{
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const QByteArray& line) { return line.startsWith(start); });
    return found == lines.end() ? -1 : found - lines.begin();
}

// A connection is up when both its socket and the relay's two sides are, and the server has
// not closed it (which gives the connect button back).
bool stillConnected(const TForm2* server, const LineRelay& relay, int connection)
{
    return server->session().Sockets1->isOpen() && relay.isConnected(connection) &&
           !server->SpeedButton1->isEnabled();
}

// The end of what passed through the relay, to tell why a connection went down.
QString lastTraffic(const LineRelay& relay, int connections)
{
    QString text;
    for (int connection = 0; connection < connections; ++connection) {
        for (const auto& [direction, lines] : {std::pair{"sent", relay.fromClient(connection)},
                                               std::pair{"received", relay.toClient(connection)}}) {
            text += QStringLiteral("\nConnection %1 %2, last lines:\n")
                        .arg(connection)
                        .arg(QLatin1String(direction));
            for (const QByteArray& line : lines.mid(std::max<qsizetype>(0, lines.size() - 8)))
                text += QString::fromUtf8(line) + QLatin1Char('\n');
        }
    }
    return text;
}

// Both ends' logs, for a test that failed.
void reportIfFailed(const IrcServerProcess& server, const ClientHarness& client)
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << "Server log:\n"
                          << server.output().right(3000) << "\nVesk's log:\n"
                          << client.window->Memo1->toPlainText().right(3000);
}

QByteArray notInstalled()
{
    return QByteArray(QTest::currentDataTag()) +
           " is not installed; this row needs the real server";
}

} // namespace

// The client as a user runs it, against real servers: two server windows of one client and a
// scripted peer on one server. Each window's connection passes through a relay that records its
// lines, so that what the client sent and the server's PINGs can be read back.
class E2eServersTest : public QObject {
    Q_OBJECT

private slots:
    void conversation_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        // How the server shows user names without ident, and writes "QUIT :bye".
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("quitShown");
        QTest::newRow("ngircd") << IrcServerProcess::Kind::Ngircd << "~"
                                << ":\"bye\"";
        QTest::newRow("inspircd") << IrcServerProcess::Kind::Inspircd << ""
                                  << ":Quit: bye";
    }

    void conversation()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        QFETCH(QString, ident);
        QFETCH(QString, quitShown);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess::Options options;
        options.pingIntervalSeconds = 1; // raised to the shortest the server allows
        IrcServerProcess server(kind, options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const int pingWaitMs = (6 * server.pingIntervalSeconds() + 5) * 1000;
        const QString vesk = QStringLiteral("vesk(") + ident + QStringLiteral("anon@127.0.0.1 )");
        const QString vesk2 = QStringLiteral("vesk2(") + ident + QStringLiteral("anon@127.0.0.1 )");
        const QString peerName =
            QStringLiteral("peer(") + ident + QStringLiteral("peer@127.0.0.1 )");
        const QByteArray veskPrefix = ":vesk!" + ident.toUtf8() + "anon@127.0.0.1 ";
        const QByteArray vesk2Prefix = ":vesk2!" + ident.toUtf8() + "anon@127.0.0.1 ";

        ClientHarness client;
        const QString user = QStringLiteral("User");
        Settings.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("vesk"));
        Settings.WriteSetting(user, QStringLiteral("Nick2"), QStringLiteral("vesk2"));
        LineRelay relay(QHostAddress::LocalHost, server.port());
        QVERIFY(relay.isListening());
        const auto report = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << lastTraffic(relay, 2) << "\nServer log:\n"
                                  << server.output().right(3000);
        });

        // Registration of both windows; the second finds the first nickname taken.
        TForm2* first = client.window;
        ClientHarness::connectTo(first, QStringLiteral("127.0.0.1"), relay.port());
        QVERIFY(relay.waitForConnection());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(first, QStringLiteral("vesk :Welcome")),
                                 registrationTimeoutMs);
        TForm2* second = client.frame->SpeedButton1Click();
        ClientHarness::connectTo(second, QStringLiteral("127.0.0.1"), relay.port());
        QVERIFY(relay.waitForConnection());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(second, QStringLiteral("vesk2 :Welcome")),
                                 registrationTimeoutMs);
        QCOMPARE(first->session().CurrentNick, QByteArray("vesk"));
        QCOMPARE(second->session().CurrentNick, QByteArray("vesk2"));
        QCOMPARE(relay.fromClient(1).mid(1, 3),
                 (QList<QByteArray>{"NICK vesk", "CAP LS 302", "NICK vesk2"}));
        QCOMPARE(count(relay.toClient(1), ":" + server.serverName().toUtf8() + " 433 * vesk "), 1);

        Peer peer(server.port(), "peer");
        QTRY_VERIFY_WITH_TIMEOUT(peer.hasReceivedCommand("001"), registrationTimeoutMs);

        // Both join from their server windows; the first to join is op.
        type(first->Edit1, QStringLiteral("/join #e2e"));
        QTRY_VERIFY(channelOf(first, QStringLiteral("#e2e")));
        QPointer<TForm4> a = channelOf(first, QStringLiteral("#e2e"));
        QCOMPARE(ClientHarness::nicksOf(a), QStringList{"@vesk"});
        type(second->Edit1, QStringLiteral("/join #e2e"));
        QTRY_VERIFY(channelOf(second, QStringLiteral("#e2e")));
        QPointer<TForm4> b = channelOf(second, QStringLiteral("#e2e"));
        QVERIFY(a != b);
        QCOMPARE(sortedNicks(b), (QStringList{"@vesk", "vesk2"}));
        Lines inA{"red: --- " + vesk2 + " Joined the channel"};
        Lines inB;
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QCOMPARE(ClientHarness::nicksOf(a), (QStringList{"@vesk", "vesk2"}));

        // The peer comes in; messages go both ways.
        peer.send("JOIN #e2e");
        inA << "red: --- " + peerName + " Joined the channel";
        inB << "red: --- " + peerName + " Joined the channel";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        QCOMPARE(sortedNicks(a), (QStringList{"@vesk", "peer", "vesk2"}));
        QCOMPARE(sortedNicks(b), (QStringList{"@vesk", "peer", "vesk2"}));

        type(a->Edit1, QStringLiteral("hello from vesk"));
        QTRY_VERIFY(peer.hasReceived(veskPrefix + "PRIVMSG #e2e :hello from vesk"));
        inB << "black: <vesk> hello from vesk";
        type(b->Edit1, QStringLiteral("and from vesk2"));
        QTRY_VERIFY(peer.hasReceived(vesk2Prefix + "PRIVMSG #e2e :and from vesk2"));
        inA << "black: <vesk2> and from vesk2";
        peer.send("PRIVMSG #e2e :hello from peer");
        inA << "black: <peer> hello from peer";
        inB << "black: <peer> hello from peer";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);

        // A private message shows in the channel windows of its own connection only.
        peer.send("PRIVMSG vesk :psst");
        inA << "highlight:  > peer > psst";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QCOMPARE(ClientHarness::linesOf(b), inB);

        // Parts without and with a reason, each followed by a rejoin.
        for (const QByteArray& part : {QByteArray("PART #e2e"), QByteArray("PART #e2e :see you")}) {
            peer.send(part);
            inA << "red: --- " + peerName + " Left the channel";
            inB << "red: --- " + peerName + " Left the channel";
            QTRY_COMPARE(ClientHarness::linesOf(a), inA);
            QTRY_COMPARE(ClientHarness::linesOf(b), inB);
            QCOMPARE(sortedNicks(a), (QStringList{"@vesk", "vesk2"}));
            QCOMPARE(sortedNicks(b), (QStringList{"@vesk", "vesk2"}));
            peer.send("JOIN #e2e");
            inA << "red: --- " + peerName + " Joined the channel";
            inB << "red: --- " + peerName + " Joined the channel";
            QTRY_COMPARE(ClientHarness::linesOf(a), inA);
            QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        }

        // The op gives the peer a voice with a raw line from the server window.
        // inspircd writes the nickname as a trailing parameter, ngircd does not.
        type(first->Edit1, QStringLiteral("/mode #e2e +v peer"));
        inA << "red: --- vesk sets mode +v peer";
        inB << "red: --- vesk sets mode +v peer";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        QCOMPARE(sortedNicks(a), (QStringList{"+peer", "@vesk", "vesk2"}));
        QCOMPARE(sortedNicks(b), (QStringList{"+peer", "@vesk", "vesk2"}));

        // Both connections answer the server's PINGs and stay up; a later message still arrives.
        for (int connection : {0, 1}) {
            QTRY_VERIFY_WITH_TIMEOUT(count(relay.fromClient(connection), "PONG ") >= 2 &&
                                         count(relay.toClient(connection), "PING ") >= 2,
                                     pingWaitMs);
        }
        for (int connection : {0, 1}) {
            const QList<QByteArray> pings = relay.toClient(connection);
            const QList<QByteArray> pongs = relay.fromClient(connection);
            const QByteArray ping = pings.at(indexOfStart(pings, "PING "));
            QVERIFY2(pongs.contains("PONG " + ping.mid(5)), ping.constData());
        }
        QVERIFY(stillConnected(first, relay, 0));
        QVERIFY(stillConnected(second, relay, 1));
        peer.send("PRIVMSG #e2e :after the pings");
        inA << "black: <peer> after the pings";
        inB << "black: <peer> after the pings";
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);

        // The peer quits: both lists lose it, rank and all.
        peer.send("QUIT :bye");
        inA << "red: --- " + peerName + " Quit " + quitShown;
        inB << "red: --- " + peerName + " Quit " + quitShown;
        QTRY_COMPARE(ClientHarness::linesOf(a), inA);
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        QCOMPARE(sortedNicks(a), (QStringList{"@vesk", "vesk2"}));
        QCOMPARE(sortedNicks(b), (QStringList{"@vesk", "vesk2"}));

        // Closing a channel window parts; the window goes when the server confirms.
        a->close();
        QTRY_VERIFY(relay.fromClient(0).contains("PART #e2e"));
        QTRY_VERIFY(a.isNull());
        QVERIFY(!channelOf(first, QStringLiteral("#e2e")));
        inB << "red: --- " + vesk + " Left the channel";
        QTRY_COMPARE(ClientHarness::linesOf(b), inB);
        QCOMPARE(ClientHarness::nicksOf(b), QStringList{"vesk2"});
        b->close();
        QTRY_VERIFY(b.isNull());
        QCOMPARE(ChannelWindows.Count(), 0);

        QVERIFY(stillConnected(first, relay, 0));
        QVERIFY(stillConnected(second, relay, 1));
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

    // The commands a user types: a topic set with /topic that a peer sees on joining and the
    // user on joining again, a private message and a notice, shown as sent, and reasons of
    // several words that arrive whole.
    void typedCommands_data() { IrcServerProcess::addKindRows(); }
    void typedCommands()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ClientHarness client;
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        const auto report = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << "Server log:\n" << server.output().right(3000);
        });
        TForm2* window = client.window;
        ClientHarness::connectTo(window, QStringLiteral("127.0.0.1"), server.port());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(window, QStringLiteral("vesk :Welcome")),
                                 registrationTimeoutMs);
        Peer peer(server.port(), "peer");
        QTRY_VERIFY_WITH_TIMEOUT(peer.hasReceivedCommand("001"), registrationTimeoutMs);
        const QString fromVesk = QStringLiteral(":vesk!\\S+ ");

        type(window->Edit1, QStringLiteral("/join #day"));
        QTRY_VERIFY(channelOf(window, QStringLiteral("#day")));
        QPointer<TForm4> channel = channelOf(window, QStringLiteral("#day"));
        type(channel->Edit1, QStringLiteral("/topic release on friday"));
        Lines shown{"red: --- vesk sets the topic: release on friday"};
        QTRY_COMPARE(ClientHarness::linesOf(channel), shown);

        peer.send("JOIN #day");
        QTRY_VERIFY(
            peer.hasReceivedMatching(QStringLiteral("\\S+ 332 peer #day :release on friday")));
        QTRY_COMPARE(ClientHarness::nicksOf(channel).size(), 2);
        shown = ClientHarness::linesOf(channel);

        type(channel->Edit1, QStringLiteral("/msg peer see you at the release"));
        QTRY_VERIFY(peer.hasReceivedMatching(
            fromVesk + QStringLiteral("PRIVMSG peer :see you at the release")));
        type(channel->Edit1, QStringLiteral("/notice #day heads up everyone"));
        QTRY_VERIFY(
            peer.hasReceivedMatching(fromVesk + QStringLiteral("NOTICE #day :heads up everyone")));
        shown << "black: ->peer<- see you at the release"
              << "black: ->-#day- heads up everyone";
        QCOMPARE(ClientHarness::linesOf(channel), shown);

        // The part closes the window; joining again shows the topic and who set it.
        type(channel->Edit1, QStringLiteral("/part back in a minute"));
        QTRY_VERIFY(
            peer.hasReceivedMatching(fromVesk + QStringLiteral("PART #day :back in a minute")));
        QTRY_VERIFY(channel.isNull());
        type(window->Edit1, QStringLiteral("/join #day"));
        QTRY_VERIFY(channelOf(window, QStringLiteral("#day")));
        channel = channelOf(window, QStringLiteral("#day"));
        QTRY_COMPARE(ClientHarness::linesOf(channel),
                     (Lines{"red: --- Topic: release on friday", "red: --- Topic set by vesk"}));

        // ngircd puts the reason in quotes, inspircd puts "Quit: " in front.
        type(window->Edit1, QStringLiteral("/quit going home for today"));
        QTRY_VERIFY(
            peer.hasReceivedMatching(fromVesk + QStringLiteral("QUIT :.*going home for today.*")));
        QTRY_VERIFY_WITH_TIMEOUT(window->SpeedButton1->isEnabled(), registrationTimeoutMs);
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

    // The server holds registration back until its PING is answered, and drops a client that
    // does not answer.
    void registersWhenPingedFirst_data() { IrcServerProcess::addKindRows(); }
    void registersWhenPingedFirst()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess::Options options;
        options.pingBeforeRegistration = true;
        IrcServerProcess server(kind, options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        LineRelay relay(QHostAddress::LocalHost, server.port());
        const auto report = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << lastTraffic(relay, 1) << "\nServer log:\n"
                                  << server.output().right(3000);
        });
        ClientHarness::connectTo(client.window, QStringLiteral("127.0.0.1"), relay.port());
        QVERIFY(relay.waitForConnection());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(client.window, QStringLiteral("vesk :Welcome")),
                                 registrationTimeoutMs);

        const QList<QByteArray> received = relay.toClient(0);
        const qsizetype ping = indexOfStart(received, "PING ");
        QVERIFY(ping >= 0);
        QVERIFY(ping < indexOfStart(received, ":" + server.serverName().toUtf8() + " 001 vesk "));
        QVERIFY(relay.fromClient(0).contains("PONG " + received[ping].mid(5)));
        QVERIFY(stillConnected(client.window, relay, 0));
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

    // A quit from the server window or a channel window: the server closes the connection, and
    // the window says so once and offers to connect again, with Reconnect on too; a line typed
    // afterwards stays where it is.
    void quitEndsTheConnection_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<bool>("inChannel");
        for (const auto& [name, kind] : {std::pair{"ngircd", IrcServerProcess::Kind::Ngircd},
                                         std::pair{"inspircd", IrcServerProcess::Kind::Inspircd}}) {
            QTest::addRow("%s, server window", name) << kind << false << false;
            QTest::addRow("%s, server window, reconnect on", name) << kind << true << false;
            QTest::addRow("%s, channel window, reconnect on", name) << kind << true << true;
        }
    }

    void quitEndsTheConnection()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        QFETCH(bool, reconnect);
        QFETCH(bool, inChannel);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        Options::store({{Options::Id::Reconnect, reconnect ? 1 : 0}});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        TForm2* window = client.window;
        ClientHarness::connectTo(window, QStringLiteral("127.0.0.1"), server.port());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(window, QStringLiteral("vesk :Welcome")),
                                 registrationTimeoutMs);
        QCOMPARE(window->statusPanelText(0), QStringLiteral("Connected"));
        QLineEdit* input = window->Edit1;
        if (inChannel) {
            type(window->Edit1, QStringLiteral("/join #quit"));
            QTRY_VERIFY_WITH_TIMEOUT(channelOf(window, QStringLiteral("#quit")),
                                     registrationTimeoutMs);
            input = channelOf(window, QStringLiteral("#quit"))->Edit1;
        }

        type(input, QStringLiteral("/quit :bye"));
        QTRY_VERIFY_WITH_TIMEOUT(window->SpeedButton1->isEnabled(), registrationTimeoutMs);
        QVERIFY(!window->SpeedButton2->isEnabled());
        QVERIFY(!window->session().keeper().waiting());
        QCOMPARE(window->statusPanelText(0), QStringLiteral("Not Connected"));
        const QStringList log = window->Memo1->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^--- "))),
                 QStringList{QStringLiteral("--- Connection to 127.0.0.1:%1 closed by the server")
                                 .arg(server.port())});

        type(window->Edit1, QStringLiteral("hello"));
        QCOMPARE(window->Edit1->text(), QStringLiteral("hello"));
        QVERIFY(window->Memo1->toPlainText().endsWith(
            QStringLiteral("\nUhm Try connecting to a server first\n")));
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

    // The server's answer to the lag check gives the round trip shown in the status bar, and is
    // not logged, whether Reconnect is on or off.
    void lagCheckRoundTripIsShown_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<bool>("reconnect");
        for (const auto& [name, kind] : {std::pair{"ngircd", IrcServerProcess::Kind::Ngircd},
                                         std::pair{"inspircd", IrcServerProcess::Kind::Inspircd}}) {
            QTest::addRow("%s, reconnect on", name) << kind << true;
            QTest::addRow("%s, reconnect off", name) << kind << false;
        }
    }

    void lagCheckRoundTripIsShown()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        QFETCH(bool, reconnect);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        Options::store(
            {{Options::Id::Reconnect, reconnect ? 1 : 0}, {Options::Id::LagSeconds, 10}});
        client.window->session().keeper().setClock({.lagSecond = std::chrono::milliseconds(30)});
        TForm2* window = client.window;
        ClientHarness::connectTo(window, QStringLiteral("127.0.0.1"), server.port());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(window, QStringLiteral("vesk :Welcome")),
                                 registrationTimeoutMs);
        const QRegularExpression pingTime(QStringLiteral("^Ping Time - \\d+ ms$"));
        QTRY_VERIFY2_WITH_TIMEOUT(pingTime.match(window->statusPanelText(2)).hasMatch(),
                                  qPrintable(window->statusPanelText(2)), registrationTimeoutMs);
        QVERIFY(!window->Memo1->toPlainText().contains(QStringLiteral("lag-check")));
        QVERIFY(window->session().Sockets1->isOpen());
    }

    // A server that accepts the connection and never speaks (stopped with SIGSTOP before the
    // client connects): with Reconnect off, the lag check ends the connection with its line and
    // nothing more, and the connect button comes back.
    void silentServerEndsTheConnection_data() { IrcServerProcess::addKindRows(); }
    void silentServerEndsTheConnection()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        Options::store({{Options::Id::LagSeconds, 10}});
        client.window->session().keeper().setClock({.lagSecond = std::chrono::milliseconds(30)});
        const auto restore = qScopeGuard([&] { server.resume(); });
        const auto report = qScopeGuard([&] { reportIfFailed(server, client); });
        server.pause();
        TForm2* window = client.window;
        ClientHarness::connectTo(window, QStringLiteral("127.0.0.1"), server.port());
        QTRY_COMPARE_WITH_TIMEOUT(window->statusPanelText(0), QStringLiteral("Connected"),
                                  registrationTimeoutMs);

        QTRY_VERIFY_WITH_TIMEOUT(window->SpeedButton1->isEnabled(), registrationTimeoutMs);
        QCOMPARE(
            window->Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QStringList{QStringLiteral("--- Connection to 127.0.0.1:%1 lost (no answer for 20 s)")
                            .arg(server.port())});
        QCOMPARE(window->statusPanelText(0), QStringLiteral("Not Connected"));
        QVERIFY(!window->SpeedButton2->isEnabled());
        QVERIFY(!window->session().keeper().waiting());
        QVERIFY(!window->session().Sockets1->isOpen());
    }

    // The server dies (SIGKILL) and comes back on the same port. With Reconnect on, Vesk
    // connects again, rejoins its channel with a nickname list made anew, and what a peer says
    // there next is shown.
    void reconnectsToARestartedServer_data() { IrcServerProcess::addKindRows(); }
    void reconnectsToARestartedServer()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        Options::store({{Options::Id::Reconnect, 1}});
        client.window->session().keeper().setClock(
            {.firstReconnectWait = std::chrono::milliseconds(100)});
        const auto report = qScopeGuard([&] { reportIfFailed(server, client); });
        Peer peer(server.port(), "peer");
        QPointer<TForm4> channel;
        joinWithPeer(client, server, peer, QStringLiteral("#restart"), channel);
        if (QTest::currentTestFailed())
            return;
        const QString serverName = QStringLiteral("127.0.0.1:%1").arg(server.port());

        server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(
            logHas(client.window, QStringLiteral("--- Connection to %1 lost").arg(serverName)),
            registrationTimeoutMs);
        QVERIFY2(server.restart(), qPrintable(server.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(logHas(client.window, QStringLiteral("--- Rejoining #restart")),
                                 reconnectTimeoutMs);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), QStringList{"@vesk"});

        Peer back(server.port(), "peer");
        QTRY_VERIFY_WITH_TIMEOUT(back.hasReceivedCommand("001"), registrationTimeoutMs);
        back.send("JOIN #restart");
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "peer"}));
        back.send("PRIVMSG #restart :after the restart");
        QTRY_VERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("black: <peer> after the restart")));
        QCOMPARE(client.window->statusPanelText(0), QStringLiteral("Connected"));
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

    // A server that stops answering (SIGSTOP) keeps the connection open: the lag check finds it
    // silent and gives the connection up. While it stays stopped, each new attempt connects into
    // its queue of connections not yet accepted, and is given up the same way. Once the server
    // goes on (SIGCONT) Vesk registers and rejoins, and the peer, still there, is heard in the
    // channel.
    void lagCheckLeavesAStoppedServer_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<int>("attemptsWhileStopped");
        for (const auto& [name, kind] : {std::pair{"ngircd", IrcServerProcess::Kind::Ngircd},
                                         std::pair{"inspircd", IrcServerProcess::Kind::Inspircd}}) {
            QTest::addRow("%s, goes on at once", name) << kind << 0;
            QTest::addRow("%s, three attempts given up", name) << kind << 3;
        }
    }

    void lagCheckLeavesAStoppedServer()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        QFETCH(int, attemptsWhileStopped);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        Options::store({{Options::Id::Reconnect, 1}, {Options::Id::LagSeconds, 10}});
        client.window->session().keeper().setClock(
            {.firstReconnectWait = std::chrono::milliseconds(100),
             .lagSecond = std::chrono::milliseconds(30)});
        const auto report = qScopeGuard([&] { reportIfFailed(server, client); });
        Peer peer(server.port(), "peer");
        QPointer<TForm4> channel;
        joinWithPeer(client, server, peer, QStringLiteral("#lag"), channel);
        if (QTest::currentTestFailed())
            return;

        server.pause();
        const QString silent =
            QStringLiteral("--- Connection to 127.0.0.1:%1 lost (no answer for 20 s)")
                .arg(server.port());
        QTRY_VERIFY_WITH_TIMEOUT(logCount(client.window, silent) >= 1 + attemptsWhileStopped,
                                 reconnectTimeoutMs);
        server.resume();
        QTRY_VERIFY_WITH_TIMEOUT(logHas(client.window, QStringLiteral("--- Rejoining #lag")),
                                 reconnectTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(peer.hasReceivedMatching(QStringLiteral(":vesk!\\S+ JOIN :?#lag")),
                                 registrationTimeoutMs);
        QTRY_COMPARE(sortedNicks(channel), (QStringList{"peer", "vesk"}));
        peer.send("PRIVMSG #lag :after the pause");
        QTRY_VERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("black: <peer> after the pause")));
        QVERIFY(peer.hasReceivedMatching(QStringLiteral(":vesk!\\S+ QUIT .*")));
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

    // With only the first nickname stored and that one taken, the user is asked: the answer
    // registers, and with no answer the connection waits for /nick. No empty NICK goes out. Once
    // registered, a taken nickname asked for with /nick is only reported.
    void takenNicknameWithoutAlternatives_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<bool>("answered"); // the prompt is answered, else cancelled
        for (const auto& [name, kind] : {std::pair{"ngircd", IrcServerProcess::Kind::Ngircd},
                                         std::pair{"inspircd", IrcServerProcess::Kind::Inspircd}}) {
            QTest::addRow("%s, answered", name) << kind << true;
            QTest::addRow("%s, cancelled", name) << kind << false;
        }
    }

    void takenNicknameWithoutAlternatives()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        QFETCH(bool, answered);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        Peer holder(server.port(), "vesk");
        QTRY_VERIFY_WITH_TIMEOUT(holder.hasReceivedCommand("001"), registrationTimeoutMs);

        ClientHarness client;
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        ClientHarness::storeNoOtherNicknames();
        client.dialogs.queue({answered, QStringLiteral("vesk9")});
        LineRelay relay(QHostAddress::LocalHost, server.port());
        const auto report = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << lastTraffic(relay, 1) << "\nServer log:\n"
                                  << server.output().right(3000);
        });
        TForm2* window = client.window;
        ClientHarness::connectTo(window, QStringLiteral("127.0.0.1"), relay.port());
        QVERIFY(relay.waitForConnection());
        if (!answered) {
            QTRY_VERIFY_WITH_TIMEOUT(
                logHas(window, QStringLiteral("--- No nickname: the connection waits for /nick")),
                registrationTimeoutMs);
            type(window->Edit1, QStringLiteral("/nick vesk9"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(logHas(window, QStringLiteral("vesk9 :Welcome")),
                                 registrationTimeoutMs);
        QCOMPARE(window->session().CurrentNick, QByteArray("vesk9"));

        type(window->Edit1, QStringLiteral("/nick vesk"));
        QTRY_VERIFY(logHas(window, QStringLiteral("vesk9 vesk :")));
        QCOMPARE(window->session().CurrentNick, QByteArray("vesk9"));
        QList<QByteArray> nicknamesSent;
        for (const QByteArray& line : relay.fromClient(0)) {
            if (line.toUpper().startsWith("NICK"))
                nicknamesSent.append(line);
        }
        const QList<QByteArray> expectedNicknames{
            "NICK vesk", answered ? "NICK vesk9" : "nick vesk9", "nick vesk"};
        QCOMPARE(nicknamesSent, expectedNicknames);
        QCOMPARE(client.dialogs.texts(),
                 QStringList{QStringLiteral("Sorry all nicknames in use on 127.0.0.1:%1, type "
                                            "another")
                                 .arg(relay.port())});
        QVERIFY(stillConnected(window, relay, 0));
    }

    // ngircd drops a client that stays unregistered, as one whose nickname is taken does while
    // the prompt is open. With Reconnect on, the connection made again is refused too, and opens
    // no second prompt; the answer given then registers it.
    void promptOutlastsTheConnectionThatOpenedIt()
    {
        const IrcServerProcess::Kind kind = IrcServerProcess::Kind::Ngircd;
        if (!IrcServerProcess::available(kind))
            QSKIP("ngircd is not installed; this test needs the real server");
        IrcServerProcess::Options options;
        options.pingIntervalSeconds = 1; // raised to the shortest the server allows
        IrcServerProcess server(kind, options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        Peer holder(server.port(), "vesk");
        QTRY_VERIFY_WITH_TIMEOUT(holder.hasReceivedCommand("001"), registrationTimeoutMs);

        ClientHarness client;
        Options::store({{Options::Id::Reconnect, 1}});
        client.window->session().keeper().setClock(
            {.firstReconnectWait = std::chrono::milliseconds(100)});
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        ClientHarness::storeNoOtherNicknames();
        LineRelay relay(QHostAddress::LocalHost, server.port());
        const auto report = qScopeGuard([&] { reportIfFailed(server, client); });
        TForm2* window = client.window;
        const QString refused = QStringLiteral("* vesk :");
        client.dialogs.handler = [&](const Dialogs::Request&) {
            if (client.dialogs.asked.size() > 1)
                return Dialogs::Answer{false, {}};
            // Open until the server has dropped the connection and refused the next one.
            [[maybe_unused]] const bool refusedAgain =
                QTest::qWaitFor([&] { return logCount(window, refused) >= 2; }, reconnectTimeoutMs);
            return Dialogs::Answer{true, QStringLiteral("vesk9")};
        };
        ClientHarness::connectTo(window, QStringLiteral("127.0.0.1"), relay.port());
        QVERIFY(relay.waitForConnection());
        QVERIFY(relay.waitForConnection(reconnectTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(logHas(window, QStringLiteral("vesk9 :Welcome")),
                                 reconnectTimeoutMs);
        QCOMPARE(client.dialogs.asked.size(), 1);
        QVERIFY(logHas(window,
                       QStringLiteral("--- Connection to 127.0.0.1:%1 lost").arg(relay.port())));
        QVERIFY(!relay.fromClient(0).contains("NICK vesk9"));
        QCOMPARE(count(relay.fromClient(1), "NICK vesk9"), 1);
        QCOMPARE(window->session().CurrentNick, QByteArray("vesk9"));
        QVERIFY(stillConnected(window, relay, 1));
    }

    // Notices from a user show as "-nick- text": in the channel's window, or in the log when sent
    // to the user. A message to the channel's ops goes to the channel's window where the server
    // relays it.
    void noticesAndMessagesToRanks_data() { IrcServerProcess::addKindRows(); }
    void noticesAndMessagesToRanks()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        LineRelay relay(QHostAddress::LocalHost, server.port());
        const auto report = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << lastTraffic(relay, 1) << "\nServer log:\n"
                                  << server.output().right(3000);
        });
        ClientHarness::connectTo(client.window, QStringLiteral("127.0.0.1"), relay.port());
        QVERIFY(relay.waitForConnection());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(client.window, QStringLiteral("vesk :Welcome")),
                                 registrationTimeoutMs);
        type(client.window->Edit1, QStringLiteral("/join #ranks"));
        QTRY_VERIFY(channelOf(client.window, QStringLiteral("#ranks")));
        QPointer<TForm4> channel = channelOf(client.window, QStringLiteral("#ranks"));
        Peer peer(server.port(), "peer");
        QTRY_VERIFY_WITH_TIMEOUT(peer.hasReceivedCommand("001"), registrationTimeoutMs);
        peer.send("JOIN #ranks");
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "peer"}));

        peer.send("NOTICE vesk :to you");
        QTRY_VERIFY(logHas(client.window, QStringLiteral("-peer- to you")));
        peer.send("NOTICE #ranks :to all");
        QTRY_VERIFY(
            ClientHarness::linesOf(channel).contains(QStringLiteral("black: -peer- to all")));

        const QList<QByteArray> received = relay.toClient(0);
        const bool relaysToRanks =
            std::any_of(received.begin(), received.end(), [](const QByteArray& line) {
                return line.split(' ').value(1) == "005" && line.contains(" STATUSMSG=");
            });
        // ngircd announces no such prefixes.
        QCOMPARE(relaysToRanks, kind == IrcServerProcess::Kind::Inspircd);
        if (relaysToRanks) {
            peer.send("PRIVMSG @#ranks :ops only");
            QTRY_VERIFY(ClientHarness::linesOf(channel).contains(
                QStringLiteral("black: <peer:@#ranks> ops only")));
        }
        QCOMPARE(client.dialogs.texts(), QStringList());
        QVERIFY(stillConnected(client.window, relay, 0));
    }

    // The nickname list follows a nickname change, a rank given and taken, and a kick, as each
    // server writes them.
    void listsFollowNickRanksAndKick_data() { IrcServerProcess::addKindRows(); }
    void listsFollowNickRanksAndKick()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        Peer peer(server.port(), "peer");
        QPointer<TForm4> channel;
        joinWithPeer(client, server, peer, QStringLiteral("#lists"), channel);
        if (QTest::currentTestFailed())
            return;

        peer.send("NICK renamed");
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "renamed"}));
        QVERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("red: --- peer is now known as renamed")));

        type(channel->Edit1, QStringLiteral("/mode #lists +o renamed"));
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "@renamed"}));
        type(channel->Edit1, QStringLiteral("/mode #lists -o+v renamed renamed"));
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "+renamed"}));

        type(channel->Edit1, QStringLiteral("/kick renamed enough"));
        QTRY_COMPARE(ClientHarness::nicksOf(channel), QStringList{"@vesk"});
        QVERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("red: --- renamed was kicked by vesk (enough)")));
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

    // A command typed in a channel window that the server refuses is answered there as well as
    // in the log: a kick by one who is no operator of the channel.
    void refusalShowsInTheChannelWindow_data() { IrcServerProcess::addKindRows(); }
    void refusalShowsInTheChannelWindow()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ClientHarness client;
        const auto report = qScopeGuard([&] { reportIfFailed(server, client); });
        Peer peer(server.port(), "erin");
        QTRY_VERIFY_WITH_TIMEOUT(peer.hasReceivedCommand("001"), registrationTimeoutMs);
        peer.send("JOIN #ga");
        QTRY_VERIFY(peer.hasReceivedCommand("366"));
        registerAsVesk(client, server);
        if (QTest::currentTestFailed())
            return;
        TForm2* window = client.window;
        type(window->Edit1, QStringLiteral("/join #ga"));
        QTRY_VERIFY(channelOf(window, QStringLiteral("#ga")));
        QPointer<TForm4> channel = channelOf(window, QStringLiteral("#ga"));
        QTRY_COMPARE(sortedNicks(channel), (QStringList{"@erin", "vesk"}));
        const QStringList before = ClientHarness::linesOf(channel);

        // The refusal is the log's next line about #ga; each server words it its own way.
        const QString aboutChannel = QStringLiteral("vesk #ga :");
        const qsizetype logged = logCount(window, aboutChannel);
        type(channel->Edit1, QStringLiteral("/kick erin"));
        QTRY_COMPARE(logCount(window, aboutChannel), logged + 1);
        const QStringList log = window->Memo1->toPlainText().split(QLatin1Char('\n'));
        const QString refused = log.filter(QRegularExpression(QStringLiteral("^vesk #ga :")))
                                    .last()
                                    .mid(aboutChannel.size());
        QTRY_COMPARE(ClientHarness::linesOf(channel), before + QStringList{"red: --- " + refused});
        QCOMPARE(sortedNicks(channel), (QStringList{"@erin", "vesk"}));
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

    // The server's last words after /quit show whole in the log: ngircd gives the reason in
    // quotes, inspircd says that it closes the link.
    void lastWordsAfterQuitShowWhole_data()
    {
        QTest::addColumn<IrcServerProcess::Kind>("kind");
        QTest::addColumn<QString>("lastWords"); // the ERROR line as the log shows it
        QTest::newRow("ngircd") << IrcServerProcess::Kind::Ngircd << ":\"bye all\"";
        QTest::newRow("inspircd") << IrcServerProcess::Kind::Inspircd
                                  << ":Closing link: (anon@127.0.0.1) [Quit: bye all]";
    }

    void lastWordsAfterQuitShowWhole()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        QFETCH(QString, lastWords);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ClientHarness client;
        const auto report = qScopeGuard([&] { reportIfFailed(server, client); });
        registerAsVesk(client, server);
        if (QTest::currentTestFailed())
            return;
        type(client.window->Edit1, QStringLiteral("/quit bye all"));
        QTRY_VERIFY_WITH_TIMEOUT(client.window->SpeedButton1->isEnabled(), registrationTimeoutMs);
        const QStringList log = client.window->Memo1->toPlainText().split(QLatin1Char('\n'));
        QVERIFY2(log.contains(lastWords), qPrintable(log.join(QLatin1Char('\n')).right(500)));
    }

    // Each entry of the nickname list's menu sends its line, and the server acts on it.
    void nicknameMenu_data() { IrcServerProcess::addKindRows(); }
    void nicknameMenu()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        Peer peer(server.port(), "peer");
        QPointer<TForm4> channel;
        joinWithPeer(client, server, peer, QStringLiteral("#menu"), channel);
        if (QTest::currentTestFailed())
            return;

        const auto choose = [&](QAction* action) {
            QListWidget* list = channel->ListBox1;
            for (int row = 0; row < list->count(); ++row) {
                if (list->item(row)->text().endsWith(QLatin1String("peer")))
                    list->setCurrentRow(row);
            }
            action->trigger();
        };
        choose(channel->Op1);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "@peer"}));
        choose(channel->Voice1);
        choose(channel->Deop1);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "+peer"}));
        choose(channel->Devoice1);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "peer"}));
        choose(channel->Whois1);
        QTRY_VERIFY(logHas(client.window, QStringLiteral("vesk peer ")));
        choose(channel->Kick1);
        QTRY_COMPARE(ClientHarness::nicksOf(channel), QStringList{"@vesk"});
        QTRY_VERIFY(peer.hasReceivedCommand("KICK"));
        QCOMPARE(client.dialogs.texts(), QStringList());
    }
    // A peer that names the user in a channel, in its own letter case, is shown highlighted;
    // a word that only holds the nickname is not.
    void peerNamingTheUserIsHighlighted_data() { IrcServerProcess::addKindRows(); }
    void peerNamingTheUserIsHighlighted()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        ClientHarness client;
        // No session bus here: the notification itself is checked elsewhere.
        Options::store({{Options::Id::Notifications, 0}});
        Peer peer(server.port(), "peer");
        QPointer<TForm4> channel;
        joinWithPeer(client, server, peer, QStringLiteral("#hl"), channel);
        if (QTest::currentTestFailed())
            return;

        peer.send("PRIVMSG #hl :Vesk: are you there?");
        peer.send("PRIVMSG #hl :veskish words");
        QTRY_VERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("black: <peer> veskish words")));
        QVERIFY(ClientHarness::linesOf(channel).contains(
            QStringLiteral("highlight: <peer> Vesk: are you there?")));
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

    // What is typed at the keyboard after a join goes to the channel the join opened and reaches
    // a peer in it.
    void typingAfterAJoinGoesToTheChannel_data() { IrcServerProcess::addKindRows(); }
    void typingAfterAJoinGoesToTheChannel()
    {
        QFETCH(IrcServerProcess::Kind, kind);
        if (!IrcServerProcess::available(kind))
            QSKIP(notInstalled().constData());
        IrcServerProcess server(kind, {});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ClientHarness client;
        const auto report = qScopeGuard([&] { reportIfFailed(server, client); });
        client.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(client.frame.get()));
        Peer peer(server.port(), "peer");
        QPointer<TForm4> channel;
        joinWithPeer(client, server, peer, QStringLiteral("#typing"), channel);
        if (QTest::currentTestFailed())
            return;

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed after the join"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(peer.hasReceivedMatching(
            QStringLiteral(":vesk!\\S+ PRIVMSG #typing :typed after the join")));
        QVERIFY(channel->Edit1->text().isEmpty());
        QCOMPARE(client.dialogs.texts(), QStringList());
    }

private:
    // Vesk registered as "vesk" on the server and in the channel it joined, which the peer has
    // joined after it. Fails the test, with the channel left null, when it gets no further.
    // The client's server window registered on the server as vesk.
    void registerAsVesk(ClientHarness& client, const IrcServerProcess& server)
    {
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                              QStringLiteral("vesk"));
        ClientHarness::connectTo(client.window, QStringLiteral("127.0.0.1"), server.port());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(client.window, QStringLiteral("vesk :Welcome")),
                                 registrationTimeoutMs);
    }

    void joinWithPeer(ClientHarness& client, const IrcServerProcess& server, Peer& peer,
                      const QString& channelName, QPointer<TForm4>& channel)
    {
        registerAsVesk(client, server);
        if (QTest::currentTestFailed())
            return;
        type(client.window->Edit1, QStringLiteral("/join ") + channelName);
        QTRY_VERIFY(channelOf(client.window, channelName));
        channel = channelOf(client.window, channelName);
        QTRY_VERIFY_WITH_TIMEOUT(peer.hasReceivedCommand("001"), registrationTimeoutMs);
        peer.send("JOIN " + channelName.toUtf8());
        QTRY_COMPARE(ClientHarness::nicksOf(channel), (QStringList{"@vesk", "peer"}));
    }
};

QTEST_MAIN(E2eServersTest)
#include "tst_e2e_servers.moc"
