#pragma once

#include <QByteArray>

#include <cstdio>

#include <functional>

// Trace lines on standard output. The text often comes from a server, so control bytes are
// written escaped (\x1b, \x07, ...) and can never drive the user's terminal. On a terminal each
// line is flushed at once; otherwise the lines wait in the stream's buffer until
// flushTraceLines(), which the caller runs before control goes back to the event loop.
void writeTraceLine(const QByteArray& text);
void flushTraceLines();

// Tests read the trace lines here instead of on standard output; an empty sink restores it.
using TraceSink = std::function<void(const QByteArray& escapedLine)>;
void setTraceSink(TraceSink sink);

// Writes one escaped line to the given stream and flushes it. Failures are reported by
// writeTraceLine only; other callers have nowhere left to report to.
bool writeConsoleLine(std::FILE* stream, const QByteArray& text);

QByteArray escapeControlBytes(const QByteArray& text);

// Whether the stream goes to a terminal, where someone reads it.
bool isTerminal(std::FILE* stream);
