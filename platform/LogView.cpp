/*
 * Adds text to the log in pieces, each with its own character format, and later relies on those
 * formats to read it back. Wrap points carry a private property that selectedText filters on, and
 * links are anchors that the mouse handlers look up by position. A link opens only after a press
 * and a release on the same anchor with nothing selected in between.
 */
#include "platform/LogView.h"

#include "platform/LinkClicks.h"
#include "platform/Text.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Marks the characters that were put in for wrapping only.
constexpr int wrapPointProperty = QTextFormat::UserProperty + 1;

QTextCharFormat wrapPointFormat()
{
    QTextCharFormat format;
    format.setProperty(wrapPointProperty, true);
    return format;
}

QTextCharFormat linkFormat(const QString& link)
{
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(link);
    format.setFontUnderline(true);
    return format;
}

} // namespace

LogView::LogView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    viewport()->setMouseTracking(true); // the pointer changes over links
}

void LogView::insertWrappable(QTextCursor& cursor, const QString& text,
                              const QList<TextSpan>& links)
{
    // Passed explicitly for text outside links: inserting without a format would carry on the
    // cursor's current one, and text after a link would stay underlined.
    const QTextCharFormat plain;
    const QList<qsizetype> points = wrapPoints(text);
    auto point = points.cbegin();
    auto link = links.cbegin();
    // One edit: the document lays out the line once, not once for every piece of it.
    cursor.beginEditBlock();
    qsizetype done = 0;
    // The spans must be in order, without overlap and within the text, as the loop only moves
    // forward. With 15 characters, a link at 4 of length 6 and a wrap point at 7, the pieces are
    // 0-4 plain, 4-7 link, the wrap point, 7-10 link and 10-15 plain.
    do {
        // The next piece ends where a link begins or ends, or at a wrap point.
        const bool inLink = link != links.cend() && link->start <= done;
        qsizetype end = text.size();
        if (link != links.cend())
            end = inLink ? link->start + link->length : link->start;
        if (point != points.cend())
            end = qMin(end, *point);
        cursor.insertText(text.mid(done, end - done),
                          inLink ? linkFormat(text.mid(link->start, link->length)) : plain);
        done = end;
        if (point != points.cend() && *point == done) {
            cursor.insertText(QString(QChar(0x200b)), wrapPointFormat());
            ++point;
        }
        if (inLink && done == link->start + link->length)
            ++link;
    } while (done < text.size());
    cursor.endEditBlock();
}

QString LogView::selectedText() const
{
    const QTextCursor selection = textCursor();
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        // A fragment is a run of one format, so an inserted wrap point never shares one with real
        // text; a zero-width space from the text itself lacks the property and is kept.
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            if (fragment.charFormat().hasProperty(wrapPointProperty))
                continue;
            // Clips the fragment to the selection: for a selection of 12 to 20 and a fragment at
            // 10 of length 5, characters 12 to 15 are taken, which is mid(2, 3).
            const int start = qMax(from, fragment.position());
            const int end = qMin(to, fragment.position() + fragment.length());
            if (start < end)
                text += QStringView(fragment.text()).mid(start - fragment.position(), end - start);
        }
        // A block's length counts its separator. A block at 10 of length 6 has it at 15, so a
        // selection ending at 15 gets no line break and one ending at 16 does.
        if (block.position() + block.length() - 1 < to)
            text += QLatin1Char('\n');
    }
    return text;
}

QMimeData* LogView::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(selectedText());
    return data;
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    pressedLink =
        event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    QPlainTextEdit::mousePressEvent(event);
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton)
        viewport()->setCursor(anchorAt(event->position().toPoint()).isEmpty()
                                  ? Qt::IBeamCursor
                                  : Qt::PointingHandCursor);
}

void LogView::mouseReleaseEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    // Read after the base class has settled the selection, and emptied so that one press opens a
    // link at most once.
    const QString link = std::exchange(pressedLink, QString());
    if (event->button() == Qt::LeftButton && !link.isEmpty() && !textCursor().hasSelection() &&
        anchorAt(event->position().toPoint()) == link)
        openClickedLink(link);
}
