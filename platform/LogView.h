#pragma once

#include "platform/Text.h"

#include <QPlainTextEdit>

// A read-only log of plain text. Qt lays out a long run of characters without a blank in time
// that grows with the square of its length, so such runs get zero-width wrap points as they are
// added. The points are for display only: copying, dragging and the selection clipboard give the
// text as it was added, a zero-width space that was part of it included. Links are underlined
// and open on a click through QDesktopServices.
class LogView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    // Inserts the text at the cursor, with wrap points in its overlong runs and the spans of the
    // text given as links.
    static void insertWrappable(QTextCursor& cursor, const QString& text,
                                const QList<TextSpan>& links = {});

    // The selected text as it was added: no wrap points, a line break between lines.
    QString selectedText() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString pressedLink; // the link under the last press: a release on it without a drag opens it
};
