#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <optional>
#include <utility>

class ChannelView;

// A batch the server opened ("BATCH +id type parameters...") and whose lines are held until it
// closes ("BATCH -id"), to be handled as one event then.
struct Batch {
    QByteArray type; // "netsplit", "chathistory", ...
    QList<QByteArray> parameters;
    QByteArray parent;    // the batch it was opened in, if any
    QByteArray outermost; // the batch that holds its lines: itself, or the outermost around it
    bool closed = false;
    // Of a labelled answer to a history request: the channel whose window asked.
    QByteArray answers;
    // A netsplit or netjoin: how many quit or joined, by channel window, in the order first met.
    // A window is only compared with those open until it is found open again.
    QList<std::pair<const ChannelView*, int>> changes;

    // One more quit or joined in the channel window.
    void countChange(const ChannelView& channel);

    // Of an outermost batch: the lines held, each with the time it arrived; a line without text
    // marks where the batch of that id closed. And since when they are held.
    struct HeldLine {
        QByteArray raw;
        QDateTime arrived;
        QByteArray closes;
    };
    QList<HeldLine> held;
    QElapsedTimer holding;

    bool isHistory() const { return type == "chathistory" || type == "znc.in/playback"; }
};

// The batches of a connection, and how much they may hold: a server that opens batches and never
// closes them must not take all memory, nor hide what it sends for long.
struct Batches {
    // At most this many batches are open at once, nested ones included; a batch opened past it
    // is not held, and its lines are handled as they come.
    static constexpr qsizetype mostOpen = 64;
    // Past this many lines, or bytes, held in all, the batch the last line went to is shown as it
    // stands, and goes on holding what follows.
    static constexpr qsizetype mostHeldLines = 10000;
    static constexpr qsizetype mostHeldBytes = 4 * 1024 * 1024;
    // A batch held this long is shown as it stands, and goes on holding what follows. Tests
    // shorten it.
    qint64 longestHoldMilliseconds = 30 * 1000;

    QHash<QByteArray, Batch> known; // by id
    qsizetype heldLines = 0;
    qsizetype heldBytes = 0;
    // A batch refused for the number open has been said in the log.
    bool refusalSaid = false;
    // The closed outermost batch whose lines are being handled a part a turn, if any.
    QByteArray releasing;

    // Milliseconds until the first outermost batch has been held its longest; none while none is.
    std::optional<qint64> untilNextDue() const;
    // Forgets every batch and what it holds.
    void clear();
};
