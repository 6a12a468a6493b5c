/*
 * Installs a message handler that appends to a list shared by the whole process, and puts the
 * previous handler back at the end. A mutex guards the list.
 */
#include "MessageRecorder.h"

#include <QMutex>

namespace {

// Qt may report from any thread.
QMutex recordedLock;
QStringList recorded;

void record(QtMsgType, const QMessageLogContext&, const QString& message)
{
    const QMutexLocker locker(&recordedLock);
    recorded.append(message);
}

} // namespace

MessageRecorder::MessageRecorder()
{
    const QMutexLocker locker(&recordedLock);
    // The list outlives each recorder, so what an earlier one left has to go.
    recorded.clear();
    previous = qInstallMessageHandler(record);
}

MessageRecorder::~MessageRecorder()
{
    qInstallMessageHandler(previous);
}

QStringList MessageRecorder::messages() const
{
    const QMutexLocker locker(&recordedLock);
    return recorded;
}
