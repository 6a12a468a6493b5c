#pragma once

#include <QFile>
#include <QString>
#include <QTimer>

#include <functional>

// A channel's lines kept in a file of their own, <data folder>/logs/<network>/<channel>.log.
// The names come from the server, so they are made safe as file names first: nothing a server
// sends can make the log land outside its folder.
class ChannelLog {
public:
    // Told once, with the reason, when the file cannot be opened or written; the log stops there.
    using FailureReport = std::function<void(const QString& failure)>;

    ChannelLog(const QString& network, const QString& channel, FailureReport reportFailure);
    ~ChannelLog();

    void write(const QString& line);
    QString fileName() const { return file.fileName(); }

    static QString logsFolder();
    // The name as a harmless file name: no separators, no dots alone, no control characters.
    static QString safeFileName(const QString& name);

private:
    void flush();
    void fail();

    QString channel;
    FailureReport reportFailure;
    QFile file;
    QTimer flushTimer;
};
