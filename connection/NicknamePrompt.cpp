#include "connection/NicknamePrompt.h"

#include "connection/ConnectionKeeper.h"
#include "connection/ServerSession.h"
#include "connection/ServerView.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "protocol/InboundLines.h"

#include <QPointer>

#include <utility>

NicknamePrompt::NicknamePrompt(ServerSession& session, ServerView& view)
    : QObject(&session)
    , session(session)
    , view(view)
{
}

void NicknamePrompt::ask()
{
    askedFor = session.keeper().currentConnection();
    if (std::exchange(due, true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { open(); }); }, Qt::QueuedConnection);
}

void NicknamePrompt::open()
{
    const QString server = session.keeper().serverName();
    const QPointer<NicknamePrompt> alive(this);
    const QByteArray nickname = wireText(view.askForNickname(server));
    // The window may have been closed, and its session with it, while the prompt was open.
    if (!alive)
        return;
    due = false;
    if (askedFor && askedFor == session.keeper().currentConnection()) {
        nicknameAnswered(session, nickname);
        return;
    }
    // Another connection, or none, is up: the nickname would answer a question it never asked.
    if (!nickname.isEmpty())
        session.appendToLog(QStringLiteral("--- The nickname %1 was not sent: the connection to %2 "
                                           "that asked for it has ended")
                                .arg(displayText(nickname), server));
}
