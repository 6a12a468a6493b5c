/*
 * Drives the real main frame and a server window against a scripted server and reports what
 * happened as text. A test connects with connectAs(), sends server lines with feed() and then
 * reads takeTranscript(). feed() returns after the client has answered a PING placed behind the
 * bytes, which makes the transcript complete for them. The transcript is a difference: counters
 * and the list of channel windows seen remember how far the log, the sent lines, the dialogs and
 * each channel were already reported.
 */
#include "ClientHarness.h"

#include "channels/LineColours.h"
#include "channels/MessagePane.h"
#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "platform/Console.h"
#include "settings/Options.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace {

// The colours tests name often get a word; others appear as hex, so pure blue reads "#0000ff".
QString colourName(const QColor& colour)
{
    if (colour == QColor(0, 0, 0))
        return QStringLiteral("black");
    if (colour == QColor(255, 0, 0))
        return QStringLiteral("red");
    if (colour == QColor(LineColours::clHighlight))
        return QStringLiteral("highlight");
    return colour.name();
}

QStringList listEntries(const QListWidget* list)
{
    QStringList entries;
    for (int row = 0; row < list->count(); ++row)
        entries.append(list->item(row)->text());
    return entries;
}

} // namespace

ClientHarness::ClientHarness()
    : frame(std::make_unique<TForm1>())
{
    // Set before the frame is shown and the server window opened, so code that goes through Form1
    // finds it. The settings and the dialog script are members declared ahead of the frame and so
    // exist before it is built.
    Form1 = frame.get();
    setTraceSink([this](const QByteArray& line) { traces.append(QString::fromUtf8(line)); });
    frame->show();
    window = frame->SpeedButton1Click();
}

ClientHarness::~ClientHarness()
{
    // The sink captures this object, so it is removed first. The frame is then destroyed while the
    // server, dialogs and settings still exist, and Form1 stays set until that is done.
    setTraceSink({});
    frame.reset();
    Form1 = nullptr;
}

bool ClientHarness::connectAs(const QString& nick)
{
    const QString user = QStringLiteral("User");
    Settings.WriteSetting(user, QStringLiteral("Nick1"), nick);
    // The nickname is stored before the button is pressed, as the connection registers with it.
    connectTo(window, QStringLiteral("127.0.0.1"), server.port());
    if (!server.waitForConnection() || !server.waitForLine(0, "NICK " + nick.toUtf8()))
        return false;
    // With the option Capabilities off, the request for a policy is the last line of the
    // registration; on, it is the first.
    if (Options::enabled(Options::Id::StrictTransport) && !server.waitForLine(0, "CAP LS 302"))
        return false;
    // Drops the lines of the connection itself, so a test's first transcript starts after them.
    takeTranscript();
    return true;
}

void ClientHarness::storeNoOtherNicknames()
{
    const QString user = QStringLiteral("User");
    Settings.WriteSetting(user, QStringLiteral("Nick2"), QString());
    Settings.WriteSetting(user, QStringLiteral("Nick3"), QString());
}

void ClientHarness::connectTo(TForm2* window, const QString& host, quint16 port)
{
    window->ComboBox1->setEditText(QStringLiteral("%1:%2").arg(host).arg(port));
    window->SpeedButton1->click();
}

bool ClientHarness::enableCapability(const QByteArray& name)
{
    // The steps run in protocol order: offer, request, acknowledgement, end of negotiation. The
    // first one that fails ends the chain, and the later lines are not sent.
    if (!feed(":srv CAP * LS :" + name + "\r\n") || !server.waitForLine(0, "CAP REQ :" + name) ||
        !feed(":srv CAP * ACK :" + name + "\r\n") || !server.waitForLine(0, "CAP END"))
        return false;
    takeTranscript();
    return window->session().capabilityEnabled(name);
}

bool ClientHarness::feed(const QByteArray& bytes)
{
    // The client answers a PING only after everything sent before it has been handled.
    const QByteArray token = "harness-sync-" + QByteArray::number(++syncs);
    // The bytes must end with a line break, or the PING would become part of their last line. The
    // number in the token keeps the answer to an earlier call from being taken for this one.
    server.send(0, bytes + "PING :" + token + "\r\n");
    return server.waitForLine(0, "PONG :" + token);
}

// The order is by source, not by time: log, traces, sent lines, dialogs, opened windows, then
// closings, new lines and nicknames channel by channel. Each call moves the counters on, so
// whatever it returns is not reported again.
QStringList ClientHarness::takeTranscript()
{
    QStringList transcript;

    if (window) {
        const QString log = window->Memo1->toPlainText();
        // New text "a\nb\n" splits into "a", "b" and an empty part, which is removed below. With
        // nothing new the split gives just that empty part, so no line is added.
        QStringList added = log.mid(logConsumed).split(QLatin1Char('\n'));
        logConsumed = log.size();
        added.removeLast(); // the log ends with a line break
        for (const QString& line : added)
            transcript.append(QStringLiteral("log: ") + line);
    }

    // Takes the traces and leaves the list empty in one step, so they need no counter.
    for (const QString& line : std::exchange(traces, {}))
        transcript.append(QStringLiteral("trace: ") + line);

    const QList<QByteArray> sent = server.receivedLines(0);
    for (int i = sentConsumed; i < sent.size(); ++i) {
        // The answers to feed()'s own PINGs are left out; a PONG the test provoked with another
        // token stays in.
        if (!sent[i].startsWith("PONG :harness-sync-"))
            transcript.append(QStringLiteral("sent: ") + QString::fromUtf8(sent[i]));
    }
    sentConsumed = int(sent.size());

    for (int i = askedConsumed; i < dialogs.asked.size(); ++i) {
        const Dialogs::Request& request = dialogs.asked[i];
        const QString kind = request.kind == Dialogs::Kind::Error   ? QStringLiteral("error: ")
                             : request.kind == Dialogs::Kind::Input ? QStringLiteral("prompt: ")
                             : request.kind == Dialogs::Kind::Password
                                 ? QStringLiteral("password: ")
                                 : QStringLiteral("box: ");
        transcript.append(kind + request.text);
    }
    askedConsumed = int(dialogs.asked.size());

    // Looks the window up by identity, not by name, since windows of different connections can
    // share a channel name.
    const auto registered = [](const TForm4* channel) {
        for (int index = 0; index < ChannelWindows.count(); ++index) {
            if (ChannelWindows.window(index) == channel)
                return true;
        }
        return false;
    };
    for (int index = 0; index < ChannelWindows.count(); ++index) {
        auto* channel = ChannelWindows.windowAs<TForm4>(index);
        // The stored pointer becomes null when its window is destroyed, so a new window is not
        // mistaken for an old one at the same address.
        const bool known =
            std::any_of(channelsSeen.begin(), channelsSeen.end(),
                        [channel](const ChannelSeen& seen) { return seen.window == channel; });
        if (!known) {
            channelsSeen.append({channel, ChannelWindows.key(index), 0, {}});
            transcript.append(QStringLiteral("opened ") + ChannelWindows.key(index));
        }
    }
    // Runs after the search for new windows. A channel closed and opened again between two calls
    // therefore reads "opened #c" before "closed #c".
    for (auto seen = channelsSeen.begin(); seen != channelsSeen.end();) {
        TForm4* channel = seen->window;
        // Either sign counts as closed: the window object is gone, or it is no longer in the list.
        // The entry is erased, and erase() gives the next one to go on with.
        if (!channel || !registered(channel)) {
            transcript.append(QStringLiteral("closed ") + seen->name);
            seen = channelsSeen.erase(seen);
            continue;
        }
        const QStringList lines = linesOf(channel);
        for (int line = seen->lines; line < lines.size(); ++line)
            transcript.append(seen->name + QLatin1Char(' ') + lines[line]);
        seen->lines = int(lines.size());
        const QStringList entries = listEntries(channel->ListBox1);
        // The whole list is written again when anything in it changed. A new window starts with an
        // empty remembered list, so it gets no "nicks" line until it has entries.
        if (entries != seen->nicks) {
            transcript.append(
                QStringLiteral("nicks %1: %2").arg(seen->name, entries.join(QLatin1Char(' '))));
            seen->nicks = entries;
        }
        ++seen;
    }
    return transcript;
}

TForm4* ClientHarness::channel(const QString& name) const
{
    const int index = ChannelWindows.find(name);
    return index < 0 ? nullptr : ChannelWindows.windowAs<TForm4>(index);
}

QStringList ClientHarness::nicks(const QString& name) const
{
    return nicksOf(channel(name));
}

QStringList ClientHarness::linesOf(const TForm4* channel)
{
    QStringList lines;
    if (!channel)
        return lines;
    const MessagePane* pane = channel->RichEdit1;
    for (int line = 0; line < pane->lineCount(); ++line) {
        lines.append(colourName(pane->lineColour(line)) + QStringLiteral(": ") +
                     pane->lineText(line));
    }
    return lines;
}

QStringList ClientHarness::nicksOf(const TForm4* channel)
{
    return channel ? listEntries(channel->ListBox1) : QStringList();
}

// Windows belong together when their Tag is equal: a channel window carries the Tag of its server
// window. channel() ignores this and takes the first match by name.
TForm4* ClientHarness::channelOf(const TForm2* window, const QString& name)
{
    for (int index = 0; index < ChannelWindows.count(); ++index) {
        auto* channel = ChannelWindows.windowAs<TForm4>(index);
        if (channel && channel->Tag == window->Tag && ChannelWindows.keyEquals(index, name))
            return channel;
    }
    return nullptr;
}

// Counts over the whole log from its beginning, whatever takeTranscript() has already consumed.
qsizetype ClientHarness::logCount(const TForm2* window, const QString& start)
{
    const QStringList log = window->Memo1->toPlainText().split(QLatin1Char('\n'));
    return std::count_if(log.begin(), log.end(),
                         [&](const QString& line) { return line.startsWith(start); });
}

bool ClientHarness::logHas(const TForm2* window, const QString& start)
{
    return logCount(window, start) > 0;
}

// Sends key events to the widget, so its own key handling runs, including what it does on Enter.
void ClientHarness::type(QWidget* edit, const QString& text)
{
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}
