#include "protocol/TypedLines.h"

#include "platform/Text.h"
#include "protocol/TextHelpers.h"

namespace {

QList<QByteArray> messageLines(const QByteArray& channel, const QByteArray& nickname,
                               const QByteArray& text, const QByteArray& before,
                               const QByteArray& after)
{
    constexpr int lineLimit = 512;
    constexpr int longestUserAndHost = 10 + 1 + 63; // user name, "@", host name
    const QByteArray command = "PRIVMSG " + channel + " :";
    const int prefix = 1 + int(nickname.size()) + 1 + longestUserAndHost + 1;
    const int room = lineLimit - 2 - prefix - int(command.size() + before.size() + after.size());
    QList<QByteArray> lines;
    for (const QByteArray& piece : SplitAtWords(text, qMax(room, 1)))
        lines.append(command + before + piece + after);
    return lines;
}

} // namespace

bool isNicknameCommand(const QString& typed)
{
    return asciiLower(QStringView(typed).left(5)) == QLatin1String("/nick");
}

QString nicknameOfCommand(const QString& typed)
{
    return typed.mid(6);
}

ChannelInput channelInput(const QString& typed, const QByteArray& channel,
                          const QByteArray& nickname)
{
    if (typed.startsWith(QLatin1String("/me "), Qt::CaseInsensitive)) {
        return {messageLines(channel, nickname, wireText(typed.mid(4)),
                             "\x01"
                             "ACTION ",
                             "\x01"),
                {}};
    }
    if (typed.startsWith(QLatin1Char('/'))) {
        ChannelInput input{{MakeWireLine(wireText(typed))}, {}};
        if (isNicknameCommand(typed))
            input.nickname = wireText(nicknameOfCommand(typed));
        return input;
    }
    return {messageLines(channel, nickname, wireText(typed), {}, {}), {}};
}
