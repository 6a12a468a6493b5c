#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QSet>

struct ConnectionState;
struct LineContext;

// The gap a lost connection leaves in a channel window, and the server's history that fills it.
struct HistoryGap {
    // The line from the server shown last, by its time: the gap starts after it.
    QDateTime lastTime;
    QByteArray lastMsgid;
    // Rejoined after a lost connection: the history is asked for once the names list ends.
    bool rejoined = false;
    // Asked for and not answered yet: after what, and the live lines shown meanwhile, by their
    // msgid, which the answer holds again.
    bool asked = false;
    QDateTime askedAfter;
    QByteArray askedAfterMsgid;
    QSet<QByteArray> shownMeanwhile;

    // A line of the server's was shown.
    void shown(const LineContext& context);
    // Whether a line of the answer was shown already.
    bool holds(const LineContext& context) const;
    // The answer has come whole.
    void answered();
    // The request for what the gap lost, to send on rejoining: "CHATHISTORY AFTER #c
    // msgid=x 500", or by "timestamp=2026-12-21T08:42:31.534Z" for a line without msgid. Empty
    // when nothing was shown before the gap.
    QByteArray request(const QByteArray& channel, int limit);
};

// The history requests sent with a label (labeled-response), whose answers carry it back: by
// label, the channel whose window asked.
struct HistoryLabels {
    // At most this many are awaited at once: a request past them goes without a label, and its
    // answer is known by the channel it names, as without the capability.
    static constexpr qsizetype mostAwaited = 64;

    QHash<QByteArray, QByteArray> awaited;
    quint64 lastNumber = 0;

    // A new label, "h1", awaited for the channel's request; empty when as many are awaited as
    // may be.
    QByteArray labelFor(const QByteArray& channel);
    // The channel whose request the label answers, forgotten then; empty for a label never sent
    // or answered already.
    QByteArray answered(const QByteArray& label);
};

// At most this many lines of history fill one gap, or fewer when the server says so.
constexpr int mostHistoryLines = 500;

// Whether the server keeps history to ask for (CHATHISTORY in its 005 reply, or the
// draft/chathistory capability), and how many lines one request may ask for.
bool historyOffered(const ConnectionState& connection);
int historyLimit(const ConnectionState& connection);
// The request for the channel's history as it is sent: with labeled-response, and a label free,
// "@label=h1 CHATHISTORY ...", whose answer goes to the channel's window.
QByteArray labelledRequest(ConnectionState& connection, const QByteArray& request,
                           const QByteArray& channel);
