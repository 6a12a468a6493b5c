/*
 * Brings every kind of box through one path: a public function fills in a Request, ask() gives it
 * to the installed responder or to the function that shows the real box, and the Answer is turned
 * into a bool, a text or an optional. Real boxes take the active window as parent and block their
 * caller until they close. The responder is the one thing kept between calls. Limits on length and
 * index are applied again after ask(), because a responder's answer has passed through no widget.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace Dialogs {

namespace {

// Returns a reference, so that setResponder can replace the function that ask() reads. It starts
// out empty, which means real boxes.
Responder& installedResponder()
{
    static Responder responder;
    return responder;
}

// QMessageBox makes itself as narrow as its text allows, leaving room beside the caption for
// less than a window manager's title bar takes (its icon and buttons): a short caption would be
// cut. The box is kept wide enough for the caption in bold and five buttons as high as the bar.
void keepCaptionWhole(QMessageBox& box)
{
    // Relies on QMessageBox using a grid layout; with another layout the box keeps its own width.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    // A caption 100 pixels wide under a title bar 30 high asks for 100 + 5 * 30 = 250 pixels.
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 5 * titleBar;
    // An empty row across all columns widens the box without making the row itself tall. The width
    // has to come from the layout, since QMessageBox works out its size from it when shown. The
    // grid owns the item.
    grid->addItem(new QSpacerItem(width, 0), grid->rowCount(), 0, 1, grid->columnCount());
}

Answer showMessage(const Request& request)
{
    QMessageBox box(request.icon, request.caption, request.text, request.buttons,
                    QApplication::activeWindow());
    // Without this Qt guesses the format, and a text that looks like HTML would be rendered as
    // such.
    box.setTextFormat(Qt::PlainText);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    if (request.escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(request.escapeButton);
    keepCaptionWhole(box);
    const int pressed = box.exec();
    // When OK is the only button, Qt presses it for Escape too, so closing such a box also counts
    // as accepted.
    return {pressed == QMessageBox::Ok || pressed == QMessageBox::Yes, {}};
}

// The caption, the prompt over the field, and OK and Cancel under it.
void layOutPrompt(QDialog& dialog, const Request& request, QWidget* field)
{
    dialog.setWindowTitle(request.caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* prompt = new QLabel(request.text, &dialog);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setBuddy(field); // which gives the field the prompt as its name for screen readers
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(prompt);
    layout->addWidget(field);
    layout->addWidget(buttons);
}

Answer showInput(const Request& request)
{
    QDialog dialog(QApplication::activeWindow());
    auto* edit = new QLineEdit(&dialog);
    if (request.kind == Kind::Password)
        edit->setEchoMode(QLineEdit::Password);
    // Zero leaves the field its own default limit.
    if (request.maxLength > 0)
        edit->setMaxLength(request.maxLength);
    layOutPrompt(dialog, request, edit);
    if (dialog.exec() != QDialog::Accepted)
        return {false, {}};
    return {true, edit->text()};
}

// A list to choose from: a double click or Enter chooses too.
Answer showChoice(const Request& request)
{
    QDialog dialog(QApplication::activeWindow());
    auto* list = new QListWidget(&dialog);
    list->addItems(request.choices);
    list->setCurrentRow(request.current);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    layOutPrompt(dialog, request, list);
    // Room for twenty entries or so.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(360, 440)));
    if (dialog.exec() != QDialog::Accepted)
        return {false, {}};
    return {true, {}, list->currentRow()};
}

Answer showFileChooser(const Request& request)
{
    // For this kind the request's text is the starting path, not a prompt. Cancelling gives an
    // empty string, which is how a refusal is recognised.
    const QString chosen =
        QFileDialog::getOpenFileName(QApplication::activeWindow(), request.caption, request.text);
    return {!chosen.isEmpty(), chosen};
}

Answer ask(const Request& request)
{
    // Comes before any widget is made, so an installed responder answers every kind without
    // opening a window.
    if (const Responder& responder = installedResponder())
        return responder(request);
    switch (request.kind) {
    case Kind::Input:
    case Kind::Password:
        return showInput(request);
    case Kind::OpenFile:
        return showFileChooser(request);
    case Kind::Choice:
        return showChoice(request);
    case Kind::Message:
    case Kind::Error:
        break;
    }
    return showMessage(request);
}

} // namespace

void setResponder(Responder responder)
{
    installedResponder() = std::move(responder);
}

bool messageBox(const QString& caption, const QString& text, QMessageBox::StandardButtons buttons,
                QMessageBox::Icon icon, QMessageBox::StandardButton defaultButton,
                QMessageBox::StandardButton escapeButton)
{
    return ask({Kind::Message, caption, text, buttons, 0, icon, defaultButton, escapeButton})
        .accepted;
}

QString inputBox(const QString& caption, const QString& prompt, int maxLength)
{
    const Answer answer =
        ask({Kind::Input, caption, prompt, QMessageBox::Ok | QMessageBox::Cancel, maxLength});
    // With a maxLength of 5, a responder's "general" comes back as "gener"; 0 or less keeps the
    // whole text. An accepted empty text and a cancel look alike to the caller.
    return answer.accepted ? answer.text.left(maxLength > 0 ? maxLength : answer.text.size())
                           : QString();
}

std::optional<QString> passwordBox(const QString& caption, const QString& prompt)
{
    Answer answer =
        ask({Kind::Password, caption, prompt, QMessageBox::Ok | QMessageBox::Cancel, 0});
    // An empty password that was accepted is still a value, distinct from the nullopt of a cancel.
    return answer.accepted ? std::optional(std::move(answer.text)) : std::nullopt;
}

std::optional<QString> fileBox(const QString& caption, const QString& start)
{
    Answer answer = ask({Kind::OpenFile, caption, start, QMessageBox::Ok | QMessageBox::Cancel, 0});
    return answer.accepted ? std::optional(std::move(answer.text)) : std::nullopt;
}

std::optional<int> choiceBox(const QString& caption, const QString& prompt,
                             const QStringList& choices, int current)
{
    const Answer answer = ask({.kind = Kind::Choice,
                               .caption = caption,
                               .text = prompt,
                               .buttons = QMessageBox::Ok | QMessageBox::Cancel,
                               .choices = choices,
                               .current = current});
    // With three entries only 0 to 2 pass. An accepted answer that names no entry, -1, counts as a
    // cancel, so callers can use the result as an index into their list.
    if (!answer.accepted || answer.chosen < 0 || answer.chosen >= choices.size())
        return std::nullopt;
    return answer.chosen;
}

void errorBox(const QString& message)
{
    ask({Kind::Error, QStringLiteral("Vesk"), message, QMessageBox::Ok, 0, QMessageBox::Critical});
}

} // namespace Dialogs
