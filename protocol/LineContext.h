#pragma once

#include <QDateTime>

struct IrcLine;

// What kind of line is being shown, carried with it along the way to the pane and the log: its
// time, and whether it is history the server plays back rather than a line of now.
struct LineContext {
    QDateTime time; // in UTC; shown and logged in local time
    // History is shown and logged with its own time, but never highlighted, alerted or counted
    // as unread, and it changes no channel's members.
    bool history = false;
    // The server's id of the line ("msgid" tag), if it gave one.
    QByteArray msgid;

    // A line of now: the client's own lines, and those its server sends without a time.
    static LineContext now() { return {QDateTime::currentDateTimeUtc(), false, {}}; }
};

// A server's clock may lie: a time further ahead of the arrival than this is taken for the arrival.
constexpr qint64 furthestFutureSeconds = 24 * 60 * 60;

// The time of the line: its "time" tag ("2026-12-21T08:42:31.534Z"), else when it arrived. A
// value that does not parse, or lies more than a day after the arrival, is the arrival too.
QDateTime lineTime(const IrcLine& line, const QDateTime& arrived);
// The form of a time that tags and history requests use, in UTC with milliseconds.
QByteArray tagTime(const QDateTime& time);
