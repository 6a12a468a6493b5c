/*
 * Tallies the changes of a batch by channel, and works out how soon a held batch falls due.
 */
#include "protocol/Batches.h"

#include <algorithm>

void Batch::countChange(const ChannelView& channel)
{
    const auto counted = std::find_if(changes.begin(), changes.end(),
                                      [&](const auto& change) { return change.first == &channel; });
    if (counted == changes.end())
        changes.append({&channel, 1});
    else
        ++counted->second;
}

std::optional<qint64> Batches::untilNextDue() const
{
    std::optional<qint64> soonest;
    for (auto batch = known.cbegin(); batch != known.cend(); ++batch) {
        // A nested batch has its lines held by the outermost one, so it has no time of its own.
        if (batch->outermost != batch.key())
            continue;
        // Overdue counts as due now: 31000 ms held of 30000 gives 0.
        const qint64 left = std::max<qint64>(0, longestHoldMilliseconds - batch->holding.elapsed());
        soonest = soonest ? std::min(*soonest, left) : left;
    }
    return soonest;
}

void Batches::clear()
{
    known.clear();
    heldLines = 0;
    heldBytes = 0;
    refusalSaid = false;
    releasing.clear();
}
