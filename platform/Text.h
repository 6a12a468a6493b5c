#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <deque>
#include <memory>
#include <string>

// The wire carries bytes. What is shown decodes them as UTF-8, and every byte that is not part of
// a valid UTF-8 sequence (overlong forms and surrogates included) stands for its Latin-1 character.
QString displayText(const QByteArray& bytes);

// What the user typed, as the bytes that go on the wire.
QByteArray wireText(const QString& text);

// Qt finds where to wrap a run of characters without a blank in time that grows with the square
// of its length, so one hostile line could freeze a window for minutes. Wrapped text keeps its
// runs to this length.
constexpr qsizetype longestWrappedRun = 1000;

// Whether the text has a run of more than longestWrappedRun characters without a blank.
bool hasOverlongRun(const QString& text);

// Where a view that cannot wrap one line differently from the others puts a zero-width space:
// the positions in the text, in order, before which one goes, every longestWrappedRun characters
// into each overlong run.
QList<qsizetype> wrapPoints(const QString& text);

// Text kept in few bytes: ASCII as one byte a character, other text as UTF-8 where that is shorter
// than UTF-16 (most European scripts), as UTF-16 otherwise (most of CJK, and text with a surrogate
// that is not half of a pair). It gives back exactly the text it was made from. Its bytes belong
// to the CompactTextStore that made it, and last as long as the text is kept there.
class CompactText {
public:
    QString toString() const;
    qsizetype size() const; // in UTF-16 units, as QString counts

private:
    friend class CompactTextStore;
    friend class TextFinder;
    enum class Form : quint8 { Ascii, Utf8, Utf16 };
    const char* bytes = nullptr;
    qsizetype byteCount = 0;
    Form form = Form::Ascii;
};

// Compact texts kept in the order they come and given up oldest first, as the lines of a pane
// are. Their bytes are written one after another into chunks of up to 2 KiB (a longer text takes
// a chunk of its own size), so that a text costs its bytes and no allocation of its own; a chunk
// is freed with the last of its texts.
class CompactTextStore {
public:
    CompactTextStore() = default;
    CompactTextStore(const CompactTextStore&) = delete;
    CompactTextStore& operator=(const CompactTextStore&) = delete;

    CompactText add(QStringView text);
    // Gives up the oldest text kept, the one given.
    void dropOldest(const CompactText& oldest);
    qsizetype bytesHeld() const; // the chunks, filled or not

private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        qsizetype capacity = 0;
        qsizetype used = 0;
        qsizetype texts = 0;
    };
    // Room for the bytes of one more text, starting at a multiple of alignment.
    char* room(qsizetype size, qsizetype alignment);
    std::deque<Chunk> chunks;
};

// A text to find with letter case ignored, as QString::indexOf(..., Qt::CaseInsensitive) finds
// it: each character folded on its own, never one into two. It is searched for in compact texts
// as they are kept, ASCII and UTF-8 byte by byte against the text folded once, UTF-16 where it
// lies: no text is decoded into a string of its own, unless what is found holds half a surrogate
// pair.
class TextFinder {
public:
    TextFinder() = default;
    explicit TextFinder(const QString& text);

    const QString& text() const { return needle; }
    // Where each match begins, in UTF-16 units; a match begins after the end of the one before.
    QList<qsizetype> matchesIn(const CompactText& text) const;
    qsizetype countIn(const CompactText& text) const;

private:
    template <typename Found> void scan(const CompactText& text, Found found) const;
    // Where the match of the folded text that begins at data[at] ends, or -1 without one.
    qsizetype utf8MatchAt(const unsigned char* data, qsizetype size, qsizetype at) const;

    QString needle;
    std::u32string folded;    // the text's characters folded, when it is whole UTF-16
    bool foldsToAscii = true; // whether an ASCII text can hold it
};

// A piece of a text: where it starts and how many UTF-16 units it takes.
struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextSpan&) const = default;
};
