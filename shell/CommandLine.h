#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A server to open from outside: irc://host[:port][/channel], or ircs:// for TLS.
struct IrcLink {
    QString host;
    QString port;       // "+6697" for TLS
    QByteArray channel; // empty when the link names none

    // The server text a server window connects to: "host:port", an IPv6 address in brackets.
    QString serverText() const;
};

struct StartupRequest {
    QList<IrcLink> links;
    QStringList linkTexts; // the links as given, to hand to a running Vesk
    bool showHelp = false;
    bool showVersion = false;
    QString error; // set when the command line cannot be used
    QString helpText;
};

StartupRequest parseCommandLine(const QStringList& arguments);

// Reads one link; an empty host means the link is malformed, with the reason in *error.
IrcLink parseIrcLink(const QString& text, QString* error);
