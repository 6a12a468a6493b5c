#include "InboundRows.h"

#include "protocol/InboundLines.h"
#include "protocol/testing/RecordingConnection.h"

#include <QTest>

using Transcript = QStringList;

namespace {

QByteArray linesOf(const QList<QByteArray>& lines)
{
    return lines.join("\r\n") + "\r\n";
}

} // namespace

// Batches of lines: held until they close and handled as one event then, within bounds that no
// server can push past.
class BatchesTest : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("a line of a batch done with is handled as it comes")
            << linesOf({":srv BATCH +b example", ":srv BATCH -b", "@batch=b :n!u PRIVMSG #c :late"})
            << Transcript{"trace: PRIVMSG", "#c black: <n> late"};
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
        for (int depth = 2; depth <= 100; ++depth)
            lines.append("@batch=" + QByteArray::number(depth - 1) + " :srv BATCH +" +
                         QByteArray::number(depth) + " example");
        lines.append("@batch=64 :n!u PRIVMSG #c :deepest held");
        lines.append("@batch=100 :n!u PRIVMSG #c :deepest");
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
        for (int line = 0; line <= Batches::mostHeldLines; ++line)
            lines.append("@batch=b :n!u PRIVMSG #c :" + QByteArray::number(line));
        client->receive(linesOf(lines));
        const QStringList shown = client->channel(QStringLiteral("#c"))->lines;
        QCOMPARE(shown.size(), Batches::mostHeldLines + 1);
        QCOMPARE(shown.first(), QStringLiteral("black: <n> 0"));
        QCOMPARE(shown.last(), QStringLiteral("black: <n> %1").arg(Batches::mostHeldLines));
        QCOMPARE(client->batches.heldLines, 0);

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
        QTRY_VERIFY((handleOverdueBatches(*client), !channel->lines.isEmpty()));
        QCOMPARE(channel->lines, QStringList{"black: <n> held"});
        QVERIFY(client->batches.known.contains("b"));
    }

    // A new connection holds nothing of the batches of the one before.
    void newConnectionForgetsTheBatches()
    {
        client->receive(":srv BATCH +b example\r\n@batch=b :n!u PRIVMSG #c :held\r\n");
        client->clearConnectionState();
        QVERIFY(client->batches.known.isEmpty());
        QCOMPARE(client->batches.heldLines, 0);
        client->receive("@batch=b :n!u PRIVMSG #c :after\r\n");
        QCOMPARE(client->channel(QStringLiteral("#c"))->lines, QStringList{"black: <n> after"});
    }

private:
    std::unique_ptr<RecordingConnection> client;
};

QTEST_MAIN(BatchesTest)
#include "tst_batches.moc"
