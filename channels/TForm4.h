#pragma once

#include "channels/NicknameList.h"
#include "connection/ChannelWindows.h"

#include <QByteArray>
#include <QMdiSubWindow>
#include <QTimer>

#include <memory>

class LogFile;
class MessagePane;
class QAction;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class InputLine;
class UnseenLines;

// Channel window: one channel's conversation, the nicknames present and an input line. It knows
// its server window's connection only by id and looks it up again on every send.
class TForm4 : public QMdiSubWindow, public ChannelWindow {
    Q_OBJECT

public:
    // users: those of the server window's connection; nicknamePrefixes: the mode characters the
    // server may put in front of a nickname.
    TForm4(QWidget* owner, const QByteArray& channel, int serverId,
           const std::shared_ptr<UserDirectory>& users, const QByteArray& nicknamePrefixes);
    ~TForm4() override;

    int Tag = 0;        // id of the server window the channel belongs to
    QByteArray channel; // the channel name as the server gave it; the caption shows it

    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    MessagePane* RichEdit1 = nullptr;
    NicknameList* ListBox1 = nullptr;
    InputLine* Edit1 = nullptr;
    // The find line under the pane, shown by Ctrl+F, and how many matches it has.
    QWidget* FindBar = nullptr;
    QLineEdit* FindEdit = nullptr;
    QLabel* FindCount = nullptr;
    // The nickname list's context menu; each acts on the current entry.
    QAction* Whois1 = nullptr;
    QAction* Op1 = nullptr;
    QAction* Deop1 = nullptr;
    QAction* Voice1 = nullptr;
    QAction* Devoice1 = nullptr;
    QAction* Kick1 = nullptr;

    // The operations the inbound handlers perform on the window.
    using ChannelView::addLine;
    void addLine(const QByteArray& text, LineColour colour, const LineContext& context) override;
    void addPrivateLine(const QByteArray& text, LineColour colour,
                        const LineContext& context) override;
    // With ShowOwnMessages, as a line in black; the log keeps it either way.
    void addOwnMessage(const QByteArray& text, const LineContext& context) override;
    // The channel's members drawn into ListBox1, one row an entry, in grey while away.
    void memberAdded(const QString& entry) override;
    void memberChanged(int row, const QString& entry) override;
    void memberRemoved(int row) override;
    void membersCleared() override;
    void memberAwayChanged(int row) override;

    // What its server window uses of it.
    QWidget* asWidget() override { return this; }
    int serverId() const override { return Tag; }
    QByteArray channelName() const override { return channel; }
    void destroy() override;

    void Edit1KeyPress(QChar key);

    void showFind();
    void hideFind();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    ServerConnection* connectedServer() const;
    // Sends a line the user asked for, or says in the window that no connection is up.
    void sendAsked(const QByteArray& line);
    void createFindBar();
    // The marker in the pane where the user left off, and Ctrl+Shift+M to it.
    void markWhereLeftOff();
    void createNicknameMenu();
    // The menu of the member's entry, opened at a point of the list's viewport.
    void openNicknameMenu(QListWidgetItem* item, const QPoint& point);
    void FindEditChange();
    QString nicknameOf(const QListWidgetItem* item) const; // the entry without its ranks
    // What is known of the user of the entry at the row, as its tooltip shows it, each on a line
    // of its own: "n!u@h", the real name, the account, whether away.
    QString memberToolTip(int row) const;
    void showAway(QListWidgetItem& item, int row) const;
    void holdListUpdates();

    void applyOptions();
    void showLine(const QString& text, LineColour colour, const LineContext& context);

    std::unique_ptr<LogFile> log; // while channel logging is on
    UnseenLines* unseenLines = nullptr;
    QTimer listUpdates; // while it runs, the list is not repainted
};
