/*
 * Drives a message pane as a user, a screen reader and a chat channel would, and checks what it
 * stores, draws, scrolls, selects and reports. Tests add lines, find characters on screen through
 * the pane's accessible text interface, and turn those boxes into points for mouse events or areas
 * for pixel counts. A line's text can be read back at once, but the scroll range and the painting
 * follow in a later turn of the event loop, so such checks wait with the QTRY macros or force a
 * repaint. A slot ending in _data fills the rows for the slot of the same name, which Qt Test runs
 * once per row. The clipboard, the list of caret moves and the pointer's button state outlive a
 * single test, so tests that depend on them reset them first.
 */
#include "CaretNotation.h"
#include "LinkRecorder.h"
#include "TestEnvironment.h"

#include "channels/IrcFormatting.h"
#include "channels/LineColours.h"
#include "channels/MessagePane.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// The colours handed to addLine. lineColour must give them back unchanged even where the pane
// draws another shade: red is stored as (255,0,0) but drawn as (238,0,0) on white.
const QColor black(0, 0, 0);
const QColor green(0, 128, 0);
const QColor red(255, 0, 0);

// The interface belongs to Qt's accessibility cache, which keeps one per widget, so callers must
// not delete it and may ask for it again as often as they like.
QAccessibleTextInterface* textOf(MessagePane& pane)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pane);
    return accessible ? accessible->textInterface() : nullptr;
}

// Where the character at an offset of the pane's text is drawn, in viewport coordinates, found
// as a screen reader finds it.
QRect characterBox(MessagePane& pane, int offset)
{
    // characterRect answers in screen coordinates. Only the corner needs mapping back to the
    // viewport, because the move between the two systems does not change the size.
    const QRect onScreen = textOf(pane)->characterRect(offset);
    return QRect(pane.viewport()->mapFromGlobal(onScreen.topLeft()), onScreen.size());
}

// A point that a press turns into the caret position just before the character. It lies one pixel
// inside the box, so a box starting at x 40 gives 41, and halfway down, so that rounding at a
// row's edge cannot pick the row above or below.
QPoint leftEdgeOf(MessagePane& pane, int offset)
{
    // The box is asked for anew on each call, so the point is right for the current scroll
    // position; a point kept from before a scroll would hit other text.
    const QRect box = characterBox(pane, offset);
    return QPoint(box.left() + 1, box.center().y());
}

// Adds a line written with formatting codes in caret notation, as a channel window adds it.
void addFormatted(MessagePane& pane, const char* line, const QColor& colour)
{
    // parse takes the codes out of the text and returns them as runs. Offsets used by the tests
    // therefore count visible characters: "b^Bo" is two characters long.
    IrcFormatting::Formatted formatted = IrcFormatting::parse(caretText(line));
    pane.addLine(formatted.text, colour, std::move(formatted.runs));
}

// The caret positions the panes reported, in order, while recordCaretMoves is installed.
QList<int>& caretMovesSeen()
{
    // The update handler is a plain function pointer and can capture nothing, so the list has to
    // be reachable from a free function. It lasts for the whole run, and a test must clear it
    // before recording.
    static QList<int> seen;
    return seen;
}

void recordCaretMoves(QAccessibleEvent* event)
{
    // The type is tested first because the cast below is valid only for caret events. The
    // qobject_cast leaves out caret moves of other widgets, and gives null for an event without an
    // object.
    if (event->type() == QAccessible::TextCaretMoved && qobject_cast<MessagePane*>(event->object()))
        caretMovesSeen().append(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
}

// The size is set before showing, so that the first layout is made at the width the test asks for.
// The result is false when the window is not exposed in time, so callers wrap the call in QVERIFY.
bool show(MessagePane& pane, QSize size)
{
    pane.resize(size);
    pane.show();
    return QTest::qWaitForWindowExposed(&pane);
}

// Two pixels down is inside the topmost row even when that row is partly scrolled off, so lineAt
// with this point names the first line in view.
QPoint topRow()
{
    return QPoint(10, 2);
}

// The counterpart of topRow: in a viewport 196 high it is y 194, inside the last row in view. It
// depends on the viewport's present height, so it is worked out at each use.
QPoint bottomRow(const MessagePane& pane)
{
    return QPoint(10, pane.viewport()->height() - 2);
}

// Line spacing includes the font's leading. The scrolling tests multiply this value, so they hold
// only while the pane sets its rows at exactly this distance.
int rowHeight(const MessagePane& pane)
{
    return pane.fontMetrics().lineSpacing();
}

// Wide enough for both the pure red (255,0,0) and the darker (238,0,0) the pane draws on white.
// Pale edge pixels of smoothed text, such as (255,128,128), are left out.
bool isReddish(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
}

// Takes the (0,128,0) of the green lines. A half-covered edge pixel on white, about (127,191,127),
// fails on its red and blue, so it is the solid strokes that are measured.
bool isGreenish(QRgb pixel)
{
    return qGreen(pixel) > 90 && qRed(pixel) < 60 && qBlue(pixel) < 60;
}

// Anything clearly darker than a white background, whatever its hue: pure red has a grey value of
// 87 and the lines' green 64, so coloured text counts as ink too.
bool isInk(QRgb pixel)
{
    return qGray(pixel) < 200;
}

// How wide the drawing of one colour is in an area: from its first to its last column.
int inkWidth(const QImage& image, const QRect& area, bool (*matches)(QRgb))
{
    // Clipping to the image keeps the pixel reads in range when a character's box reaches past the
    // view. If nothing is left, the loops do not run and the width is 0.
    const QRect inside = area & image.rect();
    // The starting values are beyond both ends, so the first match sets left and right alike.
    // Matches in columns 10 and 59 give 59 - 10 + 1 = 50, and gaps between them do not reduce the
    // width.
    int left = image.width();
    int right = -1;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (matches(image.pixel(x, y))) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    // right is still -1 when nothing matched. Without this case the formula would give a negative
    // width for an area with no ink.
    return right < 0 ? 0 : right - left + 1;
}

// Counts paint events as an event filter. It has to be installed on a pane's viewport, because a
// scroll area's contents are painted there and not on the pane itself.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on. Returning true would swallow the paint, and the pane would
        // neither draw nor lay out anything.
        return false;
    }
};

// Two panes in windows of an MDI area, the one over the other; the lower one active, with a
// hundred lines shown.
struct PanesInAnArea {
    // The area has to stay the first member: the windows below are made by calling addSubWindow on
    // it while the struct is being initialised, with panes that must exist by then. The area owns
    // the windows and through them the panes, so the raw pointers are not deleted here.
    QMdiArea area;
    MessagePane* below = new MessagePane;
    MessagePane* above = new MessagePane;
    QMdiSubWindow* belowWindow = area.addSubWindow(below);
    QMdiSubWindow* aboveWindow = area.addSubWindow(above);

    // Brings the struct into its starting state: the lower pane active, filled and scrolled, with
    // layouts in its cache. It returns false if a wait runs out, so a test must verify it before
    // using the panes.
    bool shown()
    {
        // Larger than the two 400 by 300 windows, so that both lie wholly inside. The equal
        // geometry given next makes whichever window is raised hide the other completely.
        area.resize(700, 500);
        for (QMdiSubWindow* window : {belowWindow, aboveWindow})
            window->setGeometry(0, 0, 400, 300);
        area.show();
        if (!QTest::qWaitForWindowExposed(&area))
            return false;
        // Activating a window raises it. The window added last would otherwise lie on top, and the
        // lower pane might not be painted at all.
        area.setActiveSubWindow(belowWindow);
        // Painted once, so that what brings the lines' scroll range is their own repaint.
        PaintCounter counter;
        // The counter goes on before the event loop runs again and comes off before lines are
        // added, so it notices just the paint of the still empty pane.
        below->viewport()->installEventFilter(&counter);
        if (!QTest::qWaitFor([&] { return counter.paints > 0; }))
            return false;
        below->viewport()->removeEventFilter(&counter);
        for (int i = 0; i < 100; ++i)
            below->addLine(QStringLiteral("line %1").arg(i), black);
        // A hundred rows do not fit into a window 300 high, so a maximum above 0 means the lines
        // have been laid out. The cache is read after that wait; before it, nothing need have been
        // cached.
        return QTest::qWaitFor([this] { return below->verticalScrollBar()->maximum() > 0; }) &&
               below->cachedLayoutBytes() > 0;
    }
};

// Whether some row of pixels in the area is inked along nearly all its width, as an underline is.
bool hasUnderline(const QImage& image, const QRect& area)
{
    // The pixels are read without clipping, so the area must lie inside the image and must not be
    // empty. Callers take it from boxes of characters that are in view.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int inked = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            inked += isInk(image.pixel(x, y)) ? 1 : 0;
        // Nine tenths leaves room for spacing at the ends: an area 100 wide needs 90 dark pixels
        // in one row. Rows through letters have gaps between the strokes and stay below that.
        if (inked >= area.width() * 9 / 10)
            return true;
    }
    return false;
}

// Moves the pointer with no button down; QTest's moves carry the buttons of earlier tests.
void hover(QWidget* widget, const QPoint& point)
{
    // The event carries no button and no modifier, so the pane takes it as plain hovering and not
    // as a drag. It is sent, not posted, so the cursor shape can be checked on the next line.
    QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Counts exact matches only. That suits flat fills such as a match's background; smoothed text is
// blended with what lies behind it and would mostly be missed.
int pixelsOf(const QImage& image, const QColor& colour)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            found += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return found;
}

} // namespace

// Each test builds its own pane, so no lines, scroll position or selection carry over. A failed
// check returns from the slot at once, which is why clean-up that must happen is left to
// destructors and scope guards.
class MessagePaneTest : public QObject {
    Q_OBJECT

private slots:
    void keepsEachLineWithItsColour()
    {
        // The pane is not shown here: text and colours can be read back without a window and
        // without waiting.
        MessagePane pane;
        pane.addLine(QStringLiteral("* Now talking in #c"), green);
        pane.addLine(QStringLiteral("<bob> hi"), black);
        pane.addLine(QStringLiteral("* alice has quit"), red);
        for (int i = 0; i < 50; ++i)
            pane.addLine(QStringLiteral("more %1").arg(i), i % 2 ? red : green);

        QCOMPARE(pane.lineCount(), 53);
        QCOMPARE(pane.lineText(0), QStringLiteral("* Now talking in #c"));
        QCOMPARE(pane.lineColour(0), green);
        QCOMPARE(pane.lineText(1), QStringLiteral("<bob> hi"));
        QCOMPARE(pane.lineColour(1), black);
        QCOMPARE(pane.lineText(2), QStringLiteral("* alice has quit"));
        QCOMPARE(pane.lineColour(2), red);
        QCOMPARE(pane.lineColour(52), red);
        // Lines are joined by a single line feed with none after the last. The start and end
        // checks together fix both the order and the missing final break.
        QVERIFY(pane.toPlainText().startsWith(
            QStringLiteral("* Now talking in #c\n<bob> hi\n* alice has quit\nmore 0\n")));
        QVERIFY(pane.toPlainText().endsWith(QStringLiteral("\nmore 49")));
    }

    // Lines are stored in fewer bytes than the text they are given; what is shown, selected and
    // copied is still that text.
    void linesKeepTheirTextInEveryForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QStringLiteral("<bob> plain words");
        // Neither byte is valid UTF-8 where it stands, so this row covers text that was decoded
        // byte by byte as Latin-1.
        QTest::newRow("Latin-1 from bytes that are no UTF-8") << displayText("<bob> caf\xe9 \xff");
        QTest::newRow("accents") << QStringLiteral("<bob> Grüße aus Köln");
        QTest::newRow("CJK") << QStringLiteral("<bob> 日本語のテキスト");
        QTest::newRow("surrogate pair") << QStringLiteral("<bob> a 😀 b");
        // The length is given because the row is about exact code units: six for "<bob> ", one for
        // the half pair, one space and one x make 9. UTF-8 cannot carry a half pair, so storing
        // this line that way would change it.
        QTest::newRow("lone surrogate") << QString::fromUtf16(u"<bob> \xd83d x", 9);
        // Six characters and 4000 times five make 20006. The ö keeps it from being plain ASCII, so
        // both the length and the encoding are put to the test.
        QTest::newRow("long line")
            << QStringLiteral("<bob> ") + QStringLiteral("wörd ").repeated(4000);
    }

    void linesKeepTheirTextInEveryForm()
    {
        QFETCH(QString, text);
        MessagePane pane;
        // The neighbours show whether a stored length is wrong: if the middle line's bytes were
        // counted as characters, the text after it would be shifted or cut.
        pane.addLine(QStringLiteral("before"), black);
        pane.addLine(text, red);
        pane.addLine(QStringLiteral("after"), black);
        QVERIFY(show(pane, QSize(300, 200)));
        QCOMPARE(pane.lineText(1), text);
        QCOMPARE(pane.lineColour(1), red);
        QCOMPARE(pane.toPlainText(), QStringLiteral("before\n") + text + QStringLiteral("\nafter"));
        // Searching in capitals proves that case is ignored in each storage form. Neither
        // neighbour contains the nickname, so one match is the right count.
        pane.setFindText(QStringLiteral("<BOB>"));
        QCOMPARE(pane.matchCount(), 1);
        QVERIFY(pane.findNext(MessagePane::Direction::Older));
        // The selection gives the line's own lower-case letters and not the text searched for,
        // which shows that the match was mapped back to the right place in the line.
        QCOMPARE(pane.selectedText(), QStringLiteral("<bob>"));
        pane.selectAll();
        QCOMPARE(pane.selectedText(), pane.toPlainText());
    }

    void markupIsShownAsItsCharacters_data()
    {
        // Each row is text that a rich text widget would interpret: tags would vanish, entities
        // would shrink to one character and a link would lose its target.
        QTest::addColumn<QString>("text");
        QTest::newRow("bold tag") << QStringLiteral("<b>x</b>");
        QTest::newRow("entities") << QStringLiteral("&lt;tag&gt; &amp;");
        QTest::newRow("image") << QStringLiteral("<img src=\"a.png\">");
        QTest::newRow("link") << QStringLiteral("<a href='http://x'>y</a>");
    }

    void markupIsShownAsItsCharacters()
    {
        QFETCH(QString, text);
        MessagePane pane;
        pane.addLine(text, black);
        QVERIFY(show(pane, QSize(600, 100)));

        // Interpreted markup would draw far less than every character of the text.
        const QImage image = pane.viewport()->grab().toImage();
        const int drawn = inkWidth(image, QRect(0, 0, image.width(), rowHeight(pane)), isInk);
        // The ink is slightly narrower than the font's advance because letters have space at their
        // sides, hence eight tenths. "<b>x</b>" taken as markup would draw a lone x, far under
        // that limit.
        QVERIFY2(drawn >= QFontMetrics(pane.font()).horizontalAdvance(text) * 8 / 10,
                 qPrintable(QString::number(drawn)));

        QCOMPARE(pane.lineText(0), text);
        // The drawn width alone could not tell one character from another of like width, so the
        // stored, the accessible and the selected text are each compared as well.
        QCOMPARE(textOf(pane)->text(0, textOf(pane)->characterCount()), text);
        pane.selectAll();
        QCOMPARE(pane.selectedText(), text);
    }

    void controlCharactersAreDrawnInTheLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("control"); // where the control character is
        QTest::newRow("line feed") << QStringLiteral("a\nb") << 1;
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << 1;
        QTest::newRow("vertical tab") << QStringLiteral("a\vb") << 1;
        // The length of 3 is needed: without it the string would end at the null character and
        // hold just the a.
        QTest::newRow("null") << QString::fromUtf16(u"a\0b", 3) << 1;
        QTest::newRow("delete") << QString::fromUtf16(u"a\u007fb") << 1;
        QTest::newRow("line separator") << QString::fromUtf16(u"a\u2028b") << 1;
        QTest::newRow("paragraph separator") << QString::fromUtf16(u"a\u2029b") << 1;
        QTest::newRow("next line") << QString::fromUtf16(u"a\u0085b") << 1;
        QTest::newRow("colour code") << QString::fromUtf16(u"\u000304red\u000f plain") << 0;
    }

    // Each control character is a visible symbol, and the line stays one row.
    void controlCharactersAreDrawnInTheLine()
    {
        QFETCH(QString, text);
        QFETCH(int, control);
        MessagePane pane;
        // Shown before the lines come, so these lines reach a pane that already has its width, as
        // in a running channel window.
        QVERIFY(show(pane, QSize(600, 200)));
        pane.addLine(text, black);
        pane.addLine(QStringLiteral("next"), black);

        QCOMPARE(pane.lineText(0), text);
        QCOMPARE(pane.lineAt(QPoint(10, rowHeight(pane) / 2)), 0);
        QCOMPARE(pane.lineAt(QPoint(10, rowHeight(pane) * 3 / 2)), 1);
        const QRect symbol = characterBox(pane, control);
        // A width above two pixels shows that the character takes up room. The ink check after it
        // is needed because a blank space would be wide as well.
        QVERIFY(symbol.width() > 2);
        QVERIFY(inkWidth(pane.viewport()->grab().toImage(), symbol, isInk) > 0);
    }

    void longLinesWrapAtTheViewWidth()
    {
        MessagePane pane;
        QVERIFY(show(pane, QSize(200, 300)));
        // Trimmed, the text has 299 characters and ends in a letter, so the last box measured
        // below belongs to a visible character and not to a space hanging at a wrap.
        const QString text = QStringLiteral("word ").repeated(60).trimmed();
        pane.addLine(text, black);
        pane.addLine(QStringLiteral("next"), black);

        QCOMPARE(pane.lineAt(QPoint(10, rowHeight(pane) * 5 / 2)), 0);
        for (int offset = 0; offset < text.size(); ++offset)
            QVERIFY(characterBox(pane, offset).right() < pane.viewport()->width());
        const QRect last = characterBox(pane, int(text.size()) - 1);
        // Half a row under the last character is the first row of the next line, so a wrapped line
        // takes no more height than its rows need.
        QCOMPARE(pane.lineAt(QPoint(10, last.bottom() + rowHeight(pane) / 2)), 1);
    }

    void caretMovesByKeys_data()
    {
        // The lines "alpha beta", "gamma" and "delta epsilon": offsets 0-10, 11-16 and 17-30,
        // each line break counted.
        QTest::addColumn<int>("from");
        // Keys and modifiers are stored as plain integers, so the rows need no metatype for the
        // enums. The test casts them back before pressing.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selectionStart"); // equal to the end: no selection
        QTest::addColumn<int>("selectionEnd");
        // The line a screen reader reads at the caret; at the end of the text, as past it, none.
        QTest::addColumn<QString>("line");
        const int none = 0;
        const int ctrl = int(Qt::ControlModifier);
        const int shift = int(Qt::ShiftModifier);
        QTest::newRow("right by a character")
            << 0 << int(Qt::Key_Right) << none << 1 << 0 << 0 << QStringLiteral("alpha beta\n");
        // Offset 10 is the end of the first line, in front of its break. One step to the right
        // crosses the break, to 11, where "gamma" starts.
        QTest::newRow("right at a line's end to the next line")
            << 10 << int(Qt::Key_Right) << none << 11 << 0 << 0 << QStringLiteral("gamma\n");
        QTest::newRow("left at a line's start to the end of the one before")
            << 11 << int(Qt::Key_Left) << none << 10 << 0 << 0 << QStringLiteral("alpha beta\n");
        QTest::newRow("left at the first character stays")
            << 0 << int(Qt::Key_Left) << none << 0 << 0 << 0 << QStringLiteral("alpha beta\n");
        QTest::newRow("ctrl right to the next word")
            << 0 << int(Qt::Key_Right) << ctrl << 6 << 0 << 0 << QStringLiteral("alpha beta\n");
        QTest::newRow("ctrl left to the word's start")
            << 10 << int(Qt::Key_Left) << ctrl << 6 << 0 << 0 << QStringLiteral("alpha beta\n");
        // Column 3 of the first line becomes column 3 of the second: 11 + 3 = 14.
        QTest::newRow("down keeps the column")
            << 3 << int(Qt::Key_Down) << none << 14 << 0 << 0 << QStringLiteral("gamma\n");
        // Column 8 does not exist in the five letters of "gamma", so the caret stops at that
        // line's end: 11 + 5 = 16.
        QTest::newRow("down to a shorter line goes to its end")
            << 8 << int(Qt::Key_Down) << none << 16 << 0 << 0 << QStringLiteral("gamma\n");
        QTest::newRow("up on the first line stays")
            << 3 << int(Qt::Key_Up) << none << 3 << 0 << 0 << QStringLiteral("alpha beta\n");
        // Offset 20 is 3 into the last line, which starts at 17, so the line above gives 11 + 3 =
        // 14.
        QTest::newRow("up to the line before")
            << 20 << int(Qt::Key_Up) << none << 14 << 0 << 0 << QStringLiteral("gamma\n");
        QTest::newRow("home to the line's start")
            << 20 << int(Qt::Key_Home) << none << 17 << 0 << 0 << QStringLiteral("delta epsilon");
        QTest::newRow("end to the line's end")
            << 12 << int(Qt::Key_End) << none << 16 << 0 << 0 << QStringLiteral("gamma\n");
        QTest::newRow("ctrl home to the first line")
            << 20 << int(Qt::Key_Home) << ctrl << 0 << 0 << 0 << QStringLiteral("alpha beta\n");
        // 30 is the length of the whole text, 17 + 13. No character follows that position, so the
        // line read there is empty.
        QTest::newRow("ctrl end to the last line")
            << 3 << int(Qt::Key_End) << ctrl << 30 << 0 << 0 << QString();
        QTest::newRow("shift right selects a character")
            << 0 << int(Qt::Key_Right) << shift << 1 << 0 << 1 << QStringLiteral("alpha beta\n");
        QTest::newRow("shift down selects across lines")
            << 3 << int(Qt::Key_Down) << shift << 14 << 3 << 14 << QStringLiteral("gamma\n");
        // The selection began at 14 and the caret ends at 3, yet the interface reports the smaller
        // offset first. The direction can be seen only from the caret.
        QTest::newRow("shift up selects backwards")
            << 14 << int(Qt::Key_Up) << shift << 3 << 3 << 14 << QStringLiteral("alpha beta\n");
        QTest::newRow("shift ctrl end selects to the end")
            << 20 << int(Qt::Key_End) << (shift | ctrl) << 30 << 20 << 30 << QString();
    }

    void caretMovesByKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, caret);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionEnd);
        QFETCH(QString, line);
        MessagePane pane;
        for (const char* text : {"alpha beta", "gamma", "delta epsilon"})
            pane.addLine(QString::fromLatin1(text), black);
        QVERIFY(show(pane, QSize(300, 200)));
        pane.setFocus();
        QAccessibleTextInterface* text = textOf(pane);
        // Placing the caret also fixes where a selection with Shift begins. In the row for
        // Shift+Down that is 3, which is the start of the range 3 to 14.
        text->setCursorPosition(from);

        QTest::keyClick(&pane, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(text->cursorPosition(), caret);
        // Starting from -1, which no row expects, makes a call that writes nothing fail instead of
        // passing by chance in the rows that expect 0.
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, selectionStart);
        QCOMPARE(end, selectionEnd);
        // An offset of -2 is the accessibility convention for "at the caret", so this asks for the
        // line in the way a screen reader does after a key.
        QCOMPARE(text->textAtOffset(-2, QAccessible::LineBoundary, &start, &end), line);
    }

    // Run where an accessibility bus listens (tests/accessibility-bus): Qt reports events to
    // assistive technology only then. Each move of the caret is one event, with the caret's offset;
    // a key that leaves it where it is tells nothing.
    void caretMovesAreToldToAssistiveTechnology()
    {
        // Without the variable the test is skipped and not failed, because on a machine with no
        // bus there is nothing to observe.
        if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            QSKIP("needs an accessibility bus: run under tests/accessibility-bus");
        // The connection to the bus is made while the event loop runs, so accessibility may become
        // active only some time after start.
        QTRY_VERIFY(QAccessible::isActive());
        MessagePane pane;
        for (const char* text : {"alpha beta", "gamma"})
            pane.addLine(QString::fromLatin1(text), black);
        QVERIFY(show(pane, QSize(300, 200)));
        // Keys move the caret in a focused pane, and focus comes from the window system after a
        // delay, hence the wait that follows.
        pane.activateWindow();
        pane.setFocus();
        QTRY_VERIFY(pane.hasFocus());
        // Cleared and hooked up after the focus has settled, so that what is recorded comes from
        // the keys pressed below.
        caretMovesSeen().clear();
        QAccessible::installUpdateHandler(recordCaretMoves);
        // A failed comparison returns early. The guard takes the handler away even then, so later
        // tests do not go on adding to the list.
        const auto restore = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });

        QTest::keyClick(&pane, Qt::Key_Right);
        QTest::keyClick(&pane, Qt::Key_Down);
        QTest::keyClick(&pane, Qt::Key_End);
        QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&pane, Qt::Key_Left); // already at the start
        QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
        // Six keys, five reports: Right goes to 1, Down to column 1 of the second line at 11 + 1 =
        // 12, End to 16, Ctrl+Home to 0. Left changes nothing there and is silent, and Shift+Right
        // reports 1 although it also selects.
        QCOMPARE(caretMovesSeen(), (QList<int>{1, 12, 16, 0, 1}));
    }

    void caretIsKeptInView()
    {
        MessagePane pane;
        for (int i = 0; i < 300; ++i)
            pane.addLine(QStringLiteral("line %1").arg(i), black);
        QVERIFY(show(pane, QSize(300, 100)));
        pane.setFocus();
        QAccessibleTextInterface* text = textOf(pane);
        // The whole box has to be inside the viewport, so a caret on a row cut off at the edge
        // does not count as shown.
        const auto caretShown = [&] {
            return pane.viewport()->rect().contains(characterBox(pane, text->cursorPosition()));
        };
        QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
        QVERIFY(caretShown());
        QCOMPARE(pane.lineAt(topRow()), 0);
        // Forty steps are far more than a view 100 high has rows, so the caret runs past the lower
        // edge and the view has to follow. Checking after each step catches a single step that
        // lags behind.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(&pane, Qt::Key_Down);
            QVERIFY2(caretShown(), qPrintable(QString::number(i)));
        }
        // The caret's line is the bottom one and not somewhere in the middle: the view moves no
        // further than it must. Going up again, it likewise rests at the top edge.
        QCOMPARE(pane.lineAt(bottomRow(pane)), 40);
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(&pane, Qt::Key_Up);
        QCOMPARE(pane.lineAt(topRow()), 0);

        // At the end the view follows the lines that come again.
        QTest::keyClick(&pane, Qt::Key_End, Qt::ControlModifier);
        pane.addLine(QStringLiteral("after the end"), black);
        // The new line is shown in a later turn of the event loop, so the bottom row is asked
        // repeatedly until it is the last line.
        QTRY_COMPARE(pane.lineAt(bottomRow(pane)), pane.lineCount() - 1);
    }

    void scrollsByRows_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("rows"); // -1: a screen less one row
        QTest::newRow("ctrl and down arrow") << QStringLiteral("down") << 1;
        // The notch size is a setting of the platform, so the expected number of rows is read from
        // the application and not written down here.
        QTest::newRow("wheel notch") << QStringLiteral("wheel") << QApplication::wheelScrollLines();
        QTest::newRow("page down") << QStringLiteral("page") << -1;
    }

    void scrollsByRows()
    {
        QFETCH(QString, input);
        QFETCH(int, rows);
        MessagePane pane;
        // The first line alone wraps over far more rows than the view holds. Scrolling by whole
        // lines instead of rows would jump past all of it and fail the check.
        pane.addLine(QStringLiteral("word ").repeated(600), black);
        for (int i = 0; i < 100; ++i)
            pane.addLine(QStringLiteral("line %1").arg(i), black);
        QVERIFY(show(pane, QSize(200, 100)));
        QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
        // The top of the first character serves as the measure of scrolling. It may move above the
        // viewport and become negative, and the difference still holds.
        const int before = characterBox(pane, 0).top();

        if (input == QLatin1String("down")) {
            QTest::keyClick(&pane, Qt::Key_Down, Qt::ControlModifier);
        } else if (input == QLatin1String("page")) {
            QTest::keyClick(&pane, Qt::Key_PageDown);
        } else {
            const QPoint at = pane.viewport()->rect().center();
            // One notch of the wheel downwards, which Qt gives as a negative vertical delta. It
            // goes to the viewport, where a real wheel event would arrive.
            QWheelEvent wheel(at, pane.viewport()->mapToGlobal(at), QPoint(),
                              QPoint(0, -QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(pane.viewport(), &wheel);
        }

        // A page leaves one row of the previous screen in view for reading on. With a viewport of
        // 196 and rows of 16 that is 180 pixels, while one row for the arrow key is 16.
        const int pixels =
            rows < 0 ? pane.viewport()->height() - rowHeight(pane) : rows * rowHeight(pane);
        QCOMPARE(characterBox(pane, 0).top(), before - pixels);
    }

    void selectsAcrossLinesByDragging_data()
    {
        // Offsets count each break as one character: "alpha" is 0 to 4, its break 5, "beta" 6 to
        // 9, its break 10, and "gamma" starts at 11. Dragging from 2 to 8 therefore takes "pha",
        // the break and "be".
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("selected");
        // The text is "alpha\nbeta\ngamma", with "et" formatted.
        QTest::newRow("within a line") << 1 << 4 << QStringLiteral("lph");
        QTest::newRow("two lines") << 2 << 8 << QStringLiteral("pha\nbe");
        QTest::newRow("three lines upwards") << 14 << 1 << QStringLiteral("lpha\nbeta\ngam");
        QTest::newRow("from a line start") << 6 << 13 << QStringLiteral("beta\nga");
    }

    void selectsAcrossLinesByDragging()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, selected);
        MessagePane pane;
        pane.addLine(QStringLiteral("alpha"), black);
        // Text and background change inside the word, so the line is drawn in several pieces.
        // Offsets must still count straight through them, with none taken up by the codes.
        addFormatted(pane, "b^B^C12,8et^Oa", green);
        pane.addLine(QStringLiteral("gamma"), red);
        QVERIFY(show(pane, QSize(300, 200)));

        // Press, move and release are sent one by one, because a click has no travel. In the third
        // row the drag ends before it began, and the text must still come out in reading order.
        QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, leftEdgeOf(pane, from));
        QTest::mouseMove(pane.viewport(), leftEdgeOf(pane, to));
        QTest::mouseRelease(pane.viewport(), Qt::LeftButton, {}, leftEdgeOf(pane, to));
        QCOMPARE(pane.selectedText(), selected);

        // Emptied first, so that text left by an earlier row or test cannot pass for what this key
        // press copied.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), selected);
    }

    void shiftClickExtendsTheSelection()
    {
        MessagePane pane;
        pane.addLine(QStringLiteral("alpha"), black);
        pane.addLine(QStringLiteral("beta"), black);
        QVERIFY(show(pane, QSize(300, 200)));

        // The plain click puts the fixed end of the selection at 1. The clicks with Shift that
        // follow move the other end only.
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, leftEdgeOf(pane, 1));
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::ShiftModifier, leftEdgeOf(pane, 8));
        QCOMPARE(pane.selectedText(), QStringLiteral("lpha\nbe"));
        // The fixed end is still 1 and has not become 8: the selection shrinks to offsets 1 to 3,
        // "lp". Starting from the last click would give other text.
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::ShiftModifier, leftEdgeOf(pane, 3));
        QCOMPARE(pane.selectedText(), QStringLiteral("lp"));
    }

    void doubleClickSelectsAWord_data()
    {
        // The offsets point into the words and not at their edges: 3 is the i of "alice", 17 the l
        // of "world" and 25 the underscore itself. The exception is 8, the h that begins "hello".
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("word");
        // The text is "<alice> hello world, nick_name!".
        QTest::newRow("nickname in brackets") << 3 << QStringLiteral("alice");
        QTest::newRow("first letter") << 8 << QStringLiteral("hello");
        QTest::newRow("before a comma") << 17 << QStringLiteral("world");
        QTest::newRow("underscore joins") << 25 << QStringLiteral("nick_name");
    }

    void doubleClickSelectsAWord()
    {
        QFETCH(int, offset);
        QFETCH(QString, word);
        MessagePane pane;
        pane.addLine(QStringLiteral("<alice> hello world, nick_name!"), black);
        QVERIFY(show(pane, QSize(400, 100)));

        QTest::mouseDClick(pane.viewport(), Qt::LeftButton, {}, leftEdgeOf(pane, offset));
        QCOMPARE(pane.selectedText(), word);
    }

    void selectAllTakesEveryLine_data()
    {
        // Both ways of selecting have to give the same result, so the rest of the test does not
        // depend on which was used.
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Ctrl+A") << true;
        QTest::newRow("selectAll()") << false;
    }

    void selectAllTakesEveryLine()
    {
        QFETCH(bool, byKey);
        MessagePane pane;
        for (int i = 0; i < 1000; ++i)
            pane.addLine(QStringLiteral("line %1").arg(i), i % 2 ? red : black);
        QVERIFY(show(pane, QSize(300, 200)));

        if (byKey)
            QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
        else
            pane.selectAll();
        pane.copy();
        QCOMPARE(pane.selectedText(), pane.toPlainText());
        QCOMPARE(QGuiApplication::clipboard()->text(), pane.toPlainText());
        // A thousand lines have 999 breaks between them. This catches an extra break at the end,
        // which the comparisons with toPlainText would miss if both had it.
        QCOMPARE(pane.selectedText().count(QLatin1Char('\n')), 999);
    }

    void maximumLineCountDropsTheOldest_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("setAfterAdding");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("kept");
        // A maximum of 0 stands for no bound at all, so all 300 lines stay.
        QTest::newRow("unbounded") << 0 << false << 300 << 300;
        QTest::newRow("bound while adding") << 100 << false << 250 << 100;
        // Lowering the bound has to drop the lines already there, 40 of the 50, without waiting
        // for another line to come.
        QTest::newRow("lowered after adding") << 10 << true << 50 << 10;
        QTest::newRow("bound above the count") << 100 << true << 50 << 50;
        QTest::newRow("one line") << 1 << false << 5 << 1;
    }

    void maximumLineCountDropsTheOldest()
    {
        QFETCH(int, maximum);
        QFETCH(bool, setAfterAdding);
        QFETCH(int, added);
        QFETCH(int, kept);
        // Three colours against a run on every second line: the two patterns repeat at different
        // lengths, so colours, runs and texts that go out of step with one another cannot match by
        // chance for long.
        const QColor colours[] = {black, green, red};
        MessagePane pane;
        if (!setAfterAdding)
            pane.setMaximumLineCount(maximum);
        // Every other line has a run, so that runs dropped out of step would show.
        for (int i = 0; i < added; ++i) {
            const QString text = QStringLiteral("line %1").arg(i);
            if (i % 2)
                pane.addLine(text, colours[i % 3]);
            else
                pane.addLine(text, colours[i % 3], {{0, 4, IrcFormatting::Bold}});
        }
        if (setAfterAdding)
            pane.setMaximumLineCount(maximum);

        const int first = added - kept;
        for (int line = 0; line < kept; ++line)
            QCOMPARE(pane.lineRuns(line).size(), size_t((first + line) % 2 ? 0 : 1));
        QCOMPARE(pane.maximumLineCount(), maximum);
        QCOMPARE(pane.lineCount(), kept);
        QCOMPARE(pane.lineText(0), QStringLiteral("line %1").arg(first));
        QCOMPARE(pane.lineColour(0), colours[first % 3]);
        QCOMPARE(pane.lineText(kept - 1), QStringLiteral("line %1").arg(added - 1));
        QVERIFY(textOf(pane)->text(0, 9).startsWith(QStringLiteral("line %1").arg(first)));
        // The count has to shrink by the dropped lines and their breaks, or offsets asked for by a
        // screen reader would point past the text.
        QCOMPARE(textOf(pane)->characterCount(), pane.toPlainText().size());
    }

    void followsNewLinesAtTheBottom()
    {
        MessagePane pane;
        QVERIFY(show(pane, QSize(300, 200)));
        for (int i = 0; i < 500; ++i)
            pane.addLine(QStringLiteral("line %1").arg(i), black);
        // The range is 0 until the lines have been laid out in a later turn, so the checks of the
        // position have to come after this wait.
        QTRY_VERIFY(pane.verticalScrollBar()->maximum() > 0);
        QCOMPARE(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
        QCOMPARE(pane.lineAt(bottomRow(pane)), 499);

        // The second batch meets a pane that already has a range and is at its end. It has to stay
        // there as the maximum grows.
        for (int i = 500; i < 600; ++i)
            pane.addLine(QStringLiteral("line %1").arg(i), black);
        QTRY_COMPARE(pane.lineAt(bottomRow(pane)), 599);
        QCOMPARE(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
    }

    void layoutsOfLongLinesStayWithinTheirBudget_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("atOldest");
        QTest::newRow("following the newest line") << 20'000 << 40 << false;
        QTest::newRow("scrolled to the oldest line") << 20'000 << 40 << true;
        // Here the visible line's layout alone is larger than the budget, so the budget must give
        // way to it.
        QTest::newRow("each longer than the budget: only the one in view") << 200'000 << 8 << false;
    }

    // Each line is laid out as it comes and drawn at once. Far fewer lines than two screens, but
    // a few of their layouts fill the budget, and the line in view is kept whatever it takes.
    void layoutsOfLongLinesStayWithinTheirBudget()
    {
        QFETCH(int, characters);
        QFETCH(int, count);
        QFETCH(bool, atOldest);
        MessagePane pane;
        QVERIFY(show(pane, QSize(400, 300)));
        const QString words = QStringLiteral("flood ").repeated(characters / 6);
        // The number is padded to three places, which gives all the lines the same length. That
        // makes the size measured for the first line a fair bound for the others.
        const auto longLine = [&](int i) { return QStringLiteral("%1 ").arg(i, 3) + words; };
        pane.addLine(longLine(0), black);
        // repaint draws before it returns, unlike update, so the cache can be read on the next
        // line without running the event loop.
        pane.viewport()->repaint();
        // The layout of the line in view, kept, so that a repaint does not lay it out again.
        const qsizetype oneLine = pane.cachedLayoutBytes();
        QVERIFY(oneLine > 0);
        if (atOldest)
            QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);

        for (int i = 1; i < count; ++i) {
            pane.addLine(longLine(i), black);
            pane.viewport()->repaint();
            const qsizetype kept = pane.cachedLayoutBytes();
            // The budget, or one line's layout if that is larger. The check runs after each line,
            // so growth in between is seen and not just the final size.
            QVERIFY2(kept <= qMax(MessagePane::layoutBudget, oneLine),
                     qPrintable(QString::number(kept)));
            // A cache emptied to meet the budget would pass the check above and then lay out the
            // visible line at each repaint. This lower bound rules that out.
            QVERIFY(kept >= oneLine);
        }
        QCOMPARE(pane.lineAt(atOldest ? topRow() : bottomRow(pane)), atOldest ? 0 : count - 1);
    }

    void staysWhereTheUserScrolled_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("topLineKept");
        QTest::newRow("unbounded") << 0 << int(Qt::Key_PageUp) << 0 << true;
        QTest::newRow("older lines dropped") << 600 << int(Qt::Key_PageUp) << 0 << true;
        QTest::newRow("top line dropped")
            << 600 << int(Qt::Key_Home) << int(Qt::ControlModifier) << false;
    }

    void staysWhereTheUserScrolled()
    {
        QFETCH(int, maximum);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, topLineKept);
        MessagePane pane;
        pane.setMaximumLineCount(maximum);
        QVERIFY(show(pane, QSize(300, 200)));
        for (int i = 0; i < 500; ++i)
            pane.addLine(QStringLiteral("line %1").arg(i), black);
        QTRY_VERIFY(pane.verticalScrollBar()->maximum() > 0);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&pane, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The text is remembered and not the index, because dropping older lines gives the same
        // line a smaller index.
        const QString shown = pane.lineText(pane.lineAt(topRow()));
        const int range = pane.verticalScrollBar()->maximum();

        for (int i = 500; i < 800; ++i)
            pane.addLine(QStringLiteral("line %1").arg(i), black);
        // A changed maximum shows that the new lines have been taken into the layout. Before that,
        // the top row would be unchanged whether or not the view holds its place.
        QTRY_VERIFY(pane.verticalScrollBar()->maximum() != range);
        QCOMPARE(pane.lineText(pane.lineAt(topRow())), topLineKept ? shown : pane.lineText(0));
        // The newest line is out of view, so the pane did not jump to the end. Ctrl+End below then
        // has to make it follow again.
        QVERIFY(pane.lineAt(bottomRow(pane)) < pane.lineCount() - 1);

        QTest::keyClick(&pane, Qt::Key_End, Qt::ControlModifier);
        pane.addLine(QStringLiteral("after end"), black);
        QTRY_COMPARE(pane.lineAt(bottomRow(pane)), pane.lineCount() - 1);
    }

    void pagingBackOverSeenLinesLaysOutNothing()
    {
        MessagePane pane;
        QVERIFY(show(pane, QSize(300, 200)));
        for (int i = 0; i < 3000; ++i)
            pane.addLine(QStringLiteral("line %1").arg(i), black);
        QTRY_COMPARE(pane.lineAt(bottomRow(pane)), 2999);
        // Far more screens than the view holds, each painted as it is paged to.
        for (int page = 0; page < 40; ++page) {
            QTest::keyClick(&pane, Qt::Key_PageUp);
            // Each page is painted before the next key. Otherwise several pages could pass in one
            // paint, and the lines between them would not have been seen.
            pane.viewport()->repaint();
        }
        const int topLine = pane.lineAt(topRow());
        QVERIFY(topLine < 2999 - 40 * 8);

        // From here on, 30 pages down and 30 up stay within the 40 pages already painted, so the
        // count of layouts made must not move.
        const qint64 made = pane.layoutsMade();
        for (int page = 0; page < 30; ++page) {
            QTest::keyClick(&pane, Qt::Key_PageDown);
            pane.viewport()->repaint();
        }
        for (int page = 0; page < 30; ++page) {
            QTest::keyClick(&pane, Qt::Key_PageUp);
            pane.viewport()->repaint();
        }
        QCOMPARE(pane.layoutsMade(), made);
        // Paging down and up by the same number must end on the same line, so no rows are lost or
        // gained on the way.
        QCOMPARE(pane.lineAt(topRow()), topLine);
        QVERIFY(pane.cachedLayoutBytes() <= MessagePane::layoutBudget);
    }

    void paneThatCannotBeSeenLaysOutNothingUntilSeen_data()
    {
        // Three ways of being out of sight that reach the pane differently: another window raised
        // over it, its own window minimised, and its window moved away while still active.
        QTest::addColumn<QString>("how");
        QTest::newRow("covered by another window") << QStringLiteral("covered");
        QTest::newRow("minimised") << QStringLiteral("minimised");
        QTest::newRow("outside the area's shown part") << QStringLiteral("outside");
    }

    // Lines still come to a pane that cannot be seen, and the pane frees its layouts and makes
    // none until it is seen; then it shows the newest line, at the bottom as before.
    void paneThatCannotBeSeenLaysOutNothingUntilSeen()
    {
        QFETCH(QString, how);
        PanesInAnArea panes;
        QVERIFY(panes.shown());
        MessagePane* below = panes.below;
        MessagePane* above = panes.above;
        QMdiSubWindow* belowWindow = panes.belowWindow;
        QMdiArea& area = panes.area;
        const QScrollBar* bar = below->verticalScrollBar();
        // The range for the first hundred lines. It is the mark against which the range after
        // being seen again is measured.
        const int range = bar->maximum();

        if (how == QStringLiteral("covered"))
            area.setActiveSubWindow(panes.aboveWindow);
        else if (how == QStringLiteral("minimised"))
            belowWindow->showMinimized();
        else
            belowWindow->move(2000, 2000);
        // Counted after the pane was hidden and before lines come, so the first comparison below
        // covers what the 500 new lines cause.
        const qint64 made = below->layoutsMade();
        for (int i = 100; i < 600; ++i)
            below->addLine(QStringLiteral("line %1").arg(i), black);
        // The pane that can be seen is brought up to date after the other, whose lines came first.
        for (int i = 0; i < 100; ++i)
            above->addLine(QStringLiteral("line %1").arg(i), black);
        // This pane got its lines last. Once it has been brought up to date, the hidden pane has
        // had its turn as well, so the zero checks below do not pass merely by being early.
        QTRY_VERIFY(above->verticalScrollBar()->maximum() > 0);
        QCOMPARE(below->layoutsMade(), made);
        QCOMPARE(below->cachedLayoutBytes(), 0);
        QCOMPARE(below->lineCount(), 600);

        if (how == QStringLiteral("minimised"))
            belowWindow->showNormal();
        else
            belowWindow->move(0, 0);
        area.setActiveSubWindow(belowWindow);
        // Six hundred lines need a larger range than one hundred. The wait is for the layout that
        // being seen brings about.
        QTRY_VERIFY(bar->maximum() > range);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(below->lineAt(bottomRow(*below)), 599);
        QVERIFY(below->layoutsMade() > made);
    }

    // Without a line to show: covering the window is enough, and showing it again lays it out.
    void paneCoveredByAnotherWindowFreesItsLayouts()
    {
        PanesInAnArea panes;
        QVERIFY(panes.shown());
        panes.area.setActiveSubWindow(panes.aboveWindow);
        // The raised window covers the other at once, but the pane gives its layouts back in a
        // later turn, so the check waits.
        QTRY_COMPARE(panes.below->cachedLayoutBytes(), 0);

        panes.area.setActiveSubWindow(panes.belowWindow);
        QTRY_VERIFY(panes.below->cachedLayoutBytes() > 0);
        QCOMPARE(panes.below->lineAt(bottomRow(*panes.below)), 99);
    }

    // Each pane's lines are shown in a turn of the event loop of its own, so that input and reads
    // run between the repaints of many panes.
    void panesFlushInTurnsOfTheirOwn()
    {
        // The panes are held by pointer because a widget cannot be moved. The vector may grow and
        // the panes stay where they are, with their connections.
        std::vector<std::unique_ptr<MessagePane>> panes;
        // The connections hang on this object. It is declared after the panes and so destroyed
        // before them, which cuts the connections before the panes go.
        QObject counting;
        int flushed = 0;
        int inThisTurn = 0;
        int mostInOneTurn = 0;
        for (int i = 0; i < 8; ++i) {
            auto& pane = panes.emplace_back(std::make_unique<MessagePane>());
            QVERIFY(show(*pane, QSize(200, 100)));
            // Connected after the pane is shown, so that range changes from showing it are not
            // counted. One change of range then stands for one pane's lines being laid out.
            connect(pane->verticalScrollBar(), &QAbstractSlider::rangeChanged, &counting, [&] {
                ++flushed;
                mostInOneTurn = qMax(mostInOneTurn, ++inThisTurn);
            });
        }
        // The dispatcher sends awake when it comes back from waiting, which begins a new turn. The
        // count of panes in the present turn starts from 0 there, while the highest count is kept.
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &counting,
                [&] { inThisTurn = 0; });
        // The lines go to the panes in rotation, so all eight have lines waiting before the event
        // loop runs. If one turn served them together, the highest count would be 8.
        for (int line = 0; line < 30; ++line) {
            for (auto& pane : panes)
                pane->addLine(QStringLiteral("line %1").arg(line), black);
        }
        QTRY_COMPARE(flushed, 8);
        QCOMPARE(mostInOneTurn, 1);
    }

    void accessibleTextReadsTheLines()
    {
        MessagePane pane;
        // Set before the accessible interface is first asked for, to show at the end that making
        // the interface leaves the object's name alone.
        pane.setObjectName(QStringLiteral("RichEdit1"));
        pane.addLine(QStringLiteral("alpha"), black);
        pane.addLine(QStringLiteral("beta"), green);
        pane.addLine(QStringLiteral("gamma"), red);

        // The pane has not been shown, so role, state and text have to be available without a
        // window or a layout.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pane);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().readOnly);
        QVERIFY(accessible->state().multiLine);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        // The two breaks count: 5 + 1 + 4 + 1 + 5 = 16.
        QCOMPARE(text->characterCount(), 16);
        QCOMPARE(text->text(0, 16), QStringLiteral("alpha\nbeta\ngamma"));
        QCOMPARE(text->text(3, 8), QStringLiteral("ha\nbe"));
        // An end beyond the text is cut to its length, so 11 to 99 gives the five letters from 11
        // to 16.
        QCOMPARE(text->text(11, 99), QStringLiteral("gamma"));
        QCOMPARE(pane.objectName(), QStringLiteral("RichEdit1"));
    }

    void accessibleAttributesGiveEachLineItsColour_data()
    {
        // A break belongs to the line it ends, so the pieces are 0 to 6, 6 to 11 and 11 to 16. The
        // end of the text, 16, has no character and is answered with the last line's piece.
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("colour");
        // The text is "alpha\nbeta\ngamma": black, green, red; red is drawn darker to read on
        // white.
        QTest::newRow("first character") << 0 << 0 << 6 << QStringLiteral("rgb(0,0,0)");
        QTest::newRow("line break") << 5 << 0 << 6 << QStringLiteral("rgb(0,0,0)");
        QTest::newRow("second line") << 8 << 6 << 11 << QStringLiteral("rgb(0,128,0)");
        QTest::newRow("third line") << 11 << 11 << 16 << QStringLiteral("rgb(238,0,0)");
        QTest::newRow("end of text") << 16 << 11 << 16 << QStringLiteral("rgb(238,0,0)");
    }

    void accessibleAttributesGiveEachLineItsColour()
    {
        QFETCH(int, offset);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, colour);
        MessagePane pane;
        pane.addLine(QStringLiteral("alpha"), black);
        pane.addLine(QStringLiteral("beta"), green);
        pane.addLine(QStringLiteral("gamma"), red);

        int startOffset = -1;
        int endOffset = -1;
        const QString attributes = textOf(pane)->attributes(offset, &startOffset, &endOffset);
        // Only the foreground is looked for, so other attributes may be added to the string
        // without touching this test. The semicolon keeps the value from matching part of another.
        QVERIFY2(attributes.contains(QStringLiteral("foreground-color:%1;").arg(colour)),
                 qPrintable(attributes));
        QCOMPARE(startOffset, start);
        QCOMPARE(endOffset, end);
    }

    void accessibleTextBoundaries_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<QString>("piece");
        // The first line has 11 characters, its break is at 11, and the second line runs from 12
        // to 23. A word is given without the space after it, a line with the break that ends it.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // The text is "hello world\nsecond line".
        QTest::newRow("word") << 1 << int(QAccessible::WordBoundary) << QStringLiteral("hello") << 0
                              << 5;
        QTest::newRow("last word of a line")
            << 8 << int(QAccessible::WordBoundary) << QStringLiteral("world") << 6 << 11;
        QTest::newRow("word on the second line")
            << 12 << int(QAccessible::WordBoundary) << QStringLiteral("second") << 12 << 18;
        QTest::newRow("line with its break")
            << 3 << int(QAccessible::LineBoundary) << QStringLiteral("hello world\n") << 0 << 12;
        QTest::newRow("last line")
            << 20 << int(QAccessible::LineBoundary) << QStringLiteral("second line") << 12 << 23;
        QTest::newRow("character")
            << 4 << int(QAccessible::CharBoundary) << QStringLiteral("o") << 4 << 5;
        QTest::newRow("line break character")
            << 11 << int(QAccessible::CharBoundary) << QStringLiteral("\n") << 11 << 12;
        // At the end there is no line to read: the piece is empty and start and end are both 23,
        // unlike the attributes, which answer there for the last line.
        QTest::newRow("end of text")
            << 23 << int(QAccessible::LineBoundary) << QString() << 23 << 23;
    }

    void accessibleTextBoundaries()
    {
        QFETCH(int, offset);
        QFETCH(int, boundary);
        QFETCH(QString, piece);
        QFETCH(int, start);
        QFETCH(int, end);
        MessagePane pane;
        pane.addLine(QStringLiteral("hello world"), black);
        pane.addLine(QStringLiteral("second line"), black);

        int startOffset = -1;
        int endOffset = -1;
        QCOMPARE(textOf(pane)->textAtOffset(offset, QAccessible::TextBoundaryType(boundary),
                                            &startOffset, &endOffset),
                 piece);
        QCOMPARE(startOffset, start);
        QCOMPARE(endOffset, end);
    }

    void accessibleNeighbouringLines()
    {
        MessagePane pane;
        pane.addLine(QStringLiteral("hello world"), black);
        pane.addLine(QStringLiteral("second line"), black);
        QAccessibleTextInterface* text = textOf(pane);

        int start = -1;
        int end = -1;
        // The piece after is the whole next line and not the rest of the present one, so it starts
        // at 12 although 3 was asked for.
        QCOMPARE(text->textAfterOffset(3, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("second line"));
        QCOMPARE(start, 12);
        QCOMPARE(text->textBeforeOffset(14, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("hello world\n"));
        QCOMPARE(start, 0);
        // There is no line before the first, and the answer is an empty string.
        QCOMPARE(text->textBeforeOffset(3, QAccessible::LineBoundary, &start, &end), QString());
    }

    void accessibleSelectionIsThePanes()
    {
        MessagePane pane;
        pane.addLine(QStringLiteral("hello world"), black);
        pane.addLine(QStringLiteral("second line"), black);
        QAccessibleTextInterface* text = textOf(pane);
        // With nothing selected the count is 0. It is not 1 with an empty range, so a reader does
        // not announce a selection.
        QCOMPARE(text->selectionCount(), 0);

        pane.selectAll();
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(text->selectionCount(), 1);
        QCOMPARE(start, 0);
        QCOMPARE(end, 23);

        // Offsets 8 to 14 take "rld", the break and "se". The selection is made through the
        // interface and read from the pane, and the other way round above, so the two must share
        // one state.
        text->setSelection(0, 8, 14);
        QCOMPARE(pane.selectedText(), QStringLiteral("rld\nse"));
        // The caret goes to the end of the new selection, as it would after dragging from 8 to 14.
        QCOMPARE(text->cursorPosition(), 14);
        text->removeSelection(0);
        QCOMPARE(text->selectionCount(), 0);
        QCOMPARE(pane.selectedText(), QString());
    }

    void accessibleAttributesFollowTheRuns_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("attributes");
        // The text is "<n> bold red under\nnext": the first line black, with runs.
        const QString plain = QStringLiteral(
            "background-color:rgb(255,255,255);color:rgb(0,0,0);foreground-color:rgb(0,0,0);");
        QTest::newRow("plain before a run") << 1 << 0 << 4 << plain;
        QTest::newRow("bold") << 4 << 4 << 8 << plain + QStringLiteral("font-weight:700;");
        QTest::newRow("plain between runs") << 8 << 8 << 9 << plain;
        // The bold was ended before this run, so only the italics and the two colours are given.
        // The text colour is the one drawn on this background.
        QTest::newRow("colour on a background")
            << 10 << 9 << 12
            << QStringLiteral("background-color:rgb(0,0,127);color:rgb(255,57,57);"
                              "foreground-color:rgb(255,57,57);font-style:italic;");
        // White text on the white background could not be seen, so it is drawn in the grey
        // (118,118,118), and the same grey is reported: the interface tells what is on screen and
        // not what the code asked for.
        QTest::newRow("unreadable colour as drawn")
            << 13 << 13 << 18
            << QStringLiteral("background-color:rgb(255,255,255);color:rgb(118,118,118);"
                              "foreground-color:rgb(118,118,118);text-underline-type:single;"
                              "text-underline-style:solid;text-line-through-type:single;"
                              "text-decoration:underline line-through;");
        // The break is a piece of its own, 18 to 19. It is not joined with the next line although
        // both are plain, so pieces do not run across lines.
        QTest::newRow("line break after a run") << 18 << 18 << 19 << plain;
        QTest::newRow("next line") << 20 << 19 << 23 << plain;
    }

    void accessibleAttributesFollowTheRuns()
    {
        QFETCH(int, offset);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, attributes);
        MessagePane pane;
        // In caret notation ^_ is the underline code and ^^ the strikethrough code, so the last
        // word has both. ^O ends all formatting, which leaves the spaces between the runs plain.
        addFormatted(pane, "<n> ^Bbold^B ^]^C4,2red^O ^C0^_^^under", black);
        pane.addLine(QStringLiteral("next"), black);

        int startOffset = -1;
        int endOffset = -1;
        QCOMPARE(textOf(pane)->attributes(offset, &startOffset, &endOffset), attributes);
        QCOMPARE(startOffset, start);
        QCOMPARE(endOffset, end);
        QCOMPARE(textOf(pane)->text(0, textOf(pane)->characterCount()),
                 QStringLiteral("<n> bold red under\nnext"));
    }

    void runsArePaintedInTheirColours_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QColor>("colour"); // drawn in the run; unless the line's, only there
        QTest::addColumn<bool>("filled");   // as the run's background, or else as its text
        QTest::newRow("foreground")
            << QByteArray("plain ^C12BLUE MMMM") << QColor(0, 0, 252) << false;
        QTest::newRow("background")
            << QByteArray("plain ^C0,2NAVY MMMM") << QColor(0, 0, 127) << true;
        // Reversing swaps text and background. The line is added in green, so green becomes the
        // fill and is looked for as a background.
        QTest::newRow("reverse") << QByteArray("plain ^VREVERSED MMMM") << QColor(0, 128, 0)
                                 << true;
        QTest::newRow("yellow darkened until it reads")
            << QByteArray("plain ^C8YELLOW MMMM") << QColor(122, 122, 0) << false;
    }

    void runsArePaintedInTheirColours()
    {
        QFETCH(QByteArray, line);
        QFETCH(QColor, colour);
        QFETCH(bool, filled);
        MessagePane pane;
        addFormatted(pane, line.constData(), green);
        QVERIFY(show(pane, QSize(400, 100)));

        const QImage image = pane.viewport()->grab().toImage();
        // Offsets 0 to 4 are the word "plain", which comes before the first code. It serves as the
        // control area where the run's colour must not appear.
        const QRect plainWord = characterBox(pane, 0) | characterBox(pane, 4);
        // The run starts at 6, after the word and its space, and reaches to the last character of
        // the visible text.
        const QRect run =
            characterBox(pane, 6) | characterBox(pane, int(pane.lineText(0).size()) - 1);
        const auto count = [&](const QRect& area, auto matches) {
            int found = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    found += matches(image.pixelColor(x, y)) ? 1 : 0;
            }
            return found;
        };
        // The three channel differences are added up. Against (0,0,252) a pixel of (30,30,252) is
        // 60 away and counts, while white is 513 away. The margin takes in the slightly blended
        // pixels of smoothed text.
        const auto near = [&](const QColor& pixel) {
            const int distance = qAbs(pixel.red() - colour.red()) +
                                 qAbs(pixel.green() - colour.green()) +
                                 qAbs(pixel.blue() - colour.blue());
            return distance < 90;
        };
        const int inRun = count(run, near);
        // A fill covers more than half of the area even with letters on top of it. Text covers
        // much less, so for a text colour a handful of pixels is enough.
        if (filled)
            QVERIFY2(inRun > run.width() * run.height() / 2, qPrintable(QString::number(inRun)));
        else
            QVERIFY2(inRun > 10, qPrintable(QString::number(inRun)));
        // The reversed run has the colour of the line itself, and the plain word is rightly drawn
        // in it, so that row is left out.
        if (colour != green)
            QCOMPARE(count(plainWord, near), 0);
        // Text in the run stands out from whatever is behind it.
        const QColor behind = image.pixelColor(run.left(), run.top());
        QVERIFY(count(run, [&](const QColor& pixel) {
                    return qAbs(qGray(pixel.rgb()) - qGray(behind.rgb())) > 100;
                }) > 10);
    }

    void paintsEachLineInItsColour()
    {
        MessagePane pane;
        // So many lines go in front that the coloured ones are far from the start. A colour looked
        // up by row on screen instead of by line would then be wrong.
        for (int i = 0; i < 10000; ++i)
            pane.addLine(QStringLiteral("filler line %1").arg(i), black);
        pane.addLine(QStringLiteral("GREEN LINE MMMM llll"), green);
        pane.addLine(QStringLiteral("RED LINE MMMM llll"), red);
        pane.addLine(QStringLiteral("BLACK LINE MMMM llll"), black);
        QVERIFY(show(pane, QSize(400, 300)));
        // Three lines after 10000 make the last index 10002. The picture must not be taken before
        // the view has reached it.
        QTRY_COMPARE(pane.lineAt(bottomRow(pane)), 10002);

        const QImage image = pane.viewport()->grab().toImage();
        const int lastCharacter = textOf(pane)->characterCount() - 1;
        const QRect box = characterBox(pane, lastCharacter);
        const QRect blackRow(0, box.top(), image.width(), box.height());
        // The last three lines are short and take one row each, so moving up by the height of one
        // box reaches the line before.
        const QRect redRow = blackRow.translated(0, -box.height());
        const QRect greenRow = redRow.translated(0, -box.height());
        QVERIFY(inkWidth(image, redRow, isReddish) > 50);
        QVERIFY(inkWidth(image, greenRow, isGreenish) > 50);
        // The black row is checked for the other colours too, since a colour left over from the
        // line painted before it would show up here.
        QCOMPARE(inkWidth(image, blackRow, isReddish), 0);
        QCOMPARE(inkWidth(image, blackRow, isGreenish), 0);
        QVERIFY(inkWidth(image, blackRow, isInk) > 50);
        // The top right corner is beyond the end of a short filler line, so it shows the plain
        // background.
        QCOMPARE(image.pixelColor(image.width() - 2, 2), QColor(Qt::white));
    }

    void aBurstOfLinesIsPaintedOnce()
    {
        MessagePane pane;
        PaintCounter counter;
        pane.viewport()->installEventFilter(&counter);
        QVERIFY(show(pane, QSize(300, 200)));
        // The first paint comes from showing the window. It has to be over before the count is set
        // back, or it would be taken for the burst's.
        QTRY_VERIFY(counter.paints > 0);

        counter.paints = 0;
        for (int i = 0; i < 5000; ++i)
            pane.addLine(QStringLiteral("line %1").arg(i), black);
        // Nothing has been painted while the lines were being added. One paint for 5000 lines is
        // possible only if addLine asks for an update and does not draw by itself.
        QCOMPARE(counter.paints, 0);
        QTRY_COMPARE(counter.paints, 1);
        QCOMPARE(pane.lineAt(bottomRow(pane)), 4999);
    }

    void linksAreUnderlinedAndOpenOnClick_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("link");
        QTest::newRow("web link") << QByteArray("see http://example.org/a?b=1 now")
                                  << QStringLiteral("http://example.org/a?b=1");
        // The link has to stop before the closing bracket and the full stop, which belong to the
        // sentence around it.
        QTest::newRow("irc link in brackets") << QByteArray("join (ircs://irc.example.net/#vesk).")
                                              << QStringLiteral("ircs://irc.example.net/#vesk");
        // The colour codes stand right against the link on both sides. They are not in the text,
        // so the link must be found without them and without the word after it.
        QTest::newRow("coloured link") << QByteArray("read ^C4https://x.org/page^C done")
                                       << QStringLiteral("https://x.org/page");
    }

    void linksAreUnderlinedAndOpenOnClick()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, link);
        // Made before any click, so that whatever a click opens can be read from browser.opened.
        LinkRecorder browser;
        MessagePane pane;
        addFormatted(pane, line.constData(), black);
        QVERIFY(show(pane, QSize(400, 100)));
        const QString text = pane.lineText(0);
        const int start = int(text.indexOf(link));
        // The offset of the link's last character, not one past it, because it is used to ask for
        // that character's box.
        const int end = start + int(link.size()) - 1;

        const QImage image = pane.viewport()->grab().toImage();
        QVERIFY(hasUnderline(image, characterBox(pane, start) | characterBox(pane, end)));
        // The first four characters come before the link in all the rows. Without this check,
        // underlining the whole line would pass too.
        QVERIFY(!hasUnderline(image, characterBox(pane, 0) | characterBox(pane, 3)));
        // Assistive technology reads the text as it came.
        QCOMPARE(textOf(pane)->text(0, int(text.size())), text);

        const QPoint onLink = characterBox(pane, start + 3).center();
        // The pointer goes onto the link, off it and onto it again. The middle step shows that the
        // hand does not stay, and the last that it comes back.
        hover(pane.viewport(), onLink);
        QCOMPARE(pane.viewport()->cursor().shape(), Qt::PointingHandCursor);
        hover(pane.viewport(), characterBox(pane, 1).center());
        QCOMPARE(pane.viewport()->cursor().shape(), Qt::IBeamCursor);
        hover(pane.viewport(), onLink);
        QCOMPARE(pane.viewport()->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(pane.linkAt(onLink), link);

        // A click next to the link comes first, to show that it opens nothing. If it did, the list
        // would hold one entry too many.
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, characterBox(pane, 1).center());
        QVERIFY(browser.opened.isEmpty());
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, onLink);
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(link)});
        // Clicking the link leaves no selection behind, so the link is not marked as text by being
        // opened.
        QVERIFY(pane.selectedText().isEmpty());
    }

    // The offscreen platform opens no web links, as a desktop without a browser.
    void webLinkWithNoBrowserIsSaidInABox()
    {
        // Has to exist before the click, since it is where the box's text and caption are read
        // from.
        DialogScript dialogs;
        MessagePane pane;
        pane.addLine(QStringLiteral("see https://example.org/page now"), black);
        QVERIFY(show(pane, QSize(400, 100)));
        // Offset 8 is the s of "https": "see " takes 0 to 3 and the link starts at 4.
        QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, characterBox(pane, 8).center());
        QTRY_COMPARE(dialogs.texts(),
                     QStringList{QStringLiteral(
                         "https://example.org/page: no web browser could be started to open it")});
        QCOMPARE(dialogs.asked[0].caption, QStringLiteral("Link not opened"));
    }

    void draggingOverALinkSelectsIt()
    {
        LinkRecorder browser;
        MessagePane pane;
        pane.addLine(QStringLiteral("at http://example.org/long/path ok"), black);
        QVERIFY(show(pane, QSize(400, 100)));

        // The link starts at 3 and its host name at 10. With 11 letters the name ends at 21, so
        // press and release both lie inside the link and yet must not open it.
        QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, leftEdgeOf(pane, 10));
        QTest::mouseMove(pane.viewport(), leftEdgeOf(pane, 21));
        QTest::mouseRelease(pane.viewport(), Qt::LeftButton, {}, leftEdgeOf(pane, 21));
        QCOMPARE(pane.selectedText(), QStringLiteral("example.org"));
        QVERIFY(browser.opened.isEmpty());
    }

    void linksOfDroppedLinesGoWithThem()
    {
        LinkRecorder browser;
        MessagePane pane;
        pane.setMaximumLineCount(2);
        pane.addLine(QStringLiteral("http://old.example.org/"), black);
        pane.addLine(QStringLiteral("plain"), black);
        pane.addLine(QStringLiteral("http://new.example.org/"), black);
        QVERIFY(show(pane, QSize(400, 100)));

        QCOMPARE(pane.linkAt(characterBox(pane, 2).center()), QString());
        QCOMPARE(pane.linkAt(characterBox(pane, 8).center()),
                 QStringLiteral("http://new.example.org/"));
    }

    void findHighlightsTheMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("matches");
        QTest::newRow("letter case ignored") << QStringLiteral("vesk") << 3;
        // "aaaa" holds "aa" at three places, but after a match the search goes on behind it, which
        // leaves the places 0 and 2.
        QTest::newRow("matches do not overlap") << QStringLiteral("aa") << 2;
        QTest::newRow("none") << QStringLiteral("missing") << 0;
        // Capital Ö has to match ö, which a comparison that folds ASCII letters only would miss.
        // Both spellings are in one line, so the two matches are separate ones.
        QTest::newRow("beyond ASCII, letter case ignored") << QStringLiteral("KÖLN") << 2;
        QTest::newRow("CJK") << QStringLiteral("日本") << 2;
        QTest::newRow("over a surrogate pair") << QStringLiteral("😀 b") << 1;
    }

    void findHighlightsTheMatches()
    {
        QFETCH(QString, text);
        QFETCH(int, matches);
        MessagePane pane;
        pane.addLine(QStringLiteral("Vesk is here, aaaa"), black);
        pane.addLine(QStringLiteral("plain"), green);
        pane.addLine(QStringLiteral("VESK and vesk"), red);
        pane.addLine(QStringLiteral("Grüße aus Köln, köln"), black);
        pane.addLine(QStringLiteral("日本語のテキスト 日本"), black);
        pane.addLine(QStringLiteral("a 😀 b"), black);
        QVERIFY(show(pane, QSize(400, 200)));
        const QColor matchBackground(255, 226, 64);
        // The colour must be absent before the search, or the count afterwards would prove
        // nothing.
        QCOMPARE(pixelsOf(pane.viewport()->grab().toImage(), matchBackground), 0);

        pane.setFindText(text);
        QCOMPARE(pane.matchCount(), matches);
        const int highlighted = pixelsOf(pane.viewport()->grab().toImage(), matchBackground);
        // Says both things at once: matches must be painted, and without a match no pixel may have
        // the colour.
        QCOMPARE(highlighted > 0, matches > 0);

        pane.setFindText(QString());
        QCOMPARE(pixelsOf(pane.viewport()->grab().toImage(), matchBackground), 0);
    }

    // A line's formatting codes are not in its text: a match runs across where they were, in
    // ASCII, UTF-8 and UTF-16 lines alike, and is highlighted there.
    void findMatchesAcrossFormatting()
    {
        MessagePane pane;
        addFormatted(pane, "<n> the ^Bbo^C4,2ld^O move", black);
        addFormatted(pane, "<n> grüße ^BBO^]LD^O", black);
        addFormatted(pane, "<n> 日本語 ^C3bo^Bld^O", black);
        // A near miss: without its codes this line reads "bol plain" and has no match, so the
        // count stays at 3.
        addFormatted(pane, "<n> b^Bo^Bl plain", black);
        QVERIFY(show(pane, QSize(400, 200)));
        pane.setFindText(QStringLiteral("bold"));
        QCOMPARE(pane.matchCount(), 3);
        QVERIFY(pixelsOf(pane.viewport()->grab().toImage(), QColor(255, 226, 64)) > 0);
    }

    // The marker goes above the first line added after markNextLine, whichever comes later; the
    // next call takes it away until a line comes again. It is data: a pane never
    // shown lays out nothing for it.
    void markerStandsAboveTheFirstLineAfterLeaving()
    {
        MessagePane pane;
        pane.addLine(QStringLiteral("read one"), black);
        pane.addLine(QStringLiteral("read two"), black);
        QCOMPARE(pane.markerLine(), -1);

        pane.markNextLine();
        // Asking for the marker is not enough. There is no line for it to stand above yet.
        QCOMPARE(pane.markerLine(), -1);
        pane.addLine(QStringLiteral("new one"), red);
        pane.addLine(QStringLiteral("new two"), black);
        QCOMPARE(pane.markerLine(), 2);

        pane.markNextLine();
        QCOMPARE(pane.markerLine(), -1);
        pane.addLine(QStringLiteral("newer"), black);
        QCOMPARE(pane.markerLine(), 4);

        // Back before a line came: what comes then is read as it comes.
        pane.markNextLine();
        // Takes back the request, so the next line comes without a marker, just as if markNextLine
        // had not been called.
        pane.cancelMarkingNextLine();
        pane.addLine(QStringLiteral("read as it came"), black);
        QCOMPARE(pane.markerLine(), -1);
        QCOMPARE(pane.lineCount(), 6);
        // Placing, moving and cancelling markers has worked on a pane without a window, and no
        // line was laid out for it.
        QCOMPARE(pane.layoutsMade(), 0);
    }

    // Copying, selecting, finding and assistive technology see the same text with a marker as
    // without one.
    void markerIsNoLineOfText()
    {
        MessagePane marked;
        MessagePane plain;
        for (MessagePane* pane : {&marked, &plain}) {
            pane->addLine(QStringLiteral("<a> read"), black);
            // The marker is asked for between the first and second line of one pane only. All else
            // is the same, so any difference found below comes from the marker.
            if (pane == &marked)
                pane->markNextLine();
            pane->addLine(QStringLiteral("<b> new"), black);
            pane->addLine(QStringLiteral("<c> newer"), red);
            pane->setFindText(QStringLiteral("e"));
        }
        QCOMPARE(marked.markerLine(), 1);
        QCOMPARE(marked.lineCount(), plain.lineCount());
        QCOMPARE(marked.lineText(1), plain.lineText(1));
        QCOMPARE(marked.toPlainText(), QStringLiteral("<a> read\n<b> new\n<c> newer"));
        QCOMPARE(marked.matchCount(), plain.matchCount());
        QCOMPARE(textOf(marked)->characterCount(), textOf(plain)->characterCount());
        QCOMPARE(textOf(marked)->text(0, textOf(marked)->characterCount()), marked.toPlainText());
        int start = 0;
        int end = 0;
        // "<a> read" has 8 characters and its break, so the second line starts at 9. An extra
        // character for the marker would move it to 10.
        QCOMPARE(textOf(marked)->textAtOffset(9, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("<b> new\n"));
        QCOMPARE(start, 9);

        QVERIFY(marked.findNext(MessagePane::Direction::Older));
        QCOMPARE(marked.selectedText(), QStringLiteral("e"));
        marked.selectAll();
        QCOMPARE(marked.selectedText(), marked.toPlainText());
        marked.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), marked.toPlainText());
    }

    void markerGoesWithTheLineBelowIt_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("lowered");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("markerLine");
        QTest::newRow("kept with older lines dropped") << 10 << false << 5 << 7 << 3;
        QTest::newRow("kept above the oldest line") << 10 << false << 5 << 10 << 0;
        QTest::newRow("gone with its line") << 10 << false << 5 << 11 << -1;
        QTest::newRow("gone when the bound is lowered") << 3 << true << 5 << 5 << -1;
        QTest::newRow("kept when the bound is lowered") << 3 << true << 5 << 2 << 1;
    }

    // The bound drops the oldest lines: the marker moves up with its line, and goes with it.
    void markerGoesWithTheLineBelowIt()
    {
        QFETCH(int, maximum);
        QFETCH(bool, lowered);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(int, markerLine);
        MessagePane pane;
        if (!lowered)
            pane.setMaximumLineCount(maximum);
        for (int i = 0; i < before; ++i)
            pane.addLine(QStringLiteral("read %1").arg(i), black);
        pane.markNextLine();
        for (int i = 0; i < after; ++i)
            pane.addLine(QStringLiteral("new %1").arg(i), black);
        if (lowered)
            pane.setMaximumLineCount(maximum);

        QCOMPARE(pane.markerLine(), markerLine);
        // The index alone could be right by chance, so the line under the marker is also checked
        // to be the first one added after it.
        if (markerLine >= 0)
            QCOMPARE(pane.lineText(markerLine), QStringLiteral("new 0"));
    }

    // A pane covered by another window makes no layout for a marker; once seen, the marker is
    // drawn across it, over the top of the first new line, and nowhere else.
    void markerIsDrawnAcrossThePaneOnceSeen()
    {
        PanesInAnArea panes;
        QVERIFY(panes.shown());
        MessagePane* below = panes.below;
        panes.area.setActiveSubWindow(panes.aboveWindow);
        // The pane has to have noticed that it is covered before the count of layouts is taken, or
        // late work from the time it was visible would be charged to the marker.
        QTRY_COMPARE(below->cachedLayoutBytes(), 0);
        const qint64 made = below->layoutsMade();
        below->markNextLine();
        for (int i = 100; i < 110; ++i)
            below->addLine(QStringLiteral("line %1").arg(i), black);
        QCOMPARE(below->markerLine(), 100);
        QCOMPARE(below->layoutsMade(), made);

        panes.area.setActiveSubWindow(panes.belowWindow);
        QTRY_COMPARE(below->lineAt(bottomRow(*below)), 109);
        // The colour depends on the background, so it is asked for with the palette's own base
        // colour and not written down.
        const QColor marker = LineColours::marker(below->palette().color(QPalette::Base));
        const QImage image = below->viewport()->grab().toImage();
        // The last line is 109 and the marked one 100, each one row high, so the marker's top is
        // nine rows above the top of the last character.
        const int top = characterBox(*below, textOf(*below)->characterCount() - 1).top() -
                        9 * rowHeight(*below);
        for (int y = 0; y < image.height(); ++y) {
            int inMarker = 0;
            for (int x = 0; x < image.width(); ++x)
                inMarker += image.pixelColor(x, y) == marker ? 1 : 0;
            // Two rows of pixels have to be filled from edge to edge, and no other pixel in the
            // view may have the colour. This catches a marker drawn twice, too short or too thick.
            if (y == top || y == top + 1)
                QCOMPARE(inMarker, image.width());
            else
                QVERIFY2(inMarker == 0, qPrintable(QString::number(y)));
        }
    }

    void scrollToMarkerShowsIt_data()
    {
        QTest::addColumn<int>("markedLine"); // -1 for none
        QTest::addColumn<int>("topLine");    // where the view is, -1 at the end
        QTest::newRow("far back") << 200 << -1;
        QTest::newRow("below the view") << 300 << 50;
        QTest::newRow("in the last screen") << 1998 << 50;
        QTest::newRow("none") << -1 << 50;
    }

    // The marker shows a third of the way down, with lines read before it above; in the last
    // screen the view is at the end. Without a marker nothing moves.
    void scrollToMarkerShowsIt()
    {
        QFETCH(int, markedLine);
        QFETCH(int, topLine);
        MessagePane pane;
        for (int i = 0; i < 2000; ++i) {
            // With -1 this is true for no line, so the pane is left without a marker.
            if (i == markedLine)
                pane.markNextLine();
            pane.addLine(QStringLiteral("line %1").arg(i), black);
        }
        QVERIFY(show(pane, QSize(400, 300)));
        QTRY_COMPARE(pane.lineAt(bottomRow(pane)), 1999);
        if (topLine >= 0) {
            pane.verticalScrollBar()->setValue(topLine);
            QCOMPARE(pane.lineAt(topRow()), topLine);
        }
        const int barBefore = pane.verticalScrollBar()->value();

        pane.scrollToMarker();
        const QScrollBar* bar = pane.verticalScrollBar();
        if (markedLine < 0) {
            QCOMPARE(bar->value(), barBefore);
        } else if (markedLine > 1999 - pane.viewport()->height() / rowHeight(pane)) {
            QCOMPARE(bar->value(), bar->maximum());
        } else {
            const int shownTop = pane.lineAt(topRow());
            QVERIFY2(shownTop < markedLine && markedLine < pane.lineAt(bottomRow(pane)),
                     qPrintable(QString::number(shownTop)));
            // Two pixels below a third of the height is inside the marked line's row, so this
            // fixes the place and not just that the line is somewhere in view.
            QCOMPARE(pane.lineAt(QPoint(10, pane.viewport()->height() / 3 + 2)), markedLine);
        }
    }

    void markerStandsOutOnEveryBackground_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("light grey") << QColor(0xf0, 0xf0, 0xf0);
        QTest::newRow("a dark desktop's base") << QColor(0x2d, 0x2d, 0x2d);
        QTest::newRow("black") << QColor(Qt::black);
        QTest::newRow("middle grey") << QColor(0x77, 0x77, 0x77);
        QTest::newRow("dark blue") << QColor(0x00, 0x2b, 0x36);
        // A marker in one fixed blue would vanish on this background. The row passes only if the
        // colour is chosen with the background in mind.
        QTest::newRow("the marker's own blue") << QColor(0, 102, 204);
    }

    void markerStandsOutOnEveryBackground()
    {
        QFETCH(QColor, background);
        const QColor marker = LineColours::marker(background);
        // The limit is the same one that IrcFormatting defines for contrast, so a change there
        // applies to the marker as well.
        QVERIFY2(IrcFormatting::contrastRatio(marker.rgb(), background.rgb()) >=
                     IrcFormatting::minimumContrast,
                 qPrintable(marker.name()));
    }

    void findNextSelectsAndShowsEachMatch()
    {
        MessagePane pane;
        for (int i = 0; i < 2000; ++i) {
            // The matches are far apart, so at most one is in view at a time. None is in the
            // newest line, 1999, so the first search has to move from its starting place.
            const bool match = i == 100 || i == 1500 || i == 1998;
            pane.addLine(match ? QStringLiteral("line %1 has the Needle").arg(i)
                               : QStringLiteral("line %1").arg(i),
                         black);
        }
        QVERIFY(show(pane, QSize(400, 200)));
        pane.setFindText(QStringLiteral("needle"));
        // Read anew at each call, because a search moves the view.
        const auto shownLines = [&pane] {
            return QList<int>{pane.lineAt(topRow()), pane.lineAt(bottomRow(pane))};
        };
        const auto shows = [&](int line) {
            const QList<int> shown = shownLines();
            return shown[0] <= line && line <= shown[1];
        };

        // Up the scrollback from the newest line, each match in view as it is found.
        for (const int line : {1998, 1500, 100}) {
            QVERIFY(pane.findNext(MessagePane::Direction::Older));
            QCOMPARE(pane.selectedText(), QStringLiteral("Needle"));
            QVERIFY2(shows(line), qPrintable(QString::number(line)));
        }
        QVERIFY(!pane.findNext(MessagePane::Direction::Older));
        QVERIFY(pane.findNext(MessagePane::Direction::Newer));
        QVERIFY(shows(1500));
        QVERIFY(!shows(100));
        QVERIFY(pane.findNext(MessagePane::Direction::Newer));
        QVERIFY(shows(1998));
        QVERIFY(!pane.findNext(MessagePane::Direction::Newer));
        // A search that finds nothing more leaves the last match selected, so the reader does not
        // lose the place.
        QCOMPARE(pane.selectedText(), QStringLiteral("Needle"));
    }
};

// Makes a main function with a full QApplication, which widgets need. The moc file is included
// below because the test class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(MessagePaneTest)
#include "tst_messagepane.moc"
