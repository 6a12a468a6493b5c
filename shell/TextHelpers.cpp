/*
 * Cuts tokens off the front of a text and turns typed commands into lines to send.
 */
#include "shell/TextHelpers.h"

QByteArray ExtractToken(QByteArray& text, const QByteArray& separator)
{
    const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
    if (at < 0) {
        QByteArray token;
        token.swap(text);
        return token;
    }
    QByteArray token = text.left(at);
    text.remove(0, at + separator.size());
    return token;
}

QByteArray MakeWireLine(const QByteArray& text)
{
    // "/join #a" goes out as "join #a" and CR LF.
    return text.mid(1) + "\r\n";
}
