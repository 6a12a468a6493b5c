#include "platform/InputLine.h"

#include "platform/Dialogs.h"
#include "platform/Errors.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>

InputLine::InputLine(QWidget* parent)
    : QLineEdit(parent)
{
    // Connected first, so the line is remembered before the window's own handler clears it.
    connect(this, &QLineEdit::returnPressed, this, &InputLine::remember);
    pasteTimer.setInterval(pasteIntervalMilliseconds);
    connect(&pasteTimer, &QTimer::timeout, this, &InputLine::sendNextPastedLine);
}

void InputLine::remember()
{
    const QString typed = text();
    if (!typed.isEmpty() && (history.isEmpty() || history.last() != typed))
        history.append(typed);
    historyPosition = int(history.size());
    draft.clear();
}

void InputLine::recall(int step)
{
    const int position = qBound(0, historyPosition + step, int(history.size()));
    if (position == historyPosition)
        return;
    if (historyPosition == history.size())
        draft = text();
    historyPosition = position;
    setText(position == history.size() ? draft : history[position]);
}

bool InputLine::complete()
{
    if (completionIndex < 0) {
        const QString before = text().left(cursorPosition());
        completionStart = int(before.lastIndexOf(QLatin1Char(' ')) + 1);
        const QString partial = before.mid(completionStart);
        completions.clear();
        for (QString nickname : completionCandidates()) {
            while (!nickname.isEmpty() && rankCharacters.contains(nickname[0]))
                nickname.remove(0, 1);
            if (!partial.isEmpty() && nickname.startsWith(partial, Qt::CaseInsensitive))
                completions.append(nickname);
        }
        if (completions.isEmpty())
            return false;
    }
    completionIndex = (completionIndex + 1) % int(completions.size());
    // A nickname at the start of the line addresses someone: "nick: ".
    const QString ending = completionStart == 0 ? QStringLiteral(": ") : QStringLiteral(" ");
    const QString after = text().mid(cursorPosition());
    const QString completed = text().left(completionStart) + completions[completionIndex] + ending;
    setText(completed + after);
    setCursorPosition(int(completed.size()));
    return true;
}

bool InputLine::event(QEvent* event)
{
    // Tab completes a nickname where there is one to complete, and moves the focus elsewhere.
    if (event->type() == QEvent::KeyPress && completionCandidates) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            bool completed = false;
            guarded([this, &completed] { completed = complete(); });
            if (completed)
                return true;
        }
    }
    return QLineEdit::event(event);
}

void InputLine::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Tab) {
        completionIndex = -1;
        completions.clear();
    }
    if (event->key() == Qt::Key_Up) {
        recall(-1);
        return;
    }
    if (event->key() == Qt::Key_Down) {
        recall(+1);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteText(QApplication::clipboard()->text());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void InputLine::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this,
                    [this] { pasteText(QApplication::clipboard()->text()); });
        }
    }
    menu->exec(event->globalPos());
}

void InputLine::pasteText(const QString& text)
{
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() <= 1) {
        insert(lines.value(0));
        return;
    }
    // The line being typed comes first, with the paste's first line joined to it.
    lines[0] = this->text().left(cursorPosition()) + lines[0];
    if (lines.size() > linesSentWithoutAsking &&
        !Dialogs::messageBox(QStringLiteral("Paste"),
                             QStringLiteral("Send these %1 lines?").arg(lines.size()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Question))
        return;
    pasted.append(lines);
    sendNextPastedLine();
    pasteTimer.start();
}

void InputLine::sendNextPastedLine()
{
    if (pasted.isEmpty()) {
        pasteTimer.stop();
        return;
    }
    setText(pasted.takeFirst());
    emit returnPressed();
    if (pasted.isEmpty())
        pasteTimer.stop();
}
