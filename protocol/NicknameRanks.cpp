/*
 * Splits a list entry into its leading rank characters and the nickname, and orders ranks by their
 * place in symbols.
 */
#include "protocol/NicknameRanks.h"

#include "protocol/TextHelpers.h"

#include <algorithm>

QString NicknameRanks::of(const QString& entry) const
{
    qsizetype length = 0;
    while (length < entry.size() && symbols.contains(entry[length]))
        ++length;
    return entry.left(length);
}

QString NicknameRanks::keyOf(const QString& entry) const
{
    return nicknameKey(QStringView(entry).mid(of(entry).size()));
}

QString NicknameRanks::changed(QString ranks, QChar symbol, bool given) const
{
    // Removed first, so a rank given twice stands once. With symbols "@+", giving "@" to "+" makes
    // "+@", then "@+".
    ranks.remove(symbol);
    if (given)
        ranks.append(symbol);
    return highestFirst(std::move(ranks));
}

QString NicknameRanks::highestFirst(QString ranks) const
{
    std::sort(ranks.begin(), ranks.end(),
              [this](QChar a, QChar b) { return symbols.indexOf(a) < symbols.indexOf(b); });
    return ranks;
}
