/*
 * Turns recorded sessions back into the bytes a client received. receivedInStep() opens a capture,
 * receivedSteps() collects one client's lines under the latest step title, and unescapedCapture()
 * decodes each line.
 */
#include "Captures.h"

#include <QFile>

QByteArray unescapedCapture(const QByteArray& text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash that ends the text escapes nothing and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char kind = text[++i];
        if (kind == 'r') {
            bytes += '\r';
        } else if (kind == 'n') {
            bytes += '\n';
        } else if (kind == 'x' && i + 2 < text.size()) {
            // For "\x02" the index stands on the x; the two digits after it give byte 2 and are
            // then skipped.
            bytes += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            bytes += kind;
        }
    }
    return bytes;
}

QList<CaptureStep> receivedSteps(QFile& capture, const QByteArray& client)
{
    // Takes the lines ahead of any title, so last() below is valid from the start.
    QList<CaptureStep> steps{{"before the first step", {}}};
    const QByteArray marker = client + "< ";
    while (!capture.atEnd()) {
        const QByteArray line = capture.readLine().chopped(1);
        if (line.startsWith("## "))
            steps.append({line.mid(3), {}});
        else if (line.startsWith(marker))
            steps.last().received += unescapedCapture(line.mid(marker.size()));
    }
    return steps;
}

QByteArray receivedInStep(const QString& fileName, const QByteArray& client,
                          const QByteArray& titleStart)
{
    QFile capture(fileName);
    if (!capture.open(QIODevice::ReadOnly))
        return {};
    for (const CaptureStep& step : receivedSteps(capture, client)) {
        if (step.title.startsWith(titleStart))
            return step.received;
    }
    return {};
}
