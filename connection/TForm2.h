#pragma once

#include "connection/ChannelWindows.h"
#include "connection/LogFile.h"
#include "platform/TSockets.h"

#include <QByteArray>
#include <QMdiSubWindow>

class ConnectionKeeper;
class NicknamePrompt;
class QComboBox;
class QLabel;
class InputLine;
class QPlainTextEdit;
class QStatusBar;
class QToolButton;
class UnseenLines;

// Server window: one connection, its log and its command line.
class TForm2 : public QMdiSubWindow, public ServerConnection {
    Q_OBJECT

public:
    explicit TForm2(QWidget* owner);

    QSize sizeHint() const override; // the designed size

    int Tag = 0; // the window's id, set by the main frame

    QPlainTextEdit* Memo1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    InputLine* Edit1 = nullptr;
    TSockets* Sockets1 = nullptr;
    // Upgrades to TLS, trusts certificates, follows the server's security policy, reconnects.
    ConnectionKeeper* connectionKeeper = nullptr;

    // Status panel 0 is the connection flag: "Connected" while a connection is up, else "Not
    // Connected".
    QString statusPanelText(int panel) const;
    bool connectionFlagSet() const override;
    QString hostName() const override;
    QString logFileName(const QByteArray& name) const override;
    // No connection is up any more: the flag goes down and the connect button comes back, unless
    // a reconnect is due, which the disconnect button stops.
    void showNotConnected(bool reconnectDue);

    // Sends USER and NICK, from the user's settings.
    void sendRegistration();

    // This connection's channel windows, in the order they opened.
    QList<ChannelWindow*> channelWindows() const;

    // The connection as the inbound handlers act on it. Every line the client sends goes out
    // through sendLine.
    void sendLine(const QByteArray& line) override;
    void appendToLog(const QString& text) override;
    void logConversation(const QByteArray& nickname, const QByteArray& text) override;
    void traceLine(const QByteArray& text) override;
    void flushTrace() override;
    ChannelView* findChannel(const QByteArray& name) override;
    QList<ChannelView*> channels() override;
    ChannelView& openChannel(const QByteArray& name) override;
    void closeChannel(ChannelView& channel) override;
    QByteArray storedNickname(int number) override;
    void askNickname() override;
    bool capabilitiesOffered(const QList<QByteArray>& capabilities) override;
    void loginAccepted() override;
    void loginRefused() override;
    void welcomed() override;
    QList<QByteArray> takeChannelsToRejoin() override;
    // Unless the line shows in the active window of the active frame, the frame asks for
    // attention and, with the option on, a desktop notification is sent for the window, merged
    // with the others of a flood.
    void highlighted(ChannelView* channel, const QByteArray& sender,
                     const QByteArray& text) override;
    void lagCheckAnswered() override;
    // Status panel 2 shows the round trip of the last lag check.
    void showPingTime(qint64 milliseconds);

    // Handlers, named after the control and the event.
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Edit1KeyPress(QChar key);
    void Sockets1SessionConnected();
    void Sockets1SessionClosed();
    void Sockets1ErrorOccurred(int error, const QString& message);
    void Sockets1CertificateRejected(const QSslCertificate& certificate,
                                     const QList<QSslError>& errors);
    void Sockets1DataAvailable();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormResize();
    void createControls();
    void applyOptions();

    QLabel* statusPanels[3] = {};
    UnseenLines* unseenLines = nullptr;
    NicknamePrompt* nicknamePrompt = nullptr;
    ConversationLogs conversationLogs; // while logging is on
};
