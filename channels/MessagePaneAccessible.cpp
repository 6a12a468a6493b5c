/*
 * Lets assistive technology read, select and scroll a message pane as if it were one flat string.
 * Qt asks the installed factory for an interface, and that interface keeps no text or offsets of
 * its own: it asks the pane anew on each call. Offsets that come in become a line serial and a
 * column through positionOf, and positions go back out through offsetOf. The pieces before, at and
 * after an offset all come from one bounds search, which works inside a single line and adds the
 * line break itself. As a friend of the pane, the code uses its private lines, runs and selection
 * directly.
 */
#include "channels/MessagePaneAccessible.h"

#include "channels/MessagePane.h"

#include <QTextBoundaryFinder>

namespace {

// Qt asks with the class name of the object and then with those of its base classes, so for a
// subclass of the pane this answers once the pane's own name comes up. Null means "not mine" and
// lets Qt go on looking.
QAccessibleInterface* paneFactory(const QString& className, QObject* object)
{
    auto* pane = qobject_cast<MessagePane*>(object);
    if (pane && className == QLatin1String(MessagePane::staticMetaObject.className()))
        return new MessagePaneAccessible(pane);
    return nullptr;
}

QString cssColour(const QColor& colour)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// IAccessible2 asks with these offsets for the caret and for the end of the text.
constexpr int atCaret = -2;
constexpr int atEnd = -1;

} // namespace

MessagePaneAccessible::MessagePaneAccessible(MessagePane* pane)
    : QAccessibleWidget(pane, QAccessible::EditableText)
{
}

void MessagePaneAccessible::install()
{
    // The initialiser of a static local runs once, so calling install() again does not register
    // the factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(paneFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

MessagePane* MessagePaneAccessible::pane() const
{
    // The cast needs no check because the constructor takes nothing but a MessagePane.
    return static_cast<MessagePane*>(widget());
}

QAccessible::State MessagePaneAccessible::state() const
{
    // Starting from the widget's own state keeps what Qt reports for any widget, such as focus and
    // visibility.
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void* MessagePaneAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The caller gets a bare void* and reads it as the text interface, so the pointer must be
    // converted to that base class first; a plain "this" would point at the QAccessibleWidget
    // part.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString MessagePaneAccessible::text(int startOffset, int endOffset) const
{
    // Offsets out of range are clamped, not refused: of 10 characters, 8 to 50 gives the last two.
    // An empty or reversed range gives an empty string.
    const int count = characterCount();
    startOffset = qBound(0, startOffset, count);
    endOffset = qBound(0, endOffset, count);
    if (startOffset >= endOffset)
        return QString();
    return pane()->textBetween(pane()->positionOf(startOffset), pane()->positionOf(endOffset));
}

int MessagePaneAccessible::characterCount() const
{
    return pane()->characterCount();
}

// Lines and paragraphs are the pane's lines, each with its line break: a line is one message,
// however the width of the window wraps it.
std::pair<int, int> MessagePaneAccessible::boundsAround(int offset,
                                                        QAccessible::TextBoundaryType type) const
{
    // For example, the lines "ab cd" and "ef" make "ab cd\nef", 8 characters. Offset 4 is column 4
    // of the first line: as a line it gives [0, 6) with the break, as a word [3, 5). Offset 7 as a
    // line gives [6, 8), as no break follows the last line.
    const int count = characterCount();
    if (type == QAccessible::NoBoundary)
        return {0, count};
    // The end of the text holds no character, so its piece is empty. This also returns before a
    // line is looked up when there is no text at all.
    if (offset >= count)
        return {count, count};
    const MessagePane::Position at = pane()->positionOf(offset);
    const QString text = pane()->line(at.line).text.toString();
    const int lineStart = offset - at.column;
    const int lineEnd = lineStart + int(text.size());
    const int breakLength = at.line < pane()->lastSerial() ? 1 : 0;
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
        return {lineStart, lineEnd + breakLength};
    // The end of the last line was dealt with above, so a break does follow here. An empty line
    // takes this path too; past it the column lies before the end of the text, and the finder has
    // a next boundary to find.
    if (at.column == text.size())
        return {offset, offset + 1}; // the line break stands alone

    const auto kind = type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                      : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                          : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(kind, text);
    finder.setPosition(at.column);
    const int first = finder.isAtBoundary() ? at.column : int(finder.toPreviousBoundary());
    // The search backwards may have moved the finder, so the search forwards starts from the
    // column again.
    finder.setPosition(at.column);
    const int last = int(finder.toNextBoundary());
    return {lineStart + first, lineStart + last};
}

QString MessagePaneAccessible::piece(std::pair<int, int> bounds, int* startOffset,
                                     int* endOffset) const
{
    *startOffset = bounds.first;
    *endOffset = bounds.second;
    return text(bounds.first, bounds.second);
}

QString MessagePaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                            int* startOffset, int* endOffset) const
{
    // This has to come before the clamping, which would turn -2 into 0, the start of the text.
    if (offset == atCaret)
        offset = cursorPosition();
    offset = qBound(0, offset, characterCount());
    return piece(boundsAround(offset, type), startOffset, endOffset);
}

QString MessagePaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                                int* startOffset, int* endOffset) const
{
    if (offset == atCaret)
        offset = cursorPosition();
    offset = qBound(0, offset, characterCount());
    // The character just before this piece belongs to the previous one, so the bounds around start
    // - 1 are the answer. In "ab cd\nef", the line before offset 7 is found from offset 5, the
    // break, and is [0, 6). From the end of the text this gives the last piece.
    const int start = boundsAround(offset, type).first;
    if (start == 0)
        return piece({0, 0}, startOffset, endOffset);
    return piece(boundsAround(start - 1, type), startOffset, endOffset);
}

QString MessagePaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* startOffset, int* endOffset) const
{
    if (offset == atCaret)
        offset = cursorPosition();
    const int count = characterCount();
    offset = qBound(0, offset, count);
    // The end is exclusive, so it is already the first offset of the next piece; at the end of the
    // text an empty piece is returned.
    const int end = boundsAround(offset, type).second;
    if (end >= count)
        return piece({count, count}, startOffset, endOffset);
    return piece(boundsAround(end, type), startOffset, endOffset);
}

// One run of attributes for each formatting run of a line and for each stretch of plain text
// between them; the line break goes with the plain text before it, or stands alone after a run.
// "color" is the name that IAccessible2 and Qt's AT-SPI bridge read; "foreground-color" is the same
// colour under the name that testing tools ask for, as "text-decoration" gives the underline and
// strikethrough again.
QString MessagePaneAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    using namespace IrcFormatting;
    const int count = characterCount();
    if (offset == atCaret)
        offset = cursorPosition();
    // Both stand for the last character. Without any text this makes the offset -1, which the
    // check below refuses.
    if (offset == atEnd || offset == count)
        offset = count - 1;
    if (offset < 0 || offset >= count) {
        *startOffset = -1;
        *endOffset = -1;
        return QString();
    }
    const MessagePane::Position at = pane()->positionOf(offset);
    const MessagePane::Line& line = pane()->line(at.line);
    const int length = int(line.text.size());
    int first = 0;
    int last = length;
    const Run* run = nullptr;
    // Relies on the runs being in order and not overlapping; "first" moves to the end of each run
    // passed. In a line of 10 with runs [2, 5) and [7, 9), column 3 gives the run [2, 5), column 5
    // the plain stretch [5, 7) and column 9 the plain stretch [9, 10).
    if (const auto* runs = pane()->runsOf(at.line)) {
        for (const Run& candidate : *runs) {
            if (at.column < candidate.start) {
                last = candidate.start;
                break;
            }
            first = candidate.start + candidate.length;
            if (at.column < first) {
                first = candidate.start;
                last = candidate.start + candidate.length;
                run = &candidate;
                break;
            }
        }
    }
    const int lineStart = offset - at.column;
    // Where a run reaches the end of the line, the offset of the break passes all runs and leaves
    // first == last == length, so the range is the break alone, one character long.
    const bool lineBreak = !run && last == length && at.line < pane()->lastSerial();
    *startOffset = lineStart + first;
    *endOffset = lineStart + last + (lineBreak ? 1 : 0);

    // These are the colours as drawn on the present palette, which may differ from the colour
    // stored with the line.
    const QRgb base = pane()->palette().color(QPalette::Base).rgba();
    const Colours colours =
        run ? pane()->coloursOf(*run, line) : Colours{pane()->shownColour(line), base};
    QString attributes = QStringLiteral("background-color:%1;color:%2;foreground-color:%2;")
                             .arg(cssColour(QColor::fromRgba(colours.background)),
                                  cssColour(QColor::fromRgba(colours.foreground)));
    const Styles styles = run ? run->styles : Styles();
    if (styles & Bold)
        attributes += QLatin1String("font-weight:700;");
    if (styles & Italic)
        attributes += QLatin1String("font-style:italic;");
    if (styles & Monospace)
        attributes += QLatin1String("font-family:monospace;");
    if (styles & Underline)
        attributes += QLatin1String("text-underline-type:single;text-underline-style:solid;");
    if (styles & Strikethrough)
        attributes += QLatin1String("text-line-through-type:single;");
    // Both styles share one attribute, as in "text-decoration:underline line-through;".
    if (styles & (Underline | Strikethrough)) {
        QStringList decorations;
        if (styles & Underline)
            decorations.append(QStringLiteral("underline"));
        if (styles & Strikethrough)
            decorations.append(QStringLiteral("line-through"));
        attributes += QLatin1String("text-decoration:") + decorations.join(QLatin1Char(' ')) +
                      QLatin1Char(';');
    }
    return attributes;
}

void MessagePaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    if (selectionIndex != 0 || !pane()->hasSelection())
        return;
    *startOffset = pane()->offsetOf(pane()->selectionStart());
    *endOffset = pane()->offsetOf(pane()->selectionEnd());
}

int MessagePaneAccessible::selectionCount() const
{
    return pane()->hasSelection() ? 1 : 0;
}

// The pane has a single selection, so adding one replaces it.
void MessagePaneAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void MessagePaneAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    // Putting the anchor and the cursor at the same place leaves nothing selected while the caret
    // stays where it was.
    const MessagePane::Position cursor = pane()->clamped(pane()->cursor);
    pane()->setSelection(cursor, cursor);
}

void MessagePaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // The start offset becomes the anchor and the end offset the cursor, so the caret goes to the
    // end offset.
    if (selectionIndex == 0)
        pane()->setSelection(pane()->positionOf(startOffset), pane()->positionOf(endOffset));
}

int MessagePaneAccessible::cursorPosition() const
{
    return pane()->offsetOf(pane()->cursor);
}

void MessagePaneAccessible::setCursorPosition(int position)
{
    // Moving the caret also drops the selection, since the anchor moves with it.
    const MessagePane::Position at = pane()->positionOf(position);
    pane()->setSelection(at, at);
}

QRect MessagePaneAccessible::characterRect(int offset) const
{
    const QRect rect = pane()->characterRect(pane()->positionOf(offset));
    // A null rectangle is passed on as null; mapped to the screen, its corner would look like a
    // real place.
    if (rect.isNull())
        return QRect();
    return QRect(pane()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int MessagePaneAccessible::offsetAtPoint(const QPoint& point) const
{
    // The point comes in screen coordinates, while the hit test works in those of the viewport. A
    // point outside the viewport, or where no line is hit, gives -1.
    const QPoint local = pane()->viewport()->mapFromGlobal(point);
    if (!pane()->viewport()->rect().contains(local))
        return -1;
    const MessagePane::LineHit hit = pane()->hitTest(local);
    return hit.line < 0 ? -1 : pane()->offsetOf(hit.position);
}

void MessagePaneAccessible::scrollToSubstring(int startIndex, int)
{
    // Scrolling goes by line: the one that holds the start index is brought into view, and the end
    // index plays no part.
    pane()->scrollToLine(pane()->positionOf(startIndex).line);
}
