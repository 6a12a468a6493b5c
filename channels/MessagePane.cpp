/*
 * Shows a scrolling list of text lines, with selection, links, find, a caret and accessibility
 * events. Each line has a serial that stays the same when older lines are dropped, and the scroll
 * place, selection, marker and cached layouts all refer to serials. Adding a line stores it and
 * queues the pane; a shared timer later has it announce the change, place the view and ask for a
 * paint. Lines are laid out on demand, and the cache is trimmed after placing the view and after
 * painting, so a layout reference must not be held across either.
 */
#include "channels/MessagePane.h"

#include "channels/LineColours.h"
#include "channels/MessagePaneAccessible.h"
#include "platform/ApplicationStyle.h"
#include "platform/Errors.h"
#include "platform/LinkClicks.h"
#include "platform/OnScreen.h"
#include "platform/Text.h"
#include "protocol/Links.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Space between the text and the left and right edges.
constexpr int margin = 3;
// Lines added within this time are shown by one repaint.
constexpr int repaintInterval = 30;
// How often the view scrolls while a selection is dragged past its edge.
constexpr int dragScrollInterval = 50;
// How thick the marker where the user left off is drawn, over the top of the line below it.
constexpr int markerThickness = 2;
// About what a layout holds: its shaped glyphs, their positions and its copy of the text take
// 35 to 55 bytes a character, on top of a kilobyte of its own.
constexpr qsizetype layoutBytesPerCharacter = 48;
// A line of 100 characters is reckoned at 100 * 48 + 1024 = 5824 bytes.
constexpr qsizetype layoutBytesEach = 1024;

// Control characters would break the line or move the pen, so each is drawn as a visible symbol
// of the same length: columns in the text and on screen stay the same.
QString shownText(const QString& text)
{
    QString shown = text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A tab, 0x09, becomes U+2409.
        if (c < 0x20)
            shown[i] = QChar(char16_t(0x2400 + c)); // the control pictures block
        else if (c == 0x7f)
            shown[i] = QChar(char16_t(0x2421));
        else if ((c >= 0x80 && c < 0xa0) || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            shown[i] = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

// The entry of a line in a list of entries by serial, oldest first, or null.
template <typename Entries> const auto* entryOf(const Entries& entries, qint64 serial)
{
    // A binary search, which works because addLine() appends entries in rising serial order and
    // dropOldest() takes them from the front. Lines without runs or links have no entry, so a miss
    // is an ordinary result.
    const auto found =
        std::lower_bound(entries.begin(), entries.end(), serial,
                         [](const auto& entry, qint64 value) { return entry.first < value; });
    return found != entries.end() && found->first == serial ? &found->second : nullptr;
}

// The last row takes every y below it as well, so a point in the space under the text still gets a
// row. The layout must have at least one row.
QTextLine rowAt(const QTextLayout& layout, qreal y)
{
    const int rows = layout.lineCount();
    for (int i = 0; i < rows - 1; ++i) {
        const QTextLine row = layout.lineAt(i);
        if (y < row.y() + row.height())
            return row;
    }
    return layout.lineAt(rows - 1);
}

} // namespace

// The panes with lines waiting to be shown, each due repaintInterval after the first of them
// came. One timer serves them all and flushes one pane a turn of the event loop, so that the
// repaints of many panes never fall due in one turn, and input and socket reads run between.
class MessagePane::RepaintQueue : public QObject {
public:
    static void add(MessagePane* pane)
    {
        RepaintQueue& queue = instance();
        queue.due.push_back({pane, queue.clock.elapsed() + repaintInterval});
        // A running timer is left as it is: it waits for an entry queued earlier, and since every
        // entry waits the same time, that one falls due first.
        if (!queue.timer.isActive())
            queue.timer.start(repaintInterval);
    }

    static void remove(MessagePane* pane)
    {
        // Asks current() rather than instance(), so that a pane destroyed after the queue does not
        // make a new queue.
        if (RepaintQueue* queue = current())
            std::erase_if(queue->due, [pane](const Due& entry) { return entry.pane == pane; });
    }

private:
    struct Due {
        MessagePane* pane;
        qint64 at; // on clock
    };

    explicit RepaintQueue(QObject* parent)
        : QObject(parent)
    {
        clock.start();
        timer.setSingleShot(true);
        timer.callOnTimeout(this, [this] { guarded([this] { flushNext(); }); });
    }

    // Made with the application and gone with it, as the panes are.
    static QPointer<RepaintQueue>& current()
    {
        static QPointer<RepaintQueue> queue;
        // The QPointer turns null when the application object deletes the queue, its child;
        // instance() then knows to make another.
        return queue;
    }

    static RepaintQueue& instance()
    {
        QPointer<RepaintQueue>& queue = current();
        if (!queue)
            queue = new RepaintQueue(QCoreApplication::instance());
        return *queue;
    }

    void flushNext()
    {
        MessagePane* pane = nullptr;
        // The timer may fire a little early. Nothing is taken then, and the timer is set again for
        // the time that is left.
        if (!due.empty() && due.front().at <= clock.elapsed()) {
            pane = due.front().pane;
            due.pop_front();
            // Cleared before the flush, so that a line added from here on queues the pane again.
            pane->flushQueued = false;
        }
        // Set before the pane is flushed, so the other panes get their turn whatever that flush
        // does. With panes due at 30 and 35 ms, the first is served at 30 and the timer set for 5
        // ms; an entry already overdue gets 0, the next turn of the event loop.
        if (!due.empty())
            timer.start(int(qMax<qint64>(0, due.front().at - clock.elapsed())));
        if (pane)
            pane->flush();
    }

    std::deque<Due> due; // oldest first, so in the order they fall due
    QTimer timer;
    QElapsedTimer clock;
};

MessagePane::MessagePane(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    MessagePaneAccessible::install();

    // A bar that comes and goes would change the width and relayout the view each time.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setStyle(ApplicationStyle::instance());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true); // the pointer changes over links

    // The signal comes before the bar takes its new value. scrollBarAction() moves the view by
    // pixels and sets the bar to match, which replaces the step in whole lines the bar was about
    // to take.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &MessagePane::scrollBarAction);
}

MessagePane::~MessagePane()
{
    // The queue holds a bare pointer, so a pane still waiting has to leave it before it is gone.
    if (flushQueued)
        RepaintQueue::remove(this);
}

void MessagePane::addLine(const QString& text, const QColor& colour,
                          std::vector<IrcFormatting::Run> runs)
{
    // This is the serial the line will get, so it must be worked out before the line is stored:
    // with firstSerial 5 and three lines kept, 5 to 7, the new one is 8.
    if (!runs.empty())
        formats.emplace_back(firstSerial + qint64(lines.size()), std::move(runs));
    addLine(text, colour);
}

void MessagePane::addLine(const QString& text, const QColor& colour)
{
    // A cheap test that spares lines without "://" the search for links.
    if (text.contains(u"://")) {
        if (QList<TextSpan> found = findLinks(text); !found.isEmpty())
            links.emplace_back(firstSerial + qint64(lines.size()), std::move(found));
    }
    // A line's start counts the characters of all lines before it and one line break for each,
    // dropped lines included. After a line of 5 characters starting at 0 the next starts at 6.
    // Dropping lines changes no start; offsetOf() and positionOf() reckon from the first line
    // kept.
    lines.push_back(Line{texts.add(text), colour.rgba(), nextStart});
    nextStart += text.size() + 1;
    // Done after the line is stored, so that lastSerial() is the line just added. The request is
    // used up by this one line.
    if (std::exchange(markerAwaitsLine, false))
        markerSerial = lastSerial();
    // One drop is enough, because lines come one at a time and setMaximumLineCount() has already
    // brought the pane within its bound.
    if (maxLines > 0 && lines.size() > size_t(maxLines))
        dropOldest();
    // A hidden pane catches up when it is shown.
    if (isVisible() && !flushQueued) {
        flushQueued = true;
        RepaintQueue::add(this);
    }
}

int MessagePane::lineCount() const
{
    return int(lines.size());
}

QString MessagePane::lineText(int index) const
{
    return index >= 0 && size_t(index) < lines.size() ? lines[size_t(index)].text.toString()
                                                      : QString();
}

QColor MessagePane::lineColour(int index) const
{
    if (index < 0 || size_t(index) >= lines.size())
        return QColor();
    return QColor::fromRgba(lines[size_t(index)].colour);
}

std::vector<IrcFormatting::Run> MessagePane::lineRuns(int index) const
{
    if (index < 0 || size_t(index) >= lines.size())
        return {};
    // Callers count lines from the oldest one kept, so an index becomes a serial by adding
    // firstSerial.
    const auto* runs = runsOf(firstSerial + index);
    return runs ? *runs : std::vector<IrcFormatting::Run>();
}

const std::vector<IrcFormatting::Run>* MessagePane::runsOf(qint64 serial) const
{
    return entryOf(formats, serial);
}

const QList<TextSpan>* MessagePane::linksOf(qint64 serial) const
{
    return entryOf(links, serial);
}

QRgb MessagePane::shownColour(const Line& shown) const
{
    // Each repaint draws every line in view, and moving a colour until it reads takes a few
    // hundred powers.
    for (const auto& [added, drawn] : shownColours) {
        if (added == shown.colour)
            return drawn;
    }
    const QRgb drawn = LineColours::shownOn(shown.colour, palette());
    // The drawn colour depends on the palette, so changeEvent() empties this list when the palette
    // changes.
    shownColours.emplace_back(shown.colour, drawn);
    return drawn;
}

IrcFormatting::Colours MessagePane::coloursOf(const IrcFormatting::Run& run,
                                              const Line& shown) const
{
    return IrcFormatting::drawnColours(run, shownColour(shown),
                                       palette().color(QPalette::Base).rgba());
}

QString MessagePane::toPlainText() const
{
    if (lines.empty())
        return QString();
    return textBetween({firstSerial, 0}, {lastSerial(), int(lines.back().text.size())});
}

void MessagePane::setMaximumLineCount(int count)
{
    // A bound of 0, which a negative count also becomes, means no bound.
    maxLines = qMax(0, count);
    if (maxLines == 0 || lines.size() <= size_t(maxLines))
        return;
    while (lines.size() > size_t(maxLines))
        dropOldest();
    // Called directly, since dropping lines does not put the pane in the repaint queue.
    refresh();
}

int MessagePane::maximumLineCount() const
{
    return maxLines;
}

void MessagePane::dropOldest()
{
    // Only a line that assistive technology was told of has to be reported as removed. One that
    // came and went between two flushes has a serial of at least announcedEnd and is left out.
    if (QAccessible::isActive() && firstSerial < announcedEnd)
        droppedAnnounced.append(lines.front().text.toString());
    // Entries are in serial order, so if the oldest line has one, it is at the front; the same
    // holds for links.
    if (!formats.empty() && formats.front().first == firstSerial)
        formats.pop_front();
    if (!links.empty() && links.front().first == firstSerial)
        links.pop_front();
    // The text is given up while the line that refers to it still exists.
    texts.dropOldest(lines.front().text);
    lines.pop_front();
    // The marker goes with the line it is drawn above.
    if (markerSerial == firstSerial)
        markerSerial = -1;
    // Comes last, as the steps above compare with the serial being dropped. Selection ends and a
    // scroll place that still name the line are corrected when read, by clamped() and viewTop(). A
    // layout cached for it cannot be taken for another line's, since serials are not used again.
    ++firstSerial;
}

void MessagePane::flush()
{
    announceChanges();
    refresh();
}

bool MessagePane::isSeen() const
{
    return isSeenOnScreen(*this);
}

void MessagePane::refresh()
{
    if (isSeen()) {
        staleUntilSeen = false;
        syncScrollBar();
    } else {
        // The first paint once it is seen brings it up to date; until then what it would draw
        // is not worth its memory.
        staleUntilSeen = true;
        dropLayouts();
    }
    // Marks the view for painting only: a pane that cannot be seen is not painted.
    viewport()->update();
}

// Layout

int MessagePane::textWidth() const
{
    // A viewport 4 pixels wide would give 4 - 6 = -2, so the width is held at 1 or more.
    return qMax(1, viewport()->width() - 2 * margin);
}

int MessagePane::rowHeight() const
{
    // At least 1, because syncScrollBar() divides by it.
    return qMax(1, fontMetrics().lineSpacing());
}

// Returns the line's layout, making it at the first use. All cached layouts share one width, so a
// call after a change of width drops them all, along with any reference an earlier call returned.
// The serial must be that of a line still kept. Each call also counts as a use, which puts the
// line last in the order of trimming.
const MessagePane::CachedLayout& MessagePane::layoutOf(qint64 serial) const
{
    const int width = textWidth();
    if (width != layoutWidth) {
        dropLayouts();
        layoutWidth = width;
    }
    CachedLayout& cached = layouts[serial];
    cached.lastUse = ++layoutClock;
    if (cached.layout)
        return cached;

    ++madeLayouts;
    const Line& shown = line(serial);
    const QString text = shown.text.toString();
    // The text drawn has the same length as the stored one, so runs and link spans, given in
    // columns of the stored text, fit it unchanged.
    cached.layout = std::make_unique<QTextLayout>(shownText(text), font());
    QList<QTextLayout::FormatRange> formatted;
    if (const auto* runs = runsOf(serial))
        formatted = charFormats(*runs, shown);
    if (const auto* spans = linksOf(serial)) {
        // Later ranges add to the earlier ones: a link keeps its colours and gets an underline.
        for (const TextSpan& link : *spans) {
            QTextLayout::FormatRange& range = formatted.emplace_back();
            range.start = int(link.start);
            range.length = int(link.length);
            range.format.setFontUnderline(true);
        }
    }
    if (!formatted.isEmpty())
        cached.layout->setFormats(formatted);
    QTextOption option;
    option.setWrapMode(hasOverlongRun(text) ? QTextOption::WrapAnywhere
                                            : QTextOption::WrapAtWordBoundaryOrAnywhere);
    cached.layout->setTextOption(option);
    // Keeps the shaped glyphs, so that a repaint of a cached line does not shape it again.
    cached.layout->setCacheEnabled(true);
    cached.layout->beginLayout();
    qreal y = 0;
    // createLine() takes as much text as fits the width and returns an invalid row when none is
    // left.
    for (QTextLine row = cached.layout->createLine(); row.isValid();
         row = cached.layout->createLine()) {
        // With the leading counted, a row in the pane's own font is about as tall as its line
        // spacing, the measure rowHeight() uses for scrolling.
        row.setLeadingIncluded(true);
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    cached.layout->endLayout();
    // Rounded up because the view's offsets are whole pixels: rows adding up to 32.8 take 33. No
    // line is lower than one row, so every line takes up space and the loops that add up heights
    // move on.
    cached.height = qMax(qCeil(y), rowHeight());
    // The estimate is kept with the layout, so that trimming subtracts exactly what was added
    // here.
    cached.bytes = text.size() * layoutBytesPerCharacter + layoutBytesEach;
    layoutBytes += cached.bytes;
    return cached;
}

qsizetype MessagePane::cachedLayoutBytes() const
{
    return layoutBytes;
}

void MessagePane::dropLayouts() const
{
    // This ends every reference layoutOf() has given out. The byte count is reset along with the
    // layouts, as the two must agree.
    layouts.clear();
    layoutBytes = 0;
}

QList<QTextLayout::FormatRange>
MessagePane::charFormats(const std::vector<IrcFormatting::Run>& runs, const Line& shown) const
{
    using namespace IrcFormatting;
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(qsizetype(runs.size()));
    for (const Run& run : runs) {
        QTextLayout::FormatRange& range = ranges.emplace_back();
        range.start = run.start;
        range.length = run.length;
        const Colours colours = coloursOf(run, shown);
        // Text without a foreground of its own is drawn in the painter's pen, which paintEvent()
        // sets to the line's colour, so only a differing colour is stored.
        if (colours.foreground != shownColour(shown))
            range.format.setForeground(QColor::fromRgba(colours.foreground));
        if (run.background != defaultBackground)
            range.format.setBackground(QColor::fromRgba(colours.background));
        if (run.styles & Bold)
            range.format.setFontWeight(QFont::Bold);
        if (run.styles & Italic)
            range.format.setFontItalic(true);
        if (run.styles & Underline)
            range.format.setFontUnderline(true);
        if (run.styles & Strikethrough)
            range.format.setFontStrikeOut(true);
        if (run.styles & Monospace) {
            range.format.setFontFamilies(
                QStringList{QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
            range.format.setFontFixedPitch(true);
        }
    }
    return ranges;
}

QList<QTextLayout::FormatRange> MessagePane::matchFormats(const CompactText& stored) const
{
    // Matches are handed to draw() with each paint and are not part of the cached layout, so a new
    // find text needs a repaint but no new layouts.
    QList<QTextLayout::FormatRange> matches;
    for (const qsizetype at : textFinder.matchesIn(stored)) {
        QTextLayout::FormatRange& range = matches.emplace_back();
        range.start = int(at);
        range.length = int(textFinder.text().size());
        range.format.setBackground(QColor::fromRgba(LineColours::foundText.background));
        range.format.setForeground(QColor::fromRgba(LineColours::foundText.foreground));
    }
    return matches;
}

// Layouts are kept within their budget, the ones used longest ago going first; those of the
// lines in view stay whatever they take, since every repaint draws them again. Never called
// while a caller still holds a layout.
void MessagePane::trimLayoutCache() const
{
    // A pane that follows new lines has a budget of its own, separate from that of one scrolled
    // back.
    const qsizetype budget = following ? followingLayoutBudget : layoutBudget;
    if (layoutBytes <= budget)
        return;
    // Down to seven eighths, so that a pane at its bound does not sort its layouts each time it
    // lays out one more.
    const qsizetype kept = budget / 8 * 7;
    // Asked for before the uses are gathered, since it may lay out lines itself and so change both
    // the cache and the byte count.
    const auto [firstShown, lastShown] = linesInView();
    std::vector<std::pair<quint64, qint64>> uses;
    uses.reserve(layouts.size());
    for (const auto& [serial, cached] : layouts) {
        if (serial < firstShown || serial > lastShown)
            uses.emplace_back(cached.lastUse, serial);
    }
    // Pairs sort by lastUse first. Each use took a new value of layoutClock, so two layouts never
    // tie.
    std::sort(uses.begin(), uses.end());
    for (const auto& [lastUse, serial] : uses) {
        if (layoutBytes <= kept)
            break;
        const auto found = layouts.find(serial);
        layoutBytes -= found->second.bytes;
        layouts.erase(found);
    }
}

std::pair<qint64, qint64> MessagePane::linesInView() const
{
    const ScrollPoint start = viewTop();
    qint64 serial = start.line;
    int bottom = layoutOf(serial).height - start.pixels;
    while (serial < lastSerial() && bottom < viewport()->height()) {
        ++serial;
        bottom += layoutOf(serial).height;
    }
    return {start.line, serial};
}

// Scrolling: the view's place is a line and a pixel offset in it, found by laying out only the
// lines between the place and the edge of the view. The scroll bar counts whole lines.

MessagePane::ScrollPoint MessagePane::bottomPoint() const
{
    // Walks up from the newest line, taking heights off the view's height. With a view of 100 and
    // lines of 30, 30 and 60 from the newest up, 40 remain at the third, so the view starts 60 -
    // 40 = 20 pixels into it. Lines that do not fill the view give the top of the first one.
    int remaining = viewport()->height();
    for (qint64 serial = lastSerial(); serial >= firstSerial; --serial) {
        const int height = layoutOf(serial).height;
        if (height >= remaining)
            return {serial, height - remaining};
        remaining -= height;
    }
    return {firstSerial, 0};
}

MessagePane::ScrollPoint MessagePane::viewTop() const
{
    const ScrollPoint bottom = bottomPoint();
    if (following)
        return bottom;
    // The stored place may name a line dropped since, or lie below the bottom after a resize. It
    // is corrected here for the reader alone; syncScrollBar() is what writes the correction back.
    const ScrollPoint kept = top.line < firstSerial ? ScrollPoint{firstSerial, 0} : top;
    return std::min(kept, bottom);
}

void MessagePane::scrollByPixels(int pixels)
{
    if (lines.empty())
        return;
    ScrollPoint to = viewTop();
    to.pixels += pixels;
    while (to.pixels < 0 && to.line > firstSerial) {
        --to.line;
        to.pixels += layoutOf(to.line).height;
    }
    // Above the first line there is nothing to borrow from, so the view stops at its top.
    to.pixels = qMax(0, to.pixels);
    while (to.line < lastSerial() && to.pixels >= layoutOf(to.line).height) {
        to.pixels -= layoutOf(to.line).height;
        ++to.line;
    }
    top = to;
    // syncScrollBar() turns following on again if the new place is at the bottom or past it, and
    // moves the place back to the bottom.
    following = false;
    syncScrollBar();
    viewport()->update();
}

void MessagePane::scrollToLine(qint64 serial)
{
    // Any serial will do as far as the place goes: syncScrollBar() moves one that is already
    // dropped to the first line, and one within the last screen to the bottom, where the view
    // follows again.
    top = {serial, 0};
    following = false;
    syncScrollBar();
    viewport()->update();
}

void MessagePane::scrollNearTop(qint64 serial)
{
    if (serial >= bottomPoint().line) {
        scrollToEnd();
    } else {
        // A third of a screen of what came before shows where the line is.
        scrollToLine(serial);
        // In a view 600 high the line ends up 200 pixels below the top, or less when fewer lines
        // come before it.
        scrollByPixels(-viewport()->height() / 3);
    }
}

void MessagePane::scrollToEnd()
{
    following = true;
    syncScrollBar();
    viewport()->update();
}

void MessagePane::syncScrollBar()
{
    const ScrollPoint bottom = bottomPoint();
    if (!following) {
        if (top.line < firstSerial)
            top = {firstSerial, 0};
        // Reaching the bottom is what makes the view follow new lines; a view above it keeps its
        // place as lines are added.
        following = top >= bottom;
    }
    if (following)
        top = bottom;

    // Changing the bar calls scrollContentsBy(), which would take this for the user's doing and
    // scroll to a whole line, losing the pixel offset.
    syncingScrollBar = true;
    QScrollBar* bar = verticalScrollBar();
    // The bar counts from the oldest line kept, and its maximum is the line at the top of the view
    // when the view is at the end, not the last line.
    bar->setRange(0, int(bottom.line - firstSerial));
    bar->setPageStep(qMax(1, viewport()->height() / rowHeight()));
    bar->setValue(int(top.line - firstSerial));
    syncingScrollBar = false;
    trimLayoutCache();
}

// Steps and pages of the bar move by rows and screens; dragging the thumb moves by lines.
void MessagePane::scrollBarAction(int action)
{
    // One row less than the view, so a row of the old page stays in sight: 583 pixels for a view
    // of 600 and rows of 17. A very low view still moves by a row.
    const int page = qMax(rowHeight(), viewport()->height() - rowHeight());
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        scrollByPixels(rowHeight());
        break;
    case QAbstractSlider::SliderSingleStepSub:
        scrollByPixels(-rowHeight());
        break;
    case QAbstractSlider::SliderPageStepAdd:
        scrollByPixels(page);
        break;
    case QAbstractSlider::SliderPageStepSub:
        scrollByPixels(-page);
        break;
    case QAbstractSlider::SliderToMinimum:
        scrollToLine(firstSerial);
        break;
    case QAbstractSlider::SliderToMaximum:
        scrollToEnd();
        break;
    // Dragging the thumb needs nothing here; the bar's new value reaches scrollContentsBy().
    default:
        break;
    }
}

void MessagePane::scrollContentsBy(int, int)
{
    if (syncingScrollBar)
        return;
    const QScrollBar* bar = verticalScrollBar();
    // The lowest place can lie some pixels into the bar's last line, so the maximum means the end
    // and not the top of that line.
    if (bar->value() >= bar->maximum())
        scrollToEnd();
    else if (bar->value() != int(viewTop().line - firstSerial))
        scrollToLine(firstSerial + bar->value());
}

// Painting and geometry

void MessagePane::paintEvent(QPaintEvent* event)
{
    if (staleUntilSeen) {
        // Seen again: the view may have moved with the lines added, so all of it is drawn anew.
        staleUntilSeen = false;
        syncScrollBar();
        // Painting is clipped to this event's area, so when that is only part of the view, another
        // paint is asked for.
        if (event->rect() != viewport()->rect())
            viewport()->update();
    }
    if (lines.empty())
        return;
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const Position from = selectionStart();
    const Position to = selectionEnd();
    const IrcFormatting::Colours selected = LineColours::selectionOn(palette());
    const ScrollPoint start = viewTop();
    int y = -start.pixels;
    // Lines in view above the area to paint are still laid out, as their heights place the ones
    // below, but they are not drawn.
    for (qint64 serial = start.line; serial <= lastSerial() && y <= dirty.bottom(); ++serial) {
        const CachedLayout& cached = layoutOf(serial);
        if (y + cached.height > dirty.top()) {
            const Line& shown = line(serial);
            // The selection is appended after the matches, and later ranges are drawn over earlier
            // ones.
            QList<QTextLayout::FormatRange> selection = matchFormats(shown.text);
            if (from != to && serial >= from.line && serial <= to.line) {
                QTextLayout::FormatRange range;
                range.start = serial == from.line ? from.column : 0;
                // Past the end of a line the selection takes in its line break, drawn to the edge.
                const int end = serial == to.line ? to.column : int(shown.text.size()) + 1;
                // A selection from column 3 of a 10-character line into the next line has length
                // 11 - 3 = 8: seven characters and the line break.
                range.length = end - range.start;
                range.format.setBackground(QColor::fromRgba(selected.background));
                range.format.setForeground(QColor::fromRgba(selected.foreground));
                if (serial < to.line)
                    range.format.setProperty(QTextFormat::FullWidthSelection, true);
                selection.append(range);
            }
            painter.setPen(QColor::fromRgba(shownColour(shown)));
            cached.layout->draw(&painter, QPointF(margin, y), selection, dirty);
            if (caretDrawn && hasFocus() && serial == clamped(cursor).line) {
                painter.setPen(palette().color(QPalette::Text));
                cached.layout->drawCursor(&painter, QPointF(margin, y), clamped(cursor).column,
                                          style()->pixelMetric(QStyle::PM_TextCursorWidth));
            }
            if (serial == markerSerial)
                painter.fillRect(0, y, viewport()->width(), markerThickness,
                                 LineColours::marker(palette().color(QPalette::Base)));
        }
        y += cached.height;
    }
    trimLayoutCache();
}

void MessagePane::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width is noticed by layoutOf(), which drops the old layouts; a new height changes only
    // where the bottom is.
    refresh();
}

void MessagePane::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // Tried at each show until a frame is found, as the pane may be put into a subwindow after it
    // is made.
    watchFrame();
    flush();
}

void MessagePane::watchFrame()
{
    if (watchingFrame)
        return;
    QMdiSubWindow* frame = nullptr;
    for (QWidget* up = parentWidget(); up && !frame; up = up->parentWidget())
        frame = qobject_cast<QMdiSubWindow*>(up);
    if (!frame)
        return;
    // Set once the frame is found, so that later shows do not connect a second time.
    watchingFrame = true;
    connect(frame, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates, Qt::WindowStates now) {
                // Once the other window is raised, after this one lost its activation.
                if (!(now & Qt::WindowActive)) {
                    // The pane is the timer's context, so the call is dropped if the pane is
                    // destroyed first.
                    QTimer::singleShot(0, this, [this] {
                        if (!isSeen())
                            dropLayouts();
                    });
                }
            });
}

void MessagePane::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    dropLayouts();
}

void MessagePane::changeEvent(QEvent* event)
{
    // Formatted lines are laid out in colours worked out against the background. A change of the
    // desktop's palette or style reaches the pane as a palette change of its own.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
        // Both caches are emptied before refresh(), which may lay out lines at once and would take
        // up the old colours and shapes.
        shownColours.clear();
        dropLayouts();
        refresh();
        break;
    default:
        break;
    }
    QAbstractScrollArea::changeEvent(event);
}

MessagePane::LineHit MessagePane::hitTest(const QPoint& point, QTextLine::CursorPosition mode) const
{
    // The position is filled in whatever the point, as the nearest place in the text, which is
    // what dragging a selection needs. The line is set only for a point on a line inside the
    // viewport, and that is what lineAt() and linkAt() go by.
    LineHit hit;
    hit.position = {firstSerial, 0};
    if (lines.empty())
        return hit;
    // A point past the bottom edge counts as on it, so that only visible lines are laid out.
    const int pointY = qMin(point.y(), viewport()->height());
    const ScrollPoint start = viewTop();
    int y = -start.pixels;
    qint64 serial = start.line;
    while (serial < lastSerial() && pointY >= y + layoutOf(serial).height) {
        y += layoutOf(serial).height;
        ++serial;
    }
    const CachedLayout& cached = layoutOf(serial);
    // Below the last line, the nearest place is the end of its text.
    if (pointY >= y + cached.height) {
        hit.position = {serial, int(line(serial).text.size())};
        return hit;
    }
    if (point.y() >= 0 && point.y() < viewport()->height())
        hit.line = serial;
    // A point above the view may fall in rows of the first line that are scrolled out: 5 pixels
    // above the edge, with 20 hidden, is y = 15 in that line. Above the line itself, its first row
    // is taken.
    const QTextLine row = rowAt(*cached.layout, qMax(0, pointY - y));
    hit.position = {serial, row.xToCursor(point.x() - margin, mode)};
    return hit;
}

int MessagePane::lineAt(const QPoint& point) const
{
    const LineHit hit = hitTest(point);
    return hit.line < 0 ? -1 : int(hit.line - firstSerial);
}

QRect MessagePane::characterRect(const Position& position) const
{
    if (lines.empty())
        return QRect();
    const ScrollPoint start = viewTop();
    // A null rectangle means the line is outside the view. Rows of the first line hidden above the
    // edge still get a rectangle, with a negative top, so callers also check that the viewport
    // contains it.
    if (position.line < start.line)
        return QRect();
    int y = -start.pixels;
    for (qint64 serial = start.line; serial < position.line; ++serial) {
        y += layoutOf(serial).height;
        if (y >= viewport()->height())
            return QRect();
    }
    const CachedLayout& cached = layoutOf(position.line);
    const QTextLine row = cached.layout->lineForTextPosition(position.column);
    if (!row.isValid())
        return QRect();
    const qreal x = row.cursorToX(position.column);
    // The next position can lie to the left in right-to-left text, hence the smaller x and the
    // absolute width below: x = 40 and next = 32 give a left edge of 32 and a width of 8. At the
    // end of the line there is no character, and a width of 1 stands for the caret.
    const qreal next = position.column < line(position.line).text.size()
                           ? row.cursorToX(position.column + 1)
                           : x + 1;
    return QRectF(QPointF(margin + qMin(x, next), y + row.y()),
                  QSizeF(qMax<qreal>(1, qAbs(next - x)), row.height()))
        .toAlignedRect();
}

QString MessagePane::linkAt(const QPoint& point) const
{
    // Asks for the character under the point. The nearest gap between characters would put the
    // right half of a link's last letter outside the link.
    const LineHit hit = hitTest(point, QTextLine::CursorOnCharacter);
    const QList<TextSpan>* spans = hit.line < 0 ? nullptr : linksOf(hit.line);
    // A point in the empty space beside the text still hits the nearest character, so the
    // character's rectangle must really contain it.
    if (!spans || !characterRect(hit.position).contains(point))
        return QString();
    for (const TextSpan& link : *spans) {
        if (hit.position.column >= link.start && hit.position.column < link.start + link.length)
            return line(hit.line).text.toString().mid(link.start, link.length);
    }
    return QString();
}

// Finding

void MessagePane::setFindText(const QString& text)
{
    textFinder = TextFinder(text);
    viewport()->update();
}

int MessagePane::matchCount() const
{
    // The lines are searched again at each call; no count is kept.
    int count = 0;
    // Counted as they are drawn: a match begins after the end of the one before.
    for (const Line& shown : lines)
        count += int(textFinder.countIn(shown.text));
    return count;
}

bool MessagePane::findNext(Direction direction)
{
    const QString& findPattern = textFinder.text();
    if (findPattern.isEmpty() || lines.empty())
        return false;
    const bool older = direction == Direction::Older;
    const bool fromSelection = hasSelection();
    // The selection is where the search starts, and a match found becomes the selection, so
    // repeated calls step from match to match.
    Position from = selectionStart();
    // Without a selection these columns let the whole first line searched count. For a line of 20
    // characters, going older starts at column 21, so the search begins from 21 - 1 = 20; going
    // newer starts at -1, so it begins from 0.
    if (!fromSelection)
        from = older ? Position{lastSerial(), int(lines.back().text.size()) + 1}
                     : Position{firstSerial, -1};
    // The search stops at either end of the lines without going round, and the selection is then
    // left alone.
    for (qint64 serial = from.line; serial >= firstSerial && serial <= lastSerial();
         serial += older ? -1 : 1) {
        const QString text = line(serial).text.toString();
        qsizetype at = -1;
        if (older) {
            // Only matches that begin before the current one.
            const qsizetype before = serial == from.line ? from.column - 1 : text.size();
            // A match at column 0 gives -1 here, which lastIndexOf() would read as the last
            // character, so it would find matches after the current one.
            if (before >= 0)
                at = text.lastIndexOf(findPattern, before, Qt::CaseInsensitive);
        } else {
            // One past the start of the current match, so that it is not found again.
            const qsizetype after = serial == from.line ? from.column + 1 : 0;
            at = text.indexOf(findPattern, after, Qt::CaseInsensitive);
        }
        if (at < 0)
            continue;
        const Position start{serial, int(at)};
        setSelection(start, {serial, int(at + findPattern.size())});
        const QRect shown = characterRect(start);
        // The view moves only when the first character of the match is not wholly visible.
        if (!shown.isNull() && viewport()->rect().contains(shown))
            return true;
        scrollNearTop(serial);
        return true;
    }
    return false;
}

// The marker where the user left off

void MessagePane::markNextLine()
{
    if (markerSerial >= 0) {
        markerSerial = -1;
        viewport()->update();
    }
    // No marker is set yet: addLine() puts it above the next line that comes, so nothing is marked
    // while nothing new arrives.
    markerAwaitsLine = true;
}

void MessagePane::cancelMarkingNextLine()
{
    markerAwaitsLine = false;
}

int MessagePane::markerLine() const
{
    return markerSerial < 0 ? -1 : int(markerSerial - firstSerial);
}

void MessagePane::scrollToMarker()
{
    if (markerSerial >= 0)
        scrollNearTop(markerSerial);
}

// Selection

MessagePane::Position MessagePane::clamped(const Position& position) const
{
    // Anchor and cursor are stored as set and may name lines dropped since. With firstSerial 50,
    // {45, 7} is read as {50, 0}; a place after the last line becomes the end of the text, and a
    // column past a line's end is cut to its length.
    if (lines.empty() || position.line < firstSerial)
        return {firstSerial, 0};
    if (position.line > lastSerial())
        return {lastSerial(), int(lines.back().text.size())};
    return {position.line, qMin(position.column, int(line(position.line).text.size()))};
}

MessagePane::Position MessagePane::selectionStart() const
{
    return std::min(clamped(anchor), clamped(cursor));
}

MessagePane::Position MessagePane::selectionEnd() const
{
    return std::max(clamped(anchor), clamped(cursor));
}

bool MessagePane::hasSelection() const
{
    // Compared after clamping, so a selection whose lines have all been dropped counts as none.
    return clamped(anchor) != clamped(cursor);
}

void MessagePane::setSelection(const Position& newAnchor, const Position& newCursor)
{
    if (newAnchor == anchor && newCursor == cursor)
        return;
    // Worked out before the cursor is overwritten. It decides whether the caret's blinking starts
    // anew and whether a caret event is sent; the selection event goes out either way.
    const bool caretMoved = clamped(newCursor) != clamped(cursor);
    anchor = newAnchor;
    cursor = newCursor;
    viewport()->update();
    if (caretMoved)
        restartCaretBlink();
    if (QAccessible::isActive()) {
        if (caretMoved) {
            QAccessibleTextCursorEvent moved(this, offsetOf(cursor));
            QAccessible::updateAccessibility(&moved);
        }
        QAccessibleTextSelectionEvent event(this, offsetOf(selectionStart()),
                                            offsetOf(selectionEnd()));
        event.setCursorPosition(offsetOf(cursor));
        QAccessible::updateAccessibility(&event);
    }
}

QString MessagePane::textBetween(const Position& from, const Position& to) const
{
    QString text;
    // The difference of the offsets is the length of the result, line breaks included. From column
    // 2 of "hello" to column 3 of the next line it is 9 - 2 = 7: "llo", a break and three
    // characters. Both positions must lie within the text, the earlier one first.
    text.reserve(offsetOf(to) - offsetOf(from));
    for (qint64 serial = from.line; serial <= to.line; ++serial) {
        const QString whole = line(serial).text.toString();
        const int begin = serial == from.line ? from.column : 0;
        const int end = serial == to.line ? to.column : int(whole.size());
        text += QStringView(whole).mid(begin, end - begin);
        if (serial < to.line)
            text += QLatin1Char('\n');
    }
    return text;
}

QString MessagePane::selectedText() const
{
    return hasSelection() ? textBetween(selectionStart(), selectionEnd()) : QString();
}

void MessagePane::selectAll()
{
    if (!lines.empty())
        setSelection({firstSerial, 0}, {lastSerial(), int(lines.back().text.size())});
}

void MessagePane::copy() const
{
    // Without a selection the clipboard keeps what it holds.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void MessagePane::selectWordAt(const QPoint& point)
{
    const Position at = hitTest(point, QTextLine::CursorOnCharacter).position;
    if (lines.empty())
        return;
    const QString text = line(at.line).text.toString();
    // Past the end of the text there is no word, so only the caret is placed.
    if (at.column >= text.size()) {
        setSelection(at, at);
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(at.column);
    // In "hello world", column 8 is inside a word: the boundary before it is 6 and the one after
    // it 11. A column already on a boundary is itself the start. Looking back moves the finder, so
    // it is set to the column again before looking forward.
    const int start = finder.isAtBoundary() ? at.column : int(finder.toPreviousBoundary());
    finder.setPosition(at.column);
    const int end = int(finder.toNextBoundary());
    setSelection({at.line, start}, {at.line, end});
}

void MessagePane::selectLineAt(const QPoint& point)
{
    const Position at = hitTest(point).position;
    if (!lines.empty())
        setSelection({at.line, 0}, {at.line, int(line(at.line).text.size())});
}

void MessagePane::updateDragScroll(const QPoint& point)
{
    // Kept for timerEvent(), which goes on scrolling while the mouse is held still outside the
    // view.
    dragPoint = point;
    const bool outside = point.y() < 0 || point.y() >= viewport()->height();
    // A timer already running is not started again, as each mouse move would put the next scroll
    // off.
    if (outside && !dragScroll.isActive())
        dragScroll.start(dragScrollInterval, this);
    else if (!outside)
        dragScroll.stop();
}

// Input

void MessagePane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Qt has no event for a third click. It comes as an ordinary press, known by being soon after
    // the double click and near the same point.
    const bool thirdClick =
        sinceDoubleClick.isValid() &&
        sinceDoubleClick.elapsed() < QApplication::doubleClickInterval() &&
        (point - doubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    // Forgotten at once, so that a fourth click is an ordinary one.
    sinceDoubleClick.invalidate();
    if (thirdClick) {
        selectLineAt(point);
        return;
    }
    const Position at = hitTest(point).position;
    // With Shift the anchor stays, and the selection stretches or shrinks to the point clicked.
    if (event->modifiers() & Qt::ShiftModifier)
        setSelection(anchor, at);
    else
        setSelection(at, at);
    // Kept so that the release opens the link only if the button went down on that same link.
    pressedLink = linkAt(point);
    selecting = true;
}

void MessagePane::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        viewport()->setCursor(linkAt(event->position().toPoint()).isEmpty()
                                  ? Qt::IBeamCursor
                                  : Qt::PointingHandCursor);
        return;
    }
    // After a third click no drag is under way, so moving the mouse leaves the selected line as it
    // is.
    if (!selecting)
        return;
    const QPoint point = event->position().toPoint();
    setSelection(anchor, hitTest(point).position);
    updateDragScroll(point);
}

void MessagePane::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !selecting)
        return;
    selecting = false;
    dragScroll.stop();
    const QString link = std::exchange(pressedLink, QString());
    // A drag that selected text opens nothing, even when it began and ended on one link.
    if (!hasSelection() && !link.isEmpty() && linkAt(event->position().toPoint()) == link) {
        openClickedLink(link);
        return;
    }
    // On platforms with a primary selection, such as X11, selected text is put there without a
    // copy command.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void MessagePane::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    doubleClickPoint = event->position().toPoint();
    selectWordAt(doubleClickPoint);
    // Starts the time within which a press counts as the third click.
    sinceDoubleClick.start();
    selecting = true;
}

void MessagePane::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == caretBlink.timerId()) {
        caretDrawn = !caretDrawn;
        updateCaret();
        return;
    }
    if (event->timerId() != dragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    scrollByPixels(dragPoint.y() < 0 ? -rowHeight() : rowHeight());
    // After the scroll the same point lies over other text, so the selection grows without the
    // mouse moving.
    setSelection(anchor, hitTest(dragPoint).position);
}

void MessagePane::wheelEvent(QWheelEvent* event)
{
    // One notch of an ordinary wheel is 120, so 3 lines of 17 pixels give 120 * 3 * 17 / 120 = 51.
    // Devices that report pixels are followed exactly. A positive delta means towards older lines,
    // hence the minus sign below.
    const int pixels = event->pixelDelta().isNull()
                           ? event->angleDelta().y() * QApplication::wheelScrollLines() *
                                 rowHeight() / QWheelEvent::DefaultDeltasPerStep
                           : event->pixelDelta().y();
    scrollByPixels(-pixels);
    event->accept();
}

namespace {

enum class CaretStep {
    PreviousCharacter,
    NextCharacter,
    PreviousWord,
    NextWord,
    PreviousLine,
    NextLine,
    LineStart,
    LineEnd,
    FirstLine,
    LastLine,
};

struct CaretKey {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select; // the same with Shift: the selection follows the caret
    CaretStep step;
};

// Each platform's own keys: arrows, Ctrl with them by word, Home and End, Ctrl+Home and Ctrl+End.
constexpr CaretKey caretKeys[] = {
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
     CaretStep::PreviousCharacter},
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, CaretStep::NextCharacter},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, CaretStep::PreviousWord},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, CaretStep::NextWord},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, CaretStep::PreviousLine},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, CaretStep::NextLine},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, CaretStep::LineStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, CaretStep::LineEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     CaretStep::FirstLine},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, CaretStep::LastLine},
};

} // namespace

// Up and Down go by the pane's lines, as assistive technology reads them: one message each,
// however the width wraps it.
std::optional<MessagePane::Position> MessagePane::caretMovedBy(const QKeyEvent* event) const
{
    const auto key = std::find_if(
        std::begin(caretKeys), std::end(caretKeys), [event](const CaretKey& candidate) {
            return event->matches(candidate.move) || event->matches(candidate.select);
        });
    // No value tells keyPressEvent() to pass the key on. A caret key that cannot move further
    // returns the old position instead, so it is still taken as handled.
    if (key == std::end(caretKeys) || lines.empty())
        return std::nullopt;
    const Position at = clamped(cursor);
    const int length = int(line(at.line).text.size());
    const auto lengthOf = [this](qint64 serial) { return int(line(serial).text.size()); };
    // The layout steps over whole characters as the reader sees them, so the caret does not land
    // between the halves of a surrogate pair.
    const auto stepWithin = [&](QTextLayout::CursorMode mode, bool forward) {
        const QTextLayout& layout = *layoutOf(at.line).layout;
        return Position{at.line, forward ? layout.nextCursorPosition(at.column, mode)
                                         : layout.previousCursorPosition(at.column, mode)};
    };
    switch (key->step) {
    case CaretStep::PreviousCharacter:
    case CaretStep::PreviousWord:
        // The line break counts as one step: from column 0 the caret goes to the end of the line
        // before, by word as well as by character.
        if (at.column == 0)
            return at.line > firstSerial ? Position{at.line - 1, lengthOf(at.line - 1)} : at;
        return stepWithin(key->step == CaretStep::PreviousWord ? QTextLayout::SkipWords
                                                               : QTextLayout::SkipCharacters,
                          false);
    case CaretStep::NextCharacter:
    case CaretStep::NextWord:
        if (at.column == length)
            return at.line < lastSerial() ? Position{at.line + 1, 0} : at;
        return stepWithin(key->step == CaretStep::NextWord ? QTextLayout::SkipWords
                                                           : QTextLayout::SkipCharacters,
                          true);
    case CaretStep::PreviousLine:
        // The column is cut to the new line's length: from column 30 onto a line of 12 characters
        // the caret goes to 12. The earlier column is not remembered, so moving back leaves it at
        // 12.
        return clamped({qMax(firstSerial, at.line - 1), at.column});
    case CaretStep::NextLine:
        return clamped({qMin(lastSerial(), at.line + 1), at.column});
    case CaretStep::LineStart:
        return Position{at.line, 0};
    case CaretStep::LineEnd:
        return Position{at.line, length};
    case CaretStep::FirstLine:
        return Position{firstSerial, 0};
    case CaretStep::LastLine:
        return Position{lastSerial(), lengthOf(lastSerial())};
    }
    return std::nullopt;
}

void MessagePane::showCaret()
{
    const Position at = clamped(cursor);
    const QRect shown = characterRect(at);
    if (!shown.isNull() && viewport()->rect().contains(shown))
        return;
    // The row matters as well as the line, since a wrapped line can be taller than the view.
    const QTextLine row = layoutOf(at.line).layout->lineForTextPosition(at.column);
    const int rowTop = row.isValid() ? qFloor(row.y()) : 0;
    const int rowBottom = row.isValid() ? qCeil(row.y() + row.height()) : rowHeight();
    // Read before scrollToLine() changes it, to tell whether the caret's row lay above the old
    // view.
    const ScrollPoint start = viewTop();
    scrollToLine(at.line);
    if (ScrollPoint{at.line, rowTop} < start)
        scrollByPixels(rowTop); // the caret's row at the top edge
    else
        scrollByPixels(rowBottom - viewport()->height()); // at the bottom edge
}

void MessagePane::restartCaretBlink()
{
    // Shown at once, so that the caret can be followed while it moves instead of vanishing in the
    // dark half of a blink.
    caretDrawn = true;
    // A flash time of 0 or less asks for a caret that does not blink.
    const int flashTime = QApplication::cursorFlashTime();
    // The flash time covers one showing and one hiding, so the timer runs at half of it: 500 ms
    // for 1000.
    if (hasFocus() && flashTime > 0)
        caretBlink.start(flashTime / 2, this);
    else
        caretBlink.stop();
    updateCaret();
}

void MessagePane::updateCaret()
{
    // characterRect() may lay out lines, which would bring back layouts that were dropped because
    // the pane is out of sight.
    if (!isSeen())
        return;
    const QRect shown = characterRect(clamped(cursor));
    if (!shown.isNull()) {
        const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth);
        // Widened on both sides because the caret is drawn at the edge of its character. The place
        // the caret has left is repainted by setSelection().
        viewport()->update(shown.adjusted(-width - 1, 0, width + 1, 0));
    }
}

void MessagePane::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Come by keyboard to a caret out of view, the caret starts at the newest line in view; a
    // window made active again, or a menu closed, leaves it and the selection as they were.
    const Qt::FocusReason reason = event->reason();
    const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                            reason == Qt::ShortcutFocusReason;
    if (byKeyboard && !lines.empty()) {
        const QRect shown = characterRect(clamped(cursor));
        if (shown.isNull() || !viewport()->rect().contains(shown)) {
            const qint64 newest = linesInView().second;
            setSelection({newest, 0}, {newest, 0});
        }
    }
    restartCaretBlink();
}

void MessagePane::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    caretBlink.stop();
    // paintEvent() draws no caret without focus, so repainting its place removes it.
    updateCaret();
}

void MessagePane::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (const std::optional<Position> moved = caretMovedBy(event)) {
        // caretMovedBy() gives the new place but not whether the key was the selecting kind, so
        // the table is asked again.
        const bool extending = std::any_of(
            std::begin(caretKeys), std::end(caretKeys),
            [event](const CaretKey& candidate) { return event->matches(candidate.select); });
        // Without Shift both ends go to the new place, which clears the selection.
        setSelection(extending ? anchor : *moved, *moved);
        if (event == QKeySequence::MoveToEndOfDocument ||
            event == QKeySequence::SelectEndOfDocument)
            scrollToEnd(); // and follows the lines that come
        else
            showCaret();
    } else {
        // Page keys, and Ctrl with Up and Down, step the scroll bar by screens and rows.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool MessagePane::event(QEvent* event)
{
    // Copying and selecting the pane's text win over window shortcuts while the pane has focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            // Accepting this event makes Qt send the key to the pane as an ordinary key press
            // instead of firing the shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void MessagePane::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction =
        menu.addAction(tr("&Copy"), QKeySequence(QKeySequence::Copy), this, [this] { copy(); });
    copyAction->setEnabled(hasSelection());
    menu.addAction(tr("Select &All"), QKeySequence(QKeySequence::SelectAll), this,
                   &MessagePane::selectAll);
    menu.exec(event->globalPos());
}

// Offsets for assistive technology

int MessagePane::characterCount() const
{
    if (lines.empty())
        return 0;
    // The last line has no break after it, hence the 1 taken off. Lines of 5 and 3 characters
    // starting at 0 leave nextStart at 10 and count 9: 5 + 1 + 3.
    return int(qMin<qint64>(nextStart - 1 - lines.front().start, INT_MAX));
}

int MessagePane::offsetOf(const Position& position) const
{
    if (lines.empty())
        return 0;
    const Position at = clamped(position);
    // Taking off the first line's start leaves dropped lines out of the offset: with those two
    // lines, column 2 of the second is 6 + 2 = 8. Offsets are held to INT_MAX because the
    // accessibility events take an int.
    return int(qMin<qint64>(line(at.line).start - lines.front().start + at.column, INT_MAX));
}

MessagePane::Position MessagePane::positionOf(int offset) const
{
    if (lines.empty())
        return {firstSerial, 0};
    const qint64 target = lines.front().start + qMax(0, offset);
    // Finds the first line that starts after the target; the line before it holds the target.
    // There is one, because the target is not below the first line's start.
    auto after =
        std::upper_bound(lines.begin(), lines.end(), target,
                         [](qint64 value, const Line& line) { return value < line.start; });
    const auto found = std::prev(after);
    // An offset on a line break gives the end of that line, and one past all the text gives the
    // end of the last line.
    const qint64 column = qMin<qint64>(target - found->start, found->text.size());
    return {firstSerial + (found - lines.begin()), int(column)};
}

// Tells assistive technology what changed since the last repaint: seen lines that were dropped
// from the front, then lines added at the end.
void MessagePane::announceChanges()
{
    const qint64 end = lastSerial() + 1;
    if (!QAccessible::isActive()) {
        // The mark moves along even with nobody listening, so that assistive technology started
        // later is not sent the old lines as new.
        announcedEnd = end;
        droppedAnnounced.clear();
        return;
    }
    // True while at least one line already announced is still kept. It decides to which side the
    // line break between old and new text belongs.
    const bool seenKept = announcedEnd > firstSerial;
    if (!droppedAnnounced.isEmpty()) {
        QString removed = droppedAnnounced.join(QLatin1Char('\n'));
        // If "a" is dropped from "a\nb", the text removed is "a" with its break, since "b" now
        // starts at 0.
        if (seenKept)
            removed += QLatin1Char('\n');
        droppedAnnounced.clear();
        // The removal is sent before the insertion, whose position counts in a text without the
        // dropped lines.
        QAccessibleTextRemoveEvent event(this, 0, removed);
        QAccessible::updateAccessibility(&event);
    }
    if (end > announcedEnd) {
        // Lines added and dropped again since the last announcement are passed over.
        const qint64 from = std::max(announcedEnd, firstSerial);
        QString inserted = seenKept ? QStringLiteral("\n") : QString();
        inserted += textBetween({from, 0}, {end - 1, int(lines.back().text.size())});
        // New text goes in at the end of the last line already announced, and begins with the
        // break that parts them. If no such line is left, it goes in at 0 without one.
        const int position = seenKept ? offsetOf({from - 1, int(line(from - 1).text.size())}) : 0;
        QAccessibleTextInsertEvent event(this, position, inserted);
        QAccessible::updateAccessibility(&event);
    }
    announcedEnd = end;
}
