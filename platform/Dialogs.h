#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Every modal box of the application goes through here: the message boxes, the input prompts and
// the application's error box. Each runs a nested event loop, in which socket events go on being
// handled. Tests install a responder that answers the boxes instead of a person; without one the
// real boxes appear.
namespace Dialogs {

enum class Kind { Message, Input, Password, Error, OpenFile, Choice };

struct Request {
    Kind kind = Kind::Message;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    int maxLength = 0; // input prompts only
    // Message boxes only: what the box is, information, a question, a warning or an error.
    QMessageBox::Icon icon = QMessageBox::Warning;
    // Message boxes: the buttons that Enter and Escape press; NoButton leaves them to the box.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    // A choice: the entries to choose from and the one chosen at first, -1 for none.
    QStringList choices = {};
    int current = -1;
};

struct Answer {
    bool accepted = true;
    QString text;    // input and password prompts, and the file chosen
    int chosen = -1; // a choice: the entry chosen
};

using Responder = std::function<Answer(const Request&)>;

// Installs the responder that answers every box from now on; an empty one brings the real boxes
// back.
void setResponder(Responder responder);

// Shows a message box; true when the user pressed OK (or Yes). A box that only informs, or only
// asks, says so by its icon.
bool messageBox(const QString& caption, const QString& text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::Icon icon = QMessageBox::Warning,
                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                QMessageBox::StandardButton escapeButton = QMessageBox::NoButton);

// Asks for one line of text. Cancel, or closing the box, gives the empty text.
QString inputBox(const QString& caption, const QString& prompt, int maxLength);

// Asks for a password in a masked field; none when the user cancels.
std::optional<QString> passwordBox(const QString& caption, const QString& prompt);

// Asks for a file to open, starting at the file or folder given; none when the user cancels.
std::optional<QString> fileBox(const QString& caption, const QString& start);

// Asks to choose one of the entries from a list; the index of the one chosen, none when the user
// cancels.
std::optional<int> choiceBox(const QString& caption, const QString& prompt,
                             const QStringList& choices, int current);

// The application's error box.
void errorBox(const QString& message);

} // namespace Dialogs
