#pragma once

#include <QByteArray>
#include <QList>

class QFile;

// The recorded sessions of real servers in tests/data/irc-captures: "A< line" is what client A
// received, written with "\r", "\n", "\\" and "\xNN"; "## ..." names a step.

// The bytes a capture writes out as "\r", "\n", "\\" and "\xNN", taken back.
QByteArray unescapedCapture(const QByteArray& text);

// What one client of a capture received, step by step: a step is the text after a "## " line
// and the bytes of the client's "A< " lines up to the next one.
struct CaptureStep {
    QByteArray title;
    QByteArray received;
};
QList<CaptureStep> receivedSteps(QFile& capture, const QByteArray& client);

// What the client received in the first step of the capture whose title starts so; empty when
// there is none.
QByteArray receivedInStep(const QString& fileName, const QByteArray& client,
                          const QByteArray& titleStart);
