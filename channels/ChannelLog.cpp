#include "channels/ChannelLog.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

ChannelLog::ChannelLog(const QString& network, const QString& channel)
{
    const QString folder = logsFolder() + QLatin1Char('/') + safeFileName(network);
    QDir().mkpath(folder);
    file.setFileName(folder + QLatin1Char('/') + safeFileName(channel) + QStringLiteral(".log"));
    file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    // Written in batches during a flood, but never more than a second behind.
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(1000);
    QObject::connect(&flushTimer, &QTimer::timeout, [this] { file.flush(); });
}

ChannelLog::~ChannelLog()
{
    file.flush();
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
    file.write(
        QDateTime::currentDateTime().toString(QStringLiteral("[yyyy-MM-dd hh:mm:ss] ")).toUtf8() +
        line.toUtf8() + '\n');
    if (!flushTimer.isActive())
        flushTimer.start();
}
