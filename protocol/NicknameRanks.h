#pragma once

#include <QString>

// The ranks that stand in front of nicknames in a channel's list ("@n", "+v"), highest first as
// the server's PREFIX=(ov)@+ gives them.
class NicknameRanks {
public:
    explicit NicknameRanks(const QString& symbols)
        : symbols(symbols)
    {
    }

    // The rank characters in front of an entry.
    QString of(const QString& entry) const;
    // The entry's nickname as lists compare it: without its ranks, letter case folded.
    QString keyOf(const QString& entry) const;
    // The ranks with one given or taken away, highest first.
    QString changed(QString ranks, QChar symbol, bool given) const;
    // The ranks in order, highest first.
    QString highestFirst(QString ranks) const;

    const QString symbols;
};
