#pragma once

#include <QAccessibleWidget>

#include <utility>

class MessagePane;

// What screen readers and testing tools see of a message pane: its text as one string, the
// lines joined by '\n', with each line's colour, the selection and the caret.
//
// The role is EditableText with the read-only state, as Qt gives a read-only QTextEdit: AT-SPI and
// UI Automation then show a read-only text field, whose text readers browse by line and word.
// StaticText would become a label, which readers speak in one piece: no fit for a long log.
class MessagePaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MessagePaneAccessible(MessagePane* pane);

    // Registers the factory that gives every message pane this interface; once is enough.
    static void install();

    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    using QAccessibleWidget::text;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;

    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

private:
    MessagePane* pane() const;
    // The piece of text of the kind asked for that holds the offset, as [first, second).
    std::pair<int, int> boundsAround(int offset, QAccessible::TextBoundaryType boundaryType) const;
    QString piece(std::pair<int, int> bounds, int* startOffset, int* endOffset) const;
};
