#pragma once

#include <QLineEdit>
#include <QStringList>
#include <QTimer>

#include <functional>

// The input line of the server and channel windows: a line edit that remembers what was typed
// (Up and Down), completes nicknames (Tab), and sends a paste of several lines one line at a
// time, asking first when there are more than a few. Text with a line break in it is such a paste
// whichever way it comes in: the clipboard, a drop, the middle button's selection, an input
// method, or code that sets or inserts it; no line break stays in the line to be sent inside it.
class InputLine : public QLineEdit {
    Q_OBJECT

public:
    explicit InputLine(QWidget* parent = nullptr);

    // The nicknames Tab completes from; none when unset.
    std::function<QStringList()> completionCandidates;
    // Characters in front of a nickname that completion looks past, such as "@" and "+".
    QString rankCharacters;

    // Lines of a paste that are still to go out, one per pacing interval.
    int pendingPastedLines() const { return int(pasted.size()); }

    static constexpr int linesSentWithoutAsking = 3;
    static constexpr int pasteIntervalMilliseconds = 400;

    // Takes a paste as if it came from the clipboard.
    void pasteText(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void remember();
    void recall(int step);
    bool complete(); // false when there is nothing to complete
    void sendNextPastedLine();

    QStringList history;
    int historyPosition = 0; // history.size() while editing a new line
    QString draft;           // the new line, kept while older ones are recalled
    QStringList completions; // the candidates of the Tab press being cycled
    int completionIndex = -1;
    int completionStart = 0;
    QStringList pasted;
    QTimer pasteTimer;
};
