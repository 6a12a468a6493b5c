#pragma once

#include <QByteArray>
#include <QString>

// Control characters written as a caret and a letter, so that test tables stay readable: "^B" is
// \x02 (bold), "^C" \x03 (colour), "^O" \x0f, "^V" \x16, "^]" \x1d, "^_" \x1f and so on.
inline QByteArray caretBytes(const char* text)
{
    QByteArray bytes;
    for (const char* c = text; *c; ++c) {
        if (c[0] == '^' && c[1] >= '@' && c[1] <= '_')
            bytes += char(*++c - '@');
        else
            bytes += *c;
    }
    return bytes;
}

inline QString caretText(const char* text)
{
    return QString::fromUtf8(caretBytes(text));
}
