#pragma once

#include "protocol/NicknameRanks.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <vector>

class ChannelState;
class ChannelView;
struct ChannelMember;

// A nickname key with its hash worked out once: growing the directory while a names list of
// thousands comes in hashes no key twice.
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

// What a line has told of a user besides their nickname, decoded as it is shown.
struct UserDetails {
    QString userName; // the "u" and "h" of n!u@h
    QString host;
    // The account the user is logged in to, empty for none; no value until a line has told.
    std::optional<QString> account;
    QString realName;
    bool away = false;
    QString awayReason; // as the user gave it, when a line told it
};

// One user as a connection knows them: one for each nickname its channels list, shared by every
// channel that lists it, so that a nickname change or a quit is one lookup.
struct User {
    explicit User(const HashedNicknameKey& key)
        : key(key)
    {
    }

    // Without ranks, as the first of the user's entries gives it.
    QString nickname() const;
    bool isAway() const { return details && details->away; }

    const HashedNicknameKey key;
    // The user's entries in the channels' lists, in the order they were made.
    QVarLengthArray<ChannelMember*, 1> entries;
    // None until a line has told something of the user (a names list tells nothing): most
    // users of a large channel are only ever listed.
    std::unique_ptr<UserDetails> details;
};

// The users a connection's channels list, by nickname key, and those channels in the order they
// opened. It lives as long as the connection or the last of its channels, whichever goes last.
class UserDirectory {
public:
    UserDirectory() = default;
    ~UserDirectory();
    UserDirectory(const UserDirectory&) = delete;
    UserDirectory& operator=(const UserDirectory&) = delete;

    // The user of the nickname key (NicknameRanks::keyOf); none when no channel lists them.
    const User* find(const QString& key) const;
    // The first entry of the nickname in each channel that lists it, in the order the channels
    // opened: one lookup, however many channels there are.
    QVarLengthArray<const ChannelMember*, 4> firstEntriesOf(const QByteArray& nickname) const;
    qsizetype size() const { return qsizetype(users.size()); }

    // What is known of the user of the nickname, made empty when nothing was; none when no
    // channel lists them. A change to it is not drawn: the list shows it when asked.
    UserDetails* detailsOf(const QByteArray& nickname);
    // The user of the nickname is away, with the reason given when one was, or back; each of
    // their entries is drawn anew when that changes.
    void setAway(const QByteArray& nickname, bool away, const QString& reason = {});

private:
    friend class ChannelState;

    User* userOf(const QByteArray& nickname) const;
    // The entry joins the user of the key, who is made when no channel listed them yet.
    void enter(ChannelMember& member, const HashedNicknameKey& key);
    // The entry leaves its user, who is forgotten once no channel lists them.
    void leave(ChannelMember& member);

    QHash<HashedNicknameKey, User*> users;     // owned
    std::vector<const ChannelState*> channels; // in the order they opened
    quint64 channelsOpened = 0;
    QString rankSymbols; // those of every channel, together
};

// An entry of a channel's list of members.
struct ChannelMember {
    // The rank shown and the nickname as the server gave it, formatting codes and all: what is
    // sent for the entry. The list shows it without them.
    QString entry;
    QString ranks; // every rank held, highest first once one has changed
    User* user = nullptr;
    ChannelState* channel = nullptr;
    mutable int row = 0; // where it stood when last asked for: looked at first
};

// One channel's state: its members in the order they were added, each with its ranks, and where
// its names list and the user stand. Each change is drawn by the channel's view as it is made.
class ChannelState {
public:
    // rankSymbols: the characters the server puts in front of a nickname for a rank, highest
    // first.
    ChannelState(ChannelView& view, std::shared_ptr<UserDirectory> directory,
                 const QByteArray& rankSymbols);
    ~ChannelState();
    ChannelState(const ChannelState&) = delete;
    ChannelState& operator=(const ChannelState&) = delete;

    // Appends an entry, also for a nickname listed already; the rank characters in front of it
    // are its ranks, of which it shows the highest. The address (u@h) is the user's, when the line
    // that brought them gave one.
    void addMember(const QByteArray& nickname, const QByteArray& address = {});
    // The row of the first entry equal to the nickname, letter case ignored and the ranks in
    // front of either not counted; -1 when there is none.
    int findMember(const QByteArray& nickname) const;
    // Removes the entry at the row; a row outside the list (such as -1) removes nothing.
    void removeMember(int row);
    void clearMembers();
    // Gives the entry at the row a new nickname; the ranks it shows stay.
    void renameMember(int row, const QByteArray& nickname);
    // Adds or takes away one rank of the entry at the row, which then shows its highest
    // remaining one.
    void changeMemberRank(int row, QChar symbol, bool given);

    int memberCount() const { return int(members.size()); }
    const ChannelMember& member(int row) const { return *members[size_t(row)]; }
    int rowOf(const ChannelMember& member) const;
    // The entry's nickname without the ranks it shows.
    QString nicknameAt(int row) const;

    ChannelView& view;
    const NicknameRanks ranks;
    // Where the channel stands among its connection's: they opened in this order.
    const quint64 openingOrder;
    // True once the server has ended the channel's names list; the next list replaces it.
    bool namesComplete = false;
    // The user was kicked: the window stays for reading, and closing it leaves nothing to part.
    bool kicked = false;

private:
    bool holds(int row) const { return row >= 0 && row < memberCount(); }
    // Every entry leaves its user; the list itself is left as it is.
    void leaveAll();
    // The entry at the row shows a new text: it is drawn, and keyed anew.
    void setEntry(int row, const QString& ranks, const QString& entry);

    const std::shared_ptr<UserDirectory> users;
    std::vector<std::unique_ptr<ChannelMember>> members;
};
