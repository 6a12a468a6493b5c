/*
 * Plays a connection without a network or windows: received bytes go to the real line handling,
 * and the calls that come back are recorded as text in lists. Channels are held in open until
 * closeChannel moves them to closed. takeTranscript then writes down what is new since its last
 * call, using seen to remember how far each channel was reported.
 */
#include "protocol/testing/RecordingConnection.h"

#include "platform/Console.h"
#include "platform/Text.h"
#include "protocol/InboundLines.h"
#include "protocol/IrcFormatting.h"

#include <algorithm>

namespace {

QString colourName(LineColour colour)
{
    switch (colour) {
    case LineColour::Red:
        return QStringLiteral("red");
    case LineColour::Highlight:
        return QStringLiteral("highlight");
    case LineColour::Black:
        break;
    }
    return QStringLiteral("black");
}

} // namespace

RecordingChannel::RecordingChannel(const QByteArray& name, std::shared_ptr<UserDirectory> users,
                                   const QByteArray& nicknamePrefixes)
    : ChannelView(std::move(users), nicknamePrefixes)
    , name(displayText(name))
{
}

// Recorded as its colour and its text without formatting, such as "history red: text". Each line
// gets one entry in lines and one in times, so the same index serves both.
void RecordingChannel::addLine(const QByteArray& text, LineColour colour,
                               const LineContext& context)
{
    lines.append((context.history ? QStringLiteral("history ") : QString()) + colourName(colour) +
                 QStringLiteral(": ") + IrcFormatting::parse(displayText(text)).text);
    times.append(context.time);
}

// Marked "own: " in place of a colour, which tells it from a line of addLine.
void RecordingChannel::addOwnMessage(const QByteArray& text, const LineContext& context)
{
    lines.append((context.history ? QStringLiteral("history ") : QString()) +
                 QStringLiteral("own: ") + IrcFormatting::parse(displayText(text)).text);
    times.append(context.time);
}

QString RecordingChannel::drawnEntry(const QString& entry, int row) const
{
    return state.member(row).user->isAway() ? entry + QStringLiteral("(away)") : entry;
}

// The new row is taken to be the size of drawn, so state must already hold the member at that row
// when this is called, and members must be added at the end.
void RecordingChannel::memberAdded(const QString& entry)
{
    drawn.append(drawnEntry(entry, int(drawn.size())));
}

void RecordingChannel::memberChanged(int row, const QString& entry)
{
    drawn[row] = drawnEntry(entry, row);
}

// Only the away mark has changed, so the entry itself is taken from state.
void RecordingChannel::memberAwayChanged(int row)
{
    drawn[row] = drawnEntry(state.member(row).entry, row);
}

// Built afresh from state, while drawn is kept up by the member calls above. A change in state
// that no call reported therefore leaves the two different.
QStringList RecordingChannel::members() const
{
    QStringList entries;
    for (int row = 0; row < state.memberCount(); ++row)
        entries.append(drawnEntry(state.member(row).entry, row));
    return entries;
}

RecordingConnection::RecordingConnection() = default;

void RecordingConnection::receive(const QByteArray& read)
{
    handleReceivedText(*this, read);
}

void RecordingConnection::sendLine(const QByteArray& line)
{
    sent.append(QString::fromUtf8(line));
}

void RecordingConnection::appendToLog(const QString& text)
{
    // A text of several lines becomes one entry for each; a line feed at its end adds an empty
    // one.
    logged.append(text.split(QLatin1Char('\n')));
}

// The time is not recorded, so the entries do not depend on the clock.
void RecordingConnection::logConversation(const QByteArray& nickname, const QByteArray& text,
                                          const QDateTime&)
{
    conversationLines.append(displayText(nickname) + QStringLiteral(": ") + displayText(text));
}

void RecordingConnection::traceLine(const QByteArray& text)
{
    traced.append(QString::fromUtf8(escapeControlBytes(text)));
}

// Names are compared as displayed, letter case ignored, and without the server's case mapping:
// "#a[" and "#a{" are two channels here.
ChannelView* RecordingConnection::findChannel(const QByteArray& name)
{
    const QString key = displayText(name);
    for (const auto& channel : open) {
        if (QString::compare(channel->name, key, Qt::CaseInsensitive) == 0)
            return channel.get();
    }
    return nullptr;
}

QList<ChannelView*> RecordingConnection::channels()
{
    QList<ChannelView*> all;
    for (const auto& channel : open)
        all.append(channel.get());
    return all;
}

ChannelView& RecordingConnection::openChannel(const QByteArray& name)
{
    open.push_back(std::make_unique<RecordingChannel>(name, users, features.prefixSymbols));
    return *open.back();
}

void RecordingConnection::closeChannel(ChannelView& channel)
{
    const auto found = std::find_if(open.begin(), open.end(),
                                    [&](const auto& held) { return held.get() == &channel; });
    // A channel that is not open, such as one closed before, is left alone.
    if (found == open.end())
        return;
    // A closed channel lists no one: no later line of its users reaches it.
    channel.state.clearMembers();
    // The object lives on until the next transcript. The caller's reference stays valid, and no
    // new channel can get the same address, which takeTranscript would mistake for the old channel
    // still being open.
    closed.push_back(std::move(*found));
    open.erase(found);
}

QByteArray RecordingConnection::storedNickname(int number)
{
    // A number with no stored nickname gives an empty one.
    return storedNicknames.value(number);
}

void RecordingConnection::askNickname()
{
    prompted.append(QStringLiteral("nickname"));
    nicknameAsked = true;
}

void RecordingConnection::answerNickname(const QByteArray& nickname)
{
    // Cleared before the answer is passed on, so that if the answer leads to another question, the
    // flag set by askNickname stays.
    nicknameAsked = false;
    nicknameAnswered(*this, nickname);
}

bool RecordingConnection::capabilitiesOffered(const QList<QByteArray>& capabilities)
{
    // Each list offered is kept, and the result is whatever keepsConnection holds, not a judgement
    // of the list.
    capabilitiesLists.append(capabilities);
    return keepsConnection;
}

QList<QByteArray> RecordingConnection::takeChannelsToRejoin()
{
    // The list is emptied as it is handed over, so a second call returns none.
    return std::exchange(channelsToRejoin, {});
}

void RecordingConnection::highlighted(ChannelView* channel, const QByteArray& sender,
                                      const QByteArray& text)
{
    // The cast relies on openChannel creating nothing but RecordingChannel objects. Without a
    // channel the entry begins with the sender.
    const QString where =
        channel ? static_cast<RecordingChannel*>(channel)->name + QLatin1Char(' ') : QString();
    highlights.append(where + displayText(sender) + QStringLiteral(": ") + displayText(text));
}

void RecordingConnection::awayChanged()
{
    statuses.append(away ? QStringLiteral("away") : QStringLiteral("back"));
}

RecordingChannel* RecordingConnection::channel(const QString& name) const
{
    for (const auto& channel : open) {
        if (QString::compare(channel->name, name, Qt::CaseInsensitive) == 0)
            return channel.get();
    }
    return nullptr;
}

// The order is by kind, not by time: log, trace, sent, prompt and status lines first, then newly
// opened channels, then what changed in each channel. A line sent before another was logged still
// comes after it.
QStringList RecordingConnection::takeTranscript()
{
    QStringList transcript;
    const auto take = [&transcript](QStringList& lines, const QString& kind) {
        for (const QString& line : std::exchange(lines, {}))
            transcript.append(kind + line);
    };
    take(logged, QStringLiteral("log: "));
    take(traced, QStringLiteral("trace: "));
    take(sent, QStringLiteral("sent: "));
    take(prompted, QStringLiteral("prompt: "));
    take(statuses, QStringLiteral("status: "));

    // A channel opened and closed again between two calls is in neither open nor seen, and so is
    // not mentioned.
    for (const auto& channel : open) {
        const bool known = std::any_of(seen.begin(), seen.end(), [&](const Seen& earlier) {
            return earlier.channel == channel.get();
        });
        if (!known) {
            // Starting with 0 lines and no nicks makes the loop below report all the channel
            // already holds in this same transcript.
            seen.append({channel.get(), channel->name, 0, {}});
            transcript.append(QStringLiteral("opened ") + channel->name);
        }
    }
    for (auto earlier = seen.begin(); earlier != seen.end();) {
        const bool stillOpen = std::any_of(open.begin(), open.end(), [&](const auto& channel) {
            return channel.get() == earlier->channel;
        });
        // Only the pointer's value has been compared so far, and the name comes from seen. Lines
        // the channel got since the last transcript are not written once it is closed.
        if (!stillOpen) {
            transcript.append(QStringLiteral("closed ") + earlier->name);
            earlier = seen.erase(earlier);
            continue;
        }
        const RecordingChannel& channel = *earlier->channel;
        // With 3 lines reported earlier and 5 now, those at index 3 and 4 are written.
        for (qsizetype line = earlier->lines; line < channel.lines.size(); ++line)
            transcript.append(earlier->name + QLatin1Char(' ') + channel.lines[line]);
        earlier->lines = channel.lines.size();
        if (const QStringList nicks = channel.nicks(); nicks != earlier->nicks) {
            transcript.append(
                QStringLiteral("nicks %1: %2").arg(earlier->name, nicks.join(QLatin1Char(' '))));
            earlier->nicks = nicks;
        }
        // earlier->nicks equals nicks() by now, so this compares the two views of the list. The
        // line appears in each transcript for as long as they differ, not just after a change.
        if (const QStringList members = channel.members(); members != earlier->nicks) {
            transcript.append(QStringLiteral("members %1: %2")
                                  .arg(earlier->name, members.join(QLatin1Char(' '))));
        }
        ++earlier;
    }
    // The loop has taken the closed channels out of seen, so no pointer to them is left there when
    // they are destroyed.
    closed.clear();
    return transcript;
}
