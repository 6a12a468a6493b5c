// Time and memory of adding many lines to a shown message pane, with the event loop running every
// 70 lines as it would between socket reads. Lines are added plain, through the formatting parser
// as a channel window adds them, and with formatting codes in every one; then 200 lines of a
// million characters, each painted before the next comes; then the find line typed letter by
// letter over 10 000 lines. Each size runs in a fresh process, so that memory freed by one run
// does not hide in the next. Last, paging: 100 PageUps then 100 PageDowns through 10 000 lines of
// a 1024x720 pane, each page painted before the next key. `messagepane_bench paging` runs that
// alone, on the platform QT_QPA_PLATFORM names (offscreen when unset), so that it can be measured
// on a real display too.

#include "channels/IrcFormatting.h"
#include "channels/MessagePane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <QKeyEvent>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

constexpr int linesBetweenEvents = 70;
constexpr int lineLength = 100;
constexpr int longLineCount = 200;
constexpr int longLineLength = 1'000'000;
constexpr int findLineCount = 10'000;

// A figure of /proc/self/status in KiB: "VmRSS" resident now, "VmHWM" the peak.
qint64 statusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 residentKiB()
{
    return statusKiB("VmRSS");
}

// A fresh string a line, as decoding a read would give, with its number written into it.
QString floodLine(const QString& pattern, int i)
{
    QString line = pattern;
    QChar* digits = line.data() + 8;
    for (int place = 6; place >= 0; --place, i /= 10)
        digits[place] = QChar(char16_t(u'0' + i % 10));
    return line;
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// An 800x600 pane, shown and painted once, whose repaints from then on are counted.
struct ShownPane {
    ShownPane()
    {
        pane.resize(800, 600);
        pane.show();
        settle(100);
        pane.viewport()->installEventFilter(&counter);
    }

    MessagePane pane;
    PaintCounter counter;
};

enum class Kind { Plain, Parsed, Formatted };
constexpr const char* kindNames[] = {"plain", "parsed", "formatted"};

int measure(Kind kind, int count)
{
    ShownPane shown;
    MessagePane& pane = shown.pane;
    const PaintCounter& counter = shown.counter;

    const QColor colours[] = {QColor(0, 0, 0), QColor(0, 128, 0), QColor(255, 0, 0)};
    // Three runs a formatted line: a bold word, a red one, and red bold to the end.
    const QString pattern =
        (kind == Kind::Formatted
             ? QStringLiteral("<nick> #0000000 the \x02quick\x02 brown \x03"
                              "4fox\x02 jumps")
             : QStringLiteral("<nick> #0000000 the quick brown fox jumps over the lazy dog, "
                              "and a message"))
            .leftJustified(lineLength, QLatin1Char('.'));
    const qint64 before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (kind == Kind::Plain) {
            pane.addLine(floodLine(pattern, i), colours[i % 3]);
        } else {
            IrcFormatting::Formatted formatted = IrcFormatting::parse(floodLine(pattern, i));
            pane.addLine(formatted.text, colours[i % 3], std::move(formatted.runs));
        }
        if (i % linesBetweenEvents == linesBetweenEvents - 1)
            QCoreApplication::processEvents();
    }
    const qint64 nanoseconds = timer.nsecsElapsed();
    settle(100); // the last repaint
    const qint64 after = residentKiB();

    std::printf(
        "%-9s %9d lines  %9.1f ms  %7.0f ns/line  RSS +%8.1f MiB  %6.0f B/line  %6d repaints "
        "(%.0f/s)\n",
        kindNames[int(kind)], count, nanoseconds / 1e6, double(nanoseconds) / count,
        (after - before) / 1024.0, (after - before) * 1024.0 / count, counter.paints,
        counter.paints / (nanoseconds / 1e9));
    return pane.lineCount() == count ? 0 : 1;
}

// Lines longer than any server lets through, as a hostile one sends them: a layout takes some
// 35 bytes a character, so what the layouts hold is bounded in bytes, not in lines.
int measureLongLines()
{
    ShownPane shown;
    MessagePane& pane = shown.pane;
    const PaintCounter& counter = shown.counter;

    const QString words = QStringLiteral("flood ").repeated(longLineLength / 6);
    const qint64 before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < longLineCount; ++i) {
        pane.addLine(QStringLiteral("%1 ").arg(i, 3) + words, QColor(0, 0, 0));
        // A line this long comes in many reads: the pane is repainted before the next one.
        const int painted = counter.paints;
        while (counter.paints == painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const qint64 nanoseconds = timer.nsecsElapsed();
    const qint64 after = residentKiB();

    std::printf("long      %9d lines  %9.1f ms  %7.1f ms/line  RSS +%8.1f MiB, peak %.1f MiB, "
                "layouts kept %.1f MiB\n",
                longLineCount, nanoseconds / 1e6, nanoseconds / 1e6 / longLineCount,
                (after - before) / 1024.0, statusKiB("VmHWM") / 1024.0,
                pane.cachedLayoutBytes() / 1048576.0);
    return pane.lineCount() == longLineCount ? 0 : 1;
}

// The CPU time the calling thread has used, in nanoseconds: the GUI thread's alone, without the
// threads Qt's painting may hand work to.
qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 processCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int threadCount()
{
    return int(statusKiB("Threads"));
}

int measurePaging()
{
    constexpr int lineCount = 10'000;
    constexpr int pages = 100;
    MessagePane pane;
    pane.resize(1024, 720);
    pane.show();
    settle(100);
    const QColor colours[] = {QColor(0, 0, 0), QColor(0, 128, 0), QColor(255, 0, 0)};
    const QString pattern =
        QStringLiteral("<nick> #0000000 the quick brown fox jumps over the lazy dog, and a message")
            .leftJustified(lineLength, QLatin1Char('.'));
    for (int i = 0; i < lineCount; ++i) {
        pane.addLine(floodLine(pattern, i), colours[i % 3]);
        if (i % linesBetweenEvents == linesBetweenEvents - 1)
            QCoreApplication::processEvents();
    }
    settle(200);
    PaintCounter counter;
    pane.viewport()->installEventFilter(&counter);

    const int threadsBefore = threadCount();
    qint64 longest = 0;
    const qint64 layoutsBefore = pane.layoutsMade();
    qint64 layoutsUp = 0;
    qint64 cpuUp = 0;
    const qint64 cpuBefore = threadCpuNanoseconds();
    const qint64 processBefore = processCpuNanoseconds();
    QElapsedTimer wall;
    for (int page = 0; page < 2 * pages; ++page) {
        if (page == pages) {
            layoutsUp = pane.layoutsMade() - layoutsBefore;
            cpuUp = threadCpuNanoseconds() - cpuBefore;
        }
        QElapsedTimer block;
        block.start();
        const Qt::Key key = page < pages ? Qt::Key_PageUp : Qt::Key_PageDown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&pane, &press);
        // Each page is drawn, and on a real display sent to it, before the next key comes.
        const int painted = counter.paints;
        while (counter.paints == painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        longest = qMax(longest, block.nsecsElapsed());
    }
    const qint64 cpu = threadCpuNanoseconds() - cpuBefore;
    const qint64 processCpu = processCpuNanoseconds() - processBefore;
    const qint64 layoutsDown = pane.layoutsMade() - layoutsBefore - layoutsUp;

    std::printf("paging    %9d lines  %s  %.2f ms GUI-thread CPU a page (up %.2f, down %.2f; "
                "process %.2f)  longest page %.1f ms  layouts made: %lld up, %lld down  "
                "layouts kept %.1f MiB  threads %d -> %d, pool %d\n",
                lineCount, qPrintable(QGuiApplication::platformName()), cpu / 1e6 / (2 * pages),
                cpuUp / 1e6 / pages, (cpu - cpuUp) / 1e6 / pages, processCpu / 1e6 / (2 * pages),
                longest / 1e6, qlonglong(layoutsUp), qlonglong(layoutsDown),
                pane.cachedLayoutBytes() / 1048576.0, threadsBefore, threadCount(),
                QThreadPool::globalInstance()->activeThreadCount());
    return pane.lineCount() == lineCount ? 0 : 1;
}

// Chat lines of 60 to 100 characters; with beyondAscii, some words are of other scripts, as in the
// flood benchmark, which makes most lines UTF-8 and some UTF-16.
QString chatLine(std::mt19937& random, bool beyondAscii)
{
    static const QStringList ascii = {
        QStringLiteral("the"),    QStringLiteral("server"),  QStringLiteral("lag"),
        QStringLiteral("anyone"), QStringLiteral("knows"),   QStringLiteral("why"),
        QStringLiteral("build"),  QStringLiteral("failed"),  QStringLiteral("again"),
        QStringLiteral("patch"),  QStringLiteral("looks"),   QStringLiteral("Fine"),
        QStringLiteral("to"),     QStringLiteral("me"),      QStringLiteral("deploy"),
        QStringLiteral("OK"),     QStringLiteral("tonight"), QStringLiteral("Release"),
        QStringLiteral("kernel"), QStringLiteral("thanks"),  QStringLiteral("merged")};
    static const QStringList other = {QStringLiteral("café"), QStringLiteral("grüße"),
                                      QStringLiteral("naïve"), QStringLiteral("λόγος"),
                                      QStringLiteral("日本語のテキスト")};
    QString line = QStringLiteral("<Nick%1> ").arg(random() % 300);
    const int length = 60 + int(random() % 41);
    while (line.size() < length) {
        const bool otherWord = beyondAscii && random() % 6 == 0;
        const QStringList& words = otherWord ? other : ascii;
        line += words[int(random() % words.size())] + QLatin1Char(' ');
    }
    return line.left(length);
}

// The find line typed letter by letter over a full pane: each letter sets the text, counts the
// matches over every line and repaints the view with them highlighted.
int measureFind(bool beyondAscii)
{
    ShownPane shown;
    MessagePane& pane = shown.pane;
    std::mt19937 random(7);
    for (int i = 0; i < findLineCount; ++i)
        pane.addLine(chatLine(random, beyondAscii), QColor(0, 0, 0));
    settle(100);

    const QString typed = QStringLiteral("release tonight");
    std::vector<qint64> keystrokes;
    std::vector<qint64> counts; // of the keystrokes, finding and counting alone
    int matches = 0;
    for (int round = 0; round < 5; ++round) {
        for (qsizetype letters = 1; letters <= typed.size(); ++letters) {
            QElapsedTimer timer;
            timer.start();
            pane.setFindText(typed.left(letters));
            matches = pane.matchCount();
            counts.push_back(timer.nsecsElapsed());
            pane.viewport()->repaint();
            keystrokes.push_back(timer.nsecsElapsed());
        }
        pane.setFindText(QString());
        pane.viewport()->repaint();
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    std::sort(counts.begin(), counts.end());
    std::printf("find %-9s %6d lines  %6.2f ms a keystroke (median of %zu), worst %.2f ms, "
                "counting %.2f ms; %d matches of \"%s\"\n",
                beyondAscii ? "mixed" : "ASCII", findLineCount,
                keystrokes[keystrokes.size() / 2] / 1e6, keystrokes.size(), keystrokes.back() / 1e6,
                counts[counts.size() / 2] / 1e6, matches, qPrintable(typed));
    return pane.lineCount() == findLineCount ? 0 : 1;
}

void runInFreshProcess(const QStringList& arguments, int& status)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), arguments);
    run.waitForFinished(-1);
    status |= run.exitCode();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && QByteArray(argv[1]) == "paging") {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return measurePaging();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2) {
        QApplication app(argc, argv);
        return measureLongLines();
    }
    if (argc == 3 && QByteArray(argv[1]) == "find") {
        QApplication app(argc, argv);
        return measureFind(QByteArray(argv[2]) == "mixed");
    }
    if (argc == 3) {
        QApplication app(argc, argv);
        return measure(Kind(QByteArray(argv[1]).toInt()), QByteArray(argv[2]).toInt());
    }

    QCoreApplication app(argc, argv);
    std::printf("Adding lines of %d characters to a shown 800x600 pane:\n", lineLength);
    std::fflush(stdout);
    int status = 0;
    for (Kind kind : {Kind::Plain, Kind::Parsed, Kind::Formatted}) {
        for (int count : {10'000, 100'000, 1'000'000})
            runInFreshProcess({QString::number(int(kind)), QString::number(count)}, status);
    }
    std::printf("Adding %d lines of %d characters, each painted:\n", longLineCount, longLineLength);
    std::fflush(stdout);
    runInFreshProcess({QStringLiteral("long")}, status);
    std::printf("Typing a find text over %d chat lines of 60-100 characters:\n", findLineCount);
    std::fflush(stdout);
    for (const char* lines : {"ascii", "mixed"})
        runInFreshProcess({QStringLiteral("find"), QString::fromLatin1(lines)}, status);
    std::printf("Paging through a 1024x720 pane:\n");
    std::fflush(stdout);
    runInFreshProcess({QStringLiteral("paging")}, status);
    return status;
}
