#pragma once

#include "platform/TSockets.h"
#include "protocol/ServerFeatures.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMdiSubWindow>

class ConnectionKeeper;
class QComboBox;
class QLabel;
class InputLine;
class QPlainTextEdit;
class QStatusBar;
class QToolButton;

// Server window: one connection, its log and its command line.
class TForm2 : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit TForm2(QWidget* owner);

    int Tag = 0; // the window's id, set by the main frame

    // Received text not yet cut into lines.
    QByteArray ReceiveBuffer;
    // Number of the stored nickname tried last.
    int NickAttempt = 1;
    // The nickname the client believes it holds on this connection.
    QByteArray CurrentNick;
    // The nickname the server last confirmed it holds; empty until the server has welcomed it.
    QByteArray confirmedNick;
    // What the server announced of itself.
    ServerFeatures features;
    // Channels to join once the server has welcomed the client (from an irc:// link).
    QList<QByteArray> channelsToJoin;
    // Set while the rest of an overlong line is being dropped.
    bool discardingOverlongLine = false;
    // A new connection starts clean: nothing that the one before received, where its nickname
    // sequence and its registration stood, nor what its server announced carries over.
    void clearConnectionState();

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
    bool connectionFlagSet() const;
    // No connection is up any more: the flag goes down and the connect button comes back, unless
    // a reconnect is due, which the disconnect button stops.
    void showNotConnected(bool reconnectDue);

    // Whether a CTCP request may be answered now: a flood of requests must not make the client
    // flood the server.
    bool mayAnswerCtcp();

    // Appends one line of text to the log.
    void appendToLog(const QString& text);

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
    QElapsedTimer sinceCtcpAnswer;
};
