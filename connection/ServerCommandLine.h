#pragma once

#include <QString>

class ServerSession;

struct HostAndPort {
    QString host;
    QString port;
};

// A server text "host:port": the host is what stands before the first colon, the port all that
// follows it. A host in brackets ("[::1]:6667") is an IPv6 address whose colons belong to it.
HostAndPort splitServerText(const QString& text);
// The server text of the host and port, as splitServerText reads it back.
QString serverText(const QString& host, const QString& port);

// What a line typed with no connection to send it on gives instead.
inline constexpr char notConnectedNotice[] = "Uhm Try connecting to a server first";

// What the server window shows once a line typed in its command line has run.
struct CommandLineOutcome {
    // The server command began a connection: the buttons show it connecting.
    bool connecting = false;
    // The server the box shows from now on, as if it had been chosen there; empty for no change.
    QString server;
    // The line was taken and the command line empties; else it keeps the text, to be mended.
    bool taken = false;
};

// Enter in a server window's command line, with the text typed: the server command connects;
// with no connection up every other line only says so in the log; once connected the line is a
// command (a slash is put in front when it has none): what it sends goes out, what it shows goes
// to the log, and a nickname command also changes the session's idea of its nickname.
CommandLineOutcome runServerCommandLine(ServerSession& session, const QString& typed);
