#include "protocol/TypedLines.h"

#include "platform/Text.h"
#include "protocol/TextHelpers.h"

#include <QHash>

namespace {

QList<QByteArray> messageLines(const QByteArray& command, const QByteArray& nickname,
                               const QByteArray& text, const QByteArray& before,
                               const QByteArray& after)
{
    constexpr int lineLimit = 512;
    constexpr int longestUserAndHost = 10 + 1 + 63; // user name, "@", host name
    const int prefix = 1 + int(nickname.size()) + 1 + longestUserAndHost + 1;
    const int room = lineLimit - 2 - prefix - int(command.size() + before.size() + after.size());
    QList<QByteArray> lines;
    for (const QByteArray& piece : splitAtWords(text, qMax(room, 1)))
        lines.append(command + before + piece + after);
    return lines;
}

// "QUIT" alone, or "QUIT :going home"; the text goes as typed, a colon it starts with and all.
QByteArray withFreeText(const QByteArray& line, const QByteArray& text)
{
    return text.isEmpty() ? line : line + " :" + text;
}

// A command's words after its name, the window it was typed in and its connection's server.
struct Typed {
    QByteArray words;
    QByteArray channel;
    QByteArray nickname;
    const ServerFeatures& features;

    QByteArray nextWord() { return ExtractToken(words, " "); }
    // The channel named first, or else the window's.
    QByteArray channelNamed()
    {
        QByteArray rest = words;
        const QByteArray first = ExtractToken(rest, " ");
        if (!isChannelName(first))
            return channel;
        words = rest;
        return first;
    }
};

// Nothing is sent; the window says why.
TypedInput notSent(const QByteArray& text)
{
    return {{}, {}, {{text, LineColour::Red, {}}}, {}};
}

TypedInput usage(const char* text)
{
    return notSent(QByteArray("--- Usage: ") + text);
}

// /msg TARGET TEXT and /notice TARGET TEXT, shown as "->n<- text" and "->-n- text"; to a
// nickname, a line of the conversation with it.
TypedInput sent(Typed typed, const QByteArray& command, const char* opening, const char* closing,
                const char* howToUse)
{
    const QByteArray target = typed.nextWord();
    if (target.isEmpty() || typed.words.isEmpty())
        return usage(howToUse);
    const QByteArray text = typed.words;
    return {messageLines(command + " " + target + " :", typed.nickname, text, {}, {}),
            {},
            {{opening + target + closing + text, LineColour::Black,
              isChannelName(target) ? QByteArray() : target}},
            {}};
}

TypedInput message(Typed typed)
{
    return sent(std::move(typed), "PRIVMSG", "->", "<- ", "/msg NICK TEXT");
}

TypedInput notice(Typed typed)
{
    return sent(std::move(typed), "NOTICE", "->-", "- ", "/notice NICK TEXT");
}

TypedInput quit(Typed typed)
{
    return {{withFreeText("QUIT", typed.words)}, {}, {}, {}};
}

TypedInput part(Typed typed)
{
    const QByteArray channel = typed.channelNamed();
    if (channel.isEmpty())
        return usage("/part #CHANNEL [REASON]");
    return {{withFreeText("PART " + channel, typed.words)}, {}, {}, {}};
}

TypedInput topic(Typed typed)
{
    const QByteArray channel = typed.channelNamed();
    if (channel.isEmpty())
        return usage("/topic #CHANNEL [TEXT]");
    return {{withFreeText("TOPIC " + channel, typed.words)}, {}, {}, {}};
}

TypedInput kick(Typed typed)
{
    const QByteArray channel = typed.channelNamed();
    const QByteArray victim = typed.nextWord();
    if (channel.isEmpty() || victim.isEmpty())
        return usage("/kick [#CHANNEL] NICK [REASON]");
    return {{withFreeText("KICK " + channel + " " + victim, typed.words)}, {}, {}, {}};
}

TypedInput away(Typed typed)
{
    return {{withFreeText("AWAY", typed.words)}, {}, {}, {}};
}

// /monitor + a,b and /monitor - a,b add nicknames to the list the server watches and take them
// off it (commas or blanks between them); /monitor c clears it, l lists it and s says who of it
// is online. "MONITOR + a,b", "MONITOR L".
TypedInput monitor(Typed typed)
{
    if (!typed.features.monitor)
        return notSent("--- This server has no MONITOR");
    const QByteArray action = typed.nextWord().toUpper();
    const QByteArray nicknames = typed.words.split(' ').join(',');
    QList<QByteArray> listed;
    for (const QByteArray& nickname : nicknames.split(',')) {
        if (!nickname.isEmpty())
            listed.append(nickname);
    }
    if ((action == "+" || action == "-") && !listed.isEmpty())
        return {{"MONITOR " + action + " " + listed.join(',')}, {}, {}, {}};
    if (action == "C" || action == "L" || action == "S")
        return {{"MONITOR " + action}, {}, {}, {}};
    return usage("/monitor + NICK,... | - NICK,... | c | l | s");
}

using Command = TypedInput (*)(Typed);
const QHash<QByteArray, Command> commands = {
    {"msg", &message}, {"notice", &notice}, {"quit", &quit}, {"part", &part},
    {"topic", &topic}, {"kick", &kick},     {"away", &away}, {"monitor", &monitor},
};

} // namespace

std::optional<QString> nicknameOfCommand(const QString& typed)
{
    const QLatin1String command("/nick");
    QStringView rest = QStringView(typed).mid(command.size());
    if (asciiLower(QStringView(typed).left(command.size())) != command ||
        !(rest.isEmpty() || rest.startsWith(QLatin1Char(' '))))
        return std::nullopt;
    while (rest.startsWith(QLatin1Char(' ')))
        rest = rest.mid(1);
    const QStringView nickname = rest.left(rest.indexOf(QLatin1Char(' ')));
    if (nickname.isEmpty())
        return std::nullopt;
    return nickname.toString();
}

// What the typed line sends and shows, the user's own message included.
static TypedInput typedLines(const QString& typed, const QByteArray& channel,
                             const QByteArray& nickname, const ServerFeatures& features)
{
    if (!typed.startsWith(QLatin1Char('/'))) {
        const QByteArray text = wireText(typed);
        return {messageLines("PRIVMSG " + channel + " :", nickname, text, {}, {}),
                {},
                {},
                "<" + nickname + "> " + text};
    }
    if (!channel.isEmpty() && typed.startsWith(QLatin1String("/me "), Qt::CaseInsensitive)) {
        const QByteArray text = wireText(typed.mid(4));
        return {messageLines("PRIVMSG " + channel + " :", nickname, text,
                             "\x01"
                             "ACTION ",
                             "\x01"),
                {},
                {},
                "* " + nickname + " " + text};
    }
    QByteArray words = wireText(typed.mid(1));
    const QByteArray name = ExtractToken(words, " ").toLower();
    if (const Command command = commands.value(name))
        return command({words.trimmed(), channel, nickname, features});
    TypedInput input{{MakeWireLine(wireText(typed))}, {}, {}, {}};
    if (const std::optional<QString> nickname = nicknameOfCommand(typed))
        input.nickname = wireText(*nickname);
    return input;
}

TypedInput typedInput(const QString& typed, const QByteArray& channel, const QByteArray& nickname,
                      const ServerFeatures& features, bool serverEchoes)
{
    TypedInput input = typedLines(typed, channel, nickname, features);
    // What /msg and /notice show comes back with the echo of what they sent; how to use a command
    // sends nothing, and is shown.
    if (serverEchoes && !input.lines.isEmpty()) {
        input.shown.clear();
        input.ownMessage.reset();
    }
    return input;
}
