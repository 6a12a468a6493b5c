#pragma once

#include <QByteArray>

// Cuts the text before the first occurrence of the separator off the variable and returns it;
// the variable keeps what follows the separator. With no separator in the text (or an empty
// separator) the whole text is the token and the variable becomes empty. Letter case counts.
QByteArray ExtractToken(QByteArray& text, const QByteArray& separator);

// A typed slash command as a wire line: the text without its first character, then CR LF.
QByteArray MakeWireLine(const QByteArray& text);
