/*
 * Feeds raw server output to a client built by ClientHarness and checks the harness transcript, a
 * list of text entries such as "sent: ...", "trace: ..." or "#c red: ...". The recorded sessions
 * are replayed step by step, filtered to the entries that reach the server or the user, and
 * checked against the PINGs in the same step. The single-line rows first bring the client into #c
 * in the named server's own form, drop the transcript of that, and then compare the whole
 * transcript of the line under test. Each row builds its own client and registers it as alice
 * before feeding anything.
 */
#include "Captures.h"
#include "ClientHarness.h"

#include "channels/TForm4.h"
#include "shell/AppState.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <iterator>

using Transcript = QStringList;

namespace {

// Splits received bytes into lines without their endings: "PING a\r\nPING b\r\n" gives "PING a"
// and "PING b". The input has to end in "\r\n", since whatever follows the last newline is
// dropped; empty input gives an empty list.
QByteArrayList linesOf(const QByteArray& bytes)
{
    QByteArrayList lines = bytes.split('\n');
    // After a closing newline, split() leaves one empty piece at the end. It must go before the
    // loop, which takes a byte off every piece for the carriage return.
    lines.removeLast();
    for (QByteArray& line : lines)
        line.chop(1);
    return lines;
}

// The channels and nickname lists of every channel window, as "#c: @alice bob".
QStringList channelLists()
{
    QStringList lists;
    // The lists come in the index order of ChannelWindows, so an expected value has to name the
    // channels in that same order.
    for (int index = 0; index < ChannelWindows.count(); ++index) {
        lists.append(
            ChannelWindows.key(index) + QStringLiteral(": ") +
            ClientHarness::nicksOf(ChannelWindows.windowAs<TForm4>(index)).join(QLatin1Char(' ')));
    }
    return lists;
}

// Each server's registration and join of #c with bob present, written as that server writes it
// (taken from the captures).
QByteArray joinedAsServerWritesIt(const QByteArray& server)
{
    // The names reply here puts bob before alice, while the other two servers put alice first.
    // That is why the expected nickname lists of the ngircd rows begin with bob.
    if (server == "ngircd")
        return ":irc.ngircd.test 005 alice RFC2812 IRCD=ngIRCd CHARSET=UTF-8 CASEMAPPING=ascii "
               "PREFIX=(qaohv)~&@%+ CHANTYPES=#&+ CHANMODES=beI,k,l,imMnOPQRstVz CHANLIMIT=#&+:0 "
               ":are supported on this server\r\n"
               ":alice!~alice@127.0.0.1 JOIN :#c\r\n"
               ":irc.ngircd.test 353 alice = #c :bob @alice\r\n"
               ":irc.ngircd.test 366 alice #c :End of NAMES list\r\n";
    // PREFIX=(ov)@+ offers only two ranks here, against the five of the other two servers. The
    // half-op rows depend on this difference.
    if (server == "inspircd")
        return ":irc.inspircd.test 005 alice AWAYLEN=200 CASEMAPPING=rfc1459 CHANLIMIT=#:20 "
               "CHANMODES=b,k,l,imnpst CHANNELLEN=64 CHANTYPES=# ELIST=CMNTU HOSTLEN=64 KEYLEN=32 "
               "KICKLEN=255 LINELEN=512 MAXLIST=b:100 :are supported by this server\r\n"
               ":irc.inspircd.test 005 alice MAXTARGETS=20 MODES=20 NAMELEN=128 NETWORK=TestNet "
               "NICKLEN=30 PREFIX=(ov)@+ SAFELIST STATUSMSG=@+ TOPICLEN=307 USERLEN=10 "
               "USERMODES=,,s,iow WHOX :are supported by this server\r\n"
               ":alice!alice@127.0.0.1 JOIN :#c\r\n"
               ":irc.inspircd.test 353 alice = #c :@alice bob\r\n"
               ":irc.inspircd.test 366 alice #c :End of /NAMES list.\r\n";
    // Any name other than the two tested above ends up here, so a misspelt server in a row would
    // quietly get ergo's registration instead of failing.
    return ":irc.ergo.test 005 alice AWAYLEN=390 BOT=B CASEMAPPING=ascii CHANLIMIT=#:100 "
           "CHANMODES=Ibe,k,fl,CEMRUimnstu CHANNELLEN=64 CHANTYPES=# ELIST=U EXCEPTS EXTBAN=,m "
           "FORWARD=f INVEX KICKLEN=390 :are supported by this server\r\n"
           ":irc.ergo.test 005 alice MAXLIST=beI:60 MAXTARGETS=4 MODES MONITOR=100 NETWORK=TestNet "
           "NICKLEN=32 PREFIX=(qaohv)~&@%+ STATUSMSG=~&@%+ TARGMAX=NAMES:1,LIST:1,KICK:,WHOIS:1,"
           "USERHOST:10,PRIVMSG:4,TAGMSG:4,NOTICE:4,MONITOR:100 TOPICLEN=390 UTF8ONLY WHOX "
           ":are supported by this server\r\n"
           ":alice!~u@127.0.0.1 JOIN #c\r\n"
           ":irc.ergo.test 353 alice = #c :@alice bob\r\n"
           ":irc.ergo.test 366 alice #c :End of NAMES list\r\n";
}

} // namespace

// The lines that matter, as ngircd, inspircd and ergo write them, fed to the client by a
// scripted server: whole recorded sessions, and one line of each kind with what it must do.
class E2eWireFormsTest : public QObject {
    Q_OBJECT

private slots:
    void recordedSession_data()
    {
        QTest::addColumn<QString>("capture");
        // What the session leaves in the channel windows at its end.
        QTest::addColumn<QStringList>("channels");
        // Only alice is left in #c at the end, with her operator sign, and she holds no rank in
        // #big. Bob must therefore have been taken off the list again by whatever the session
        // contained.
        QTest::newRow("ngircd") << "ngircd.txt" << QStringList{"#c: @alice", "#big: alice"};
        QTest::newRow("inspircd") << "inspircd.txt" << QStringList{"#c: @alice", "#big: alice"};
        QTest::newRow("ergo") << "ergo.txt" << QStringList{"#c: @alice", "#big: alice"};
        // The empty list means that no channel window may be open when the session ends.
        QTest::newRow("ngircd, PING before registration")
            << "ngircd-nomotd-authping.txt" << QStringList();
        QTest::newRow("inspircd, PING before registration")
            << "inspircd-nomotd-authping.txt" << QStringList();
    }

    // Every line the capture's client A received, fed step by step to a client registered as A:
    // no box appears, every PING is answered with its own token and nothing else is sent.
    void recordedSession()
    {
        QFETCH(QString, capture);
        QFETCH(QStringList, channels);
        // Recorded sessions of real servers, in tests/data/irc-captures.
        QFile file(QDir(QStringLiteral(VESK_CAPTURES_DIR)).filePath(capture));
        // The file name is the failure message, so a wrong captures directory shows at once.
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));

        ClientHarness client;
        QVERIFY(client.connectAs(QStringLiteral("alice")));
        const QList<CaptureStep> steps = receivedSteps(file, "A");
        // Without this check, a capture that yielded no steps would skip the loop, and the rows
        // that expect no channels would then pass without testing anything.
        QVERIFY(steps.size() > 3);
        for (const CaptureStep& step : steps) {
            // The step's title is given as the message, because the row name alone would not tell
            // which part of a long capture failed.
            QVERIFY2(client.feed(step.received), step.title.constData());
            Transcript expectedSent;
            for (const QByteArray& line : linesOf(step.received)) {
                // Everything after the five characters of "PING " is carried over as it is,
                // including a leading colon: "PING :irc.ergo.test" expects "sent: PONG
                // :irc.ergo.test". Only lines that begin with PING count, so one with a tag or a
                // source in front would add no expected answer.
                if (line.startsWith("PING "))
                    expectedSent.append(QStringLiteral("sent: PONG ") +
                                        QString::fromUtf8(line.mid(5)));
            }
            // The transcript is taken once per step, so an answer has to appear in the step that
            // held its PING and cannot make up for one missing elsewhere.
            const Transcript transcript = client.takeTranscript();
            // Picks the entries that leave the client or ask something of the user. Traces, log
            // lines, channel text and nickname lists are left out, as a recorded session produces
            // them in the normal course.
            const auto outward = [](const QString& line) {
                return line.startsWith(QLatin1String("sent: ")) ||
                       line.startsWith(QLatin1String("error: ")) ||
                       line.startsWith(QLatin1String("prompt: ")) ||
                       line.startsWith(QLatin1String("password: ")) ||
                       line.startsWith(QLatin1String("box: "));
            };
            Transcript sentAndAsked;
            std::copy_if(transcript.begin(), transcript.end(), std::back_inserter(sentAndAsked),
                         outward);
            // Comparing the whole lists checks count and order together: a missing or repeated
            // PONG, a changed token, an error or any prompt fails the step, and the message shows
            // what was found.
            QVERIFY2(sentAndAsked == expectedSent,
                     qPrintable(QString::fromUtf8(step.title) + QStringLiteral(": ") +
                                sentAndAsked.join(QStringLiteral(" | "))));
        }
        QCOMPARE(channelLists(), channels);
        // The session must also leave the connection up, which the transcript check alone does not
        // show.
        QVERIFY(client.server.isConnected(0));
    }

    void lines_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Transcript>("expected");

        // The server's name goes in front of the row name, giving "ngircd: join", so the same case
        // can be listed for several servers and still be told apart. The name is also the key by
        // which lines() picks the registration.
        const auto row = [](const char* server, const char* name, const char* line,
                            const Transcript& expected) {
            QTest::addRow("%s: %s", server, name)
                << QByteArray(server) << QByteArray(line) << expected;
        };

        // A newcomer goes to the end of the list, behind the names in the order the server gave
        // them.
        row("ngircd", "join", ":carol!~carol@127.0.0.1 JOIN :#c",
            {"trace: JOIN", "#c red: --- carol(~carol@127.0.0.1 ) Joined the channel",
             "nicks #c: bob @alice carol"});
        // An empty reason after the colon gives the same result as a real one in the next row: the
        // text of a PART is not shown.
        row("ngircd", "part without reason", ":bob!~bob@127.0.0.1 PART #c :",
            {"trace: PART", "#c red: --- bob(~bob@127.0.0.1 ) Left the channel",
             "nicks #c: @alice"});
        row("ngircd", "part with reason", ":bob!~bob@127.0.0.1 PART #c :bye now",
            {"trace: PART", "#c red: --- bob(~bob@127.0.0.1 ) Left the channel",
             "nicks #c: @alice"});
        // The new nickname takes the old one's place in the list, so bobby stays ahead of @alice.
        row("ngircd", "nick", ":bob!~bob@127.0.0.1 NICK :bobby",
            {"trace: NICK", "#c red: --- bob is now known as bobby", "nicks #c: bobby @alice"});
        // Unlike a PART, a QUIT shows its reason, and shows it with the colon it was sent with.
        // This server fills in the nickname when no reason was given.
        row("ngircd", "quit without reason", ":bob!~bob@127.0.0.1 QUIT :bob",
            {"trace: QUIT", "#c red: --- bob(~bob@127.0.0.1 ) Quit :bob", "nicks #c: @alice"});
        row("ngircd", "quit with reason", ":bob!~bob@127.0.0.1 QUIT :\"leaving now\"",
            {"trace: QUIT", "#c red: --- bob(~bob@127.0.0.1 ) Quit :\"leaving now\"",
             "nicks #c: @alice"});
        row("ngircd", "ping", "PING :irc.ngircd.test", {"sent: PONG :irc.ngircd.test"});
        row("ngircd", "kick", ":alice!~alice@127.0.0.1 KICK #c bob :go away",
            {"trace: KICK", "#c red: --- bob was kicked by alice (go away)", "nicks #c: @alice"});
        row("ngircd", "kick without reason", ":alice!~alice@127.0.0.1 KICK #c bob :alice",
            {"trace: KICK", "#c red: --- bob was kicked by alice (alice)", "nicks #c: @alice"});
        row("ngircd", "voice", ":alice!~alice@127.0.0.1 MODE #c +v bob",
            {"trace: MODE", "#c red: --- alice sets mode +v bob", "nicks #c: +bob @alice"});
        // The half-op sign % comes with the h in this server's PREFIX; the inspircd row for the
        // same mode has no such sign to show.
        row("ngircd", "half-op, a rank of its own", ":alice!~alice@127.0.0.1 MODE #c +h bob",
            {"trace: MODE", "#c red: --- alice sets mode +h bob", "nicks #c: %bob @alice"});
        // When the user is the one who leaves, the window closes, and neither a line nor a new
        // nickname list is expected for it.
        row("ngircd", "own part",
            ":alice!~alice@127.0.0.1 PART #c :", {"trace: PART", "closed #c"});
        // Three lines go in as one feed; the last has no ending because lines() adds it. The log
        // entry made from the last line stands first in the transcript, so entries are not simply
        // in order of arrival.
        row("ngircd", "own join of a second channel",
            ":alice!~alice@127.0.0.1 JOIN :#d\r\n:irc.ngircd.test 353 alice = #d :@alice\r\n"
            ":irc.ngircd.test 366 alice #d :End of NAMES list",
            {"log: alice #d :End of NAMES list", "trace: JOIN", "trace: #d", "trace: :@alice",
             "opened #d", "nicks #d: @alice"});

        row("inspircd", "join", ":carol!carol@127.0.0.1 JOIN :#c",
            {"trace: JOIN", "#c red: --- carol(carol@127.0.0.1 ) Joined the channel",
             "nicks #c: @alice bob carol"});
        // The channel comes as the trailing parameter here, so its colon has to be removed before
        // the window of #c can be found.
        row("inspircd", "part without reason", ":bob!bob@127.0.0.1 PART :#c",
            {"trace: PART", "#c red: --- bob(bob@127.0.0.1 ) Left the channel",
             "nicks #c: @alice"});
        row("inspircd", "part with reason", ":bob!bob@127.0.0.1 PART #c :bye now",
            {"trace: PART", "#c red: --- bob(bob@127.0.0.1 ) Left the channel",
             "nicks #c: @alice"});
        row("inspircd", "nick", ":bob!bob@127.0.0.1 NICK :bobby",
            {"trace: NICK", "#c red: --- bob is now known as bobby", "nicks #c: @alice bobby"});
        row("inspircd", "quit without reason", ":bob!bob@127.0.0.1 QUIT :Client exited",
            {"trace: QUIT", "#c red: --- bob(bob@127.0.0.1 ) Quit :Client exited",
             "nicks #c: @alice"});
        // Only the first colon is the protocol's; the one after the inner "Quit" belongs to the
        // reason and must survive.
        row("inspircd", "quit with reason", ":bob!bob@127.0.0.1 QUIT :Quit: leaving now",
            {"trace: QUIT", "#c red: --- bob(bob@127.0.0.1 ) Quit :Quit: leaving now",
             "nicks #c: @alice"});
        row("inspircd", "ping", "PING :irc.inspircd.test", {"sent: PONG :irc.inspircd.test"});
        row("inspircd", "kick", ":alice!alice@127.0.0.1 KICK #c bob :go away",
            {"trace: KICK", "#c red: --- bob was kicked by alice (go away)", "nicks #c: @alice"});
        row("inspircd", "voice, nickname as trailing parameter",
            ":alice!alice@127.0.0.1 MODE #c +v :bob",
            {"trace: MODE", "#c red: --- alice sets mode +v bob", "nicks #c: @alice +bob"});
        // The mode line is shown, but h is not in this server's PREFIX, so bob's entry stays as it
        // was and no nickname list is expected.
        row("inspircd", "half-op is no rank there", ":alice!alice@127.0.0.1 MODE #c +h :bob",
            {"trace: MODE", "#c red: --- alice sets mode +h bob"});
        row("inspircd", "own part", ":alice!alice@127.0.0.1 PART :#c",
            {"trace: PART", "closed #c"});
        // There is no window for #inv, so the invitation is expected in the open window of #c.
        row("inspircd", "invitation to the user", ":bob!bob@127.0.0.1 INVITE alice :#inv",
            {"trace: INVITE", "#c red: --- bob invited you to #inv (/join #inv to accept)"});
        // The tags before the source have to be skipped, or the line would not be recognised as an
        // INVITE at all.
        row("inspircd", "invitation another got, as operators hear of it",
            "@time=2026-12-21T08:43:23.095Z :bob!bob@127.0.0.1 INVITE carol :#c",
            {"trace: INVITE", "#c red: --- bob invited carol to #c"});
        // With no channel among the parameters the failure goes to the log. The last parameter is
        // set off by a colon and the ones before it are joined with spaces.
        row("inspircd", "failure",
            "@time=2026-12-21T08:43:39.319Z :irc.inspircd.test FAIL SETNAME INVALID_REALNAME "
            ":Real name is too long",
            {"log: --- Failed: SETNAME INVALID_REALNAME: Real name is too long"});
        row("inspircd", "monitored nicknames online and offline",
            "@time=2026-12-21T08:43:24.308Z :irc.inspircd.test 730 alice :bob\r\n"
            "@time=2026-12-21T08:43:24.308Z :irc.inspircd.test 731 alice :erin",
            {"log: --- bob is online", "log: --- erin is offline"});
        // The comma-separated nicknames are spread out for reading, so "erin,bob" becomes "erin,
        // bob", and the closing line gets the client's own wording instead of the server's.
        row("inspircd", "monitor list",
            "@time=2026-12-21T08:43:24.813Z :irc.inspircd.test 732 alice :erin,bob\r\n"
            "@time=2026-12-21T08:43:24.813Z :irc.inspircd.test 733 alice :End of MONITOR list",
            {"log: --- MONITOR list: erin, bob", "log: --- End of the MONITOR list"});
        // The trace is all that is expected: an echo of the user's own channel message adds no
        // line to #c.
        row("inspircd", "own message echoed",
            "@time=2026-12-21T08:43:30.150Z;msgid=692~1797842585~1;inspircd.org/echo "
            ":alice!alice@127.0.0.1 PRIVMSG #c :hello with echo",
            {"trace: PRIVMSG"});
        // A private message echoed back does get a line, in contrast to the channel message above.
        // It names the recipient, bob, and not alice as the sender.
        row("inspircd", "own private message echoed",
            "@time=2026-12-21T08:43:31.661Z;msgid=692~1797842585~4;inspircd.org/echo "
            ":alice!alice@127.0.0.1 PRIVMSG bob :a private line",
            {"trace: PRIVMSG", "#c black: ->bob<- a private line"});

        row("ergo", "join", ":carol!~u@127.0.0.1 JOIN #c",
            {"trace: JOIN", "#c red: --- carol(~u@127.0.0.1 ) Joined the channel",
             "nicks #c: @alice bob carol"});
        row("ergo", "part without reason", ":bob!~u@127.0.0.1 PART #c",
            {"trace: PART", "#c red: --- bob(~u@127.0.0.1 ) Left the channel", "nicks #c: @alice"});
        // A one-word reason arrives without a colon, as an ordinary second parameter, and must not
        // be taken for part of the channel name.
        row("ergo", "part with a one-word reason", ":bob!~u@127.0.0.1 PART #c single",
            {"trace: PART", "#c red: --- bob(~u@127.0.0.1 ) Left the channel", "nicks #c: @alice"});
        row("ergo", "nick", ":bob!~u@127.0.0.1 NICK bobby",
            {"trace: NICK", "#c red: --- bob is now known as bobby", "nicks #c: @alice bobby"});
        // Without a colon in the line there is none in the text either, hence "Quit Quit" where
        // the ngircd row has "Quit :bob".
        row("ergo", "quit without reason", ":bob!~u@127.0.0.1 QUIT Quit",
            {"trace: QUIT", "#c red: --- bob(~u@127.0.0.1 ) Quit Quit", "nicks #c: @alice"});
        // The token is returned exactly as received, so no colon may be added to the answer.
        row("ergo", "ping", "PING alice", {"sent: PONG alice"});
        row("ergo", "kick without reason", ":alice!~u@127.0.0.1 KICK #c bob alice",
            {"trace: KICK", "#c red: --- bob was kicked by alice (alice)", "nicks #c: @alice"});
        row("ergo", "own part", ":alice!~u@127.0.0.1 PART #c", {"trace: PART", "closed #c"});
        row("ergo", "invitation to the user", ":bob!~u@127.0.0.1 INVITE alice #inv",
            {"trace: INVITE", "#c red: --- bob invited you to #inv (/join #inv to accept)"});
        row("ergo", "invitation another got, as operators hear of it",
            "@account=bob;msgid=n3u2bevtxdc2dcfsxz6t5whsxs;time=2026-12-21T08:41:52.015Z "
            ":bob!~u@127.0.0.1 INVITE carol #c",
            {"trace: INVITE", "#c red: --- bob invited carol to #c"});
        row("ergo", "failure answering a label",
            "@time=2026-12-21T08:42:09.299Z;label=f1 :irc.ergo.test FAIL MARKREAD INVALID_PARAMS "
            "bad :Invalid timestamp",
            {"log: --- Failed: MARKREAD INVALID_PARAMS bad: Invalid timestamp"});
        // Here #c is among the parameters, so the failure is shown in that channel's window and
        // not in the log as in the row before.
        row("ergo", "failure about a channel",
            "@time=2026-12-21T08:42:07.274Z :irc.ergo.test FAIL CHATHISTORY INVALID_TARGET LATEST "
            "#c :Messages could not be retrieved",
            {"#c red: --- Failed: CHATHISTORY INVALID_TARGET LATEST #c: Messages could not be "
             "retrieved"});
        row("ergo", "monitored nicknames online and offline",
            "@time=2026-12-21T08:41:53.230Z :irc.ergo.test 730 alice bob\r\n"
            "@time=2026-12-21T08:41:53.230Z :irc.ergo.test 731 alice erin",
            {"log: --- bob is online", "log: --- erin is offline"});
        // The marks around the nickname tell a notice from a message: "->-bob-" here against
        // "->bob<-" for the echoed private message.
        row("ergo", "own notice to a nickname echoed",
            "@time=2026-12-21T08:41:59.603Z;account=alice :alice!~u@127.0.0.1 NOTICE bob :a "
            "private notice",
            {"trace: NOTICE", "#c black: ->-bob- a private notice"});
    }

    // One line in the server's own form, after that server's registration and join of #c.
    void lines()
    {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, line);
        QFETCH(Transcript, expected);
        ClientHarness client;
        QVERIFY(client.connectAs(QStringLiteral("alice")));
        QVERIFY(client.feed(joinedAsServerWritesIt(server)));
        // Drops the entries made by registering and joining, so that the expected list holds only
        // what the line under test causes.
        client.takeTranscript();
        // The rows leave out the final line ending, and it is added here; rows of several lines
        // carry the endings between them themselves.
        QVERIFY(client.feed(line + "\r\n"));
        // The comparison covers the whole transcript, so an extra entry fails a row just as a
        // missing one does.
        QCOMPARE(client.takeTranscript(), expected);
    }
};

// Supplies main(), which creates the application object and runs the private slots, each test once
// for every row of the matching _data slot.
QTEST_MAIN(E2eWireFormsTest)
#include "tst_e2e_wireforms.moc"
