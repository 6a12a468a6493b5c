#pragma once

#include "channels/IrcFormatting.h"
#include "platform/Text.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

// A read-only pane of coloured lines that takes a flood: lines are kept in a store, and only the
// visible ones are laid out and painted. Adding a line is cheap; repaints are coalesced, and a
// pane that cannot be seen (hidden, minimised, covered by other windows, scrolled out of its
// parent) lays out and paints nothing until it is seen.
class MessagePane : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit MessagePane(QWidget* parent = nullptr);
    ~MessagePane() override;

    // Appends one line (no line break inside) in the colour given; earlier lines keep theirs.
    void addLine(const QString& text, const QColor& colour);
    // The same with runs of formatting over the text; the colour is that of the plain text.
    void addLine(const QString& text, const QColor& colour, std::vector<IrcFormatting::Run> runs);

    int lineCount() const;
    QString lineText(int line) const;
    QColor lineColour(int line) const;
    std::vector<IrcFormatting::Run> lineRuns(int line) const;
    QString toPlainText() const; // the lines joined by '\n'

    // The most lines kept; the oldest go first. 0 keeps every line.
    void setMaximumLineCount(int lines);
    int maximumLineCount() const;

    // Lines are laid out once for a width and kept, so that scrolling back and forth over them
    // lays out nothing again: while the view is scrolled back, the layouts kept take at most this
    // many bytes (about 5 700 lines of 100 characters, 110 screens of a 1024x720 pane). While it
    // follows the newest line they take at most followingLayoutBudget (about 45 such lines): the
    // lines of a day passing by would otherwise fill the larger one. Either way those of the
    // lines in view are kept, whatever they take; a pane that cannot be seen keeps none.
    static constexpr qsizetype layoutBudget = 32 * 1024 * 1024;
    static constexpr qsizetype followingLayoutBudget = 256 * 1024;
    // An estimate of the bytes the layouts kept hold.
    qsizetype cachedLayoutBytes() const;
    // How many lines have been laid out so far: drawing what is kept lays out none.
    qint64 layoutsMade() const { return madeLayouts; }

    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The line drawn at a point of the viewport, or -1 where no line is drawn.
    int lineAt(const QPoint& point) const;
    // The link drawn at a point of the viewport, or an empty string. A click on a link opens it
    // through QDesktopServices, whose handlers choose what opens it.
    QString linkAt(const QPoint& point) const;

    // Finding text: every match of the text, letter case ignored, is highlighted where it is
    // drawn. Searching is done on demand, never as lines are added.
    enum class Direction { Older, Newer };
    void setFindText(const QString& text);
    QString findText() const { return textFinder.text(); }
    int matchCount() const; // goes through every line
    // Selects the next match before or after the selection (or from the newest or oldest line
    // without one) and scrolls to it; false when there is none further.
    bool findNext(Direction direction);

    // The marker where the user left off: a thin line drawn across the pane above the first line
    // added since. It is no line of the text, and only the newest one exists. After this call
    // the next line added takes it; until then the pane shows none.
    void markNextLine();
    // Lines added from now on take no marker; the one drawn stays.
    void cancelMarkingNextLine();
    // The line the marker is drawn above, or -1 while there is none.
    int markerLine() const;
    // Shows the marker a third of the way down the view, the lines read before it above; without
    // one, does nothing.
    void scrollToMarker();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class MessagePaneAccessible;
    class RepaintQueue;

    struct Line {
        // The colour may take the padding at the end of the text: 32 bytes a line, not 40.
        [[no_unique_address]] CompactText text;
        QRgb colour;
        qint64 start; // where the line begins in all text ever added, each line break counted
    };
    // Lines are named by serial number, which stays the same when older lines are dropped.
    struct Position {
        qint64 line = 0;
        int column = 0; // UTF-16 offset in the line
        auto operator<=>(const Position&) const = default;
    };
    // The top edge of the view: a line and how many of its pixels are scrolled off above.
    struct ScrollPoint {
        qint64 line = 0;
        int pixels = 0;
        auto operator<=>(const ScrollPoint&) const = default;
    };
    struct CachedLayout {
        std::unique_ptr<QTextLayout> layout;
        int height = 0;
        quint64 lastUse = 0;
        qsizetype bytes = 0; // about what the layout holds
    };
    struct LineHit {
        qint64 line = -1;
        Position position;
    };

    qint64 lastSerial() const { return firstSerial + qint64(lines.size()) - 1; }
    const Line& line(qint64 serial) const { return lines[size_t(serial - firstSerial)]; }
    // The line's runs, or null for a plain line.
    const std::vector<IrcFormatting::Run>* runsOf(qint64 serial) const;
    // The line's links, or null for a line without any.
    const QList<TextSpan>* linksOf(qint64 serial) const;
    // The line's colour as drawn on the pane's palette now.
    QRgb shownColour(const Line& shown) const;
    IrcFormatting::Colours coloursOf(const IrcFormatting::Run& run, const Line& shown) const;
    void dropOldest();
    void flush();
    // Whether any of the view can be seen on the screen now.
    bool isSeen() const;
    // Brings the scroll bar and the view up to date, or only notes that this is due while the
    // pane cannot be seen.
    void refresh();
    // Frees the layouts once another window is made active over the pane's and covers it.
    void watchFrame();

    const CachedLayout& layoutOf(qint64 serial) const;
    QList<QTextLayout::FormatRange> charFormats(const std::vector<IrcFormatting::Run>& runs,
                                                const Line& shown) const;
    QList<QTextLayout::FormatRange> matchFormats(const CompactText& text) const;
    void trimLayoutCache() const;
    void dropLayouts() const;
    // The first and the last line drawn in the view.
    std::pair<qint64, qint64> linesInView() const;
    int textWidth() const;
    int rowHeight() const;

    ScrollPoint bottomPoint() const;
    ScrollPoint viewTop() const;
    void scrollByPixels(int pixels);
    void scrollToLine(qint64 serial);
    // Scrolls so that the line is shown with a third of a screen of what came before it, or to
    // the end when it is in the last screen.
    void scrollNearTop(qint64 serial);
    void scrollToEnd();
    void syncScrollBar();
    void scrollBarAction(int action);

    LineHit hitTest(const QPoint& point,
                    QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters) const;
    QRect characterRect(const Position& position) const; // in viewport coordinates

    Position clamped(const Position& position) const;
    Position selectionStart() const;
    Position selectionEnd() const;
    bool hasSelection() const;
    void setSelection(const Position& anchor, const Position& cursor);
    QString textBetween(const Position& from, const Position& to) const;
    void selectWordAt(const QPoint& point);
    void selectLineAt(const QPoint& point);
    void updateDragScroll(const QPoint& point);

    // The caret, drawn while the pane has the focus: where a key moves it, or nullopt for a key
    // that does not move it.
    std::optional<Position> caretMovedBy(const QKeyEvent* event) const;
    void showCaret(); // scrolls the view to the caret
    void restartCaretBlink();
    void updateCaret();

    // The text as one string for the accessibility interface: offsets count each line break.
    int characterCount() const;
    int offsetOf(const Position& position) const;
    Position positionOf(int offset) const;
    void announceChanges();

    CompactTextStore texts; // the lines' text
    // Oldest first: a deque appends, drops the oldest and finds a line by index in constant time.
    std::deque<Line> lines;
    qint64 firstSerial = 0; // the serial of lines.front()
    qint64 nextStart = 0;   // the start of the next line added
    int maxLines = 0;
    // The runs of the lines that have any, by serial, oldest first: plain lines cost nothing.
    std::deque<std::pair<qint64, std::vector<IrcFormatting::Run>>> formats;
    // The same for links: only lines with "://" are searched for them.
    std::deque<std::pair<qint64, QList<TextSpan>>> links;
    TextFinder textFinder; // what the find line holds

    qint64 markerSerial = -1;      // the line the marker is drawn above; -1 for none
    bool markerAwaitsLine = false; // the next line added takes the marker

    ScrollPoint top;       // where the view is while it does not follow
    bool following = true; // the view shows the last line and the lines added after it
    bool syncingScrollBar = false;

    Position anchor; // where the selection began
    Position cursor; // where it ends; the caret
    bool selecting = false;
    QPoint dragPoint;
    QBasicTimer dragScroll;
    QElapsedTimer sinceDoubleClick;
    QPoint doubleClickPoint;
    QString pressedLink; // the link under the last press: a release on it without a drag opens it
    QBasicTimer caretBlink;
    bool caretDrawn = false; // in the blink's phase that shows it

    bool flushQueued = false;    // waits in the repaint queue
    bool staleUntilSeen = false; // lines or sizes changed while the pane could not be seen
    bool watchingFrame = false;

    // Assistive technology has been told of the lines before this serial; the text of those of
    // them dropped since is kept until it is told of that too.
    qint64 announcedEnd = 0;
    QStringList droppedAnnounced;

    // Layouts of the lines laid out at layoutWidth, by serial.
    mutable std::unordered_map<qint64, CachedLayout> layouts;
    mutable quint64 layoutClock = 0;
    mutable int layoutWidth = -1;
    mutable qsizetype layoutBytes = 0; // the sum of their estimates
    mutable qint64 madeLayouts = 0;

    // The line colours as drawn on the palette now, by the colour added: a pane draws a handful.
    mutable std::vector<std::pair<QRgb, QRgb>> shownColours;
};
