#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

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
// that is not half of a pair). It gives back exactly the text it was made from.
class CompactText {
public:
    CompactText() = default;
    explicit CompactText(QStringView text);

    QString toString() const;
    qsizetype size() const; // in UTF-16 units, as QString counts

private:
    enum class Form : quint8 { Ascii, Utf8, Utf16 };
    QByteArray bytes;
    Form form = Form::Ascii;
};

// A piece of a text: where it starts and how many UTF-16 units it takes.
struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextSpan&) const = default;
};
