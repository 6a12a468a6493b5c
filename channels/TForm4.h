#pragma once

#include "protocol/LineColour.h"

#include <QByteArray>
#include <QHash>
#include <QMdiSubWindow>

#include <memory>

class ChannelLog;
class MessagePane;
class QListWidget;
class QListWidgetItem;
class InputLine;
class TForm2;

// Channel window: one channel's conversation, the nicknames present and an input line. It knows
// its server window only by id and looks it up again on every send, since it may outlive it.
class TForm4 : public QMdiSubWindow {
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

    // The operations the inbound handler performs on the window.
    void AddLine(const QByteArray& text, LineColour colour);
    void AddNick(const QByteArray& nickname);
    // Position of the first entry equal to the nickname with letter case ignored, mode
    // characters in front of the entry not counted; -1 when there is none.
    int FindNick(const QByteArray& nickname) const;
    int FindShownNick(const QString& nickname) const; // the same for a decoded nickname
    bool HoldsNick(const QByteArray& nickname) const;
    // Removes the entry at the position; a position outside the list removes nothing.
    void DeleteNick(int position);
    void ClearNicks();
    // Gives the entry at the position a new nickname; its mode characters stay.
    void RenameNick(int position, const QByteArray& nickname);
    // Adds or takes away one rank (a mode character such as "@") of the entry at the position;
    // the entry then shows its highest remaining rank.
    void ChangeNickRank(int position, QChar symbol, bool given);
    // Closes the window for good, sending nothing.
    void Destroy();

    // True once the server has ended the channel's names list; the next list replaces it.
    bool namesComplete = false;
    // The user was kicked: the window stays for reading, and closing it leaves nothing to part.
    bool kicked = false;

    void Edit1KeyPress(QChar key);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormClose();
    TForm2* serverWindow() const;
    TForm2* connectedServerWindow() const;
    qsizetype rankLength(const QString& entry) const;
    QString nicknameKey(const QString& entry) const;
    QString ranksOf(const QString& entry) const;
    void forgetEntry(QListWidgetItem* item);
    void setEntry(int position, const QString& ranks, const QString& shownRanks,
                  const QString& nickname);

    void applyOptions();

    QString prefixes;
    std::unique_ptr<ChannelLog> log; // while channel logging is on
    // The entries of the list that hold each nickname key: a quick answer to "is nick here, and
    // where?" for quits and nickname changes that touch every window.
    QHash<QString, QList<QListWidgetItem*>> entriesByKey;
};
