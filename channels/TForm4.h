#pragma once

#include "connection/ChannelWindows.h"
#include "protocol/NicknameRanks.h"

#include <QByteArray>
#include <QHash>
#include <QMdiSubWindow>
#include <QTimer>
#include <QVarLengthArray>

#include <memory>

// A nickname key with its hash worked out once, as the table's own hash would: growing the table
// while a names list of thousands comes in hashes no key twice.
struct HashedNicknameKey {
    explicit HashedNicknameKey(const QString& text)
        : text(text)
        , hash(qHash(text, QHashSeed::globalSeed()))
    {
    }
    bool operator==(const HashedNicknameKey& other) const
    {
        return hash == other.hash && text == other.text;
    }

    QString text;
    size_t hash;
};

inline size_t qHash(const HashedNicknameKey& key, size_t)
{
    return key.hash;
}

class LogFile;
class MessagePane;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class InputLine;
class UnseenLines;

// Channel window: one channel's conversation, the nicknames present and an input line. It knows
// its server window's connection only by id and looks it up again on every send.
class TForm4 : public QMdiSubWindow, public ChannelWindow {
    Q_OBJECT

public:
    // nicknamePrefixes: the mode characters the server may put in front of a nickname.
    TForm4(QWidget* owner, const QByteArray& channel, int serverId,
           const QByteArray& nicknamePrefixes);
    ~TForm4() override;

    int Tag = 0;        // id of the server window the channel belongs to
    QByteArray Channel; // the channel name as the server gave it; the caption shows it

    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    MessagePane* RichEdit1 = nullptr;
    QListWidget* ListBox1 = nullptr;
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
    void AddLine(const QByteArray& text, LineColour colour) override;
    void addPrivateLine(const QByteArray& text, LineColour colour) override;
    void AddNick(const QByteArray& nickname) override;
    int FindNick(const QByteArray& nickname) const override;
    int FindShownNick(const QString& nickname) const; // FindNick for a decoded nickname
    bool HoldsNick(const QByteArray& nickname) const override;
    void DeleteNick(int position) override;
    void ClearNicks() override;
    void RenameNick(int position, const QByteArray& nickname) override;
    void ChangeNickRank(int position, QChar symbol, bool given) override;

    // What its server window uses of it.
    QWidget* asWidget() override { return this; }
    int serverId() const override { return Tag; }
    QByteArray channelName() const override { return Channel; }
    void Destroy() override;

    void Edit1KeyPress(QChar key);

    void showFind();
    void hideFind();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    ServerConnection* connectedServer() const;
    // Sends a line the user asked for, or says in the window that no connection is up.
    void sendAsked(const QByteArray& line);
    void createFindBar();
    void createNicknameMenu();
    void FindEditChange();
    QString nicknameOf(const QListWidgetItem* item) const; // the entry without its ranks
    void forgetEntry(QListWidgetItem* item);
    void holdListUpdates();
    void setEntry(int position, const QString& ranks, const QString& shownRanks,
                  const QString& nickname);

    void applyOptions();
    void showLine(const QString& text, LineColour colour);

    const NicknameRanks nicknameRanks;
    std::unique_ptr<LogFile> log; // while channel logging is on
    UnseenLines* unseenLines = nullptr;
    // The entries of the list that hold each nickname key: a quick answer to "is nick here, and
    // where?" for quits and nickname changes that touch every window. Most keys have one entry,
    // kept without an allocation of its own.
    QTimer listUpdates; // while it runs, the list is not repainted
    QHash<HashedNicknameKey, QVarLengthArray<QListWidgetItem*, 1>> entriesByKey;
};
