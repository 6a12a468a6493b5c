#pragma once

#include "connection/ServerSession.h"
#include "connection/ServerView.h"

#include <QByteArray>
#include <QMdiSubWindow>

#include <functional>

class InputLine;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QToolButton;
class UnseenLines;

// Server window: one connection, its log and its command line. The connection is its session;
// the window shows it and hands it what the user does and what its socket reports.
class TForm2 : public QMdiSubWindow, public ServerView {
    Q_OBJECT

public:
    explicit TForm2(QWidget* owner);
    // Makes the window's session, a child of the window; tests make one that watches it.
    using SessionMaker = std::function<ServerSession*(TForm2& window)>;
    TForm2(QWidget* owner, const SessionMaker& makeSession);

    QSize sizeHint() const override; // the designed size

    int Tag = 0; // the window's id, set by the main frame

    QPlainTextEdit* Memo1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    InputLine* Edit1 = nullptr;

    // The connection; its socket is Sockets1.
    ServerSession& session() { return *serverSession; }
    const ServerSession& session() const { return *serverSession; }

    // Status panel 0 is the connection flag: "Connected" while a connection is up, else "Not
    // Connected".
    QString statusPanelText(int panel) const;

    int serverId() const override;
    void appendToLog(const QString& text) override;
    QString askForNickname(const QString& serverName) override;
    // Unless the line shows in the active window of the active frame, the frame asks for
    // attention and, with the option on, a desktop notification is sent for the window, merged
    // with the others of a flood.
    void highlighted(ChannelView* channel, const QByteArray& sender,
                     const QByteArray& text) override;
    void showConnected() override;
    void showNotConnected(bool reconnectDue) override;
    // Status panel 2 shows it.
    void showPingTime(qint64 milliseconds) override;
    // Status panel 1 reads "Away" while the server has the user marked away.
    void showAway(bool away) override;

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
    void createControls(const SessionMaker& makeSession);
    void applyOptions();

    QLabel* statusPanels[3] = {};
    UnseenLines* unseenLines = nullptr;
    ServerSession* serverSession = nullptr;
};
