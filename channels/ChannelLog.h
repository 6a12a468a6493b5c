#pragma once

#include <QFile>
#include <QString>
#include <QTimer>

// A channel's lines kept in a file of their own, <data folder>/logs/<network>/<channel>.log.
// The names come from the server, so they are made safe as file names first: nothing a server
// sends can make the log land outside its folder.
class ChannelLog {
public:
    ChannelLog(const QString& network, const QString& channel);
    ~ChannelLog();

    void write(const QString& line);
    QString fileName() const { return file.fileName(); }

    static QString logsFolder();
    // The name as a harmless file name: no separators, no dots alone, no control characters.
    static QString safeFileName(const QString& name);

private:
    QFile file;
    QTimer flushTimer;
};
