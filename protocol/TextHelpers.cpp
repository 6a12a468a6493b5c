/*
 * Small independent helpers that cut, check and fold the text of lines and names. They share no
 * state, and ExtractToken alone changes the caller's variable; the others return a new value.
 * Sizes of byte arrays are in bytes, not characters.
 */
#include "protocol/TextHelpers.h"

#include <algorithm>

QByteArray ExtractToken(QByteArray& text, const QByteArray& separator)
{
    // An empty separator would be found at 0 and take nothing off the text, so it counts as not
    // found.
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
    return text.mid(1);
}

const char* lineBreakIn(QByteArrayView line)
{
    for (const char c : line) {
        switch (c) {
        case '\r':
            return "a carriage return";
        case '\n':
            return "a line feed";
        case '\0':
            return "a zero byte";
        default:
            break;
        }
    }
    return nullptr;
}

QByteArray withLineBreaksShown(QByteArray line)
{
    return line.replace('\r', "^M").replace('\n', "^J").replace('\0', "^@");
}

// maxBytes must be at least 1: with 0 a piece could be empty and the loop would not end.
QList<QByteArray> splitAtWords(const QByteArray& text, int maxBytes)
{
    QList<QByteArray> pieces;
    QByteArray rest = text;
    while (rest.size() > maxBytes) {
        // The search starts at maxBytes itself, because the blank is dropped: "hello world" with 5
        // gives "hello" and "world". A blank at 0 is not used, as the piece before it would be
        // empty.
        qsizetype cut = rest.lastIndexOf(' ', maxBytes);
        if (cut > 0) {
            pieces.append(rest.left(cut));
            rest.remove(0, cut + 1);
            continue;
        }
        // No blank to cut at: cut before a character, never inside one.
        cut = maxBytes;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the
        // character's first byte. It stops at 1, so that each round takes something off.
        while (cut > 1 && (static_cast<unsigned char>(rest[cut]) & 0xc0) == 0x80)
            --cut;
        pieces.append(rest.left(cut));
        rest.remove(0, cut);
    }
    pieces.append(rest);
    return pieces;
}

QByteArray asciiUpper(QByteArray text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

QString asciiLower(QStringView text)
{
    QString lowered(text.size(), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), lowered.begin(), [](QChar c) {
        return c >= u'A' && c <= u'Z' ? QChar(char16_t(c.unicode() + (u'a' - u'A'))) : c;
    });
    return lowered;
}

bool isChannelName(QByteArrayView word)
{
    // The empty word is ruled out first, since word[0] needs a byte to read.
    return !word.isEmpty() && QByteArrayView("#&+!").contains(word[0]);
}

QString nicknameKey(QStringView nickname)
{
    // Case folding changes no ASCII character but A to Z, and most nicknames are ASCII.
    if (std::any_of(nickname.begin(), nickname.end(), [](QChar c) { return c.unicode() >= 0x80; }))
        return nickname.toString().toCaseFolded();
    return asciiLower(nickname);
}

std::optional<qint64> wholeNumber(const QByteArray& text, qint64 minimum, qint64 maximum)
{
    bool isNumber = false;
    const qint64 value = text.toLongLong(&isNumber);
    // isNumber is also false for empty text and for a number too large for 64 bits.
    if (!isNumber || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}
