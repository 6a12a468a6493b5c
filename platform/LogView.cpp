#include "platform/LogView.h"

#include "platform/Text.h"

#include <QMimeData>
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

} // namespace

LogView::LogView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
}

void LogView::insertWrappable(QTextCursor& cursor, const QString& text)
{
    const QTextCharFormat plain;
    // One edit: the document lays out the line once, not once for every piece of it.
    cursor.beginEditBlock();
    qsizetype done = 0;
    for (const qsizetype point : wrapPoints(text)) {
        cursor.insertText(text.mid(done, point - done), plain);
        cursor.insertText(QString(QChar(0x200b)), wrapPointFormat());
        done = point;
    }
    cursor.insertText(text.mid(done), plain);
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
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            if (fragment.charFormat().hasProperty(wrapPointProperty))
                continue;
            const int start = qMax(from, fragment.position());
            const int end = qMin(to, fragment.position() + fragment.length());
            if (start < end)
                text += QStringView(fragment.text()).mid(start - fragment.position(), end - start);
        }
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
