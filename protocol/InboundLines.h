#pragma once

#include <QByteArray>

class Connection;

// Takes what the connection has read and handles every complete line it ends.
void handleReceivedText(Connection& connection, const QByteArray& read);

// Shows every batch held its longest, as it stands; each goes on holding what follows.
void handleOverdueBatches(Connection& connection);

// The nickname the user gave when a refused one asked for it; empty when none was given.
void nicknameAnswered(Connection& connection, const QByteArray& nickname);

// Every carriage return and line feed that is not part of a CR LF pair becomes a CR LF pair.
QByteArray normaliseLineBreaks(const QByteArray& read);
