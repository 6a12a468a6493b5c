#pragma once

#include "ScriptedServer.h"
#include "TestEnvironment.h"

#include <QPointer>
#include <QStringList>

class TForm1;
class TForm2;
class TForm4;
class QWidget;

// The client as a user runs it, wired to a scripted loopback server: the main frame and one
// server window. Everything it shows, traces and sends is read back as a transcript of lines
// such as "log: me :Welcome", "trace: PRIVMSG", "sent: PONG :x", "#c black: <n> hi",
// "nicks #c: me n", "opened #d", "closed #c", "error: List index out of bounds".
class ClientHarness {
public:
    ClientHarness();
    ~ClientHarness();

    // Stores the nickname, connects the server window with its connect button and waits for
    // the registration lines.
    bool connectAs(const QString& nick);

    // Stores no second and third nickname, as the set-up does when only one is given: the first
    // refusal asks the user.
    static void storeNoOtherNicknames();

    // Points any server window at any server and presses its connect button; returns at once.
    // With another server than the harness's own, "sent: " lines stay out of the transcript.
    static void connectTo(TForm2* window, const QString& host, quint16 port);

    // Sends the bytes from the server and returns once the client has handled them.
    bool feed(const QByteArray& bytes);

    // Before the welcome: the server offers the capability in its list and takes the client's
    // request for it, as a server of today does while the client registers.
    bool enableCapability(const QByteArray& name);

    // What happened since the last call.
    QStringList takeTranscript();

    TForm4* channel(const QString& name) const; // first registered window of that name
    QStringList nicks(const QString& name) const;

    // A channel window's message pane as "black: <n> hi" lines, and its nickname list.
    static QStringList linesOf(const TForm4* channel);
    static QStringList nicksOf(const TForm4* channel);

    // The channel window of that name of one server window's connection; another connection's
    // window of the same name is another window.
    static TForm4* channelOf(const TForm2* window, const QString& name);
    // How many lines of the server window's log begin with the text, and whether any does.
    static qsizetype logCount(const TForm2* window, const QString& start);
    static bool logHas(const TForm2* window, const QString& start);

    // Types the text into an input line and presses Enter, as a user does.
    static void type(QWidget* edit, const QString& text);

    TemporarySettings settings;
    DialogScript dialogs;
    ScriptedServer server;
    std::unique_ptr<TForm1> frame;
    QPointer<TForm2> window;

private:
    struct ChannelSeen {
        QPointer<TForm4> window;
        QString name;
        int lines = 0;
        QStringList nicks;
    };

    QStringList traces;
    int logConsumed = 0;
    int sentConsumed = 0;
    int askedConsumed = 0;
    int syncs = 0;
    QList<ChannelSeen> channelsSeen; // in the order they opened
};
