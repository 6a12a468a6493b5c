#pragma once

#include <QByteArray>

class Connection;

// How much of what has been read one call handles: every complete line, or, in turns, those up to
// and with the one that opened the second channel window of the call. A burst of joins (a
// reconnect to a bouncer) then opens its windows over many turns of the event loop, with the
// screen painted between them, instead of a read's worth of windows in one turn.
enum class Pace { AllAtOnce, InTurns };

// Takes what the connection has read and handles its complete lines at that pace; true when
// complete lines are left in the buffer for a later call, which may read nothing new.
bool handleReceivedText(Connection& connection, const QByteArray& read,
                        Pace pace = Pace::AllAtOnce);

// Shows every batch held its longest, as it stands; each goes on holding what follows.
void handleOverdueBatches(Connection& connection);

// The nickname the user gave when a refused one asked for it; empty when none was given.
void nicknameAnswered(Connection& connection, const QByteArray& nickname);

// Every carriage return and line feed that is not part of a CR LF pair becomes a CR LF pair.
QByteArray normaliseLineBreaks(const QByteArray& read);
