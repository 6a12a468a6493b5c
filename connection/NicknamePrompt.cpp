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
    if (std::exchange(due, true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { open(); }); }, Qt::QueuedConnection);
}

void NicknamePrompt::open()
{
    const QString server = window.connectionKeeper->serverName();
    const QPointer<NicknamePrompt> alive(this);
    const QString nickname = Dialogs::inputBox(
        QStringLiteral("Login Failue"),
        QStringLiteral("Sorry all nicknames in use on %1, type another").arg(server),
        nicknamePromptLength);
    // The window may have been closed while the prompt was open.
    if (!alive)
        return;
    due = false;
    nicknameAnswered(window, wireText(nickname));
}
