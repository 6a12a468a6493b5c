#include "connection/NicknamePrompt.h"

#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "protocol/InboundLines.h"

#include <QPointer>

#include <utility>

namespace {

// The longest nickname the prompt takes.
constexpr int nicknamePromptLength = 255;

} // namespace

NicknamePrompt::NicknamePrompt(TForm2& window)
    : QObject(&window)
    , window(window)
{
}

void NicknamePrompt::ask()
{
    askedFor = window.connectionKeeper->currentConnection();
    if (std::exchange(due, true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { open(); }); }, Qt::QueuedConnection);
}

void NicknamePrompt::open()
{
    const QString server = window.connectionKeeper->serverName();
    const QPointer<NicknamePrompt> alive(this);
    const QByteArray nickname = wireText(Dialogs::inputBox(
        QStringLiteral("Login Failue"),
        QStringLiteral("Sorry all nicknames in use on %1, type another").arg(server),
        nicknamePromptLength));
    // The window may have been closed while the prompt was open.
    if (!alive)
        return;
    due = false;
    if (askedFor && askedFor == window.connectionKeeper->currentConnection()) {
        nicknameAnswered(window, nickname);
        return;
    }
    // Another connection, or none, is up: the nickname would answer a question it never asked.
    if (!nickname.isEmpty())
        window.appendToLog(QStringLiteral("--- The nickname %1 was not sent: the connection to %2 "
                                          "that asked for it has ended")
                               .arg(displayText(nickname), server));
}
