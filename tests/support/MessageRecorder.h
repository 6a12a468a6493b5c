#pragma once

#include <QStringList>
#include <QtGlobal>

// Records every message given to Qt's message handler (qWarning() and its kin, Qt's own
// included) while it lives, in place of printing it. One at a time.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QStringList messages() const;

private:
    QtMessageHandler previous;
};
