#pragma once

#include "protocol/Connection.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

// A channel window without a window: its lines as "black: <n> hi", as a message pane shows them,
// the user's own as "own: <me> hi", and its nickname list as entries such as "@n", or "n(away)"
// for someone away, drawn from the changes its state reports.
class RecordingChannel : public ChannelView {
public:
    RecordingChannel(const QByteArray& name, std::shared_ptr<UserDirectory> users,
                     const QByteArray& nicknamePrefixes);

    using ChannelView::addLine;
    void addLine(const QByteArray& text, LineColour colour, const LineContext& context) override;
    void addOwnMessage(const QByteArray& text, const LineContext& context) override;
    void memberAdded(const QString& entry) override;
    void memberChanged(int row, const QString& entry) override;
    void memberRemoved(int row) override { drawn.removeAt(row); }
    void membersCleared() override { drawn.clear(); }
    void memberAwayChanged(int row) override;

    const QString name;
    // A line of history is recorded as "history black: <n> hi".
    QStringList lines;
    QList<QDateTime> times; // of each line
    // The list as drawn, and as the state holds it.
    QStringList nicks() const { return drawn; }
    QStringList members() const;

private:
    // The entry as the list draws it, for the member at the row.
    QString drawnEntry(const QString& entry, int row) const;

    QStringList drawn;
};

// A connection without a socket or a window, on which the inbound handlers act. It records what
// they do, as transcript lines: "log: me :Welcome", "trace: PRIVMSG", "sent: PONG :x",
// "prompt: nickname" (the user was asked for one), "status: away" (the server marked the user
// away, "status: back" when no longer), "opened #d", "#c black: <n> hi",
// "nicks #c: me n", "closed #c"; and "members #c: me n" when the list drawn is not the state's.
class RecordingConnection : public Connection {
public:
    RecordingConnection();

    // Hands the bytes to the inbound handlers as one read of the socket.
    void receive(const QByteArray& read);
    // The user answers the nickname prompt, empty for Cancel, as the server window hands it on.
    void answerNickname(const QByteArray& nickname);

    // What happened since the last call: the log lines, the trace lines, the lines sent and the
    // prompts, each in order, then each channel opened since, and for every channel in the
    // order they opened its new lines and its nickname list when that changed, or that it closed.
    QStringList takeTranscript();

    RecordingChannel* channel(const QString& name) const; // the first of that name
    int channelCount() const { return int(open.size()); }

    // Nick2 and Nick3 as stored.
    QHash<int, QByteArray> storedNicknames;
    // The user has been asked for a nickname and has not answered yet.
    bool nicknameAsked = false;
    // What the keeper gives back at the welcome; the lists of capabilities it was handed, and
    // whether it keeps the connection when handed one.
    QList<QByteArray> channelsToRejoin;
    QList<QList<QByteArray>> capabilitiesLists;
    int loginsAccepted = 0;
    int loginsRefused = 0;
    // The reasons of the server passwords refused.
    QList<QByteArray> serverPasswordsRefused;
    bool keepsConnection = true;
    // The highlights the core reported, as "#c n: text", or "n: text" for a private message.
    QStringList highlights;
    // The lines given for the logs of private conversations, as "n: > n > hi".
    QStringList conversationLines;
    int lagCheckAnswers = 0;

    void sendLine(const QByteArray& line) override;
    void appendToLog(const QString& text) override;
    void logConversation(const QByteArray& nickname, const QByteArray& text,
                         const QDateTime& time) override;
    void traceLine(const QByteArray& text) override;
    void flushTrace() override {}
    ChannelView* findChannel(const QByteArray& name) override;
    QList<ChannelView*> channels() override;
    ChannelView& openChannel(const QByteArray& name) override;
    void closeChannel(ChannelView& channel) override;
    QByteArray storedNickname(int number) override;
    void askNickname() override;
    bool capabilitiesOffered(const QList<QByteArray>& capabilities) override;
    void loginAccepted() override { ++loginsAccepted; }
    void loginRefused() override { ++loginsRefused; }
    void serverPasswordRefused(const QByteArray& reason) override
    {
        serverPasswordsRefused.append(reason);
    }
    void welcomed() override {}
    QList<QByteArray> takeChannelsToRejoin() override;
    void highlighted(ChannelView* channel, const QByteArray& sender,
                     const QByteArray& text) override;
    void lagCheckAnswered() override { ++lagCheckAnswers; }
    void awayChanged() override;

private:
    struct Seen {
        RecordingChannel* channel;
        QString name;
        qsizetype lines = 0;
        QStringList nicks;
    };

    QStringList logged, traced, sent, prompted, statuses;
    std::vector<std::unique_ptr<RecordingChannel>> open; // in the order they opened
    std::vector<std::unique_ptr<RecordingChannel>> closed;
    QList<Seen> seen;
};
