/*
 * Feeds raw IRC lines to a recording client and compares what it shows, traces, sends and
 * highlights with expected text. The first tests cover batches: when held lines are let go, and
 * what happens past the bounds on open batches, lines, bytes and time. The next play back history
 * from servers and bouncers, and the last cover asking for missed history and matching labelled
 * answers to their request. The tests share one client, made afresh before a row runs. Reading the
 * transcript also empties it, so the place of those calls decides what a comparison sees.
 */
#include "Captures.h"
#include "InboundRows.h"

#include "protocol/InboundLines.h"
#include "protocol/testing/RecordingConnection.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using Transcript = QStringList;

namespace {

QByteArray linesOf(const QList<QByteArray>& lines)
{
    return lines.join("\r\n") + "\r\n";
}

QByteArray received(const char* capture, const QByteArray& stepStart)
{
    return receivedInStep(QDir(QStringLiteral(VESK_CAPTURES_DIR)).filePath(QLatin1String(capture)),
                          "A", stepStart);
}

} // namespace

// Batches of lines: held until they close and handled as one event then, within bounds that no
// server can push past.
class BatchesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every row, not once per test, so batches, labels and window lines do not carry
    // over. The opening lines leave me, n and x in #a, and me, @n and y in #c, which the counts
    // and nick lists expected below depend on.
    void init()
    {
        client = std::make_unique<RecordingConnection>();
        client->CurrentNick = "me";
        client->receive(twoChannelsOpened);
        client->takeTranscript();
    }

    void cleanup() { client.reset(); }

    // Each row is one read.
    void heldUntilClosed_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<Transcript>("expected");
        // The transcript lists the traces first and the channel's lines after them. The order of
        // handling shows in the channel's lines: live arrives between one and two, yet stands
        // before both, because they wait for BATCH -b.
        QTest::newRow("a batch's lines come after those around it")
            << linesOf({":srv BATCH +b example", "@batch=b :n!u PRIVMSG #c :one",
                        ":n!u PRIVMSG #c :live", "@batch=b :n!u PRIVMSG #c :two", ":srv BATCH -b"})
            << Transcript{"trace: PRIVMSG",     "trace: PRIVMSG",    "trace: PRIVMSG",
                          "#c black: <n> live", "#c black: <n> one", "#c black: <n> two"};
        QTest::newRow("closed with a colon, as inspircd sends it")
            << linesOf({"BATCH +b example", "@batch=b :n!u PRIVMSG #c :one",
                        ":n!u PRIVMSG #c :live", ":srv BATCH :-b"})
            << Transcript{"trace: PRIVMSG", "trace: PRIVMSG", "#c black: <n> live",
                          "#c black: <n> one"};
        // Closing i lets nothing go, as i was itself opened inside o. Inner and outer both wait
        // for BATCH -o and then come in the order they arrived, after live.
        QTest::newRow("a nested batch ends with the outermost")
            << linesOf({":srv BATCH +o example", "@batch=o :srv BATCH +i example",
                        "@batch=i :n!u PRIVMSG #c :inner", "@batch=o :srv BATCH -i",
                        ":n!u PRIVMSG #c :live", "@batch=o :n!u PRIVMSG #c :outer",
                        ":srv BATCH -o"})
            << Transcript{"trace: PRIVMSG",     "trace: PRIVMSG",      "trace: PRIVMSG",
                          "#c black: <n> live", "#c black: <n> inner", "#c black: <n> outer"};
        QTest::newRow("a line of a batch never opened is handled as it comes")
            << linesOf({"@batch=zz :n!u PRIVMSG #c :hi", ":srv BATCH -zz"})
            << Transcript{"trace: PRIVMSG", "#c black: <n> hi"};
        // Closing b also forgets the id. A late line that still names it counts as one of an
        // unknown batch and is not kept waiting for a second close.
        QTest::newRow("a line of a batch done with is handled as it comes")
            << linesOf({":srv BATCH +b example", ":srv BATCH -b", "@batch=b :n!u PRIVMSG #c :late"})
            << Transcript{"trace: PRIVMSG", "#c black: <n> late"};
        // With n and x in #a, and n and y in #c, three quits give two summaries of 2 quit: n is
        // counted in both channels. The nick list is written once after each summary, not once per
        // quit.
        QTest::newRow("a netsplit is one line in each channel")
            << linesOf({":srv BATCH +s netsplit a.net b.net", "@batch=s :n!u QUIT :a.net b.net",
                        "@batch=s :x!u QUIT :a.net b.net", "@batch=s :y!u QUIT :a.net b.net",
                        ":srv BATCH -s"})
            << Transcript{"trace: QUIT",  "trace: QUIT",
                          "trace: QUIT",  "#a red: --- Netsplit a.net b.net: 2 quit",
                          "nicks #a: me", "#c red: --- Netsplit a.net b.net: 2 quit",
                          "nicks #c: me"};
        // Counted per channel in the same way: p joins #a, q and r join #c, so the lines say 1 and
        // 2. The channel may come with or without a colon before it.
        QTest::newRow("a netjoin is one line in each channel")
            << linesOf({":srv BATCH +j netjoin a.net b.net", "@batch=j :p!u JOIN #a",
                        "@batch=j :q!u JOIN :#c", "@batch=j :r!u JOIN :#c", ":srv BATCH :-j"})
            << Transcript{"trace: JOIN",          "trace: JOIN",
                          "trace: JOIN",          "#a red: --- Netjoin a.net b.net: 1 joined",
                          "nicks #a: me n x p",   "#c red: --- Netjoin a.net b.net: 2 joined",
                          "nicks #c: me @n y q r"};
        // The quit of x has no batch tag, so it is shown at once and x is gone from #a before the
        // batch closes. The summary then counts n alone in both channels, and y, who did not quit,
        // stays in #c.
        QTest::newRow("a quit outside the netsplit is shown as it comes")
            << linesOf({":srv BATCH +s netsplit a.net b.net", "@batch=s :n!u QUIT :a.net b.net",
                        ":x!u QUIT :bye", ":srv BATCH -s"})
            << Transcript{"trace: QUIT",
                          "trace: QUIT",
                          "#a red: --- x(u ) Quit :bye",
                          "#a red: --- Netsplit a.net b.net: 1 quit",
                          "nicks #a: me",
                          "#c red: --- Netsplit a.net b.net: 1 quit",
                          "nicks #c: me y"};
        // The empty transcript means that a held line is not even traced until it is handled.
        QTest::newRow("an open batch holds its lines")
            << linesOf({":srv BATCH +b example", "@batch=b :n!u PRIVMSG #c :held"}) << Transcript{};
    }

    void heldUntilClosed()
    {
        QFETCH(QByteArray, read);
        QFETCH(Transcript, expected);
        client->receive(read);
        QCOMPARE(client->takeTranscript(), expected);
    }

    // A batch open at the end of one read closes in a later one.
    void heldAcrossReads()
    {
        client->receive(":srv BATCH +b example\r\n@batch=b :n!u PRIVMSG #c :one\r\n");
        QCOMPARE(client->takeTranscript(), Transcript{});
        client->receive(":srv BATCH -b\r\n");
        QCOMPARE(client->takeTranscript(), (Transcript{"trace: PRIVMSG", "#c black: <n> one"}));
    }

    // A server that opens batch after batch: past the bound they are not held, said once, and
    // their lines are shown as they come.
    void openBatchesAreBounded()
    {
        QList<QByteArray> lines;
        // The ids run from 0 to 9999 and none is closed. Those from 0 to 63 take up the places and
        // the other 9,936 are refused, yet the log line appears a single time.
        for (int id = 0; id < 10000; ++id)
            lines.append(":srv BATCH +" + QByteArray::number(id) + " example");
        lines.append("@batch=9999 :n!u PRIVMSG #c :not held");
        client->receive(linesOf(lines));
        QCOMPARE(client->takeTranscript(),
                 (Transcript{"log: --- Batches past 64 open at once are not held: their lines "
                             "are shown as they come",
                             "trace: PRIVMSG", "#c black: <n> not held"}));
        QCOMPARE(client->batches.known.size(), Batches::mostOpen);
    }

    // Nested a hundred deep: those past the bound are not held, and every line is shown once.
    void deeplyNestedBatches()
    {
        QList<QByteArray> lines{":srv BATCH +1 example"};
        // Each batch is opened by a line that belongs to the one before, so depth 2 arrives as
        // @batch=1 with BATCH +2. Depths 1 to 64 fill the bound, and 65 to 100 are not held.
        for (int depth = 2; depth <= 100; ++depth)
            lines.append("@batch=" + QByteArray::number(depth - 1) + " :srv BATCH +" +
                         QByteArray::number(depth) + " example");
        // The line in batch 64 waits for the outermost batch to close, while the one in 100 names
        // a batch that is not held and is shown at once. That is why the later line comes first in
        // the window.
        lines.append("@batch=64 :n!u PRIVMSG #c :deepest held");
        lines.append("@batch=100 :n!u PRIVMSG #c :deepest");
        // Closed from the inside out, so that batch 1, which holds back the rest, ends last. Its
        // close is tagged with batch 0, an id never opened, and so is handled as it comes.
        for (int depth = 100; depth >= 1; --depth)
            lines.append("@batch=" + QByteArray::number(depth - 1) + " :srv BATCH -" +
                         QByteArray::number(depth));
        client->receive(linesOf(lines));
        QCOMPARE(client->channel(QStringLiteral("#c"))->lines,
                 (QStringList{"black: <n> deepest", "black: <n> deepest held"}));
        QVERIFY(client->batches.known.isEmpty());
        QCOMPARE(client->batches.heldLines, 0);
        QCOMPARE(client->batches.heldBytes, 0);
    }

    // A batch that never closes: past the most lines held it is shown as it stands, in order,
    // and goes on holding what follows.
    void batchThatNeverClosesIsShownPastTheLines()
    {
        QList<QByteArray> lines{":srv BATCH +b example"};
        // The loop runs one past the bound, from 0 to mostHeldLines inclusive. The last line tips
        // the batch over and is shown together with those before it, so nothing is left held.
        for (int line = 0; line <= Batches::mostHeldLines; ++line)
            lines.append("@batch=b :n!u PRIVMSG #c :" + QByteArray::number(line));
        client->receive(linesOf(lines));
        const QStringList shown = client->channel(QStringLiteral("#c"))->lines;
        QCOMPARE(shown.size(), Batches::mostHeldLines + 1);
        QCOMPARE(shown.first(), QStringLiteral("black: <n> 0"));
        QCOMPARE(shown.last(), QStringLiteral("black: <n> %1").arg(Batches::mostHeldLines));
        QCOMPARE(client->batches.heldLines, 0);

        // Letting the lines go did not close b: a further line of the batch waits again, so the
        // live line behind it is the last one in the window.
        client->receive("@batch=b :n!u PRIVMSG #c :held again\r\n:n!u PRIVMSG #c :live\r\n");
        QCOMPARE(client->channel(QStringLiteral("#c"))->lines.constLast(),
                 QStringLiteral("black: <n> live"));
    }

    // Lines far longer than a server sends are held by their bytes, not only by their number.
    void batchOfLongLinesIsShownPastTheBytes()
    {
        const QByteArray text(100 * 1024, 'x');
        QList<QByteArray> lines{":srv BATCH +b example"};
        for (int line = 0; line < 50; ++line)
            lines.append("@batch=b :n!u PRIVMSG #c :" + text);
        client->receive(linesOf(lines));
        QVERIFY(client->batches.heldBytes <= Batches::mostHeldBytes);
        // Each text is 102,400 bytes, so forty lines hold 4,096,000 bytes of text and forty-one
        // hold 4,198,400, before tags and prefixes. The first 41 are let go, and the nine left
        // over are held anew, under the bound.
        QCOMPARE(client->channel(QStringLiteral("#c"))->lines.size(), 41);
    }

    // Nor does a batch that never closes hide its lines for long: once held its longest, they are
    // shown, lines arriving or not.
    void batchThatNeverClosesIsShownPastTheTime()
    {
        client->batches.longestHoldMilliseconds = 1;
        client->receive(":srv BATCH +b example\r\n@batch=b :n!u PRIVMSG #c :held\r\n");
        QCOMPARE(client->takeTranscript(), Transcript{});
        const RecordingChannel* channel = client->channel(QStringLiteral("#c"));
        // The comma expression is run again on each try: it first handles what is overdue, then
        // looks whether the line is there. No line is received in between, so time alone has to
        // bring it out. The outer parentheses keep the comma inside one macro argument.
        QTRY_VERIFY((handleOverdueBatches(*client), !channel->lines.isEmpty()));
        QCOMPARE(channel->lines, QStringList{"black: <n> held"});
        QVERIFY(client->batches.known.contains("b"));
    }

    // A new connection holds nothing of the batches of the one before.
    void newConnectionForgetsTheBatches()
    {
        client->receive(":srv BATCH +b example\r\n@batch=b :n!u PRIVMSG #c :held\r\n");
        // The held line is dropped here, not shown, since the window ends up with the later line
        // alone. That line still names b, but the id means nothing on the new connection.
        client->clearConnectionState();
        QVERIFY(client->batches.known.isEmpty());
        QCOMPARE(client->batches.heldLines, 0);
        client->receive("@batch=b :n!u PRIVMSG #c :after\r\n");
        QCOMPARE(client->channel(QStringLiteral("#c"))->lines, QStringList{"black: <n> after"});
    }

    // History played back by the server or a bouncer, as recorded: shown in order with its own
    // time, never highlighted, answered or taken for a change of the channel's members.
    void recordedHistory_data()
    {
        QTest::addColumn<QByteArray>("joined"); // the names list that opened the window
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QDateTime>("firstTime");
        // The names list comes first here, so #c is open with its members before the history
        // arrives. The history tells of joins, quits and a parting already past, and the members
        // must be the same after it. The other rows have no such list, so their window is opened
        // by the captured read itself.
        QTest::newRow("chathistory with events")
            << QByteArray(":srv 353 alice = #c :@bob alice\r\n")
            << received("ergo-history.txt", "A: CHATHISTORY LATEST #c * 50") << "#c"
            << QStringList{"history red: --- bob(~u@127.0.0.1 ) Joined the channel",
                           "history red: --- alice(~u@127.0.0.1 ) Joined the channel",
                           "history own: <alice> hi bob",
                           "history black: <bob> hi alice",
                           "history red: --- alice(~u@127.0.0.1 ) Quit :Quit: going offline",
                           "history black: <bob> offline line 1",
                           "history black: <bob> offline line 2",
                           "history black: <bob> offline line 3",
                           "history black: <bob> offline line 4",
                           "history black: <bob> offline line 5",
                           "history black: <bob> offline line 6",
                           "history black: -bob- offline notice",
                           "history black: * bob waves at nobody",
                           "history red: --- bob sets the topic: topic set while alice was away",
                           "history red: --- carol(~u@127.0.0.1 ) Joined the channel",
                           "history black: <carol> carol passing by",
                           "history red: --- carol(~u@127.0.0.1 ) Left the channel",
                           "history red: --- alice(~u@127.0.0.1 ) Joined the channel"}
            << QDateTime(QDate(2026, 12, 21), QTime(8, 42, 27, 954), Qt::UTC);
        QTest::newRow("replay on joining, as inspircd sends it")
            << QByteArray() << received("inspircd-history.txt", "A connects with all listed")
            << "#h" << QStringList{"history black: <bob> history line 1",
                                   "history black: <bob> history line 2",
                                   "history black: <bob> history line 3",
                                   "history black: -bob- history notice",
                                   "history black: * bob stores history",
                                   "history black: <bob> history line with a client tag"}
            << QDateTime(QDate(2026, 12, 21), QTime(8, 43, 55), Qt::UTC);
        QTest::newRow("bouncer playback, with a private message")
            << QByteArray()
            << received("znc-bouncer.txt", "A to ZNC: CAP LS 302, PASS alice/test:secret") << "#z"
            << QStringList{"history black: <bob> buffered line 1",
                           "history black: <bob> buffered line 2",
                           "history black: <bob> buffered line 3",
                           "history black: -bob- buffered notice",
                           "history black: * bob is buffered",
                           "history black:  > bob > private while you were away"}
            << QDateTime(QDate(2026, 12, 21), QTime(8, 49, 32, 565), Qt::UTC);
    }

    void recordedHistory()
    {
        QFETCH(QByteArray, joined);
        QFETCH(QByteArray, read);
        QFETCH(QString, channel);
        QFETCH(QStringList, shown);
        QFETCH(QDateTime, firstTime);
        QVERIFY(!read.isEmpty());
        // The captures were recorded as alice, so the client that init made as me, with its two
        // windows, gives way to a new one.
        client = std::make_unique<RecordingConnection>();
        client->CurrentNick = "alice";
        client->receive(joined);
        const RecordingChannel* window = nullptr;
        if (!joined.isEmpty()) {
            window = client->channel(channel);
            QVERIFY(window);
        }
        const QStringList members = window ? window->members() : QStringList();

        client->receive(read);
        const QStringList transcript = client->takeTranscript();
        window = client->channel(channel);
        QVERIFY(window);
        // Live lines may stand in the window too, so only those marked as history are compared.
        // The time is then looked up by the position of the first of them, as lines and times run
        // side by side.
        QCOMPARE(window->lines.filter(QRegularExpression(QStringLiteral("^history "))), shown);
        QCOMPARE(window->times.value(window->lines.indexOf(shown.first())), firstTime);
        QCOMPARE(client->highlights, QStringList());
        // An answer to a PING within the capture is allowed. Anything else sent, such as a reply
        // to a message in the history, fails the test.
        QCOMPARE(transcript.filter(QRegularExpression(QStringLiteral("^sent: (?!PONG)"))),
                 QStringList());
        if (!joined.isEmpty())
            QCOMPARE(window->members(), members);
    }

    // A bouncer that gives no batch plays a channel's buffer back between two lines of its own,
    // each line's time written into its text: all of it is history, shown as it came; a line
    // after it is live.
    void bufferPlaybackWithoutBatch_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QStringList>("shown"); // in #z
        QTest::addColumn<QStringList>("highlights");
        const QByteArray live = ":bob!bob@127.0.0.1 PRIVMSG #z :alice: live\r\n";
        QByteArray recorded =
            receivedInStep(QDir(QStringLiteral(VESK_CAPTURES_DIR)).filePath("znc-bouncer.txt"), "C",
                           "C to ZNC: PASS alice/test:secret, NICK, USER, no CAP");
        const QByteArray complete = ":***!znc@znc.in PRIVMSG #z :Playback Complete.\r\n";
        // Cuts the capture right behind the closing line of the playback, so that the live line
        // added below is the first thing after it. That line names alice and must be highlighted,
        // which shows that the history ended there.
        recorded.truncate(recorded.indexOf(complete) + complete.size());
        QTest::newRow("as recorded")
            << recorded + live
            << QStringList{"history black: <***> Buffer Playback...",
                           "history black: <bob> [08:49:32] buffered line 1",
                           "history black: <bob> [08:49:32] buffered line 2",
                           "history black: <bob> [08:49:33] buffered line 3",
                           "history black: -bob- [08:49:33] buffered notice",
                           "history black: * bob [08:49:33] is buffered",
                           "history own: <alice> [08:49:40] hello through znc",
                           "history black: <bob> [08:49:41] reply to znc",
                           "history own: <alice> [08:49:46] from A, seen by A2",
                           "history black: <***> Playback Complete.",
                           "highlight: <bob> alice: live"}
            << QStringList{"#z bob: alice: live"};
        const QByteArray joined = ":alice!alice@127.0.0.1 JOIN #z\r\n"
                                  ":srv 353 alice = #z :@alice bob\r\n:srv 366 alice #z :End\r\n";
        // The text would be a highlight if it came live. Inside the playback it must leave the
        // list of highlights empty.
        QTest::newRow("a line that names the user is no highlight")
            << joined +
                   ":***!znc@znc.in PRIVMSG #z :Buffer Playback...\r\n"
                   ":bob!bob@127.0.0.1 PRIVMSG #z :[08:49:32] alice: there?\r\n" +
                   complete
            << QStringList{"history black: <***> Buffer Playback...",
                           "history black: <bob> [08:49:32] alice: there?",
                           "history black: <***> Playback Complete."}
            << QStringList{};
        // The opening words count when they come from the bouncer's own ***. Sent by eve they are
        // an ordinary message, so the line behind them is live too and raises its highlight.
        QTest::newRow("from anyone else, the words start nothing")
            << joined + ":eve!u@h PRIVMSG #z :Buffer Playback...\r\n" + live
            << QStringList{"black: <eve> Buffer Playback...", "highlight: <bob> alice: live"}
            << QStringList{"#z bob: alice: live"};
    }

    void bufferPlaybackWithoutBatch()
    {
        QFETCH(QByteArray, read);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, highlights);
        QVERIFY(!read.isEmpty());
        client = std::make_unique<RecordingConnection>();
        client->CurrentNick = "alice";
        client->receive(read);
        const RecordingChannel* window = client->channel(QStringLiteral("#z"));
        QVERIFY(window);
        QCOMPARE(window->lines, shown);
        QCOMPARE(client->highlights, highlights);
    }

    // A history reply far longer than any batch may hold: shown whole, in order, as history,
    // and the live line behind it is shown after it.
    void longHistoryReply()
    {
        QByteArray read = ":srv BATCH +h chathistory #c\r\n";
        constexpr int replyLines = 100000;
        // Each text starts with the user's nick, me, so a single line taken for live would turn up
        // among the highlights, where only the live line may be.
        for (int line = 0; line < replyLines; ++line)
            read += "@batch=h :n!u PRIVMSG #c :me " + QByteArray::number(line) + "\r\n";
        read += ":srv BATCH -h\r\n:n!u PRIVMSG #c :me live\r\n";
        client->receive(read);
        const QStringList lines = client->channel(QStringLiteral("#c"))->lines;
        // 100,000 lines of history and one live line make 100,001, and index 99,999 is the last of
        // the reply. Together the checks show that no line is lost or doubled and that the live
        // line does not overtake the reply.
        QCOMPARE(lines.size(), replyLines + 1);
        QCOMPARE(lines.first(), QStringLiteral("history black: <n> me 0"));
        QCOMPARE(lines[replyLines - 1],
                 QStringLiteral("history black: <n> me %1").arg(replyLines - 1));
        QCOMPARE(lines.last(), QStringLiteral("highlight: <n> me live"));
        QCOMPARE(client->highlights, QStringList{"#c n: me live"});
        QVERIFY(client->batches.known.isEmpty());
    }

    // A channel window rejoined after a lost connection asks the server's history for what it
    // missed, once its names list has come, when the server keeps history.
    void historyRequestOnRejoin_data()
    {
        QTest::addColumn<QByteArray>("before");       // what the server said before the gap
        QTest::addColumn<QByteArray>("capabilities"); // enabled, if any
        QTest::addColumn<QStringList>("requests");
        // The server allows 1000 lines here, yet the requests expected below ask for 500: the
        // client's own limit holds unless the server's is lower, as in the row with 100. An offer
        // by capability alone names no limit, so 500 stands there too.
        const QByteArray offered = ":srv 005 me CHATHISTORY=1000 :are supported\r\n";
        const QByteArray line = ":n!u PRIVMSG #c :hi\r\n";
        const QByteArray time = "@time=2026-12-21T08:00:00.000Z";
        QTest::newRow("after the last line's msgid")
            << offered + time + ";msgid=abc " + line << QByteArray()
            << QStringList{"sent: CHATHISTORY AFTER #c msgid=abc 500"};
        QTest::newRow("after the last line's time, without msgid")
            << offered + time + " " + line << QByteArray()
            << QStringList{"sent: CHATHISTORY AFTER #c timestamp=2026-12-21T08:00:00.000Z 500"};
        // The line stamped 09:00 arrives first and the one stamped 08:00 after it. Asking from the
        // older one would bring back a line that the window already shows.
        QTest::newRow("after the newest line, not the last to come")
            << offered + "@time=2026-12-21T09:00:00.000Z;msgid=new " + line + time + ";msgid=old " +
                   line
            << QByteArray() << QStringList{"sent: CHATHISTORY AFTER #c msgid=new 500"};
        QTest::newRow("no more than the server gives")
            << ":srv 005 me draft/CHATHISTORY=100 :are supported\r\n" + time + ";msgid=abc " + line
            << QByteArray() << QStringList{"sent: CHATHISTORY AFTER #c msgid=abc 100"};
        QTest::newRow("offered as a capability")
            << time + ";msgid=abc " + line << QByteArray("draft/chathistory")
            << QStringList{"sent: CHATHISTORY AFTER #c msgid=abc 500"};
        QTest::newRow("labelled, with labeled-response")
            << offered + time + ";msgid=abc " + line << QByteArray("labeled-response")
            << QStringList{"sent: @label=h1 CHATHISTORY AFTER #c msgid=abc 500"};
        QTest::newRow("not offered")
            << time + ";msgid=abc " + line << QByteArray() << QStringList{};
        // Without an earlier line there is no msgid or time to ask from, so nothing is sent
        // although the server offers history.
        QTest::newRow("nothing shown before the gap") << offered << QByteArray() << QStringList{};
    }

    void historyRequestOnRejoin()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, capabilities);
        QFETCH(QStringList, requests);
        QVERIFY(enable(capabilities));
        client->receive(before);
        // Marks #c directly as a channel to rejoin, so that no connection has to be lost for the
        // test. The window keeps its lines from before, and the request takes its starting point
        // from them.
        client->channelsToRejoin = {"#c"};
        client->receive(":srv 001 me :Welcome back\r\n:me!u JOIN #c\r\n");
        // Joining alone must not send the request yet. This call also empties the transcript, so
        // the next comparison sees just what the names list brings about.
        QCOMPARE(client->takeTranscript().filter(historyRequest), QStringList{});
        client->receive(":srv 353 me = #c :me @n y\r\n:srv 366 me #c :End\r\n");
        QCOMPARE(client->takeTranscript().filter(historyRequest), requests);
        // Asked once: the next names list of the channel asks nothing.
        client->receive(":srv 353 me = #c :me @n y\r\n:srv 366 me #c :End\r\n");
        QCOMPARE(client->takeTranscript().filter(historyRequest), QStringList{});
    }

    // The answer to a labelled history request, in each form a server gives it, is history in
    // the window that asked, and closes the gap; a label not awaited is no answer.
    void labelledAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("shown"); // in #c, after the request
        QTest::addColumn<bool>("answered");
        const QByteArray time = "time=2026-12-21T09:00:00.000Z";
        // The label in the capture, h1, is also the first this client gives, so the recorded batch
        // answers its request, although it was recorded for a different one.
        QTest::newRow("a labelled chathistory batch, as recorded")
            << received("ergo-history.txt", "A: @label=h1 CHATHISTORY LATEST #c * 2 (labeled)")
            << QStringList{"history red: --- carol(~u@127.0.0.1 ) Left the channel",
                           "history red: --- alice(~u@127.0.0.1 ) Joined the channel"}
            << true;
        QTest::newRow("chathistory inside a labeled-response batch")
            << linesOf({"@label=h1 :srv BATCH +a labeled-response",
                        "@batch=a :srv BATCH +b chathistory #c",
                        "@batch=b;" + time + " :n!u PRIVMSG #c :missed",
                        "@batch=b;" + time + " :n!u NICK :m", "@batch=a :srv BATCH -b",
                        ":srv BATCH -a"})
            << QStringList{"history black: <n> missed", "history red: --- n is now known as m"}
            << true;
        // Nothing here says chathistory. The quit is history because the batch around it carries
        // the awaited label.
        QTest::newRow("a labeled-response batch without chathistory")
            << linesOf({"@label=h1 :srv BATCH +a labeled-response",
                        "@batch=a;" + time + " :n!u QUIT :gone", ":srv BATCH -a"})
            << QStringList{"history red: --- n(u ) Quit :gone"} << true;
        QTest::newRow("one labelled line")
            << linesOf({"@label=h1;" + time + " :n!u QUIT :gone"})
            << QStringList{"history red: --- n(u ) Quit :gone"} << true;
        QTest::newRow("ACK: nothing to show")
            << linesOf({"@label=h1 :srv ACK"}) << QStringList{} << true;
        // The label h2 was not given out, so the quit is handled as live, without the history
        // mark, and the request labelled h1 goes on waiting.
        QTest::newRow("a label never sent") << linesOf({"@label=h2;" + time + " :n!u QUIT :gone"})
                                            << QStringList{"red: --- n(u ) Quit :gone"} << false;
        // The ACK uses up h1. The same label on a later line matches nothing, so the quit is live,
        // while the request stays answered.
        QTest::newRow("a label answered already")
            << linesOf({"@label=h1 :srv ACK", "@label=h1;" + time + " :n!u QUIT :gone"})
            << QStringList{"red: --- n(u ) Quit :gone"} << true;
    }

    void labelledAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, shown);
        QFETCH(bool, answered);
        QVERIFY(enable("draft/chathistory labeled-response"));
        client->receive("@time=2026-12-21T08:00:00.000Z;msgid=abc :n!u PRIVMSG #c :hi\r\n");
        client->channelsToRejoin = {"#c"};
        client->receive(":srv 001 me :Welcome back\r\n:me!u JOIN #c\r\n"
                        ":srv 353 me = #c :me @n y\r\n:srv 366 me #c :End\r\n");
        QCOMPARE(client->takeTranscript().filter(historyRequest),
                 QStringList{"sent: @label=h1 CHATHISTORY AFTER #c msgid=abc 500"});
        RecordingChannel* window = client->channel(QStringLiteral("#c"));
        const qsizetype before = window->lines.size();

        client->receive(answer);
        QCOMPARE(window->lines.mid(before), shown);
        QCOMPARE(client->takeTranscript().filter(QStringLiteral("log: ")), QStringList{});
        // An answer clears the window's mark and the awaited label together. For a label never
        // sent, both must stay, or the real answer would no longer be known as one.
        QCOMPARE(window->history.asked, !answered);
        QCOMPARE(client->historyLabels.awaited.isEmpty(), answered);
    }

    // Past the bound, a request goes without a label; one answered, or a new connection, frees
    // its place.
    void labelsAwaitedAreBounded()
    {
        QVERIFY(enable("labeled-response"));
        QByteArray request;
        // Takes every place, with labels h1 to h64, and keeps the last request to show where the
        // count stands.
        for (qsizetype sent = 0; sent < HistoryLabels::mostAwaited; ++sent)
            request = labelledRequest(*client, "CHATHISTORY AFTER #c * 500", "#c");
        QCOMPARE(request, QByteArray("@label=h64 CHATHISTORY AFTER #c * 500"));
        QCOMPARE(labelledRequest(*client, "CHATHISTORY AFTER #c * 500", "#c"),
                 QByteArray("CHATHISTORY AFTER #c * 500"));
        client->receive("@label=h1 :srv ACK\r\n");
        // Answering h1 frees a place but not its number: the next label is h65. The request sent
        // without a label used up no number either, or this one would be h66.
        QCOMPARE(labelledRequest(*client, "CHATHISTORY AFTER #c * 500", "#c"),
                 QByteArray("@label=h65 CHATHISTORY AFTER #c * 500"));
        client->clearAllButNegotiation();
        QVERIFY(client->historyLabels.awaited.isEmpty());
        // The label h2 was still awaited before the clearing. Now it matches nothing, so the line
        // that bears it is live and not history.
        client->receive("@label=h2 :n!u PRIVMSG #c :live\r\n");
        QCOMPARE(client->channel(QStringLiteral("#c"))->lines.last(),
                 QStringLiteral("black: <n> live"));
    }

private:
    // Lines the client sent asking for history, labelled or not.
    const QRegularExpression historyRequest{QStringLiteral("^sent: (@label=\\S+ )?CHATHISTORY")};

    // Negotiates the capabilities, "draft/chathistory labeled-response"; none when empty.
    bool enable(const QByteArray& capabilities)
    {
        // Rows that need no capability skip the negotiation, and that counts as success for the
        // QVERIFY of the caller.
        if (capabilities.isEmpty())
            return true;
        client->negotiation.begin(*client, std::nullopt);
        // The server's offer and its acknowledgement come in one read, so the test does not wait
        // for the client's request between them.
        client->receive(":srv CAP * LS :" + capabilities + "\r\n:srv CAP * ACK :" + capabilities +
                        "\r\n");
        // Drops what the negotiation left in the transcript, so that it does not turn up in the
        // comparisons that follow.
        client->takeTranscript();
        const QList<QByteArray> names = capabilities.split(' ');
        return std::all_of(names.cbegin(), names.cend(), [this](const QByteArray& name) {
            return client->capabilityEnabled(name);
        });
    }

    // Replaced during a test when a capture was recorded under another nick. Channel pointers
    // taken from the old client must not be used after that.
    std::unique_ptr<RecordingConnection> client;
};

QTEST_MAIN(BatchesTest)
#include "tst_batches.moc"
