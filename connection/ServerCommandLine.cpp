#include "connection/ServerCommandLine.h"

#include "connection/TForm2.h"
#include "platform/InputLine.h"
#include "platform/Text.h"
#include "protocol/TextHelpers.h"
#include "protocol/TypedLines.h"

#include <QComboBox>
#include <QToolButton>

HostAndPort splitServerText(const QString& text)
{
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1String("]:"));
        if (close > 0)
            return {text.mid(1, close - 1), text.mid(close + 2)};
    }
    QByteArray rest = wireText(text);
    const QByteArray host = ExtractToken(rest, ":");
    return {QString::fromUtf8(host), QString::fromUtf8(rest)};
}

QString serverText(const QString& host, const QString& port)
{
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + port;
}

void runServerCommandLine(TForm2& window)
{
    const QString typed = window.Edit1->text();
    QString line = typed.startsWith(QLatin1Char('/')) ? typed : QLatin1Char('/') + typed;

    if (asciiLower(QStringView(line).left(8)) == QLatin1String("/server ")) {
        QByteArray rest = wireText(line);
        ExtractToken(rest, " ");
        const QString host = QString::fromUtf8(ExtractToken(rest, " "));
        const QString port = QString::fromUtf8(rest);
        window.session().connectAsked(host, port.size() >= 3 ? port : QStringLiteral("6667"));
        window.SpeedButton1->setEnabled(false);
        window.SpeedButton2->setEnabled(true);
        // As if the server had been chosen in the box: the connect button comes back to it. A
        // command without a host stays to be mended.
        if (!host.isEmpty()) {
            window.ComboBox1->setEditText(serverText(host, window.session().Sockets1->Port));
            window.Edit1->clear();
        }
        return;
    }

    if (!window.session().connectionFlagSet()) {
        window.appendToLog(QString::fromLatin1(notConnectedNotice));
        return;
    }

    if (const std::optional<QString> nickname = nicknameOfCommand(typed))
        window.session().CurrentNick = wireText(*nickname);
    const TypedInput input = typedInput(line, {}, window.session().CurrentNick);
    for (const QByteArray& sent : input.lines)
        window.session().sendLine(sent);
    for (const ShownLine& shown : input.shown) {
        window.appendToLog(displayText(shown.text));
        if (!shown.conversation.isEmpty())
            window.session().logConversation(shown.conversation, shown.text);
    }
    window.Edit1->clear();
}
