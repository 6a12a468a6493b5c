#include "platform/Console.h"

#include "platform/Errors.h"
#include "platform/Text.h"

QByteArray escapeControlBytes(const QByteArray& text)
{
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

bool writeConsoleLine(std::FILE* stream, const QByteArray& text)
{
    const QByteArray line = escapeControlBytes(text) + '\n';
    const bool written = std::fwrite(line.constData(), 1, line.size(), stream) == size_t(line.size());
    return std::fflush(stream) == 0 && written;
}

namespace {

TraceSink& traceSink()
{
    static TraceSink sink;
    return sink;
}

} // namespace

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
    if (!writeConsoleLine(stdout, text))
        throw AppError(QStringLiteral("I/O error on standard output"));
}
