#pragma once

#include <QByteArray>

class TForm2;

// Reads what the server window's connection has received and handles every complete line.
void handleReceivedText(TForm2& window);

// Every carriage return and line feed that is not part of a CR LF pair becomes a CR LF pair.
QByteArray normaliseLineBreaks(const QByteArray& read);

// The word without the ":" in front of it, when it has one.
QByteArray withoutLeadingColon(const QByteArray& word);
