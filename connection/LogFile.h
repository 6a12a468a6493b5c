#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTimer>

#include <functional>
#include <list>

// A log of one channel or one private conversation: its lines, each with the time in front, in
// <data folder>/logs/<host>_<port>/<name>.log. They are the user's alone: the folders are made
// 0700 and the files 0600. The names come from the server, so they are escaped first: nothing a
// server sends can make a log land outside its folder, and two names meet in one file only when
// the server takes them for one. Lines go out in batches, never more than a second behind; what
// is still held goes out when the log is destroyed, and a failure then is told nowhere, since
// what it logs is going.
class LogFile {
public:
    // Told once, with the reason, when lines cannot be written, and once when they can again.
    using Report = std::function<void(const QString& message)>;

    // what: the channel or the nickname, as the reports name it.
    LogFile(const QString& fileName, const QString& what, Report report);

    // The line said at the time given, written in local time.
    void write(const QString& line, const QDateTime& time);
    QString fileName() const { return file.fileName(); }

    static QString logsFolder();

    // The file of a connection to the host and port that keeps the log of a channel or of the
    // conversation with a nickname, by its name as the server's case mapping lowers it.
    static QString fileNameFor(const QString& host, const QString& port,
                               const QByteArray& loweredName);

private:
    bool open();
    void flush();
    void fail();

    QString what;
    Report report;
    QFile file;
    QTimer flushTimer;
    bool failing = false; // since the last failure, until a line is written again
};

// The logs of one connection's private conversations, a file for each nickname. A flood of
// messages from ever new nicknames keeps only the last few of them open.
class ConversationLogs {
public:
    explicit ConversationLogs(LogFile::Report report);

    void write(const QString& fileName, const QString& nickname, const QString& line,
               const QDateTime& time);
    void closeAll() { open.clear(); }

private:
    LogFile::Report report;
    std::list<LogFile> open; // the one written last first
};
