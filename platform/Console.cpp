#include "platform/Console.h"

#include "platform/Errors.h"
#include "platform/Text.h"

#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

QByteArray escapeControlBytes(const QByteArray& text)
{
    // Printable ASCII, nearly every trace line, needs neither decoding nor escaping.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
        return text;
    // Decoding first catches the C1 controls too, whether they arrive as UTF-8 or as lone bytes.
    const QString decoded = displayText(text);
    QString escaped;
    escaped.reserve(decoded.size());
    for (QChar c : decoded) {
        if (c.category() == QChar::Other_Control)
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped.toUtf8();
}

namespace {

// Puts one escaped line into the stream in one piece, without flushing it.
bool putConsoleLine(std::FILE* stream, const QByteArray& text)
{
    const QByteArray line = escapeControlBytes(text) + '\n';
    return std::fwrite(line.constData(), 1, line.size(), stream) == size_t(line.size());
}

TraceSink& traceSink()
{
    static TraceSink sink;
    return sink;
}

bool traceUnflushed = false;

void throwOutputError()
{
    throw AppError(QStringLiteral("I/O error on standard output"));
}

} // namespace

bool writeConsoleLine(std::FILE* stream, const QByteArray& text)
{
    const bool written = putConsoleLine(stream, text);
    return std::fflush(stream) == 0 && written;
}

void setTraceSink(TraceSink sink)
{
    traceSink() = std::move(sink);
}

void writeTraceLine(const QByteArray& text)
{
    if (const TraceSink& sink = traceSink()) {
        sink(escapeControlBytes(text));
        return;
    }
    // Someone watching a terminal sees each line at once; a pipe or a file gets the lines of one
    // read in one write, from flushTraceLines.
    static const bool terminal = isTerminal(stdout);
    if (terminal) {
        if (!writeConsoleLine(stdout, text))
            throwOutputError();
        return;
    }
    traceUnflushed = true;
    if (!putConsoleLine(stdout, text))
        throwOutputError();
}

void flushTraceLines()
{
    if (!std::exchange(traceUnflushed, false))
        return;
    if (std::fflush(stdout) != 0)
        throwOutputError();
}

bool isTerminal(std::FILE* stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream));
#else
    return ::isatty(::fileno(stream));
#endif
}
