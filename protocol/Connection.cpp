/*
 * Resets per-connection state and limits CTCP answers to one in two seconds.
 */
#include "protocol/Connection.h"

void ConnectionState::clearConnectionState()
{
    clearAllButNegotiation();
    negotiation = CapabilityNegotiation();
}

void ConnectionState::clearAllButNegotiation()
{
    ReceiveBuffer.clear();
    discardingOverlongLine = false;
    NickAttempt = 1;
    confirmedNick.clear();
    joinsAwaitingWindow.clear();
    channelsAwaitingRejoin.clear();
    channelsInPlayback.clear();
    away = false;
    features = ServerFeatures();
    batches.clear();
    // lastNumber runs on, so labels handed out earlier are not reused.
    historyLabels.awaited.clear();
}

bool ConnectionState::mayAnswerCtcp()
{
    constexpr qint64 quietMilliseconds = 2000;
    // Refused requests leave the timer alone, so a steady flood still gets answers.
    if (sinceCtcpAnswer.isValid() && !sinceCtcpAnswer.hasExpired(quietMilliseconds))
        return false;
    sinceCtcpAnswer.start();
    return true;
}
