#include "platform/Text.h"

#include <QUtf8StringView>

namespace {

// Length of the valid UTF-8 sequence that starts at data[i], or 0 when there is none.
int validSequenceLength(const unsigned char* data, qsizetype i, qsizetype size, char32_t& codePoint)
{
    const unsigned char lead = data[i];
    int length;
    char32_t minimum;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > size)
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = data[i + k];
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

} // namespace

QString displayText(const QByteArray& bytes)
{
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString text;
    text.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char byte = data[i];
        if (byte < 0x80) {
            text += QChar(byte);
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        if (const int length = validSequenceLength(data, i, size, codePoint)) {
            if (codePoint > 0xffff) {
                text += QChar(QChar::highSurrogate(codePoint));
                text += QChar(QChar::lowSurrogate(codePoint));
            } else {
                text += QChar(char16_t(codePoint));
            }
            i += length;
        } else {
            text += QChar(byte); // Latin-1
            ++i;
        }
    }
    return text;
}

QByteArray wireText(const QString& text)
{
    return text.toUtf8();
}

bool hasOverlongRun(const QString& text)
{
    qsizetype run = 0;
    for (QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestWrappedRun)
            return true;
    }
    return false;
}

QList<qsizetype> wrapPoints(const QString& text)
{
    QList<qsizetype> points;
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        run = c.isSpace() ? 0 : run + 1;
        // Never between the two halves of a surrogate pair.
        if (run > longestWrappedRun && !c.isLowSurrogate()) {
            points.append(i);
            run = 1;
        }
    }
    return points;
}

CompactText::CompactText(QStringView text)
{
    qsizetype utf8Size = 0;
    bool pairedSurrogates = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            utf8Size += 1;
        } else if (c < 0x800) {
            utf8Size += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            utf8Size += 4;
            ++i;
        } else if (QChar::isSurrogate(c)) {
            pairedSurrogates = false; // UTF-8 has no form for it
            break;
        } else {
            utf8Size += 3;
        }
    }
    if (!pairedSurrogates || utf8Size >= 2 * text.size()) {
        bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), 2 * text.size());
        form = Form::Utf16;
    } else if (utf8Size == text.size()) {
        bytes = text.toLatin1();
    } else {
        // Written here into bytes of the exact size: QString's encoder makes room for the longest
        // form, and giving the rest back would leave a gap in the heap after every line.
        bytes = QByteArray(utf8Size, Qt::Uninitialized);
        char* out = bytes.data();
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            if (c < 0x80) {
                *out++ = char(c);
                continue;
            }
            if (QChar::isHighSurrogate(c))
                c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
            if (c < 0x800) {
                *out++ = char(0xc0 | (c >> 6));
            } else if (c < 0x10000) {
                *out++ = char(0xe0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3f));
            } else {
                *out++ = char(0xf0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3f));
                *out++ = char(0x80 | ((c >> 6) & 0x3f));
            }
            *out++ = char(0x80 | (c & 0x3f));
        }
        form = Form::Utf8;
    }
}

QString CompactText::toString() const
{
    switch (form) {
    case Form::Ascii:
        return QString::fromLatin1(bytes);
    case Form::Utf8:
        return QString::fromUtf8(bytes);
    case Form::Utf16:
        break;
    }
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

qsizetype CompactText::size() const
{
    switch (form) {
    case Form::Ascii:
        return bytes.size();
    case Form::Utf8:
        break;
    case Form::Utf16:
        return bytes.size() / 2;
    }
    // A character is one UTF-16 unit, two for a four-byte sequence; continuation bytes count none.
    qsizetype units = 0;
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        units += (b & 0xc0) != 0x80 ? 1 : 0;
        units += b >= 0xf0 ? 1 : 0;
    }
    return units;
}
