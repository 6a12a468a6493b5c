/*
 * Checks how news turns into speech, in two table-driven parts. One feeds a SpokenRun its steps,
 * news through add() and the ends of intervals through intervalEnded(), and gathers the utterances
 * that either call may return. The other checks the text ReadAloud::spokenLine() makes of a shown
 * line.
 */
#include "connection/ReadAloud.h"

#include <QTest>

#include <optional>

using Kind = SpokenNews::Kind;

namespace {

// One step of a run: news added, or the interval since the last utterance ended.
struct Step {
    std::optional<SpokenNews> news; // none for the end of an interval
    int times = 1;
};

Step line(const QString& where, const QString& text, int times = 1)
{
    return {SpokenNews{Kind::Line, where, text}, times};
}
// An empty where stands for a private message, which is counted without naming a window.
Step highlight(const QString& where, const QString& text, int times = 1)
{
    return {SpokenNews{Kind::Highlight, where, text}, times};
}
Step marker(const QString& where)
{
    return {SpokenNews{Kind::NewLines, where, QStringLiteral("new lines in ") + where}};
}
const Step intervalEnds{};

} // namespace

// Lets a list of steps travel through QTest's data table, from addColumn() to QFETCH.
Q_DECLARE_METATYPE(QList<Step>)

// How news becomes utterances, step by step: what is spoken at once, what is held, and what a
// held run of it is spoken as when the interval ends.
class SpokenRunTest : public QObject {
    Q_OBJECT

private slots:
    void utterances_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("the first at once")
            << QList<Step>{line("#c", "bob: hi"), intervalEnds} << QStringList{"bob: hi"};
        // The first line is spoken at once; the two that follow are held and, being few, are read
        // out unchanged, joined by a line break.
        QTest::newRow("a few held, as they are")
            << QList<Step>{line("#c", "bob: one"), line("#c", "bob: two"),
                           highlight("#d", "ann in #d: me?"), intervalEnds}
            << QStringList{"bob: one", "bob: two\nann in #d: me?"};
        // Here 36 + 2 + 1 + 1 = 40 pieces are held, so they are counted instead of read, in the
        // order in which each group first came.
        QTest::newRow("more, counted for each window and kind")
            << QList<Step>{line("#c", "bob: x"),
                           line("#c", "bob: y", 36),
                           highlight("#d", "h", 2),
                           highlight(QString(), "p"),
                           marker("#e"),
                           intervalEnds}
            << QStringList{"bob: x", "36 new lines in #c, 2 highlights in #d, 1 private message, "
                                     "news in 1 more window"};
        // Five held pieces are already enough to be counted, and the counts of one take the
        // singular.
        QTest::newRow("one of each counted")
            << QList<Step>{line("#c", "a"),      line("#c", "b"),
                           highlight("#d", "c"), highlight(QString(), "d", 2),
                           marker("#e"),         intervalEnds}
            << QStringList{"a", "1 new line in #c, 1 highlight in #d, 2 private messages, "
                                "news in 1 more window"};
        // "a" is spoken at once, "b" and "c" each wait for the end of an interval. The third
        // interval ends with nothing held, which closes the run, so "d" is again spoken at once.
        QTest::newRow("a held run goes on until an interval passes without news")
            << QList<Step>{line("#c", "a"), line("#c", "b"), intervalEnds,   line("#c", "c"),
                           intervalEnds,    intervalEnds,    line("#c", "d")}
            << QStringList{"a", "b", "c", "d"};
        // The marker came first among the held news and keeps its own text; it is not counted
        // again as news in one more window.
        QTest::newRow("the marker's news counted once")
            << QList<Step>{line("#c", "a"), marker("#d"), line("#c", "b", 5), intervalEnds}
            << QStringList{"a", "new lines in #d, 5 new lines in #c"};
    }

    void utterances()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, expected);
        SpokenRun run;
        QStringList spoken;
        for (const Step& step : steps) {
            for (int time = 0; time < step.times; ++time) {
                // Both calls may return nothing, which means that the news is held or that the
                // interval ended with nothing to say.
                const std::optional<QString> utterance =
                    step.news ? run.add(*step.news) : run.intervalEnded();
                if (utterance)
                    spoken.append(*utterance);
            }
        }
        QCOMPARE(spoken, expected);
    }

    // The sender first, without the marks around a nickname or the dashes of an event.
    void spokenLine_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("message") << "<bob> hi there"
                                 << "bob: hi there";
        // Whatever stands between the angle brackets is kept whole, the rank and channel included.
        QTest::newRow("to a rank") << "<bob:@#c> ops only"
                                   << "bob:@#c: ops only";
        QTest::newRow("notice") << "-bob- notice"
                                << "bob: notice";
        QTest::newRow("private message") << " > bob > psst"
                                         << "bob: psst";
        // An action keeps its star, unlike the dashes of an event, which are dropped.
        QTest::newRow("action") << "* bob waves"
                                << "* bob waves";
        QTest::newRow("event") << "--- bob is now known as rob"
                               << "bob is now known as rob";
        QTest::newRow("a server's text") << "me :Welcome"
                                         << "me :Welcome";
    }

    void spokenLine()
    {
        QFETCH(QString, shown);
        QFETCH(QString, spoken);
        QCOMPARE(ReadAloud::spokenLine(shown), spoken);
    }
};

QTEST_GUILESS_MAIN(SpokenRunTest)

#include "tst_spokenrun.moc"
