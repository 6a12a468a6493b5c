#include "protocol/History.h"

#include "protocol/Connection.h"
#include "protocol/LineContext.h"

#include <algorithm>

namespace {

// The live lines remembered while an answer is awaited: a server that never answers must not
// make the list grow without end.
constexpr qsizetype mostShownMeanwhile = 1000;

} // namespace

void HistoryGap::shown(const LineContext& context)
{
    if (asked && !context.history && !context.msgid.isEmpty() &&
        shownMeanwhile.size() < mostShownMeanwhile)
        shownMeanwhile.insert(context.msgid);
    // What a rejoin shows before the request (the topic) is no line of the channel's, and an
    // answer's lines come after live lines that are newer than they are.
    if (rejoined || (lastTime.isValid() && context.time < lastTime))
        return;
    lastTime = context.time;
    lastMsgid = context.msgid;
}

bool HistoryGap::holds(const LineContext& context) const
{
    if (!asked || !context.history)
        return false;
    if (!context.msgid.isEmpty() &&
        (context.msgid == askedAfterMsgid || shownMeanwhile.contains(context.msgid)))
        return true;
    return context.time < askedAfter;
}

void HistoryGap::answered()
{
    asked = false;
    shownMeanwhile.clear();
}

QByteArray HistoryGap::request(const QByteArray& channel, int limit)
{
    rejoined = false;
    if (!lastTime.isValid())
        return {};
    asked = true;
    askedAfter = lastTime;
    askedAfterMsgid = lastMsgid;
    shownMeanwhile.clear();
    const QByteArray after =
        lastMsgid.isEmpty() ? "timestamp=" + tagTime(lastTime) : "msgid=" + lastMsgid;
    return "CHATHISTORY AFTER " + channel + ' ' + after + ' ' + QByteArray::number(limit);
}

QByteArray HistoryLabels::labelFor(const QByteArray& channel)
{
    if (awaited.size() >= mostAwaited)
        return {};
    // Letters and digits only: a label holds no blank, CR, LF, NUL or ';'.
    const QByteArray label = 'h' + QByteArray::number(++lastNumber);
    awaited.insert(label, channel);
    return label;
}

QByteArray HistoryLabels::answered(const QByteArray& label)
{
    return awaited.take(label);
}

bool historyOffered(const ConnectionState& connection)
{
    return connection.features.historyLimit >= 0 ||
           connection.capabilityEnabled("draft/chathistory");
}

int historyLimit(const ConnectionState& connection)
{
    const int offered = connection.features.historyLimit;
    return offered > 0 ? std::min(offered, mostHistoryLines) : mostHistoryLines;
}

QByteArray labelledRequest(ConnectionState& connection, const QByteArray& request,
                           const QByteArray& channel)
{
    if (!connection.capabilityEnabled("labeled-response"))
        return request;
    const QByteArray label = connection.historyLabels.labelFor(channel);
    return label.isEmpty() ? request : "@label=" + label + ' ' + request;
}
