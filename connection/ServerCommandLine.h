#pragma once

#include <QString>

class TForm2;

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

// Enter in a server window's command line: the server command connects; with no connection up
// every other line only says so in the log; once connected the line is a command (a slash is put
// in front when it has none): what it sends goes out, what it shows goes to the log, and a
// nickname command also changes the window's idea of its nickname.
void runServerCommandLine(TForm2& window);
