#include "platform/Text.h"

#include <QUtf8StringView>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// A store's first chunk, and the size chunks grow to. Small chunks fit where the heap has room
// already: with chunks of 8 KiB, fifty panes of a few hundred lines each took 2-3 MiB more resident
// memory than with a block for each line.
constexpr qsizetype smallestChunk = 256;
constexpr qsizetype largestChunk = 2 * 1024;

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

CompactText CompactTextStore::add(QStringView text)
{
    CompactText stored;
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
    if (text.isEmpty())
        return stored;
    if (!pairedSurrogates || utf8Size >= 2 * text.size()) {
        stored.form = CompactText::Form::Utf16;
        stored.byteCount = 2 * text.size();
        char* out = room(stored.byteCount, alignof(char16_t));
        std::memcpy(out, text.utf16(), size_t(stored.byteCount));
        stored.bytes = out;
    } else if (utf8Size == text.size()) {
        stored.byteCount = text.size();
        char* out = room(stored.byteCount, 1);
        for (qsizetype i = 0; i < text.size(); ++i)
            out[i] = char(text[i].unicode());
        stored.bytes = out;
    } else {
        stored.form = CompactText::Form::Utf8;
        stored.byteCount = utf8Size;
        char* out = room(stored.byteCount, 1);
        stored.bytes = out;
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
    }
    return stored;
}

char* CompactTextStore::room(qsizetype size, qsizetype alignment)
{
    if (!chunks.empty()) {
        Chunk& last = chunks.back();
        const qsizetype at = (last.used + alignment - 1) / alignment * alignment;
        if (at + size <= last.capacity) {
            last.used = at + size;
            ++last.texts;
            return last.bytes.get() + at;
        }
    }
    // Chunks grow from a small first one, so that a pane of a few lines holds little.
    const qsizetype capacity = std::max(
        size, chunks.empty() ? smallestChunk : std::min(2 * chunks.back().capacity, largestChunk));
    if (!chunks.empty() && chunks.back().texts == 0)
        chunks.pop_back();
    Chunk& added = chunks.emplace_back();
    added.bytes = std::make_unique_for_overwrite<char[]>(size_t(capacity));
    added.capacity = capacity;
    added.used = size;
    added.texts = 1;
    return added.bytes.get();
}

void CompactTextStore::dropOldest(const CompactText& oldest)
{
    if (oldest.byteCount == 0)
        return; // an empty text takes no room
    // Every chunk but the first holds a text still kept, so the oldest is in the first.
    Chunk& first = chunks.front();
    Q_ASSERT(oldest.bytes >= first.bytes.get() &&
             oldest.bytes < first.bytes.get() + first.capacity);
    if (--first.texts > 0)
        return;
    if (chunks.size() > 1)
        chunks.pop_front();
    else
        first.used = 0;
}

qsizetype CompactTextStore::bytesHeld() const
{
    qsizetype bytes = 0;
    for (const Chunk& chunk : chunks)
        bytes += chunk.capacity;
    return bytes;
}

QString CompactText::toString() const
{
    switch (form) {
    case Form::Ascii:
        return QString::fromLatin1(bytes, byteCount);
    case Form::Utf8:
        return QString::fromUtf8(bytes, byteCount);
    case Form::Utf16:
        break;
    }
    return QString(reinterpret_cast<const QChar*>(bytes), byteCount / 2);
}

qsizetype CompactText::size() const
{
    switch (form) {
    case Form::Ascii:
        return byteCount;
    case Form::Utf8:
        break;
    case Form::Utf16:
        return byteCount / 2;
    }
    // A character is one UTF-16 unit, two for a four-byte sequence; continuation bytes count none.
    qsizetype units = 0;
    for (qsizetype i = 0; i < byteCount; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        units += (b & 0xc0) != 0x80 ? 1 : 0;
        units += b >= 0xf0 ? 1 : 0;
    }
    return units;
}

// Finding

namespace {

inline unsigned char asciiFolded(unsigned char c)
{
    return c + (unsigned(c - 'A') < 26 ? 'a' - 'A' : 0);
}

inline char32_t folded(char32_t c)
{
    return c < 0x80 ? asciiFolded(static_cast<unsigned char>(c)) : QChar::toCaseFolded(c);
}

// The character of the valid UTF-8 sequence at data[0], and its length in bytes.
char32_t decodedAt(const unsigned char* data, int& length)
{
    const unsigned char lead = data[0];
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (lead < 0xe0) {
        length = 2;
        return char32_t(lead & 0x1f) << 6 | (data[1] & 0x3f);
    }
    if (lead < 0xf0) {
        length = 3;
        return char32_t(lead & 0x0f) << 12 | char32_t(data[1] & 0x3f) << 6 | (data[2] & 0x3f);
    }
    length = 4;
    return char32_t(lead & 0x07) << 18 | char32_t(data[1] & 0x3f) << 12 |
           char32_t(data[2] & 0x3f) << 6 | (data[3] & 0x3f);
}

char32_t decodedAt(const unsigned char* data)
{
    int length;
    return decodedAt(data, length);
}

// Whether a character beyond ASCII folds to this ASCII one, as the Kelvin sign folds to k. None
// beyond the BMP folds into it.
bool foldsFromBeyondAscii(char32_t ascii)
{
    static const std::array<bool, 0x80> folded = [] {
        std::array<bool, 0x80> targets{};
        for (char32_t c = 0x80; c <= 0xffff; ++c) {
            if (const char32_t to = QChar::toCaseFolded(c); to < 0x80)
                targets[to] = true;
        }
        return targets;
    }();
    return folded[ascii];
}

} // namespace

TextFinder::TextFinder(const QString& text)
    : needle(text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        } else if (QChar::isSurrogate(c)) {
            // Half a pair matches half of one, which only a search by UTF-16 unit finds.
            folded.clear();
            return;
        }
        folded += ::folded(c);
        foldsToAscii = foldsToAscii && folded.back() < 0x80;
    }
}

qsizetype TextFinder::utf8MatchAt(const unsigned char* data, qsizetype size, qsizetype at) const
{
    for (const char32_t wanted : folded) {
        if (at >= size)
            return -1;
        int length = 1;
        if (::folded(decodedAt(data + at, length)) != wanted)
            return -1;
        at += length;
    }
    return at;
}

template <typename Found> void TextFinder::scan(const CompactText& text, Found found) const
{
    if (needle.isEmpty() || text.byteCount == 0)
        return;
    if (text.form == CompactText::Form::Utf16 || folded.empty()) {
        // What UTF-16 keeps is searched where it lies; a needle with half a surrogate pair is
        // searched for in the text decoded.
        const QString decoded = text.form == CompactText::Form::Utf16 ? QString() : text.toString();
        const QStringView units =
            text.form == CompactText::Form::Utf16
                ? QStringView(reinterpret_cast<const char16_t*>(text.bytes), text.byteCount / 2)
                : QStringView(decoded);
        for (qsizetype at = units.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
             at = units.indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
            found(at);
        return;
    }
    if (text.form == CompactText::Form::Ascii && !foldsToAscii)
        return;
    // ASCII is UTF-8 too. Only where a character folds to the first one wanted can a match begin,
    // and only where as many bytes are left as characters are wanted.
    const auto* data = reinterpret_cast<const unsigned char*>(text.bytes);
    const qsizetype size = text.byteCount;
    const qsizetype last = size - qsizetype(folded.size());
    const char32_t first = folded.front();
    const bool beyondAsciiMayBegin = first >= 0x80 || foldsFromBeyondAscii(first);
    // Eight bytes at a time up to the first that may begin a match: a letter's capital differs
    // from it in bit 5 alone, and the lowest byte that (x - 0x01...) & ~x & 0x80... marks is the
    // first zero byte of x.
    constexpr quint64 ones = 0x0101010101010101;
    constexpr quint64 highBits = 0x8080808080808080;
    const quint64 caseBits = first >= 'a' && first <= 'z' ? 0x20 * ones : 0;
    const quint64 wanted = first < 0x80 ? first * ones : 0;
    // A character counts one UTF-16 unit at its first byte, and one more for a four-byte one.
    const auto unitsAt = [](unsigned char byte) {
        return ((byte & 0xc0) != 0x80 ? 1 : 0) + (byte >= 0xf0 ? 1 : 0);
    };
    // The same for the characters that begin in the lowest bytes of a word.
    const auto unitsIn = [](quint64 word, int bytes) {
        const quint64 kept = bytes == 8 ? highBits : highBits & ((quint64(1) << (8 * bytes)) - 1);
        const quint64 firstBytes = (~word | (word << 1)) & kept;
        const quint64 fourByteLeads = word & (word << 1) & (word << 2) & (word << 3) & kept;
        return std::popcount(firstBytes) + std::popcount(fourByteLeads);
    };
    qsizetype unit = 0;
    for (qsizetype at = 0; at <= last;) {
        if (at + 8 <= size) {
            const quint64 word = qFromLittleEndian<quint64>(data + at);
            if (!(word & highBits) || !beyondAsciiMayBegin) {
                quint64 marked = 0;
                if (first < 0x80) {
                    const quint64 probe = (word | caseBits) ^ wanted;
                    marked = (probe - ones) & ~probe & highBits;
                }
                if (const int skipped = marked ? std::countr_zero(marked) / 8 : 8; skipped > 0) {
                    unit += unitsIn(word, skipped);
                    at += skipped;
                    continue;
                }
            }
        }
        const unsigned char byte = data[at];
        const bool candidate = byte < 0x80 ? asciiFolded(byte) == first
                                           : beyondAsciiMayBegin && (byte & 0xc0) != 0x80 &&
                                                 ::folded(decodedAt(data + at)) == first;
        if (candidate) {
            if (const qsizetype end = utf8MatchAt(data, size, at); end >= 0) {
                found(unit);
                unit += needle.size();
                at = end;
                continue;
            }
        }
        unit += unitsAt(byte);
        ++at;
    }
}

QList<qsizetype> TextFinder::matchesIn(const CompactText& text) const
{
    QList<qsizetype> matches;
    scan(text, [&matches](qsizetype at) { matches.append(at); });
    return matches;
}

qsizetype TextFinder::countIn(const CompactText& text) const
{
    qsizetype count = 0;
    scan(text, [&count](qsizetype) { ++count; });
    return count;
}
