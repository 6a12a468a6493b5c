/*
 * Runs a line typed in a server window's command line, and converts between a server text and its
 * host and port. The server command is looked for first, since it has to work without a
 * connection. Other lines need the connection flag and then go through typedInput, which gives the
 * lines to send and the lines to show.
 */
#include "connection/ServerCommandLine.h"

#include "connection/ServerSession.h"
#include "platform/Text.h"
#include "protocol/TextHelpers.h"
#include "protocol/TypedLines.h"

#include <QDateTime>

HostAndPort splitServerText(const QString& text)
{
    if (text.startsWith(QLatin1Char('['))) {
        // For "[::1]:6667" the bracket is found at 4, which gives "::1" and "6667". Without "]:"
        // the text is split at its first colon like any other.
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

CommandLineOutcome runServerCommandLine(ServerSession& session, const QString& typed)
{
    QString line = typed.startsWith(QLatin1Char('/')) ? typed : QLatin1Char('/') + typed;

    if (asciiLower(QStringView(line).left(8)) == QLatin1String("/server ")) {
        QByteArray rest = wireText(line);
        ExtractToken(rest, " ");
        const QString host = QString::fromUtf8(ExtractToken(rest, " "));
        const QString port = QString::fromUtf8(rest);
        // A port of fewer than three characters, or none, becomes 6667. The call stores the port
        // in the socket, from where the server text below takes it, default included.
        session.connectAsked(host, port.size() >= 3 ? port : QStringLiteral("6667"));
        // As if the server had been chosen in the box: the connect button comes back to it. A
        // command without a host stays to be mended.
        if (host.isEmpty())
            return {true, QString(), false};
        return {true, serverText(host, session.Sockets1->Port), true};
    }

    if (!session.connectionFlagSet()) {
        session.appendToLog(QString::fromLatin1(notConnectedNotice));
        return {};
    }

    // Set before typedInput is called, which is given the new nickname, and without waiting for
    // the server's answer.
    if (const std::optional<QString> nickname = nicknameOfCommand(typed))
        session.CurrentNick = wireText(*nickname);
    const TypedInput input = typedInput(line, {}, session.CurrentNick, session.features,
                                        session.capabilityEnabled("echo-message"));
    for (const QByteArray& sent : input.lines)
        session.sendLine(sent);
    for (const ShownLine& shown : input.shown) {
        session.appendToLog(displayText(shown.text));
        if (!shown.conversation.isEmpty())
            session.logConversation(shown.conversation, shown.text,
                                    QDateTime::currentDateTimeUtc());
    }
    return {false, QString(), true};
}
