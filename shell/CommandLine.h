#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A server to open from outside: irc://host[:port][/channel[,channel...][,flag...]][?key=KEY],
// or ircs:// for TLS.
struct IrcLink {
    QString host;
    QString port;               // "+6697" for TLS
    QList<QByteArray> channels; // in the order named; none when the link names none
    QByteArray key;             // the first channel's key; empty for none

    // The server text a server window connects to: "host:port", an IPv6 address in brackets.
    QString serverText() const;
    // What one JOIN takes to join the channels: "#a,#b key"; empty when the link names none.
    QByteArray joinParameters() const;
};

struct StartupRequest {
    QList<IrcLink> links;
    QStringList linkTexts; // the links as given, to hand to a running Vesk
    bool showHelp = false;
    bool showVersion = false;
    QString error; // set when the command line cannot be used
    QString helpText;
    // Qt's own options among the arguments, by name without dashes ("platform"), with their
    // values; the application object acts on them.
    QHash<QString, QString> qtOptions;

    // Whether a window could be shown: on an X11 or Wayland desktop only with a display named, as
    // the application object would otherwise end the process.
    bool displayReachable() const;
};

// Reads the arguments, the program's name first, before the application object exists: links
// beside Qt's own options (-platform offscreen, -style Fusion, -display :1, ...).
StartupRequest parseCommandLine(const QStringList& arguments);

// Reads one link; an empty host means the link is malformed, with the reason in *error. A link
// that holds a control character anywhere, written out or encoded, is malformed: what follows a
// line break would reach the server as a command of its own.
IrcLink parseIrcLink(const QString& text, QString* error);
