#pragma once

#include <QPlainTextEdit>

// A read-only log of plain text. Qt lays out a long run of characters without a blank in time
// that grows with the square of its length, so such runs get zero-width wrap points as they are
// added. The points are for display only: copying, dragging and the selection clipboard give the
// text as it was added, a zero-width space that was part of it included.
class LogView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    // Inserts the text at the cursor, with wrap points in its overlong runs.
    static void insertWrappable(QTextCursor& cursor, const QString& text);

    // The selected text as it was added: no wrap points, a line break between lines.
    QString selectedText() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
};
