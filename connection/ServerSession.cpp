#include "connection/ServerSession.h"

#include "connection/ConnectionKeeper.h"
#include "connection/NicknamePrompt.h"
#include "connection/ServerView.h"
#include "connection/WindowLists.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/TSockets.h"
#include "platform/Text.h"
#include "protocol/InboundLines.h"
#include "protocol/IrcLine.h"
#include "protocol/TextHelpers.h"
#include "settings/Identities.h"
#include "settings/Options.h"

ServerSession::ServerSession(ServerView& view, QObject* parent)
    : QObject(parent)
    , view(view)
    , conversationLogs(
          [this](const QString& failure) { appendToLog(QStringLiteral("--- ") + failure); })
{
    Sockets1 = new TSockets(this);
    Sockets1->setObjectName(QStringLiteral("Sockets1"));
    Sockets1->MaximumReceiveLength = 8192;
    connectionKeeper = new ConnectionKeeper(*this);
    nicknamePrompt = new NicknamePrompt(*this, view);
    connect(&Options::notifier(), &Options::Notifier::changed, this, [this] {
        guarded([this] {
            if (!Options::enabled(Options::Id::LogChannels))
                conversationLogs.closeAll();
        });
    });
    batchesDue.setSingleShot(true);
    connect(&batchesDue, &QTimer::timeout, this, [this] {
        guarded([this] {
            handleOverdueBatches(*this);
            watchBatches();
        });
    });
    linesWaiting.setSingleShot(true);
    linesWaiting.setInterval(0);
    connect(&linesWaiting, &QTimer::timeout, this,
            [this] { guarded([this] { handleInTurns({}); }); });
}

void ServerSession::handleInTurns(const QByteArray& read)
{
    if (handleReceivedText(*this, read, Pace::InTurns))
        linesWaiting.start();
    watchBatches();
}

void ServerSession::handleWaitingLines()
{
    if (!linesWaiting.isActive())
        return;
    linesWaiting.stop();
    handleReceivedText(*this, {});
}

void ServerSession::watchBatches()
{
    if (const std::optional<qint64> due = batches.untilNextDue())
        batchesDue.start(int(*due));
    else
        batchesDue.stop();
}

void ServerSession::connectAsked(const QString& host, const QString& port)
{
    Sockets1->IPAddr = host;
    Sockets1->Port = port;
    connectionKeeper->connectAsked();
}

void ServerSession::disconnectAsked()
{
    handleWaitingLines();
    const bool wasConnected = connectionFlagSet();
    showNotConnected(false);
    Sockets1->Disconnect();
    connectionKeeper->stopped();
    // The next session's lines follow this one.
    if (wasConnected)
        appendToLog(QStringLiteral("--- Disconnected from ") + connectionKeeper->serverName());
}

void ServerSession::end()
{
    // The window goes once control is back in the event loop; no reconnect may begin before that.
    connectionKeeper->stopped();
    for (ChannelWindow* channel : channelWindows())
        closeChannel(*channel);
}

void ServerSession::sessionConnected()
{
    // What the connection before this one left behind goes; nothing of this one has arrived yet.
    clearConnectionState();
    CurrentNick = storedForTheWire(Identities::Field::Nick1);
    connectionFlag = true;
    view.showConnected();
    connectionKeeper->sessionConnected();
}

void ServerSession::dataAvailable()
{
    connectionKeeper->dataArrived();
    handleInTurns(Sockets1->text());
}

void ServerSession::sessionClosed()
{
    handleWaitingLines();
    Sockets1->Disconnect();
    connectionKeeper->sessionClosed();
}

void ServerSession::errorOccurred(int error, const QString& message)
{
    // With no socket held nothing has ended: a line was sent with nothing to send it on.
    const bool connectionEnded = Sockets1->isOpen();
    if (connectionEnded)
        handleWaitingLines();
    Sockets1->Disconnect();
    if (connectionEnded)
        connectionKeeper->connectionFailed(error, message);
}

void ServerSession::certificateRejected(const QSslCertificate& certificate,
                                        const QList<QSslError>& errors)
{
    connectionKeeper->certificateRejected(certificate, errors);
}

// A value of the identity the host's connection uses, as it goes on the wire. One that holds a
// line break would send a line of its own: it is not sent, its default stands in for it, and the
// log names the setting.
QByteArray ServerSession::storedForTheWire(Identities::Field field)
{
    const Identities::Value value = Identities::valueFor(hostName(), field);
    const QByteArray stored = wireText(value.text);
    const char* lineBreak = lineBreakIn(stored);
    if (!lineBreak)
        return stored;
    appendToLog(QStringLiteral("--- %1 is not sent, as the setting holds %2")
                    .arg(value.setting, QLatin1String(lineBreak)));
    return wireText(Identities::defaultValue(field));
}

void ServerSession::sendRegistration()
{
    // The colon makes the last words one parameter: ngircd refuses a USER line with more than
    // four.
    sendLine("USER " + storedForTheWire(Identities::Field::Username) + ' ' +
             storedForTheWire(Identities::Field::Email) + " gdsf :sgf gfdgfsd sdfg");
    // Nick1, as read when the connection came up.
    sendLine("NICK " + CurrentNick);
}

void ServerSession::showNotConnected(bool reconnectDue)
{
    connectionFlag = false;
    view.showNotConnected(reconnectDue);
}

bool ServerSession::connectionFlagSet() const
{
    return connectionFlag;
}

QString ServerSession::hostName() const
{
    return Sockets1->IPAddr;
}

QString ServerSession::logFileName(const QByteArray& name) const
{
    const QString& port = Sockets1->Port;
    return LogFile::fileNameFor(hostName(), TSockets::isSecurePort(port) ? port.mid(1) : port,
                                features.lowered(name));
}

// The one way out to the server: the place for pacing or cutting lines, should they need it. A
// line break inside a line would make the rest a command of its own, sent as the user: such a
// line goes nowhere, whatever it came from.
void ServerSession::sendLine(const QByteArray& line)
{
    if (const char* lineBreak = lineBreakIn(line)) {
        appendToLog(QStringLiteral("--- Not sent, as it holds %1: %2")
                        .arg(QLatin1String(lineBreak), displayText(withLineBreaksShown(line))));
        return;
    }
    const QByteArray command = asciiUpper(parseLine(line).command);
    // The client sends no QUIT of its own: one going out was typed by the user, in the server
    // window or a channel window.
    if (command == "QUIT")
        connectionKeeper->quitSent();
    Sockets1->setText(line + "\r\n");
    // The console shows that a password went, the keeper's or one typed, and never which.
    if (command == "PASS") {
        traceLine("PASS ****");
        flushTrace();
    }
}

void ServerSession::appendToLog(const QString& text)
{
    view.appendToLog(text);
}

void ServerSession::logConversation(const QByteArray& nickname, const QByteArray& text,
                                    const QDateTime& time)
{
    if (Options::enabled(Options::Id::LogChannels))
        conversationLogs.write(logFileName(nickname), displayText(nickname), displayText(text),
                               time);
}

void ServerSession::traceLine(const QByteArray& text)
{
    writeTraceLine(text);
}

void ServerSession::flushTrace()
{
    flushTraceLines();
}

QList<ChannelWindow*> ServerSession::channelWindows() const
{
    const int serverId = view.serverId();
    QList<ChannelWindow*> own;
    for (int index = 0; index < ChannelWindows.count(); ++index) {
        auto* channel = dynamic_cast<ChannelWindow*>(ChannelWindows.window(index));
        if (channel && channel->serverId() == serverId)
            own.append(channel);
    }
    return own;
}

ChannelView* ServerSession::findChannel(const QByteArray& name)
{
    // The same channel name on two connections is two channels.
    const int serverId = view.serverId();
    const QString key = displayText(name);
    for (int index = 0; index < ChannelWindows.count(); ++index) {
        if (!ChannelWindows.keyEquals(index, key))
            continue;
        auto* channel = dynamic_cast<ChannelWindow*>(ChannelWindows.window(index));
        if (channel && channel->serverId() == serverId)
            return channel;
    }
    return nullptr;
}

QList<ChannelView*> ServerSession::channels()
{
    const QList<ChannelWindow*> own = channelWindows();
    return QList<ChannelView*>(own.begin(), own.end());
}

ChannelView& ServerSession::openChannel(const QByteArray& name)
{
    ChannelWindow* channel =
        makeChannelWindow(name, view.serverId(), users, features.prefixSymbols);
    ChannelWindows.add(displayText(name), channel->asWidget());
    return *channel;
}

void ServerSession::closeChannel(ChannelView& channel)
{
    auto& window = static_cast<ChannelWindow&>(channel);
    ChannelWindows.removeAt(ChannelWindows.indexOf(window.asWidget()));
    window.destroy();
}

QByteArray ServerSession::storedNickname(int number)
{
    // Nick1 to Nick3: the protocol core asks for no other.
    return storedForTheWire(Identities::Field(number - 1));
}

void ServerSession::askNickname()
{
    nicknamePrompt->ask();
}

bool ServerSession::capabilitiesOffered(const QList<QByteArray>& capabilities)
{
    return connectionKeeper->capabilitiesOffered(capabilities);
}

void ServerSession::welcomed()
{
    connectionKeeper->welcomed();
}

QList<QByteArray> ServerSession::takeChannelsToRejoin()
{
    return connectionKeeper->takeChannelsToRejoin();
}

void ServerSession::loginAccepted()
{
    connectionKeeper->loginAccepted();
}

void ServerSession::loginRefused()
{
    connectionKeeper->loginRefused();
}

void ServerSession::serverPasswordRefused(const QByteArray& reason)
{
    connectionKeeper->serverPasswordRefused(displayText(reason));
}

void ServerSession::highlighted(ChannelView* channel, const QByteArray& sender,
                                const QByteArray& text)
{
    view.highlighted(channel, sender, text);
}

void ServerSession::lagCheckAnswered()
{
    if (const std::optional<qint64> roundTrip = connectionKeeper->lagCheckAnswered())
        view.showPingTime(*roundTrip);
}

void ServerSession::awayChanged()
{
    view.showAway(away);
}
