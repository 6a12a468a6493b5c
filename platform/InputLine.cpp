#include "platform/InputLine.h"

#include "platform/Dialogs.h"
#include "platform/Errors.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>

namespace {

bool holdsLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

InputLine::InputLine(QWidget* parent)
    : QLineEdit(parent)
{
    // Connected first, so the line is remembered before the window's own handler clears it.
    connect(this, &QLineEdit::returnPressed, this, &InputLine::remember);
    pasteTimer.setInterval(pasteIntervalMilliseconds);
    connect(&pasteTimer, &QTimer::timeout, this, &InputLine::sendNextPastedLine);
    // Text set or inserted by code, or through the accessibility interface: the whole line is
    // the paste.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& now) {
        if (!holdsLineBreak(now))
            return;
        clear();
        pasteText(now);
    });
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

void InputLine::dropEvent(QDropEvent* event)
{
    const QString dropped = event->mimeData()->text();
    if (isReadOnly() || !holdsLineBreak(dropped)) {
        QLineEdit::dropEvent(event);
        return;
    }
    // A paste at the place dropped on, copied and never moved. It is taken once the drop is
    // through: a long paste asks first, in a box whose event loop the drag's source would wait
    // on.
    QDragLeaveEvent dropIsOver;
    QLineEdit::dragLeaveEvent(&dropIsOver);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const int position = cursorPositionAt(event->position().toPoint());
    QTimer::singleShot(0, this, [this, dropped, position] {
        setCursorPosition(position);
        pasteText(dropped);
    });
}

void InputLine::mouseReleaseEvent(QMouseEvent* event)
{
    const QClipboard* clipboard = QApplication::clipboard();
    if (event->button() != Qt::MiddleButton || isReadOnly() || !clipboard->supportsSelection()) {
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    // The selection, at the place the press put the cursor.
    deselect();
    pasteText(clipboard->text(QClipboard::Selection));
}

void InputLine::inputMethodEvent(QInputMethodEvent* event)
{
    const QString committed = event->commitString();
    if (!holdsLineBreak(committed)) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The line edit takes the rest of the event: the text the commit replaces, and what the input
    // method still composes.
    QInputMethodEvent rest(event->preeditString(), event->attributes());
    rest.setCommitString(QString(), event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&rest);
    pasteText(committed);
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
