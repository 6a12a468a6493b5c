#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>

// A read-only pane of coloured lines that takes a flood: lines are kept in a store, and only the
// visible ones are laid out and painted. Adding a line is cheap; repaints are coalesced.
class MessagePane : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit MessagePane(QWidget* parent = nullptr);
    ~MessagePane() override;

    // Appends one line (no line break inside) in the colour given; earlier lines keep theirs.
    void addLine(const QString& text, const QColor& colour);

    int lineCount() const;
    QString lineText(int line) const;
    QColor lineColour(int line) const;
    QString toPlainText() const; // the lines joined by '\n'

    // The most lines kept; the oldest go first. 0 keeps every line.
    void setMaximumLineCount(int lines);
    int maximumLineCount() const;

    QString selectedText() const;
    void selectAll();
    void copy() const;
};
