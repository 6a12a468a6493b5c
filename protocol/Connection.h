#pragma once

#include "protocol/Batches.h"
#include "protocol/CapabilityNegotiation.h"
#include "protocol/ChannelModel.h"
#include "protocol/History.h"
#include "protocol/LineColour.h"
#include "protocol/LineContext.h"
#include "protocol/ServerFeatures.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

// A channel window as the inbound handlers see it: its lines, and the channel's state, whose
// members it draws as each change is made.
class ChannelView {
public:
    // rankSymbols: the characters the server puts in front of a nickname for a rank.
    ChannelView(std::shared_ptr<UserDirectory> users, const QByteArray& rankSymbols)
        : state(*this, std::move(users), rankSymbols)
    {
    }
    virtual ~ChannelView() = default;

    // A line from the server, of the kind and time the context gives; one of the client's own,
    // of now.
    virtual void addLine(const QByteArray& text, LineColour colour, const LineContext& context) = 0;
    void addLine(const QByteArray& text, LineColour colour)
    {
        addLine(text, colour, LineContext::now());
    }
    // A line of a private conversation, shown as any other; it goes into no channel's log.
    virtual void addPrivateLine(const QByteArray& text, LineColour colour,
                                const LineContext& context)
    {
        addLine(text, colour, context);
    }
    // The user's own message, action or notice to the channel as the others see it ("<me> hi"):
    // shown or not as the user chose, and kept in the channel's log either way.
    virtual void addOwnMessage(const QByteArray& text, const LineContext& context) = 0;

    // A change to the members, drawn as the state makes it: an entry appended, the entry at a row
    // shown anew, taken away, or every entry taken away.
    virtual void memberAdded(const QString& entry) = 0;
    virtual void memberChanged(int row, const QString& entry) = 0;
    virtual void memberRemoved(int row) = 0;
    virtual void membersCleared() = 0;
    // The user of the entry at the row is away now, or back (User::isAway).
    virtual void memberAwayChanged(int row) = 0;

    ChannelState state;
    // What a lost connection left out, and the server's history to fill it.
    HistoryGap history;
};

// What a connection knows of itself between lines.
struct ConnectionState {
    // Received text not yet cut into lines.
    QByteArray ReceiveBuffer;
    // Set while the rest of an overlong line is being dropped.
    bool discardingOverlongLine = false;
    // Number of the stored nickname tried last.
    int NickAttempt = 1;
    // The nickname the client believes it holds on this connection.
    QByteArray CurrentNick;
    // The nickname the server last confirmed it holds; empty until the server has welcomed it.
    QByteArray confirmedNick;
    // What the server announced of itself.
    ServerFeatures features;
    // The batches the server has opened, and the lines they hold.
    Batches batches;
    // The labelled history requests awaiting their answer.
    HistoryLabels historyLabels;
    // Where the capability negotiation and the login stand.
    CapabilityNegotiation negotiation;
    // Channels to join once the server has welcomed the client (from an irc:// link), each entry
    // what one JOIN takes: "#a", or "#a,#b key".
    QList<QByteArray> channelsToJoin;
    // After a reconnect, the channels whose windows are still open, to join once the server has
    // answered the PING sent at its welcome (rejoinToken), less those it joined for the client
    // by then: a bouncer joins the channels it keeps right after the welcome.
    QList<QByteArray> channelsAwaitingRejoin;
    // The channels, by name in capitals, whose buffer a bouncer is playing back without a batch:
    // from its "Buffer Playback..." to its "Playback Complete.".
    QSet<QByteArray> channelsInPlayback;
    // Channels the user has joined whose window has not opened yet (it comes with the names
    // list), by name in capitals, and the topic lines that arrived for them meanwhile.
    QHash<QByteArray, QList<QByteArray>> joinsAwaitingWindow;
    // The users the connection's channels list; each channel's state keeps it too, since a
    // window can outlive its connection.
    std::shared_ptr<UserDirectory> users = std::make_shared<UserDirectory>();
    // The server has marked the user away (306), until it says they are back (305).
    bool away = false;
    // Whether the server has the capability on for this connection ("multi-prefix"): it
    // acknowledged the client's request and has not withdrawn it since.
    bool capabilityEnabled(const QByteArray& name) const { return negotiation.isEnabled(name); }

    // A new connection starts clean: nothing that the one before received, where its nickname
    // sequence and its registration stood, nor what its server announced carries over.
    void clearConnectionState();
    // The same, but for the capability negotiation: for a connection given up from inside the
    // negotiation, which then ends itself.
    void clearAllButNegotiation();

    // Whether a CTCP request may be answered now: a flood of requests must not make the client
    // flood the server.
    bool mayAnswerCtcp();

private:
    QElapsedTimer sinceCtcpAnswer;
};

// The token of the lag check's PING; the server's PONG with it is no news to the user.
inline constexpr char lagCheckToken[] = "lag-check";
// The token of the PING sent at the welcome after a reconnect: the server answers in order, so
// its PONG comes after all it sent for the registration, the channels a bouncer joins included.
inline constexpr char rejoinToken[] = "rejoin";

// One connection as the inbound handlers act on it; the server window is one, and the tests have
// one that records what is done.
class Connection : public ConnectionState {
public:
    virtual ~Connection() = default;

    // Sends one line; the CR LF is added.
    virtual void sendLine(const QByteArray& line) = 0;
    // Appends text to the connection's log, a line at each line break.
    virtual void appendToLog(const QString& text) = 0;
    // A line of the private conversation with the nickname, as it was shown, for the
    // conversation's own log, with the time of the line.
    virtual void logConversation(const QByteArray& nickname, const QByteArray& text,
                                 const QDateTime& time) = 0;
    // Trace lines on the console; they are all out once flushed.
    virtual void traceLine(const QByteArray& text) = 0;
    virtual void flushTrace() = 0;

    // This connection's channel windows: the first of that name, letter case ignored, or none;
    // all of them, in the order they opened; a new one, shown, whose nicknames follow.
    virtual ChannelView* findChannel(const QByteArray& name) = 0;
    virtual QList<ChannelView*> channels() = 0;
    virtual ChannelView& openChannel(const QByteArray& name) = 0;
    // Closes the window for good, sending nothing.
    virtual void closeChannel(ChannelView& channel) = 0;

    // The stored nickname of that number (2 or 3) for the server connected to, empty when none is
    // stored.
    virtual QByteArray storedNickname(int number) = 0;
    // Asks the user for a nickname, once control is back in the event loop: the lines behind the
    // refusal are not held back. The answer, if it is for this connection, goes to
    // nicknameAnswered (InboundLines.h).
    virtual void askNickname() = 0;

    // What the connection's keeper takes from the server: the capabilities it offers that the
    // client has a use for, once its whole list is in and again for a secure connection policy
    // offered anew, the welcome and the answer to its lag check. The list gives false when the
    // keeper gave the connection up for another, on which nothing more is sent.
    virtual bool capabilitiesOffered(const QList<QByteArray>& capabilities) = 0;
    virtual void welcomed() = 0;
    // Once welcomed again after a reconnect, the channels to join again; none at other times.
    virtual QList<QByteArray> takeChannelsToRejoin() = 0;
    // The server took the login's account and password (903), or refused them (904).
    virtual void loginAccepted() = 0;
    virtual void loginRefused() = 0;
    // Before the welcome, the server refused the connection's server password, or wants one
    // (464), for the reason given.
    virtual void serverPasswordRefused(const QByteArray& reason) = 0;

    // A line that names the user or is meant for the user alone was shown: in the channel's
    // window, or, with no channel (a private message), in every channel window or the log. The
    // text is the message as it came, formatting codes and all.
    virtual void highlighted(ChannelView* channel, const QByteArray& sender,
                             const QByteArray& text) = 0;
    // The server answered the lag check's PING.
    virtual void lagCheckAnswered() = 0;
    // The server has marked the user away, or back (away).
    virtual void awayChanged() = 0;
};
