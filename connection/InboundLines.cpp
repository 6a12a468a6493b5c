#include "connection/InboundLines.h"

#include "channels/LineColours.h"
#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "platform/Console.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"
#include "shell/TextHelpers.h"

#include <QHash>
#include <QMdiArea>
#include <QPointer>

using namespace LineColours;

QByteArray normaliseLineBreaks(const QByteArray& read)
{
    QByteArray normalised;
    normalised.reserve(read.size() + 16);
    for (qsizetype i = 0; i < read.size(); ++i) {
        const char c = read[i];
        if (c == '\r' && i + 1 < read.size() && read[i + 1] == '\n') {
            normalised += "\r\n";
            ++i;
        } else if (c == '\r' || c == '\n') {
            normalised += "\r\n";
        } else {
            normalised += c;
        }
    }
    return normalised;
}

QByteArray withoutLeadingColon(const QByteArray& word)
{
    return word.startsWith(':') ? word.mid(1) : word;
}

namespace {

const QByteArray lineBreak = "\r\n";

QByteArray asciiUpper(QByteArray word)
{
    for (char& c : word) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return word;
}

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
    window.appendToLog(QStringLiteral("--- Dropped a line longer than %1 bytes").arg(longestPartialLine));
}

// A window of the connection was closed below a modal box; its lines go with it.
struct WindowGone {};

struct Sender {
    QByteArray nick;
    QByteArray address;
};

// One run of the inbound handler: it cuts the complete lines off the window's buffer and acts on
// each. A modal box opened by a line lets the event loop run, and with it further runs of this
// handler, nested in this one; every value of a line therefore lives in the run's locals.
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

    // Server replies, each given the words after the command.
    void welcome(QByteArray& rest);
    void features(QByteArray& rest);
    void nicknameInUse(QByteArray& rest);
    void names(QByteArray& rest);
    void endOfNames(QByteArray& rest);

    // User messages, each given the words after the command.
    void privmsg(const Sender& sender, QByteArray& rest);
    void join(const Sender& sender, QByteArray& rest);
    void part(const Sender& sender, QByteArray& rest);
    void quit(const Sender& sender, QByteArray& rest);

    using ServerReply = void (InboundRun::*)(QByteArray&);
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
    template <typename Box>
    auto modal(Box&& box);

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
};

const QHash<QByteArray, InboundRun::UserCommand> InboundRun::userCommands = {
    {"PRIVMSG", &InboundRun::privmsg}, // :n!u@h PRIVMSG #c :text, or PRIVMSG me :text
    {"JOIN", &InboundRun::join},       // :n!u@h JOIN :#c, or JOIN #c
    {"PART", &InboundRun::part},       // :n!u@h PART #c :reason, or PART :#c
    {"QUIT", &InboundRun::quit},       // :n!u@h QUIT :reason
};

template <typename Box>
auto InboundRun::modal(Box&& box)
{
    flushLog();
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
        while (window().ReceiveBuffer.contains(lineBreak)) {
            QByteArray line = ExtractToken(window().ReceiveBuffer, lineBreak);
            try {
                handleLine(std::move(line));
            } catch (const WindowGone&) {
                throw;
            } catch (const std::exception& error) {
                // The line is lost, but the lines behind it are not held back.
                modal([&] {
                    showApplicationError(error);
                    return true;
                });
            }
        }
        flushLog();
    } catch (const WindowGone&) {
    }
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
    // PING :token from the server, with or without its prefix, is answered in kind.
    if (first == "PING")
        answerPing(rest);
    const QByteArray second = ExtractToken(rest, " ");
    if (second == "PING" && first.startsWith(':'))
        answerPing(rest);
    if (const ServerReply reply = serverReplies.value(second))
        (this->*reply)(rest);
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
void InboundRun::welcome(QByteArray&)
{
    TForm2& server = window();
    for (const QByteArray& channel : std::exchange(server.channelsToJoin, {}))
        send("JOIN " + channel + lineBreak);
}

// :srv 005 me CHANTYPES=# PREFIX=(qaohv)~&@%+ :are supported by this server
void InboundRun::features(QByteArray& rest)
{
    for (const QByteArray& token : rest.split(' ')) {
        if (!token.startsWith("PREFIX="))
            continue;
        const qsizetype close = token.indexOf(')');
        window().nicknamePrefixes = close > 0 ? token.mid(close + 1) : QByteArray();
    }
}

void InboundRun::nicknameInUse(QByteArray&)
{
    TForm2& server = window();
    ++server.NickAttempt;
    QByteArray nickname;
    if (server.NickAttempt < 4) {
        nickname = wireText(Settings.ReadSetting(
            QStringLiteral("User"), QStringLiteral("Nick%1").arg(server.NickAttempt), QString()));
    } else {
        nickname = wireText(modal([] {
            return Dialogs::inputBox(QStringLiteral("Login Failue"),
                                     QStringLiteral("Sorry all nicknames in use, type another"),
                                     255);
        }));
    }
    window().CurrentNick = nickname;
    send("NICK " + nickname + lineBreak);
}

void InboundRun::names(QByteArray& rest)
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
        channelWindow = new TForm4(Form1, channel, server.Tag, server.nicknamePrefixes);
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
}

// :srv 366 me #c :End of NAMES list
void InboundRun::endOfNames(QByteArray& rest)
{
    QByteArray words = rest;
    ExtractToken(words, " ");
    if (const int index = channelIndex(ExtractToken(words, " ")); index >= 0)
        channelAt(index)->namesComplete = true;
}

void InboundRun::privmsg(const Sender& sender, QByteArray& rest)
{
    const QByteArray target = ExtractToken(rest, " ");
    const QByteArray message = withoutLeadingColon(rest);
    if (target == window().CurrentNick) {
        // There is no window for a private conversation: every channel window shows it.
        for (int index = 0; index < ChannelWindows.Count(); ++index)
            channelWindowAt(index).AddLine(" > " + sender.nick + " > " + message, clGreen);
        return;
    }
    channelWindow(target).AddLine("<" + sender.nick + "> " + message, clBlack);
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
    for (int index = 0; index < ChannelWindows.Count(); ++index) {
        TForm4* channel = channelAt(index);
        if (!ownChannel(channel) || !channel->HoldsNick(sender.nick))
            continue;
        channel->AddLine(text, clRed);
        channel->DeleteNick(channel->FindNick(sender.nick));
    }
}

} // namespace

void handleReceivedText(TForm2& window)
{
    appendReceived(window, normaliseLineBreaks(window.Sockets1->text()));
    InboundRun(window).handleBufferedLines();
}
