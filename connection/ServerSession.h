#pragma once

#include "connection/ChannelWindows.h"
#include "connection/LogFile.h"
#include "platform/TSockets.h"
#include "settings/Identities.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QTimer>

class ConnectionKeeper;
class NicknamePrompt;
class ServerView;

// One connection to a server, without a window: its socket, what it knows of itself between
// lines, the keeper that secures it and reconnects it, and the one path every line sent takes.
// Its server window shows it through ServerView, and hands it what the user does and what the
// socket reports.
class ServerSession : public QObject, public ServerConnection {
    Q_OBJECT

public:
    ServerSession(ServerView& view, QObject* parent);

    TSockets* Sockets1 = nullptr;

    ConnectionKeeper& keeper() const { return *connectionKeeper; }

    // The user connects to the host and port; the keeper sees to the rest.
    void connectAsked(const QString& host, const QString& port);
    // The user disconnects: the log says so when a connection was up.
    void disconnectAsked();
    // The window closes: no reconnect begins, and its channel windows close with it, sending
    // nothing.
    void end();

    // What the socket reports, handed on by the window's handlers. Once the connection is up,
    // the flag is set and the keeper has it register.
    void sessionConnected();
    void dataAvailable();
    void sessionClosed();
    void errorOccurred(int error, const QString& message);
    void certificateRejected(const QSslCertificate& certificate, const QList<QSslError>& errors);

    // Sends USER and NICK, from the identity set for the host.
    void sendRegistration();
    // No connection is up any more: the flag goes down.
    void showNotConnected(bool reconnectDue);
    // This connection's channel windows, in the order they opened.
    QList<ChannelWindow*> channelWindows() const;

    // "Connected" is shown from the time the connection came up until it ended.
    bool connectionFlagSet() const override;
    QString hostName() const override;
    QString logFileName(const QByteArray& name) const override;

    // The connection as the inbound handlers act on it. Every line the client sends goes out
    // through sendLine.
    void sendLine(const QByteArray& line) override;
    void appendToLog(const QString& text) override;
    void logConversation(const QByteArray& nickname, const QByteArray& text,
                         const QDateTime& time) override;
    void traceLine(const QByteArray& text) override;
    void flushTrace() override;
    ChannelView* findChannel(const QByteArray& name) override;
    QList<ChannelView*> channels() override;
    ChannelView& openChannel(const QByteArray& name) override;
    void closeChannel(ChannelView& channel) override;
    QByteArray storedNickname(int number) override;
    void askNickname() override;
    bool capabilitiesOffered(const QList<QByteArray>& capabilities) override;
    void welcomed() override;
    QList<QByteArray> takeChannelsToRejoin() override;
    void loginAccepted() override;
    void loginRefused() override;
    void serverPasswordRefused(const QByteArray& reason) override;
    void highlighted(ChannelView* channel, const QByteArray& sender,
                     const QByteArray& text) override;
    void lagCheckAnswered() override;
    void awayChanged() override;

private:
    QByteArray storedForTheWire(Identities::Field field);
    // A batch that never closes is shown once held its longest, lines arriving or not.
    void watchBatches();
    // Handles what was read, and the lines left waiting by a run that opened channel windows,
    // in turns of the event loop.
    void handleInTurns(const QByteArray& read);
    // Lines left waiting are handled before the connection's end is: none is lost with it.
    void handleWaitingLines();

    ServerView& view;
    ConnectionKeeper* connectionKeeper = nullptr;
    NicknamePrompt* nicknamePrompt = nullptr;
    ConversationLogs conversationLogs; // while logging is on
    bool connectionFlag = false;
    QTimer batchesDue;
    QTimer linesWaiting; // while it runs, complete lines wait in ReceiveBuffer for the next turn
};
