#include "connection/InboundLines.h"

#include "channels/LineColours.h"
#include "channels/TForm4.h"
#include "connection/ConnectionKeeper.h"
#include "connection/TForm2.h"
#include "platform/Console.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "protocol/TextHelpers.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QHash>
#include <QMdiArea>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace LineColours;

namespace {

const char* nextByte(const char* from, const char* end, char byte)
{
    const void* found = std::memchr(from, byte, size_t(end - from));
    return found ? static_cast<const char*>(found) : end;
}

} // namespace

QByteArray normaliseLineBreaks(const QByteArray& read)
{
    // Most reads hold only CR LF pairs: they come back as they are, shared, not copied.
    const char* const begin = read.constData();
    const char* const end = begin + read.size();
    const char* copied = begin; // the read up to here is in normalised
    QByteArray normalised;
    const char* cr = nextByte(begin, end, '\r');
    const char* lf = nextByte(begin, end, '\n');
    while (cr != end || lf != end) {
        if (lf != end && cr + 1 == lf) { // a pair
            cr = nextByte(cr + 1, end, '\r');
            lf = nextByte(lf + 1, end, '\n');
            continue;
        }
        // The first of the two stands alone.
        const char* const lone = std::min(cr, lf);
        if (lone == cr)
            cr = nextByte(cr + 1, end, '\r');
        else
            lf = nextByte(lf + 1, end, '\n');
        if (copied == begin)
            normalised.reserve(read.size() + 16);
        normalised.append(copied, lone - copied);
        normalised.append("\r\n", 2);
        copied = lone + 1;
    }
    if (copied == begin)
        return read;
    normalised.append(copied, end - copied);
    return normalised;
}

QByteArray withoutLeadingColon(const QByteArray& word)
{
    return word.startsWith(':') ? word.mid(1) : word;
}

namespace {

const QByteArray lineBreak = "\r\n";

// The channel window at an index of the registry; a bad index is the registry's list error.
TForm4& channelWindowAt(int index)
{
    auto* channel = ChannelWindows.WindowAs<TForm4>(index);
    if (!channel)
        throw ListError(QStringLiteral("List index out of bounds"));
    return *channel;
}

// A line that never ends must not take all memory: past this size its start is dropped, and so
// is the rest of it up to its line break.
constexpr qsizetype longestPartialLine = 1024 * 1024;

void appendReceived(TForm2& window, QByteArray received)
{
    if (window.discardingOverlongLine) {
        const qsizetype end = received.indexOf(lineBreak);
        if (end < 0)
            return;
        received.remove(0, end + lineBreak.size());
        window.discardingOverlongLine = false;
    }
    window.ReceiveBuffer += received;
    const qsizetype lastBreak = window.ReceiveBuffer.lastIndexOf(lineBreak);
    const qsizetype partialStart = lastBreak < 0 ? 0 : lastBreak + lineBreak.size();
    if (window.ReceiveBuffer.size() - partialStart <= longestPartialLine)
        return;
    window.ReceiveBuffer.truncate(partialStart);
    window.discardingOverlongLine = true;
    window.appendToLog(
        QStringLiteral("--- Dropped a line longer than %1 bytes").arg(longestPartialLine));
}

// A window of the connection was closed below the nickname prompt; its lines go with it.
struct WindowGone {};

struct Sender {
    QByteArray nick;
    QByteArray address;
};

// One run of the inbound handler: it cuts the complete lines off the window's buffer and acts on
// each. The nickname prompt, the one box a line may open, lets the event loop run, and with it
// further runs of this handler, nested in this one; every value of a line therefore lives in the
// run's locals.
class InboundRun {
public:
    explicit InboundRun(TForm2& window)
        : server(&window)
    {
    }

    void handleBufferedLines();

private:
    void handleLine(QByteArray line);
    void answerPing(const QByteArray& parameters);
    void serverMessage(QByteArray first, QByteArray rest);
    void userMessage(const QByteArray& first, QByteArray rest);

    // Server replies, each given the words after the command; what they leave of the words is
    // logged unless they say the line is not.
    enum class Logged { Yes, No };
    Logged welcome(QByteArray& rest);
    Logged features(QByteArray& rest);
    Logged nicknameInUse(QByteArray& rest);
    Logged names(QByteArray& rest);
    Logged endOfNames(QByteArray& rest);
    Logged pong(QByteArray& rest);
    Logged capabilities(QByteArray& rest);
    Logged noSuchCommand(QByteArray& rest);
    Logged serverMode(QByteArray& rest);

    // User messages, each given the words after the command.
    void privmsg(const Sender& sender, QByteArray& rest);
    void notice(const Sender& sender, QByteArray& rest);
    void join(const Sender& sender, QByteArray& rest);
    void part(const Sender& sender, QByteArray& rest);
    void quit(const Sender& sender, QByteArray& rest);
    void nick(const Sender& sender, QByteArray& rest);
    void kick(const Sender& sender, QByteArray& rest);
    void mode(const Sender& sender, QByteArray& rest);

    // A CTCP request inside a PRIVMSG ("\x01ACTION waves\x01"); true when it was one.
    bool ctcp(const Sender& sender, const QByteArray& target, const QByteArray& message);
    // Whether the nickname is the user's: the one the client believes it holds, or the one the
    // server last confirmed.
    bool isOwnNick(const QByteArray& nick) const;
    // A message to the user shows in the channel windows of this connection, or in the log when
    // none is open.
    void showPrivately(const QByteArray& text);
    // The channel window that a message to the target goes to, and the sender as shown there:
    // "#c", or "@#c" for those of the channel with that rank, shown as "n:@#c".
    struct Addressed {
        TForm4& channel;
        QByteArray sender;
    };
    Addressed addressedChannel(const Sender& sender, const QByteArray& target) const;
    // Applies "+o-v a b" to a channel window's list and says who did it.
    void applyChannelModes(const QByteArray& setter, TForm4& channel, QByteArray& rest);
    template <typename Action> void forEachOwnChannelWith(const QByteArray& nick, Action&& action);

    using ServerReply = Logged (InboundRun::*)(QByteArray&);
    using UserCommand = void (InboundRun::*)(const Sender&, QByteArray&);
    static const QHash<QByteArray, ServerReply> serverReplies;
    static const QHash<QByteArray, UserCommand> userCommands;

    TForm2& window() const
    {
        if (!server)
            throw WindowGone{};
        return *server;
    }
    void send(const QByteArray& line) { window().Sockets1->setText(line); }
    void log(const QByteArray& text) { pendingLog.append(displayText(text)); }
    void flushLog();
    // Runs a modal box: what this run has logged so far is shown first, and the server window
    // must still be there afterwards.
    template <typename Box> auto modal(Box&& box);

    int channelIndex(const QByteArray& channel) const;
    TForm4& channelWindow(const QByteArray& channel) const;
    TForm4* channelAt(int index) const { return ChannelWindows.WindowAs<TForm4>(index); }
    bool ownChannel(TForm4* channel) const { return channel && channel->Tag == window().Tag; }

    QPointer<TForm2> server;
    QStringList pendingLog;
};

// Wire forms are given over each handler.
const QHash<QByteArray, InboundRun::ServerReply> InboundRun::serverReplies = {
    {"001", &InboundRun::welcome},       // :srv 001 me :Welcome
    {"005", &InboundRun::features},      // :srv 005 me PREFIX=(ov)@+ ... :are supported
    {"433", &InboundRun::nicknameInUse}, // :srv 433 * me :Nickname is already in use
    {"353", &InboundRun::names},         // :srv 353 me = #c :me @op +voice
    {"366", &InboundRun::endOfNames},    // :srv 366 me #c :End of NAMES list
    {"PONG", &InboundRun::pong},         // :srv PONG srv :lag-check
    {"MODE", &InboundRun::serverMode},   // :srv MODE #c +o n
    {"CAP", &InboundRun::capabilities},  // :srv CAP * LS * :multi-prefix sts=port=6697
    {"421", &InboundRun::noSuchCommand}, // :srv 421 * CAP :Unknown command
};

const QHash<QByteArray, InboundRun::UserCommand> InboundRun::userCommands = {
    {"PRIVMSG", &InboundRun::privmsg}, // :n!u@h PRIVMSG #c :text, or PRIVMSG me :text
    {"NOTICE", &InboundRun::notice},   // :n!u@h NOTICE #c :text, or NOTICE me :text
    {"JOIN", &InboundRun::join},       // :n!u@h JOIN :#c, or JOIN #c
    {"PART", &InboundRun::part},       // :n!u@h PART #c :reason, or PART :#c
    {"QUIT", &InboundRun::quit},       // :n!u@h QUIT :reason
    {"NICK", &InboundRun::nick},       // :old!u@h NICK :new, or NICK new
    {"KICK", &InboundRun::kick},       // :op!u@h KICK #c victim :reason
    {"MODE", &InboundRun::mode},       // :op!u@h MODE #c +o-v a b
};

template <typename Box> auto InboundRun::modal(Box&& box)
{
    flushLog();
    flushTraceLines();
    auto result = box();
    window();
    return result;
}

void InboundRun::flushLog()
{
    if (pendingLog.isEmpty() || !server)
        return;
    server->appendToLog(pendingLog.join(QLatin1Char('\n')));
    pendingLog.clear();
}

void InboundRun::handleBufferedLines()
{
    try {
        // The buffer is read afresh each time: a nested run may have taken lines from it.
        for (;;) {
            QByteArray& buffer = window().ReceiveBuffer;
            const qsizetype end = std::string_view(buffer.constData(), buffer.size()).find("\r\n");
            if (end == qsizetype(std::string_view::npos))
                break;
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + lineBreak.size());
            try {
                handleLine(line);
            } catch (const WindowGone&) {
                throw;
            } catch (const std::exception& error) {
                // The line is lost, but the lines behind it are not held back, and nothing a
                // server sends takes the user's screen.
                pendingLog.append(
                    QStringLiteral("--- %1: %2").arg(errorMessage(error), displayText(line)));
            }
        }
        flushLog();
    } catch (const WindowGone&) {
    }
    // Every trace line of the run is out before control goes back to the event loop.
    flushTraceLines();
}

void InboundRun::handleLine(QByteArray line)
{
    QByteArray rest = std::move(line);
    QByteArray first = ExtractToken(rest, " ");
    if (first.contains('!'))
        userMessage(first, std::move(rest));
    else
        serverMessage(std::move(first), std::move(rest));
}

void InboundRun::answerPing(const QByteArray& parameters)
{
    send(parameters.isEmpty() ? QByteArray("PONG\r\n") : "PONG " + parameters + lineBreak);
}

void InboundRun::serverMessage(QByteArray first, QByteArray rest)
{
    // PING :token from the server, with or without its prefix, is answered in kind, and only
    // that.
    if (first == "PING") {
        answerPing(rest);
        return;
    }
    const QByteArray second = ExtractToken(rest, " ");
    if (second == "PING" && first.startsWith(':')) {
        answerPing(rest);
        return;
    }
    const ServerReply reply = serverReplies.value(second);
    if (reply && (this->*reply)(rest) == Logged::No)
        return;
    log(rest);
}

void InboundRun::userMessage(const QByteArray& first, QByteArray rest)
{
    QByteArray address = first;
    const QByteArray nick = ExtractToken(address, "!").mid(1);
    const QByteArray command = asciiUpper(ExtractToken(rest, " "));
    writeTraceLine(command);
    if (const UserCommand handler = userCommands.value(command))
        (this->*handler)(Sender{nick, address}, rest);
}

int InboundRun::channelIndex(const QByteArray& channel) const
{
    // The same channel name on two connections is two channels.
    const QString key = displayText(channel);
    for (int index = 0; index < ChannelWindows.Count(); ++index) {
        if (ChannelWindows.KeyEquals(index, key) && ownChannel(channelAt(index)))
            return index;
    }
    return -1;
}

TForm4& InboundRun::channelWindow(const QByteArray& channel) const
{
    return channelWindowAt(channelIndex(channel));
}

// :srv 001 me :Welcome -- registration is through; channels asked for on the command line follow.
InboundRun::Logged InboundRun::welcome(QByteArray& rest)
{
    TForm2& server = window();
    QByteArray words = rest;
    server.confirmedNick = ExtractToken(words, " ");
    for (const QByteArray& channel : std::exchange(server.channelsToJoin, {}))
        send("JOIN " + channel + lineBreak);
    // After a reconnect, the channels whose windows are still open.
    const QList<QByteArray> rejoined = server.connectionKeeper->registered();
    if (!rejoined.isEmpty())
        log("--- Rejoining " + rejoined.join(' '));
    for (const QByteArray& channel : rejoined)
        send("JOIN " + channel + lineBreak);
    return Logged::Yes;
}

InboundRun::Logged InboundRun::capabilities(QByteArray& rest)
{
    // The keeper may log; what came before this line is shown first.
    flushLog();
    window().connectionKeeper->capabilityReply(rest);
    return Logged::Yes;
}

InboundRun::Logged InboundRun::noSuchCommand(QByteArray& rest)
{
    QByteArray words = rest;
    ExtractToken(words, " ");
    window().connectionKeeper->unknownCommand(ExtractToken(words, " "));
    return Logged::Yes;
}

InboundRun::Logged InboundRun::features(QByteArray& rest)
{
    window().features.read(rest.split(' '));
    return Logged::Yes;
}

// Before the server has welcomed the client, the next nickname is tried: the stored ones that are
// not empty, then the one the user types. Once welcomed, the refusal answers the user's own
// /nick, and the user keeps the nickname the server confirmed.
InboundRun::Logged InboundRun::nicknameInUse(QByteArray& rest)
{
    TForm2& server = window();
    if (!server.confirmedNick.isEmpty()) {
        server.CurrentNick = server.confirmedNick;
        return Logged::Yes;
    }
    QByteArray nickname;
    while (nickname.isEmpty() && ++server.NickAttempt < 4) {
        nickname = wireText(Settings.ReadSetting(
            QStringLiteral("User"), QStringLiteral("Nick%1").arg(server.NickAttempt), QString()));
    }
    if (nickname.isEmpty()) {
        nickname = wireText(modal([] {
            return Dialogs::inputBox(QStringLiteral("Login Failue"),
                                     QStringLiteral("Sorry all nicknames in use, type another"),
                                     255);
        }));
    }
    if (nickname.isEmpty()) {
        // "NICK" alone is refused by every server: the user goes on with /nick.
        log(rest);
        log("--- No nickname: the connection waits for /nick");
        return Logged::No;
    }
    window().CurrentNick = nickname;
    send("NICK " + nickname + lineBreak);
    return Logged::Yes;
}

InboundRun::Logged InboundRun::names(QByteArray& rest)
{
    ExtractToken(rest, " "); // the user's own nickname
    ExtractToken(rest, " "); // the channel's kind, such as "="
    const QByteArray channel = ExtractToken(rest, " ");
    writeTraceLine(channel);
    writeTraceLine(rest);

    TForm2& server = window();
    TForm4* channelWindow = nullptr;
    if (const int index = channelIndex(channel); index >= 0)
        channelWindow = channelAt(index);
    const bool opened = !channelWindow;
    if (opened) {
        channelWindow = new TForm4(Form1, channel, server.Tag, server.features.prefixSymbols);
        if (Form1)
            Form1->documentArea()->addSubWindow(channelWindow);
    } else if (channelWindow->namesComplete) {
        // A names list that starts again after its end replaces the one shown.
        channelWindow->ClearNicks();
        channelWindow->namesComplete = false;
    }

    rest = withoutLeadingColon(rest);
    for (const QByteArray& nickname : rest.split(' ')) {
        if (!nickname.isEmpty())
            channelWindow->AddNick(nickname);
    }
    rest.clear();

    if (opened) {
        channelWindow->show();
        channelWindow->raise();
        ChannelWindows.Add(displayText(channel), channelWindow);
    }
    return Logged::Yes;
}

// :srv 366 me #c :End of NAMES list
InboundRun::Logged InboundRun::endOfNames(QByteArray& rest)
{
    QByteArray words = rest;
    ExtractToken(words, " ");
    if (const int index = channelIndex(ExtractToken(words, " ")); index >= 0)
        channelAt(index)->namesComplete = true;
    return Logged::Yes;
}

// The answer to the lag check is no news to the user; other answers are logged.
InboundRun::Logged InboundRun::pong(QByteArray& rest)
{
    const QByteArray token = withoutLeadingColon(rest.mid(rest.lastIndexOf(' ') + 1));
    return token == ConnectionKeeper::lagCheckToken ? Logged::No : Logged::Yes;
}

bool InboundRun::isOwnNick(const QByteArray& nick) const
{
    const TForm2& server = window();
    return nick == server.CurrentNick ||
           (!server.confirmedNick.isEmpty() && nick == server.confirmedNick);
}

void InboundRun::showPrivately(const QByteArray& text)
{
    // There is no window for a private conversation: the connection's channel windows show it.
    bool shown = false;
    for (int index = 0; index < ChannelWindows.Count(); ++index) {
        if (TForm4* channel = channelAt(index); ownChannel(channel)) {
            channel->AddLine(text, clGreen);
            shown = true;
        }
    }
    if (!shown)
        log(text);
}

InboundRun::Addressed InboundRun::addressedChannel(const Sender& sender,
                                                   const QByteArray& target) const
{
    // PRIVMSG @#c reaches only those of #c with that rank (STATUSMSG=@+ in the 005 reply).
    const QByteArray& statusSymbols = window().features.statusMessageSymbols;
    if (target.size() > 1 && statusSymbols.contains(target[0]) && channelIndex(target) < 0)
        return {channelWindow(target.mid(1)), sender.nick + ":" + target};
    return {channelWindow(target), sender.nick};
}

void InboundRun::privmsg(const Sender& sender, QByteArray& rest)
{
    const QByteArray target = ExtractToken(rest, " ");
    const QByteArray message = withoutLeadingColon(rest);
    if (ctcp(sender, target, message))
        return;
    if (isOwnNick(target)) {
        showPrivately(" > " + sender.nick + " > " + message);
        return;
    }
    const Addressed to = addressedChannel(sender, target);
    to.channel.AddLine("<" + to.sender + "> " + message, clBlack);
}

// A user's notice; the server's own notices are server messages, logged as such.
void InboundRun::notice(const Sender& sender, QByteArray& rest)
{
    const QByteArray target = ExtractToken(rest, " ");
    const QByteArray shown = "- " + withoutLeadingColon(rest);
    if (isOwnNick(target)) {
        log("-" + sender.nick + shown);
        return;
    }
    const Addressed to = addressedChannel(sender, target);
    to.channel.AddLine("-" + to.sender + shown, clBlack);
}

void InboundRun::join(const Sender& sender, QByteArray& rest)
{
    if (sender.nick == window().CurrentNick)
        return; // the window comes with the names list
    TForm4& channel = channelWindow(withoutLeadingColon(ExtractToken(rest, " ")));
    channel.AddLine("--- " + sender.nick + "(" + sender.address + " ) Joined the channel", clRed);
    channel.AddNick(sender.nick);
}

void InboundRun::part(const Sender& sender, QByteArray& rest)
{
    const QByteArray channelName = withoutLeadingColon(ExtractToken(rest, " "));
    const int index = channelIndex(channelName);
    TForm4& channel = channelWindowAt(index);
    if (sender.nick == window().CurrentNick) {
        channel.Destroy();
        ChannelWindows.Delete(index);
        return;
    }
    channel.AddLine("--- " + sender.nick + "(" + sender.address + " ) Left the channel", clRed);
    channel.DeleteNick(channel.FindNick(sender.nick));
}

void InboundRun::quit(const Sender& sender, QByteArray& rest)
{
    if (sender.nick == window().CurrentNick)
        return;
    const QByteArray text = "--- " + sender.nick + "(" + sender.address + " ) Quit " + rest;
    const QString nickname = displayText(sender.nick);
    for (int index = 0; index < ChannelWindows.Count(); ++index) {
        TForm4* channel = channelAt(index);
        const int position = ownChannel(channel) ? channel->FindShownNick(nickname) : -1;
        if (position < 0)
            continue;
        channel->AddLine(text, clRed);
        channel->DeleteNick(position);
    }
}

bool InboundRun::ctcp(const Sender& sender, const QByteArray& target, const QByteArray& message)
{
    if (!message.startsWith('\x01'))
        return false;
    QByteArray request = message.mid(1);
    if (request.endsWith('\x01'))
        request.chop(1);
    const QByteArray command = asciiUpper(ExtractToken(request, " "));
    if (command == "ACTION") {
        if (isOwnNick(target)) {
            showPrivately("* " + sender.nick + " " + request);
        } else {
            const Addressed to = addressedChannel(sender, target);
            to.channel.AddLine("* " + to.sender + " " + request, clBlack);
        }
    } else if (command == "VERSION" && window().mayAnswerCtcp()) {
        send("NOTICE " + sender.nick + " :\x01VERSION Vesk " VESK_VERSION "\x01" + lineBreak);
    }
    // Other requests are neither shown nor answered.
    return true;
}

template <typename Action>
void InboundRun::forEachOwnChannelWith(const QByteArray& nick, Action&& action)
{
    for (int index = 0; index < ChannelWindows.Count(); ++index) {
        TForm4* channel = channelAt(index);
        if (ownChannel(channel) && channel->HoldsNick(nick))
            action(*channel);
    }
}

void InboundRun::nick(const Sender& sender, QByteArray& rest)
{
    const QByteArray newNick = withoutLeadingColon(ExtractToken(rest, " "));
    // The server has confirmed it: this is the nickname the user now holds.
    if (isOwnNick(sender.nick)) {
        TForm2& server = window();
        server.CurrentNick = newNick;
        if (!server.confirmedNick.isEmpty())
            server.confirmedNick = newNick;
    }
    forEachOwnChannelWith(sender.nick, [&](TForm4& channel) {
        channel.RenameNick(channel.FindNick(sender.nick), newNick);
        channel.AddLine("--- " + sender.nick + " is now known as " + newNick, clRed);
    });
}

void InboundRun::kick(const Sender& sender, QByteArray& rest)
{
    const QByteArray channelName = ExtractToken(rest, " ");
    const QByteArray victim = ExtractToken(rest, " ");
    const QByteArray reason = withoutLeadingColon(rest);
    TForm4& channel = channelWindow(channelName);
    if (victim == window().CurrentNick) {
        // The window stays to be read; a names list after a rejoin fills it again.
        channel.AddLine("--- You were kicked from " + channelName + " by " + sender.nick + " (" +
                            reason + ")",
                        clRed);
        channel.ClearNicks();
        channel.namesComplete = true;
        channel.kicked = true;
        return;
    }
    channel.AddLine("--- " + victim + " was kicked by " + sender.nick + " (" + reason + ")", clRed);
    channel.DeleteNick(channel.FindNick(victim));
}

void InboundRun::mode(const Sender& sender, QByteArray& rest)
{
    QByteArray words = rest;
    const int index = channelIndex(ExtractToken(words, " "));
    if (index >= 0)
        applyChannelModes(sender.nick, channelWindowAt(index), words);
}

InboundRun::Logged InboundRun::serverMode(QByteArray& rest)
{
    QByteArray words = rest;
    const int index = channelIndex(ExtractToken(words, " "));
    if (index >= 0)
        applyChannelModes("the server", channelWindowAt(index), words);
    return Logged::Yes;
}

void InboundRun::applyChannelModes(const QByteArray& setter, TForm4& channel, QByteArray& rest)
{
    // inspircd writes the last parameter as a trailing one ("+v :peer"); the colon is no part
    // of the change shown.
    QByteArray change = withoutLeadingColon(rest);
    if (const qsizetype trailing = change.indexOf(" :"); trailing >= 0)
        change.remove(trailing + 1, 1);
    QList<QByteArray> words = rest.split(' ');
    const QByteArray modes = withoutLeadingColon(words.value(0));
    qsizetype parameter = 1;
    bool adding = true;
    const ServerFeatures& features = window().features;
    for (const char mode : modes) {
        if (mode == '+' || mode == '-') {
            adding = mode == '+';
            continue;
        }
        if (!features.takesParameter(mode, adding))
            continue;
        const QByteArray target = withoutLeadingColon(words.value(parameter++));
        const qsizetype rank = features.prefixModes.indexOf(mode);
        if (rank >= 0 && rank < features.prefixSymbols.size())
            channel.ChangeNickRank(channel.FindNick(target),
                                   QChar::fromLatin1(features.prefixSymbols[rank]), adding);
    }
    channel.AddLine("--- " + setter + " sets mode " + change, clRed);
}

} // namespace

void handleReceivedText(TForm2& window)
{
    appendReceived(window, normaliseLineBreaks(window.Sockets1->text()));
    InboundRun(window).handleBufferedLines();
}
