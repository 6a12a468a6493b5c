/*
 * Appends a channel's lines, each stamped with the local time, to a text file opened in the
 * constructor. Lines gather in the file object's buffer until a one-shot timer or the destructor
 * flushes them. A failed open, write or flush goes through fail(), which closes the file, and a
 * closed file turns later writes and flushes into no-ops.
 */
#include "channels/ChannelLog.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

ChannelLog::ChannelLog(const QString& network, const QString& channel, FailureReport reportFailure)
    : channel(channel)
    , reportFailure(std::move(reportFailure))
{
    const QString folder = logsFolder() + QLatin1Char('/') + safeFileName(network);
    QDir().mkpath(folder);
    file.setFileName(folder + QLatin1Char('/') + safeFileName(channel) + QStringLiteral(".log"));
    // A failed open reports from inside the constructor, before the caller has the finished
    // object.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        fail();
    // Written in batches during a flood, but never more than a second behind.
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(1000);
    QObject::connect(&flushTimer, &QTimer::timeout, [this] { flush(); });
}

ChannelLog::~ChannelLog()
{
    // This too can call the failure callback, so what the callback refers to has to outlive the
    // log.
    flush();
}

QString ChannelLog::logsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/logs");
}

QString ChannelLog::safeFileName(const QString& name)
{
    QString safe;
    for (QChar c : name.left(100)) {
        // "#c/d" becomes "#c_d"; ".." passes this test and becomes "_.." below.
        const bool harmless = c.isLetterOrNumber() || QStringLiteral("#&+!-_.,").contains(c);
        safe += harmless ? c : QLatin1Char('_');
    }
    // "." and ".." name folders, and a leading dot hides the file.
    if (safe.isEmpty() || safe.startsWith(QLatin1Char('.')))
        safe.prepend(QLatin1Char('_'));
    return safe;
}

void ChannelLog::write(const QString& line)
{
    if (!file.isOpen())
        return;
    if (file.write(QDateTime::currentDateTime()
                       .toString(QStringLiteral("[yyyy-MM-dd hh:mm:ss] "))
                       .toUtf8() +
                   line.toUtf8() + '\n') < 0) {
        fail();
        return;
    }
    if (!flushTimer.isActive())
        flushTimer.start();
}

// Most failures to write (a full disk, a lost mount) only show when the buffer goes out.
void ChannelLog::flush()
{
    if (file.isOpen() && !file.flush())
        fail();
}

void ChannelLog::fail()
{
    // The message is built first because close() resets the error string.
    const QString failure =
        QStringLiteral("Cannot write the log of %1 to %2: %3")
            .arg(channel, QDir::toNativeSeparators(file.fileName()), file.errorString());
    file.close();
    flushTimer.stop();
    reportFailure(failure);
}
