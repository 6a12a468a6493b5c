#include "protocol/InboundLines.h"

#include "platform/Errors.h"
#include "platform/Text.h"
#include "protocol/Batches.h"
#include "protocol/Connection.h"
#include "protocol/Ctcp.h"
#include "protocol/Highlights.h"
#include "protocol/IrcFormatting.h"
#include "protocol/IrcLine.h"
#include "protocol/LineContext.h"
#include "protocol/TextHelpers.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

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

namespace {

const QByteArray lineBreak = "\r\n";

// Attempts 2 and 3 are the stored nicknames Nick2 and Nick3; after them the user is asked.
constexpr int nickAttemptLimit = 4;

// A line that never ends must not take all memory: past this size its start is dropped, and so
// is the rest of it up to its line break.
constexpr qsizetype longestPartialLine = 1024 * 1024;

void appendReceived(Connection& connection, QByteArray received)
{
    if (connection.discardingOverlongLine) {
        const qsizetype end = received.indexOf(lineBreak);
        if (end < 0)
            return;
        received.remove(0, end + lineBreak.size());
        connection.discardingOverlongLine = false;
    }
    QByteArray& buffer = connection.ReceiveBuffer;
    buffer += received;
    // Looking for the last line break each read would cost a pass over a long line every time.
    if (buffer.size() <= longestPartialLine)
        return;
    const qsizetype lastBreak = buffer.lastIndexOf(lineBreak);
    const qsizetype partialStart = lastBreak < 0 ? 0 : lastBreak + lineBreak.size();
    if (buffer.size() - partialStart <= longestPartialLine)
        return;
    buffer.truncate(partialStart);
    connection.discardingOverlongLine = true;
    connection.appendToLog(
        QStringLiteral("--- Dropped a line longer than %1 bytes").arg(longestPartialLine));
}

// 400 to 599: the server refused or could not do what was asked.
bool isErrorReply(const QByteArray& command)
{
    const auto digit = [&](int at) { return command[at] >= '0' && command[at] <= '9'; };
    return command.size() == 3 && (command[0] == '4' || command[0] == '5') && digit(1) && digit(2);
}

// The channel a line names, of this connection; a line naming none fails with the list error of
// a bad index.
ChannelView& existingChannel(ChannelView* channel)
{
    if (!channel)
        throw ListError(QStringLiteral("List index out of bounds"));
    return *channel;
}

// A nickname or an address as a line shows it: formatting it opens ends with it.
QByteArray shownName(const QByteArray& name)
{
    return IrcFormatting::withFormattingEnded(name);
}

// "n(u@h )", as joins, parts and quits show who it was.
QByteArray shownSource(const IrcLine& line)
{
    return shownName(line.nick) + "(" + shownName(line.address) + " )";
}

// The nicknames of a MONITOR reply's list, "bob!u@h,erin", with their addresses or without, as
// they are shown.
QList<QByteArray> monitoredNicknames(const QByteArray& targets)
{
    QList<QByteArray> nicknames;
    for (QByteArray target : targets.split(',')) {
        const QByteArray nickname = ExtractToken(target, "!");
        if (!nickname.isEmpty())
            nicknames.append(shownName(nickname));
    }
    return nicknames;
}

// NICK me2 -- the nickname is the user's from now on, unless the server refuses it.
void tryNickname(Connection& connection, const QByteArray& nickname)
{
    connection.CurrentNick = nickname;
    connection.sendLine("NICK " + nickname);
}

// In turns, a run stops once it has opened this many channel windows. Each costs a few
// milliseconds and its first paint as much again: two a turn would hold the event loop for more
// than a frame.
constexpr int windowsATurn = 1;
// And once it has handled this many lines of a batch that closed: a netsplit of thousands of
// quits is shown in parts, its count at the end.
constexpr int heldLinesATurn = 400;

// What a server reply leaves in the log: most leave the words after their command, some less,
// some nothing.
using Logged = std::optional<QByteArray>;

// One run of the inbound handler: it cuts the complete lines off the connection's buffer and
// acts on each. Nothing in it waits for the user: the nickname prompt opens after the run.
class InboundRun {
public:
    explicit InboundRun(Connection& connection, Pace pace = Pace::AllAtOnce)
        : connection(connection)
        , pace(pace)
        , arrived(QDateTime::currentDateTimeUtc())
    {
    }

    // True when it stopped at the pace with complete lines left.
    bool handleBufferedLines();
    // Shows the batches held their longest, as they stand.
    void releaseOverdueBatches();

private:
    // A line as it arrives, and one a batch held; a line that fails is logged.
    void handleLine(const QByteArray& raw);
    void handleHeldLine(const Batch::HeldLine& held);
    void lineFailed(const std::exception& error, const QByteArray& raw);
    // Handles the line at once, with the context it gives: its time, its batch; and of a line
    // that is the whole answer to a labelled history request, the channel that asked.
    void handleInContext(const IrcLine& line, const QByteArray& raw, const QDateTime& lineArrived,
                         const QByteArray& answers = {});
    // The channel whose labelled history request the line answers; empty for a line with no
    // label, or one never sent or answered already.
    QByteArray answeredRequest(const IrcLine& line);
    // A line that is the whole answer to a labelled history request, ACK when there is none.
    void oneLineAnswer(const IrcLine& line, const QByteArray& raw, const QByteArray& answers);
    void handleParsed(const IrcLine& line, const QByteArray& raw);

    // BATCH +id type parameters..., BATCH -id; answers: the channel whose labelled history
    // request the batch answers, if any.
    void batchLine(const IrcLine& line, const QByteArray& answers);
    // Whether the line belongs to an open batch, which now holds it.
    bool heldInBatch(const IrcLine& line, const QByteArray& raw);
    void hold(const QByteArray& outermost, Batch::HeldLine line);
    // Handles what the outermost batch holds, in order; a batch closed there is done with.
    void release(const QByteArray& outermost);
    // The batch the line being handled is in, or the first around it, of that type; none when
    // it is in none.
    Batch* enclosingBatch(bool (*isOfType)(const Batch&));
    // A netsplit or netjoin says, in each channel, how many it took away or brought.
    void showChanges(Batch& batch);
    // The window of the channel whose history the line being handled is part of, if open.
    ChannelView* historyChannel();
    // A line from the server in the channel's window, unless it is history shown already.
    void show(ChannelView& channel, const QByteArray& text, LineColour colour);
    // What add() puts into the channel's window, under the same rule.
    template <typename Add> void showOnce(ChannelView& channel, const Add& add);
    void answerPing(const QByteArray& parameters);
    // Joins the channels to rejoin that the server has not joined for the client.
    void rejoinRemaining();
    // Whether the line is part of a channel's buffer that a bouncer plays back without a batch.
    bool inBufferPlayback(const IrcLine& line);
    void errorAboutChannel(const IrcLine& reply);
    void userLine(const IrcLine& line);

    // Server replies, each with its wire form above it.
    Logged welcome(const IrcLine& line);
    Logged features(const IrcLine& line);
    Logged nicknameInUse(const IrcLine& line);
    Logged names(const IrcLine& line);
    Logged endOfNames(const IrcLine& line);
    Logged pong(const IrcLine& line);
    Logged capabilities(const IrcLine& line);
    Logged saslReply(const IrcLine& line);
    Logged noSuchCommand(const IrcLine& line);
    Logged passwordMismatch(const IrcLine& line);
    Logged serverMode(const IrcLine& line);
    Logged topicReply(const IrcLine& line);
    Logged topicSetter(const IrcLine& line);
    Logged standardReply(const IrcLine& line);
    Logged monitoredOnline(const IrcLine& line);
    Logged monitoredOffline(const IrcLine& line);
    Logged monitorList(const IrcLine& line);
    Logged monitorListEnd(const IrcLine& line);
    Logged monitorListFull(const IrcLine& line);
    Logged awayReply(const IrcLine& line);
    Logged ownAwayReply(const IrcLine& line);

    // User lines, each with its wire form above it.
    void privmsg(const IrcLine& line);
    void notice(const IrcLine& line);
    void join(const IrcLine& line);
    void part(const IrcLine& line);
    void quit(const IrcLine& line);
    void nick(const IrcLine& line);
    void kick(const IrcLine& line);
    void mode(const IrcLine& line);
    void topic(const IrcLine& line);
    void invite(const IrcLine& line);
    void away(const IrcLine& line);
    void account(const IrcLine& line);
    void setname(const IrcLine& line);
    void chghost(const IrcLine& line);

    // A CTCP request inside a PRIVMSG ("\x01ACTION waves\x01"); true when it was one.
    bool ctcp(const IrcLine& line, const QByteArray& target, const QByteArray& message);
    // The answer to a CTCP request the client answers; none for the others.
    std::optional<QByteArray> ctcpAnswer(const CtcpRequest& request) const;
    // A line about a message to the target: in the channel's window, or, for a message to the
    // user, where private messages show.
    void showAbout(const QByteArray& sender, const QByteArray& target, const QByteArray& text);
    // Whether the nickname is the user's: the one the client believes it holds, or the one the
    // server last confirmed.
    bool isOwnNick(const QByteArray& nick) const;
    // A line of the conversation with the nickname shows in the channel windows of this
    // connection, or in the log when none is open, and goes into the conversation's log.
    void showPrivately(const QByteArray& nickname, const QByteArray& text, LineColour colour);
    // A message or action to the user: shown privately, highlighted.
    void showPrivateMessage(const QByteArray& sender, const QByteArray& message,
                            const QByteArray& shown);
    // A message to a channel, highlighted when it names the user and someone else sent it.
    void showInChannel(ChannelView& channel, const QByteArray& sender, const QByteArray& message,
                       const QByteArray& shown);
    // The channel window that a message to the target goes to, and the sender as shown there:
    // "#c", or "@#c" for those of the channel with that rank, shown as "n:@#c".
    struct Addressed {
        ChannelView& channel;
        QByteArray sender;
    };
    Addressed addressedChannel(const QByteArray& sender, const QByteArray& target);
    // The same, or none when the target is no channel with a window.
    std::optional<Addressed> channelAddressed(const QByteArray& sender, const QByteArray& target);
    // A message, action or notice the user sent, as the server echoes it (or a bouncer passes on
    // what another of the user's clients sent): to a channel, shown as the user's own; to a
    // nickname, as a line of the conversation with it, the line /msg and /notice show.
    void showOwn(const IrcLine& line, const QByteArray& target, const QByteArray& privateText,
                 const std::function<QByteArray(const QByteArray& sender)>& channelText);
    void ownPrivmsg(const IrcLine& line, const QByteArray& target, const QByteArray& message);
    void ownNotice(const IrcLine& line, const QByteArray& target, const QByteArray& message);
    // A topic line in the channel's window, or kept for it while its window is on its way.
    void showTopicLine(const QByteArray& channelName, const QByteArray& text);
    // Applies "+o-v a b" to a channel window's list and says who did it.
    void applyChannelModes(const QByteArray& setter, ChannelView& channel,
                           const QByteArray& change);

    using ServerReply = Logged (InboundRun::*)(const IrcLine&);
    using UserCommand = void (InboundRun::*)(const IrcLine&);
    static const QHash<QByteArray, ServerReply> serverReplies;
    static const QHash<QByteArray, UserCommand> userCommands;

    void log(const QByteArray& text) { pendingLog.append(displayText(text)); }
    void flushLog();

    Connection& connection;
    const Pace pace;
    int windowsOpened = 0;
    int heldLinesHandled = 0;
    QStringList pendingLog;
    // Every line of a read arrived with it.
    const QDateTime arrived;
    // The line being handled: when it was said, and whether it is history; and the batch it is
    // in, if any.
    LineContext context = LineContext::now();
    QByteArray lineBatch;
    // The channel whose labelled history request the line being handled answers, if any.
    QByteArray lineAnswers;
};

const QHash<QByteArray, InboundRun::ServerReply> InboundRun::serverReplies = {
    {"001", &InboundRun::welcome},          {"005", &InboundRun::features},
    {"433", &InboundRun::nicknameInUse},    {"353", &InboundRun::names},
    {"366", &InboundRun::endOfNames},       {"PONG", &InboundRun::pong},
    {"MODE", &InboundRun::serverMode},      {"CAP", &InboundRun::capabilities},
    {"421", &InboundRun::noSuchCommand},    {"332", &InboundRun::topicReply},
    {"333", &InboundRun::topicSetter},      {"900", &InboundRun::saslReply},
    {"901", &InboundRun::saslReply},        {"902", &InboundRun::saslReply},
    {"903", &InboundRun::saslReply},        {"904", &InboundRun::saslReply},
    {"905", &InboundRun::saslReply},        {"906", &InboundRun::saslReply},
    {"907", &InboundRun::saslReply},        {"908", &InboundRun::saslReply},
    {"FAIL", &InboundRun::standardReply},   {"WARN", &InboundRun::standardReply},
    {"NOTE", &InboundRun::standardReply},   {"730", &InboundRun::monitoredOnline},
    {"731", &InboundRun::monitoredOffline}, {"732", &InboundRun::monitorList},
    {"733", &InboundRun::monitorListEnd},   {"734", &InboundRun::monitorListFull},
    {"301", &InboundRun::awayReply},        {"305", &InboundRun::ownAwayReply},
    {"306", &InboundRun::ownAwayReply},     {"464", &InboundRun::passwordMismatch},
};

const QHash<QByteArray, InboundRun::UserCommand> InboundRun::userCommands = {
    {"PRIVMSG", &InboundRun::privmsg}, {"NOTICE", &InboundRun::notice},
    {"JOIN", &InboundRun::join},       {"PART", &InboundRun::part},
    {"QUIT", &InboundRun::quit},       {"NICK", &InboundRun::nick},
    {"KICK", &InboundRun::kick},       {"MODE", &InboundRun::mode},
    {"TOPIC", &InboundRun::topic},     {"INVITE", &InboundRun::invite},
    {"AWAY", &InboundRun::away},       {"ACCOUNT", &InboundRun::account},
    {"SETNAME", &InboundRun::setname}, {"CHGHOST", &InboundRun::chghost},
};

void InboundRun::flushLog()
{
    if (pendingLog.isEmpty())
        return;
    connection.appendToLog(pendingLog.join(QLatin1Char('\n')));
    pendingLog.clear();
}

bool InboundRun::handleBufferedLines()
{
    releaseOverdueBatches();
    // A batch handled in parts goes on first: the lines after it wait their turn behind it.
    if (const QByteArray releasing = std::exchange(connection.batches.releasing, {});
        !releasing.isEmpty())
        release(releasing);
    // The buffer is read afresh each time: a line that gives the connection up for a secure one
    // empties it.
    bool linesLeft = !connection.batches.releasing.isEmpty();
    while (!linesLeft) {
        QByteArray& buffer = connection.ReceiveBuffer;
        const qsizetype end = std::string_view(buffer.constData(), buffer.size()).find("\r\n");
        if (end == qsizetype(std::string_view::npos))
            break;
        if (pace == Pace::InTurns && windowsOpened == windowsATurn) {
            linesLeft = true;
            break;
        }
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + lineBreak.size());
        handleLine(line);
        linesLeft = !connection.batches.releasing.isEmpty();
    }
    flushLog();
    // Every trace line of the run is out before control goes back to the event loop.
    connection.flushTrace();
    return linesLeft;
}

void InboundRun::releaseOverdueBatches()
{
    const Batches& batches = connection.batches;
    QList<QByteArray> overdue;
    for (auto batch = batches.known.cbegin(); batch != batches.known.cend(); ++batch) {
        if (batch->outermost == batch.key() &&
            batch->holding.hasExpired(batches.longestHoldMilliseconds))
            overdue.append(batch.key());
    }
    for (const QByteArray& id : overdue) {
        release(id);
        if (const auto batch = connection.batches.known.find(id);
            batch != connection.batches.known.end())
            batch->holding.start();
    }
}

void InboundRun::handleLine(const QByteArray& raw)
{
    try {
        const IrcLine line = parseLine(raw);
        const QByteArray answers = answeredRequest(line);
        // BATCH +id type parameters, BATCH -id, or BATCH :-id as inspircd sends it.
        if (line.command == "BATCH") {
            batchLine(line, answers);
            return;
        }
        if (heldInBatch(line, raw))
            return;
        if (answers.isEmpty())
            handleInContext(line, raw, arrived);
        else
            oneLineAnswer(line, raw, answers);
    } catch (const std::exception& error) {
        lineFailed(error, raw);
    }
}

void InboundRun::handleHeldLine(const Batch::HeldLine& held)
{
    try {
        handleInContext(parseLine(held.raw), held.raw, held.arrived);
    } catch (const std::exception& error) {
        lineFailed(error, held.raw);
    }
}

void InboundRun::lineFailed(const std::exception& error, const QByteArray& raw)
{
    // The line is lost, but the lines behind it are not held back, and nothing a server sends
    // takes the user's screen.
    pendingLog.append(QStringLiteral("--- %1: %2").arg(errorMessage(error), displayText(raw)));
}

void InboundRun::handleInContext(const IrcLine& line, const QByteArray& raw,
                                 const QDateTime& lineArrived, const QByteArray& answers)
{
    lineBatch = line.tag("batch").value_or(QByteArray());
    context = {lineTime(line, lineArrived), false, line.tag("msgid").value_or(QByteArray())};
    lineAnswers = answers;
    if (const Batch* answer =
            enclosingBatch([](const Batch& batch) { return !batch.answers.isEmpty(); }))
        lineAnswers = answer->answers;
    // Whatever a history request's answer holds is history.
    context.history = !lineAnswers.isEmpty() ||
                      enclosingBatch([](const Batch& batch) { return batch.isHistory(); }) ||
                      inBufferPlayback(line);
    handleParsed(line, raw);
}

// :***!znc@znc.in PRIVMSG #c :Buffer Playback... -- a bouncer that gives no batch plays back the
// channel's buffer as messages and notices to it, each with its time in its text, up to
// :***!znc@znc.in PRIVMSG #c :Playback Complete.
bool InboundRun::inBufferPlayback(const IrcLine& line)
{
    QSet<QByteArray>& playing = connection.channelsInPlayback;
    if (!line.fromUser || (playing.isEmpty() && line.nick != "***"))
        return false;
    const QByteArray command = asciiUpper(line.command);
    if (command != "PRIVMSG" && command != "NOTICE")
        return false;
    const QByteArray channel = asciiUpper(line.word(0));
    if (line.nick == "***") {
        const QByteArray text = withoutLeadingColon(line.restAfter(1));
        // Only a channel with a window is played back to: the names list came before.
        if (text == "Buffer Playback..." && connection.findChannel(line.word(0))) {
            playing.insert(channel);
            return true;
        }
        if (text == "Playback Complete.")
            return playing.remove(channel);
    }
    return playing.contains(channel);
}

QByteArray InboundRun::answeredRequest(const IrcLine& line)
{
    const std::optional<QByteArray> label = line.tag("label");
    return label ? connection.historyLabels.answered(*label) : QByteArray();
}

// @label=h1 :srv ACK -- nothing to show; or the answer in one line, without a batch.
void InboundRun::oneLineAnswer(const IrcLine& line, const QByteArray& raw,
                               const QByteArray& answers)
{
    if (line.command != "ACK")
        handleInContext(line, raw, arrived, answers);
    if (ChannelView* channel = connection.findChannel(answers))
        channel->history.answered();
}

Batch* InboundRun::enclosingBatch(bool (*isOfType)(const Batch&))
{
    QByteArray id = lineBatch;
    // Ids come back once their batch is done: a chain of them is followed no further than batches
    // may be open.
    for (qsizetype step = 0; !id.isEmpty() && step < Batches::mostOpen; ++step) {
        const auto batch = connection.batches.known.find(id);
        if (batch == connection.batches.known.end())
            return nullptr;
        if (isOfType(*batch))
            return &*batch;
        id = batch->parent;
    }
    return nullptr;
}

template <typename Add> void InboundRun::showOnce(ChannelView& channel, const Add& add)
{
    if (channel.history.holds(context))
        return;
    add();
    channel.history.shown(context);
}

void InboundRun::show(ChannelView& channel, const QByteArray& text, LineColour colour)
{
    showOnce(channel, [&] { channel.addLine(text, colour, context); });
}

ChannelView* InboundRun::historyChannel()
{
    // A labelled answer goes to the window that asked.
    if (!lineAnswers.isEmpty())
        return connection.findChannel(lineAnswers);
    // BATCH +id chathistory #c
    const Batch* history = enclosingBatch([](const Batch& batch) { return batch.isHistory(); });
    return history ? connection.findChannel(history->parameters.value(0)) : nullptr;
}

void InboundRun::batchLine(const IrcLine& line, const QByteArray& answers)
{
    Batches& batches = connection.batches;
    const QByteArray reference = line.parameters.value(0);
    const QByteArray id = reference.mid(1);
    if (id.isEmpty())
        return;
    if (reference.startsWith('+')) {
        if (batches.known.contains(id))
            return;
        if (batches.known.size() >= Batches::mostOpen) {
            if (!std::exchange(batches.refusalSaid, true))
                log(QByteArray("--- Batches past ") + QByteArray::number(Batches::mostOpen) +
                    " open at once are not held: their lines are shown as they come");
            return;
        }
        Batch batch;
        batch.type = line.parameters.value(1);
        batch.parameters = line.parameters.mid(2);
        batch.answers = answers;
        const QByteArray parent = line.tag("batch").value_or(QByteArray());
        if (const auto around = batches.known.constFind(parent);
            around != batches.known.cend() && !around->closed) {
            batch.parent = parent;
            batch.outermost = around->outermost;
        } else {
            batch.outermost = id;
            batch.holding.start();
        }
        batches.known.insert(id, batch);
        return;
    }
    if (!reference.startsWith('-'))
        return;
    const auto batch = batches.known.find(id);
    if (batch == batches.known.end() || batch->closed)
        return;
    batch->closed = true;
    const QByteArray outermost = batch->outermost;
    hold(outermost, {QByteArray(), arrived, id});
    if (outermost == id)
        release(outermost);
}

bool InboundRun::heldInBatch(const IrcLine& line, const QByteArray& raw)
{
    const std::optional<QByteArray> id = line.tag("batch");
    if (!id)
        return false;
    // A line of a batch never opened, or done with, is handled as it comes.
    const auto batch = connection.batches.known.constFind(*id);
    if (batch == connection.batches.known.cend() || batch->closed)
        return false;
    hold(batch->outermost, {raw, arrived, {}});
    return true;
}

void InboundRun::hold(const QByteArray& outermost, Batch::HeldLine line)
{
    Batches& batches = connection.batches;
    batches.heldLines += 1;
    batches.heldBytes += line.raw.size();
    batches.known[outermost].held.append(std::move(line));
    if (batches.heldLines > Batches::mostHeldLines || batches.heldBytes > Batches::mostHeldBytes)
        release(outermost);
}

void InboundRun::release(const QByteArray& outermost)
{
    // What a line handled here does may end the connection and forget every batch: each is
    // looked up again by its id.
    Batches& batches = connection.batches;
    const auto found = batches.known.find(outermost);
    if (found == batches.known.end())
        return;
    const QList<Batch::HeldLine> held = std::exchange(found->held, {});
    batches.heldLines -= held.size();
    for (qsizetype next = 0; next < held.size(); ++next) {
        if (pace == Pace::InTurns && heldLinesHandled == heldLinesATurn) {
            // Looked up again: the lines handled may have opened batches, or forgotten them all.
            if (const auto closed = batches.known.find(outermost);
                closed != batches.known.end() && closed->closed) {
                closed->held = held.mid(next);
                batches.heldLines += closed->held.size();
                batches.releasing = outermost;
                return;
            }
        }
        const Batch::HeldLine& line = held[next];
        ++heldLinesHandled;
        batches.heldBytes -= line.raw.size();
        if (line.closes.isEmpty()) {
            handleHeldLine(line);
            continue;
        }
        if (const auto closed = batches.known.find(line.closes); closed != batches.known.end()) {
            showChanges(*closed);
            // @label=h1 BATCH +id type, or BATCH +id chathistory #c: the answer to a request for
            // the channel's history.
            const QByteArray answered = !closed->answers.isEmpty() ? closed->answers
                                        : closed->type == "chathistory"
                                            ? closed->parameters.value(0)
                                            : QByteArray();
            if (ChannelView* channel = connection.findChannel(answered))
                channel->history.answered();
            if (line.closes != outermost)
                batches.known.erase(closed);
        }
    }
    const auto done = batches.known.constFind(outermost);
    if (done == batches.known.cend())
        return;
    if (done->closed) {
        // Batches left open inside it end with it.
        batches.known.removeIf(
            [&outermost](const auto& batch) { return batch.value().outermost == outermost; });
        return;
    }
    // Shown as it stands: what its netsplits and netjoins counted so far is said now.
    for (Batch& batch : batches.known) {
        if (batch.outermost == outermost)
            showChanges(batch);
    }
}

void InboundRun::showChanges(Batch& batch)
{
    // BATCH +id netsplit a.net b.net -- "--- Netsplit a.net b.net: 37 quit"
    const bool split = batch.type == "netsplit";
    const QByteArray servers = batch.parameters.join(' ');
    const QList<ChannelView*> open = connection.channels();
    for (const auto& [counted, count] : std::exchange(batch.changes, {})) {
        const auto channel = std::find(open.begin(), open.end(), counted);
        if (channel != open.end())
            show(**channel,
                 (split ? "--- Netsplit " : "--- Netjoin ") + servers + ": " +
                     QByteArray::number(count) + (split ? " quit" : " joined"),
                 LineColour::Red);
    }
}

void InboundRun::handleParsed(const IrcLine& line, const QByteArray& raw)
{
    if (line.fromUser) {
        userLine(line);
        return;
    }
    // PING :token, with or without the server's name in front, is answered in kind, and only
    // that.
    if (line.command == "PING") {
        answerPing(line.rest);
        return;
    }
    // ERROR :Closing link: (u@h) [Quit: bye] -- the server's last words, with or without its
    // name: all of them are shown.
    if (line.command == "ERROR") {
        log(line.rest);
        return;
    }
    // AUTHENTICATE + -- the login's go-ahead, with or without the server's name; not shown.
    if (line.command == "AUTHENTICATE") {
        flushLog();
        connection.negotiation.authenticate(connection, line.rest);
        return;
    }
    // A server that leaves out the colon of its name ("srv 001 me :hi") is read as if it were
    // there: the first word is the source, the reply the word after it.
    const IrcLine reply = line.hasSource ? line : parseLineWithSource(raw);
    const ServerReply handler = serverReplies.value(reply.command);
    const Logged logged = handler ? (this->*handler)(reply) : reply.rest;
    if (logged)
        log(*logged);
    if (isErrorReply(reply.command))
        errorAboutChannel(reply);
}

// :srv 482 me #c :You're not channel operator, or 441 me nick #c :They aren't on that channel --
// shown in the channel's window too, where the command it answers was most likely typed, as
// "--- You're not channel operator" or "--- nick: They aren't on that channel".
void InboundRun::errorAboutChannel(const IrcLine& reply)
{
    const qsizetype middles = reply.parameters.size() - (reply.hasTrailing ? 1 : 0);
    for (qsizetype index = 1; index < middles; ++index) {
        ChannelView* channel = connection.findChannel(reply.parameters[index]);
        if (!channel)
            continue;
        // The channel goes without saying in its own window.
        QList<QByteArray> words;
        for (qsizetype other = 1; other < middles; ++other) {
            if (other != index)
                words.append(shownName(reply.parameters[other]));
        }
        QByteArray text = words.join(' ');
        if (reply.hasTrailing)
            text += (words.isEmpty() ? "" : ": ") + reply.parameters.last();
        show(*channel, "--- " + text, LineColour::Red);
        return;
    }
}

void InboundRun::answerPing(const QByteArray& parameters)
{
    connection.sendLine(parameters.isEmpty() ? QByteArray("PONG") : "PONG " + parameters);
}

// "*" in an account's place is none.
QString accountNamed(const QByteArray& account)
{
    return account == "*" ? QString() : displayText(account);
}

void InboundRun::userLine(const IrcLine& line)
{
    const QByteArray command = asciiUpper(line.command);
    connection.traceLine(command);
    if (const UserCommand handler = userCommands.value(command))
        (this->*handler)(line);
    // @account=alice :alice!u@h PRIVMSG #c :hi -- a line from a user may name their account;
    // after the handler, so that the user a JOIN brings is known.
    if (const std::optional<QByteArray> account = line.tag("account")) {
        if (UserDetails* details = connection.users->detailsOf(line.nick))
            details->account = accountNamed(*account);
    }
}

// :srv 001 me :Welcome -- registration is through; channels asked for on the command line follow.
Logged InboundRun::welcome(const IrcLine& line)
{
    connection.confirmedNick = line.word(0);
    for (const QByteArray& channel : std::exchange(connection.channelsToJoin, {}))
        connection.sendLine("JOIN " + channel);
    connection.negotiation.registered();
    connection.welcomed();
    // After a reconnect, the channels whose windows are still open, once the server has said
    // which of them it joined for the client.
    connection.channelsAwaitingRejoin = connection.takeChannelsToRejoin();
    for (const QByteArray& channel : connection.channelsAwaitingRejoin) {
        if (ChannelView* window = connection.findChannel(channel))
            window->history.rejoined = true;
    }
    if (!connection.channelsAwaitingRejoin.isEmpty())
        connection.sendLine(QByteArray("PING :") + rejoinToken);
    return line.rest;
}

void InboundRun::rejoinRemaining()
{
    // A window closed meanwhile has nothing to rejoin.
    QList<QByteArray> channels = std::exchange(connection.channelsAwaitingRejoin, {});
    channels.removeIf(
        [this](const QByteArray& channel) { return !connection.findChannel(channel); });
    if (channels.isEmpty())
        return;
    log("--- Rejoining " + channels.join(' '));
    for (const QByteArray& channel : channels)
        connection.sendLine("JOIN " + channel);
}

// :srv CAP * LS * :multi-prefix sts=port=6697
Logged InboundRun::capabilities(const IrcLine& line)
{
    // Not shown: the negotiation says in one line which capabilities are on. What was logged
    // before goes first.
    flushLog();
    connection.negotiation.capabilityReply(connection, line.rest);
    return std::nullopt;
}

// :srv 904 me :SASL authentication failed
Logged InboundRun::saslReply(const IrcLine& line)
{
    flushLog();
    if (connection.negotiation.saslReply(connection, line))
        return line.rest;
    return std::nullopt;
}

// :srv 421 * CAP :Unknown command
Logged InboundRun::noSuchCommand(const IrcLine& line)
{
    // Shown before what the negotiation makes of it.
    log(line.rest);
    flushLog();
    connection.negotiation.unknownCommand(connection, line.word(1));
    return std::nullopt;
}

// :srv 464 me :Password required -- or "Invalid Password": before the welcome, about the server
// password; after it, the answer to an OPER, shown as it comes.
Logged InboundRun::passwordMismatch(const IrcLine& line)
{
    if (!connection.confirmedNick.isEmpty())
        return line.rest;
    flushLog();
    connection.serverPasswordRefused(line.parameters.value(1));
    return std::nullopt;
}

// :srv 005 me PREFIX=(ov)@+ CHANMODES=b,k,l,imnpst STATUSMSG=@+ :are supported
Logged InboundRun::features(const IrcLine& line)
{
    connection.features.read(line.rest.split(' '));
    return line.rest;
}

// :srv 433 * me :Nickname is already in use
// Before the server has welcomed the client, the next nickname is tried: the stored ones that are
// not empty, then the one the user types, which comes later. Once welcomed, the refusal answers
// the user's own /nick, and the user keeps the nickname the server confirmed.
Logged InboundRun::nicknameInUse(const IrcLine& line)
{
    if (!connection.confirmedNick.isEmpty()) {
        connection.CurrentNick = connection.confirmedNick;
        return line.rest;
    }
    QByteArray nickname;
    while (nickname.isEmpty() && ++connection.NickAttempt < nickAttemptLimit)
        nickname = connection.storedNickname(connection.NickAttempt);
    if (nickname.isEmpty())
        connection.askNickname();
    else
        tryNickname(connection, nickname);
    return line.rest;
}

// :srv 353 me = #c :me @op +voice -- the first of a channel's lists opens its window.
// :srv 353 me = #c :me @+op!u@h +voice!u@h -- with multi-prefix and userhost-in-names
Logged InboundRun::names(const IrcLine& line)
{
    const QByteArray channelName = line.word(2);
    const QByteArray nicknames = line.restAfter(3);
    connection.traceLine(channelName);
    connection.traceLine(nicknames);

    ChannelView* channel = connection.findChannel(channelName);
    const QList<QByteArray> topicLines =
        connection.joinsAwaitingWindow.take(asciiUpper(channelName));
    if (!channel) {
        channel = &connection.openChannel(channelName);
        ++windowsOpened;
        for (const QByteArray& text : topicLines)
            show(*channel, text, LineColour::Red);
    } else if (channel->state.namesComplete) {
        // A names list that starts again after its end replaces the one shown.
        channel->state.clearMembers();
        channel->state.namesComplete = false;
    }
    // "@+n!u@h": every rank the member holds, and the address, where the server gives them.
    for (const QByteArray& entry : withoutLeadingColon(nicknames).split(' ')) {
        if (entry.isEmpty())
            continue;
        const qsizetype bang = entry.indexOf('!');
        if (bang < 0)
            channel->state.addMember(entry);
        else
            channel->state.addMember(entry.left(bang), entry.mid(bang + 1));
    }
    // The window shows the list: nothing is left to log.
    return std::nullopt;
}

// :srv 366 me #c :End of NAMES list
Logged InboundRun::endOfNames(const IrcLine& line)
{
    ChannelView* channel = connection.findChannel(line.word(1));
    if (!channel)
        return line.rest;
    channel->state.namesComplete = true;
    // Rejoined after a lost connection: what the channel said meanwhile, from the server's
    // history, below the line that says the connection was lost.
    if (channel->history.rejoined && historyOffered(connection)) {
        if (const QByteArray request =
                channel->history.request(line.word(1), historyLimit(connection));
            !request.isEmpty())
            connection.sendLine(labelledRequest(connection, request, line.word(1)));
    }
    channel->history.rejoined = false;
    return line.rest;
}

// :srv PONG srv :lag-check -- the answer to the lag check goes to the keeper, and is no news to
// the user; PONG srv :rejoin ends the welcome after a reconnect. Other answers are logged.
Logged InboundRun::pong(const IrcLine& line)
{
    const QByteArray token = withoutLeadingColon(line.rest.mid(line.rest.lastIndexOf(' ') + 1));
    if (token == rejoinToken) {
        rejoinRemaining();
        return {};
    }
    if (token != lagCheckToken)
        return line.rest;
    connection.lagCheckAnswered();
    return {};
}

// :srv 332 me #c :the topic -- sent on joining, before the names list that opens the window,
// and asked for with TOPIC #c; logged as well, since it also answers for channels not joined.
Logged InboundRun::topicReply(const IrcLine& line)
{
    showTopicLine(line.word(1), "--- Topic: " + withoutLeadingColon(line.restAfter(2)));
    return line.rest;
}

// :srv 333 me #c setter!u@h 1700000000 -- who set the topic (a nickname or a full address), and
// when.
Logged InboundRun::topicSetter(const IrcLine& line)
{
    QByteArray setter = withoutLeadingColon(line.word(2));
    showTopicLine(line.word(1), "--- Topic set by " + shownName(ExtractToken(setter, "!")));
    return line.rest;
}

// :srv 301 me n :gone fishing -- the answer to a message or a WHOIS for someone away.
Logged InboundRun::awayReply(const IrcLine& line)
{
    connection.users->setAway(line.parameters.value(1), true,
                              displayText(line.parameters.value(2)));
    return line.rest;
}

// :srv 306 me :You have been marked as being away, or 305 me :You are no longer marked as being
// away -- the answers to the user's AWAY.
Logged InboundRun::ownAwayReply(const IrcLine& line)
{
    connection.away = line.command == "306";
    connection.users->setAway(line.parameters.value(0), connection.away);
    connection.awayChanged();
    return line.rest;
}

void InboundRun::showTopicLine(const QByteArray& channelName, const QByteArray& text)
{
    if (ChannelView* channel = connection.findChannel(channelName)) {
        show(*channel, text, LineColour::Red);
        return;
    }
    const auto joining = connection.joinsAwaitingWindow.find(asciiUpper(channelName));
    if (joining != connection.joinsAwaitingWindow.end())
        joining->append(text);
}

// :srv FAIL CHATHISTORY INVALID_TARGET LATEST #nosuchchan :Messages could not be retrieved, and
// WARN and NOTE alike: the command, a code, words about what it concerns, and a description. One
// line, "--- Failed: CHATHISTORY INVALID_TARGET LATEST #nosuchchan: Messages could not be
// retrieved", in the window of a channel among those words, else in the log.
Logged InboundRun::standardReply(const IrcLine& line)
{
    const QList<QByteArray>& parameters = line.parameters;
    const bool described = line.hasTrailing || parameters.size() >= 3;
    const qsizetype words = parameters.size() - (described ? 1 : 0);
    QList<QByteArray> shownWords;
    for (qsizetype index = 0; index < words; ++index)
        shownWords.append(shownName(parameters[index]));
    const QByteArray kind = line.command == "FAIL"   ? "Failed"
                            : line.command == "WARN" ? "Warning"
                                                     : "Note";
    QByteArray text = "--- " + kind + ": " + shownWords.join(' ');
    if (described)
        text += ": " + parameters.last();
    for (qsizetype index = 2; index < words; ++index) {
        if (ChannelView* channel = connection.findChannel(parameters[index])) {
            channel->addLine(text, LineColour::Red);
            return std::nullopt;
        }
    }
    return text;
}

// :srv 730 me :bob!u@h,erin!u@h, or 730 me bob -- the nicknames watched with MONITOR that are on
// the network now, each on a line of its own.
Logged InboundRun::monitoredOnline(const IrcLine& line)
{
    for (const QByteArray& nickname : monitoredNicknames(line.parameters.value(1)))
        log("--- " + nickname + " is online");
    return std::nullopt;
}

// :srv 731 me :erin,bob -- those that are not, or have just left.
Logged InboundRun::monitoredOffline(const IrcLine& line)
{
    for (const QByteArray& nickname : monitoredNicknames(line.parameters.value(1)))
        log("--- " + nickname + " is offline");
    return std::nullopt;
}

// :srv 732 me :erin,bob -- the nicknames watched, in as many replies as they take.
Logged InboundRun::monitorList(const IrcLine& line)
{
    return "--- MONITOR list: " + monitoredNicknames(line.parameters.value(1)).join(", ");
}

// :srv 733 me :End of MONITOR list
Logged InboundRun::monitorListEnd(const IrcLine&)
{
    return QByteArray("--- End of the MONITOR list");
}

// :srv 734 me 30 erin,bob :Monitor list is full. -- the list holds 30 at most, and those were not
// added.
Logged InboundRun::monitorListFull(const IrcLine& line)
{
    return "--- The MONITOR list is full at " + line.parameters.value(1) +
           " nicknames: " + monitoredNicknames(line.parameters.value(2)).join(", ") + " not added";
}

// :srv MODE #c +o n
Logged InboundRun::serverMode(const IrcLine& line)
{
    if (ChannelView* channel = connection.findChannel(line.word(0)))
        applyChannelModes("the server", *channel, line.restAfter(1));
    return line.rest;
}

bool InboundRun::isOwnNick(const QByteArray& nick) const
{
    return nick == connection.CurrentNick ||
           (!connection.confirmedNick.isEmpty() && nick == connection.confirmedNick);
}

void InboundRun::showPrivately(const QByteArray& nickname, const QByteArray& text,
                               LineColour colour)
{
    // There is no window for a private conversation: the connection's channel windows show it.
    const QList<ChannelView*> channels = connection.channels();
    for (ChannelView* channel : channels)
        channel->addPrivateLine(text, colour, context);
    if (channels.isEmpty())
        log(text);
    connection.logConversation(nickname, text, context.time);
}

void InboundRun::showPrivateMessage(const QByteArray& sender, const QByteArray& message,
                                    const QByteArray& shown)
{
    // What was said before is no news.
    if (context.history) {
        showPrivately(sender, shown, LineColour::Black);
        return;
    }
    showPrivately(sender, shown, LineColour::Highlight);
    connection.highlighted(nullptr, sender, message);
}

void InboundRun::showInChannel(ChannelView& channel, const QByteArray& sender,
                               const QByteArray& message, const QByteArray& shown)
{
    const bool namesUser = namesNickname(message, connection.CurrentNick) ||
                           namesNickname(message, connection.confirmedNick);
    if (!namesUser || isOwnNick(sender) || context.history) {
        show(channel, shown, LineColour::Black);
        return;
    }
    show(channel, shown, LineColour::Highlight);
    connection.highlighted(&channel, sender, message);
}

InboundRun::Addressed InboundRun::addressedChannel(const QByteArray& sender,
                                                   const QByteArray& target)
{
    if (const std::optional<Addressed> addressed = channelAddressed(sender, target))
        return *addressed;
    // Fails as a line naming no channel does.
    return {existingChannel(nullptr), {}};
}

std::optional<InboundRun::Addressed> InboundRun::channelAddressed(const QByteArray& sender,
                                                                  const QByteArray& target)
{
    // PRIVMSG @#c reaches only those of #c with that rank (STATUSMSG=@+ in the 005 reply).
    const QByteArray& statusSymbols = connection.features.statusMessageSymbols;
    ChannelView* channel = connection.findChannel(target);
    if (!channel && target.size() > 1 && statusSymbols.contains(target[0])) {
        if (ChannelView* ranked = connection.findChannel(target.mid(1)))
            return Addressed{*ranked, shownName(sender) + ":" + target};
    }
    if (!channel)
        return std::nullopt;
    return Addressed{*channel, shownName(sender)};
}

void InboundRun::showOwn(const IrcLine& line, const QByteArray& target,
                         const QByteArray& privateText,
                         const std::function<QByteArray(const QByteArray& sender)>& channelText)
{
    if (const std::optional<Addressed> to = channelAddressed(line.nick, target)) {
        showOnce(to->channel, [&] { to->channel.addOwnMessage(channelText(to->sender), context); });
        return;
    }
    const QByteArray& statusSymbols = connection.features.statusMessageSymbols;
    const bool ranked = !target.isEmpty() && statusSymbols.contains(target[0]);
    // A channel without a window has no conversation either.
    if (isChannelName(ranked ? target.mid(1) : target))
        log(privateText);
    else
        showPrivately(target, privateText, LineColour::Black);
}

// :me!u@h PRIVMSG #c :hi, or PRIVMSG n :hi -- a CTCP request other than an action is not shown,
// nor answered: it went to someone else.
void InboundRun::ownPrivmsg(const IrcLine& line, const QByteArray& target,
                            const QByteArray& message)
{
    const QByteArray to = "->" + shownName(target) + "<- ";
    const std::optional<CtcpRequest> request = ctcpRequest(message);
    if (!request) {
        showOwn(line, target, to + message,
                [&](const QByteArray& sender) { return "<" + sender + "> " + message; });
    } else if (request->command == "ACTION") {
        const QByteArray& text = request->text;
        showOwn(line, target, to + "* " + shownName(line.nick) + " " + text,
                [&](const QByteArray& sender) { return "* " + sender + " " + text; });
    }
}

// :me!u@h NOTICE #c :hi, or NOTICE n :hi -- a CTCP reply is the client's own answer to a request,
// not shown.
void InboundRun::ownNotice(const IrcLine& line, const QByteArray& target, const QByteArray& message)
{
    if (ctcpRequest(message))
        return;
    showOwn(line, target, "->-" + shownName(target) + "- " + message,
            [&](const QByteArray& sender) { return "-" + sender + "- " + message; });
}

// :n!u@h PRIVMSG #c :text, or PRIVMSG me :text
void InboundRun::privmsg(const IrcLine& line)
{
    const QByteArray target = line.word(0);
    const QByteArray message = withoutLeadingColon(line.restAfter(1));
    if (isOwnNick(line.nick)) {
        ownPrivmsg(line, target, message);
        return;
    }
    if (ctcp(line, target, message))
        return;
    if (isOwnNick(target)) {
        showPrivateMessage(line.nick, message, " > " + shownName(line.nick) + " > " + message);
        return;
    }
    const Addressed to = addressedChannel(line.nick, target);
    showInChannel(to.channel, line.nick, message, "<" + to.sender + "> " + message);
}

// :n!u@h NOTICE #c :text, or NOTICE me :text -- a user's notice; the server's own notices are
// server lines, logged as such. A notice "\x01VERSION Vesk 1\x01" is the reply to a CTCP request.
void InboundRun::notice(const IrcLine& line)
{
    const QByteArray target = line.word(0);
    const QByteArray message = withoutLeadingColon(line.restAfter(1));
    if (isOwnNick(line.nick)) {
        ownNotice(line, target, message);
        return;
    }
    if (const std::optional<CtcpRequest> reply = ctcpRequest(message)) {
        QByteArray text = "--- " + shownName(line.nick) + " replied to CTCP " + reply->command;
        if (!reply->text.isEmpty())
            text += ": " + reply->text;
        if (isOwnNick(target))
            log(text);
        else
            show(addressedChannel(line.nick, target).channel, text, LineColour::Red);
        return;
    }
    if (isOwnNick(target)) {
        const QByteArray text = "-" + shownName(line.nick) + "- " + message;
        log(text);
        connection.logConversation(line.nick, text, context.time);
        return;
    }
    const Addressed to = addressedChannel(line.nick, target);
    showInChannel(to.channel, line.nick, message, "-" + to.sender + "- " + message);
}

// :n!u@h JOIN :#c, or JOIN #c; with extended-join, JOIN #c account :Real Name ("*" for no
// account).
void InboundRun::join(const IrcLine& line)
{
    if (line.nick == connection.CurrentNick && !context.history) {
        const QByteArray channelName = withoutLeadingColon(line.word(0));
        // Joined by the server itself (a bouncer, for the channels it keeps): no rejoin for it.
        if (const ChannelView* window = connection.findChannel(channelName))
            connection.channelsAwaitingRejoin.removeIf([this, window](const QByteArray& channel) {
                return connection.findChannel(channel) == window;
            });
        // The window comes with the names list.
        connection.joinsAwaitingWindow.insert(asciiUpper(channelName), {});
        return;
    }
    ChannelView& channel =
        existingChannel(connection.findChannel(withoutLeadingColon(line.word(0))));
    // Those a netjoin brings back are counted, and said in one line when it ends.
    if (Batch* netjoin = enclosingBatch([](const Batch& batch) { return batch.type == "netjoin"; });
        netjoin && !context.history)
        netjoin->countChange(channel);
    else
        show(channel, "--- " + shownSource(line) + " Joined the channel", LineColour::Red);
    if (!context.history) {
        channel.state.addMember(line.nick, line.address);
        // A nickname that reads as ranked ("@j") keeps its user under the name without the rank:
        // none is found for it.
        UserDetails* details = connection.users->detailsOf(line.nick);
        if (details && line.parameters.size() >= 3) {
            details->account = accountNamed(line.parameters[1]);
            details->realName = displayText(line.parameters[2]);
        }
    }
}

// :n!u@h PART #c :reason, or PART :#c
void InboundRun::part(const IrcLine& line)
{
    ChannelView& channel =
        existingChannel(connection.findChannel(withoutLeadingColon(line.word(0))));
    if (line.nick == connection.CurrentNick && !context.history) {
        connection.closeChannel(channel);
        return;
    }
    show(channel, "--- " + shownSource(line) + " Left the channel", LineColour::Red);
    if (!context.history)
        channel.state.removeMember(channel.state.findMember(line.nick));
}

// :n!u@h QUIT :reason -- the reason is shown as it came, colon and all.
void InboundRun::quit(const IrcLine& line)
{
    const QByteArray text = "--- " + shownSource(line) + " Quit " + line.rest;
    if (context.history) {
        if (ChannelView* channel = historyChannel())
            show(*channel, text, LineColour::Red);
        return;
    }
    if (line.nick == connection.CurrentNick)
        return;
    // Those a netsplit takes away are counted, and said in one line when it ends.
    Batch* split = enclosingBatch([](const Batch& batch) { return batch.type == "netsplit"; });
    for (const ChannelMember* entry : connection.users->firstEntriesOf(line.nick)) {
        ChannelState& channel = *entry->channel;
        if (split)
            split->countChange(channel.view);
        else
            show(channel.view, text, LineColour::Red);
        channel.removeMember(channel.rowOf(*entry));
    }
}

bool InboundRun::ctcp(const IrcLine& line, const QByteArray& target, const QByteArray& message)
{
    const std::optional<CtcpRequest> request = ctcpRequest(message);
    if (!request)
        return false;
    if (request->command == "ACTION") {
        if (isOwnNick(target)) {
            showPrivateMessage(line.nick, request->text,
                               "* " + shownName(line.nick) + " " + request->text);
        } else {
            const Addressed to = addressedChannel(line.nick, target);
            showInChannel(to.channel, line.nick, request->text,
                          "* " + to.sender + " " + request->text);
        }
    } else if (const std::optional<QByteArray> answer = ctcpAnswer(*request)) {
        // A request played back was answered, or not, when it was made.
        if (!context.history && connection.mayAnswerCtcp())
            connection.sendLine("NOTICE " + line.nick + " :\x01" + *answer + "\x01");
    } else {
        // Neither answered nor shown as it came.
        showAbout(line.nick, target,
                  "--- " + shownName(line.nick) + " sent a CTCP " + request->command + " request");
    }
    return true;
}

std::optional<QByteArray> InboundRun::ctcpAnswer(const CtcpRequest& request) const
{
    const QByteArray& command = request.command;
    if (command == "VERSION")
        return QByteArray("VERSION Vesk " VESK_VERSION);
    if (command == "PING")
        return request.text.isEmpty() ? command : command + " " + request.text;
    if (command == "TIME")
        return "TIME " + ctcpTime(QDateTime::currentDateTime());
    if (command == "CLIENTINFO")
        return QByteArray("CLIENTINFO ") + answeredCtcpRequests;
    return std::nullopt;
}

void InboundRun::showAbout(const QByteArray& sender, const QByteArray& target,
                           const QByteArray& text)
{
    if (isOwnNick(target))
        showPrivately(sender, text, LineColour::Red);
    else
        show(addressedChannel(sender, target).channel, text, LineColour::Red);
}

// :old!u@h NICK :new, or NICK new
void InboundRun::nick(const IrcLine& line)
{
    const QByteArray newNick = withoutLeadingColon(line.word(0));
    const QByteArray text =
        "--- " + shownName(line.nick) + " is now known as " + shownName(newNick);
    if (context.history) {
        if (ChannelView* channel = historyChannel())
            show(*channel, text, LineColour::Red);
        return;
    }
    // The server has confirmed it: this is the nickname the user now holds.
    if (isOwnNick(line.nick)) {
        connection.CurrentNick = newNick;
        if (!connection.confirmedNick.isEmpty())
            connection.confirmedNick = newNick;
    }
    for (const ChannelMember* entry : connection.users->firstEntriesOf(line.nick)) {
        ChannelState& channel = *entry->channel;
        channel.renameMember(channel.rowOf(*entry), newNick);
        show(channel.view, text, LineColour::Red);
    }
}

// :op!u@h KICK #c victim :reason
void InboundRun::kick(const IrcLine& line)
{
    const QByteArray channelName = line.word(0);
    const QByteArray victim = line.word(1);
    const QByteArray reason = withoutLeadingColon(line.restAfter(2));
    ChannelView& channel = existingChannel(connection.findChannel(channelName));
    if (victim == connection.CurrentNick) {
        // The window stays to be read; a names list after a rejoin fills it again.
        show(channel,
             "--- You were kicked from " + channelName + " by " + shownName(line.nick) + " (" +
                 reason + ")",
             LineColour::Red);
        if (context.history)
            return;
        channel.state.clearMembers();
        channel.state.namesComplete = true;
        channel.state.kicked = true;
        return;
    }
    show(channel,
         "--- " + shownName(victim) + " was kicked by " + shownName(line.nick) + " (" + reason +
             ")",
         LineColour::Red);
    if (!context.history)
        channel.state.removeMember(channel.state.findMember(victim));
}

// :n!u@h TOPIC #c :the new topic
void InboundRun::topic(const IrcLine& line)
{
    show(existingChannel(connection.findChannel(line.word(0))),
         "--- " + shownName(line.nick) +
             " sets the topic: " + withoutLeadingColon(line.restAfter(1)),
         LineColour::Red);
}

// :a!u@h INVITE me :#c, or INVITE me #c -- an invitation for the user, shown where private
// messages show, with how to accept it. :a!u@h INVITE b #c -- someone else invited, as the
// channel's members may hear of it: in the channel's window, else in the log.
void InboundRun::invite(const IrcLine& line)
{
    const QByteArray invited = line.parameters.value(0);
    const QByteArray channelName = shownName(line.parameters.value(1));
    if (isOwnNick(invited)) {
        showPrivately(line.nick,
                      "--- " + shownName(line.nick) + " invited you to " + channelName +
                          " (/join " + channelName + " to accept)",
                      LineColour::Red);
        return;
    }
    const QByteArray text =
        "--- " + shownName(line.nick) + " invited " + shownName(invited) + " to " + channelName;
    if (ChannelView* channel = connection.findChannel(line.parameters.value(1)))
        channel->addLine(text, LineColour::Red);
    else
        log(text);
}

// :n!u@h AWAY :gone fishing, or AWAY alone for back -- shown in the nickname lists, not as a line.
void InboundRun::away(const IrcLine& line)
{
    const QByteArray reason = withoutLeadingColon(line.rest);
    connection.users->setAway(line.nick, !reason.isEmpty(), displayText(reason));
}

// :n!u@h ACCOUNT alice, or ACCOUNT * for logged out
void InboundRun::account(const IrcLine& line)
{
    if (UserDetails* details = connection.users->detailsOf(line.nick))
        details->account = accountNamed(line.parameters.value(0));
}

// :n!u@h SETNAME :New Real Name
void InboundRun::setname(const IrcLine& line)
{
    if (UserDetails* details = connection.users->detailsOf(line.nick))
        details->realName = displayText(withoutLeadingColon(line.rest));
}

// :n!u@h CHGHOST newuser newhost, or CHGHOST newuser :newhost -- the address changes; the user
// neither left nor joined.
void InboundRun::chghost(const IrcLine& line)
{
    if (UserDetails* details = connection.users->detailsOf(line.nick)) {
        details->userName = displayText(line.parameters.value(0));
        details->host = displayText(line.parameters.value(1));
    }
}

// :op!u@h MODE #c +o-v a b
void InboundRun::mode(const IrcLine& line)
{
    if (ChannelView* channel = connection.findChannel(line.word(0)))
        applyChannelModes(shownName(line.nick), *channel, line.restAfter(1));
}

void InboundRun::applyChannelModes(const QByteArray& setter, ChannelView& channel,
                                   const QByteArray& words)
{
    // inspircd writes the last parameter as a trailing one ("+v :peer"); the colon is no part
    // of the change shown.
    QByteArray change = withoutLeadingColon(words);
    if (const qsizetype trailing = change.indexOf(" :"); trailing >= 0)
        change.remove(trailing + 1, 1);
    const QList<QByteArray> parameters = words.split(' ');
    const QByteArray modes = withoutLeadingColon(parameters.value(0));
    qsizetype parameter = 1;
    bool adding = true;
    const ServerFeatures& features = connection.features;
    for (const char mode : modes) {
        if (mode == '+' || mode == '-') {
            adding = mode == '+';
            continue;
        }
        if (!features.takesParameter(mode, adding))
            continue;
        const QByteArray target = withoutLeadingColon(parameters.value(parameter++));
        const qsizetype rank = features.prefixModes.indexOf(mode);
        if (rank >= 0 && rank < features.prefixSymbols.size() && !context.history)
            channel.state.changeMemberRank(channel.state.findMember(target),
                                           QChar::fromLatin1(features.prefixSymbols[rank]), adding);
    }
    QList<QByteArray> shownChange = change.split(' ');
    for (QByteArray& word : shownChange)
        word = shownName(word);
    show(channel, "--- " + setter + " sets mode " + shownChange.join(' '), LineColour::Red);
}

} // namespace

bool handleReceivedText(Connection& connection, const QByteArray& read, Pace pace)
{
    appendReceived(connection, normaliseLineBreaks(read));
    return InboundRun(connection, pace).handleBufferedLines();
}

void handleOverdueBatches(Connection& connection)
{
    InboundRun(connection).handleBufferedLines();
}

void nicknameAnswered(Connection& connection, const QByteArray& nickname)
{
    if (!nickname.isEmpty()) {
        tryNickname(connection, nickname);
        return;
    }
    // "NICK" alone is refused by every server: the user goes on with /nick.
    connection.appendToLog(QStringLiteral("--- No nickname: the connection waits for /nick"));
}
