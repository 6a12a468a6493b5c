/*
 * Keeps channels' member lists together with a directory of users that those channels share. A
 * channel owns its entries and the directory owns its users; the two point at each other with raw
 * pointers, so an entry has to leave its user before it is destroyed. Adding, removing or changing
 * an entry updates the directory and the list first and tells the view last, so the view finds
 * both in their new state.
 */
#include "protocol/ChannelModel.h"

#include "platform/Text.h"
#include "protocol/Connection.h"
#include "protocol/TextHelpers.h"

#include <algorithm>
#include <optional>

QString User::nickname() const
{
    // A user exists only while an entry names them, so there is a front entry. Its own channel's
    // ranks decide what is cut off: "@bob" gives "bob" where "@" is a rank.
    const ChannelMember& first = *entries.front();
    return first.entry.mid(first.channel->ranks.of(first.entry).size());
}

UserDirectory::~UserDirectory()
{
    // Every channel has left by now, and every user with it.
    qDeleteAll(users);
}

const User* UserDirectory::find(const QString& key) const
{
    return users.value(HashedNicknameKey(key));
}

QVarLengthArray<const ChannelMember*, 4>
UserDirectory::firstEntriesOf(const QByteArray& nickname) const
{
    QVarLengthArray<const ChannelMember*, 4> first;
    const QString shown = displayText(nickname);
    if (!shown.isEmpty() && rankSymbols.contains(shown[0])) {
        // No server gives a nickname with a rank in front; each channel takes off the ranks it
        // knows of, as it does when it looks for one.
        for (const ChannelState* channel : channels) {
            // Channels are visited in opening order, so this result needs no sorting.
            if (const int row = channel->findMember(nickname); row >= 0)
                first.append(&channel->member(row));
        }
        return first;
    }
    const User* user = users.value(HashedNicknameKey(nicknameKey(shown)));
    if (!user)
        return first;
    // A renamed entry joins the end of its new user's entries, whatever its row. If row 5 was
    // added as "bob" and row 2 renamed to "bob" later, row 5 comes first here, so rows are
    // compared to keep row 2.
    for (const ChannelMember* entry : user->entries) {
        const auto sameChannel = std::find_if(first.begin(), first.end(), [&](const auto* held) {
            return held->channel == entry->channel;
        });
        if (sameChannel == first.end())
            first.append(entry);
        else if (entry->channel->rowOf(*entry) < entry->channel->rowOf(**sameChannel))
            *sameChannel = entry;
    }
    std::sort(first.begin(), first.end(), [](const ChannelMember* a, const ChannelMember* b) {
        return a->channel->openingOrder < b->channel->openingOrder;
    });
    return first;
}

User* UserDirectory::userOf(const QByteArray& nickname) const
{
    return users.value(HashedNicknameKey(nicknameKey(displayText(nickname))));
}

UserDetails* UserDirectory::detailsOf(const QByteArray& nickname)
{
    User* user = userOf(nickname);
    if (!user)
        return nullptr;
    if (!user->details)
        user->details = std::make_unique<UserDetails>();
    return user->details.get();
}

void UserDirectory::setAway(const QByteArray& nickname, bool away, const QString& reason)
{
    User* user = userOf(nickname);
    if (!user)
        return;
    UserDetails& details = *detailsOf(nickname);
    // The reason is stored even when the away state stays the same; only the redraw below is
    // skipped then.
    details.awayReason = away ? reason : QString();
    if (details.away == away)
        return;
    details.away = away;
    for (const ChannelMember* entry : user->entries)
        entry->channel->view.memberAwayChanged(entry->channel->rowOf(*entry));
}

void UserDirectory::enter(ChannelMember& member, const HashedNicknameKey& key)
{
    // The lookup inserts a null pointer for an unknown key, and the reference lets the new user
    // fill that slot without a second lookup.
    User*& user = users[key];
    if (!user)
        user = new User(key);
    user->entries.append(&member);
    member.user = user;
}

void UserDirectory::leave(ChannelMember& member)
{
    User* user = std::exchange(member.user, nullptr);
    // A list that goes whole leaves from its end: however often it names one user, each entry
    // is then the user's last.
    user->entries.remove(user->entries.lastIndexOf(&member));
    if (!user->entries.isEmpty())
        return;
    // The key belongs to the user, so the user is taken out of the hash before being deleted.
    users.remove(user->key);
    delete user;
}

// Members are initialised in the order they are declared: openingOrder reads the directory before
// users takes the pointer over. Declaring users ahead of openingOrder would leave a null pointer
// to read from.
ChannelState::ChannelState(ChannelView& view, std::shared_ptr<UserDirectory> directory,
                           const QByteArray& rankSymbols)
    : view(view)
    , ranks(displayText(rankSymbols))
    , openingOrder(directory->channelsOpened++)
    , users(std::move(directory))
{
    users->channels.push_back(this);
    for (const QChar symbol : ranks.symbols) {
        if (!users->rankSymbols.contains(symbol))
            users->rankSymbols.append(symbol);
    }
}

ChannelState::~ChannelState()
{
    // The view is gone already: nothing is drawn.
    leaveAll();
    std::erase(users->channels, this);
}

void ChannelState::addMember(const QByteArray& nickname, const QByteArray& address)
{
    auto member = std::make_unique<ChannelMember>();
    member->entry = displayText(nickname);
    member->ranks = ranks.of(member->entry);
    // One of several ranks shows, the highest, as it does once a rank has changed.
    if (member->ranks.size() > 1) {
        // With "@+bob", one character goes, leaving "+bob", and the next line but one overwrites
        // the first character with the highest rank: "@bob". Both ranks stay in the ranks field.
        member->entry.remove(0, member->ranks.size() - 1);
        member->ranks = ranks.highestFirst(member->ranks);
        member->entry[0] = member->ranks[0];
    }
    member->channel = this;
    // The count before the entry is appended is the row it is about to get.
    member->row = memberCount();
    users->enter(*member, HashedNicknameKey(ranks.keyOf(member->entry)));
    if (!address.isEmpty()) {
        User& user = *member->user;
        if (!user.details)
            user.details = std::make_unique<UserDetails>();
        // "u@h" splits into "u" and "h"; without an "@" the whole is the user name and the host is
        // emptied. The user is shared, so this shows for their entries in other channels too.
        const qsizetype at = address.indexOf('@');
        user.details->userName = displayText(at < 0 ? address : address.left(at));
        user.details->host = at < 0 ? QString() : displayText(address.mid(at + 1));
    }
    members.push_back(std::move(member));
    view.memberAdded(members.back()->entry);
}

// Searches the user's entries instead of the whole list, and takes the lowest row because their
// order need not follow the rows.
int ChannelState::findMember(const QByteArray& nickname) const
{
    const User* user = users->find(ranks.keyOf(displayText(nickname)));
    if (!user)
        return -1;
    int first = -1;
    for (const ChannelMember* entry : user->entries) {
        if (entry->channel != this)
            continue;
        const int row = rowOf(*entry);
        if (first < 0 || row < first)
            first = row;
    }
    return first;
}

// Rows shift when an earlier entry is removed, so the remembered row counts only if this very
// entry still stands there. After row 0 of three goes, the entry remembered at 2 is searched for,
// found at 1 and remembered there. The member must be in this channel's list.
int ChannelState::rowOf(const ChannelMember& member) const
{
    if (holds(member.row) && members[size_t(member.row)].get() == &member)
        return member.row;
    const auto found = std::find_if(members.begin(), members.end(),
                                    [&](const auto& held) { return held.get() == &member; });
    member.row = int(found - members.begin());
    return member.row;
}

QString ChannelState::nicknameAt(int row) const
{
    const QString& entry = member(row).entry;
    return entry.mid(ranks.of(entry).size());
}

void ChannelState::removeMember(int row)
{
    if (!holds(row))
        return;
    // Erasing destroys the entry, so it leaves its user first.
    users->leave(*members[size_t(row)]);
    members.erase(members.begin() + row);
    view.memberRemoved(row);
}

void ChannelState::clearMembers()
{
    leaveAll();
    members.clear();
    view.membersCleared();
}

// Entries are left without a user, so the list must be emptied or destroyed straight afterwards; a
// second leave would follow a null pointer.
void ChannelState::leaveAll()
{
    for (auto member = members.rbegin(); member != members.rend(); ++member)
        users->leave(**member);
}

void ChannelState::renameMember(int row, const QByteArray& nickname)
{
    if (!holds(row))
        return;
    const ChannelMember& renamed = member(row);
    // Only the rank shown goes in front of the new nickname; the others held stay in ranks.
    setEntry(row, renamed.ranks, ranks.of(renamed.entry) + displayText(nickname));
}

void ChannelState::changeMemberRank(int row, QChar symbol, bool given)
{
    if (!holds(row))
        return;
    const QString changed = ranks.changed(member(row).ranks, symbol, given);
    // Taking "@" from an entry holding "@+" shows "+bob"; taking "+" as well leaves an empty
    // prefix and "bob".
    setEntry(row, changed, changed.left(1) + nicknameAt(row));
}

void ChannelState::setEntry(int row, const QString& newRanks, const QString& entry)
{
    ChannelMember& changed = *members[size_t(row)];
    changed.entry = entry;
    changed.ranks = newRanks;
    changed.row = row;
    const HashedNicknameKey key(ranks.keyOf(entry));
    if (key != changed.user->key) {
        // A new nickname is the same user under another name: what is known of them stays.
        std::optional<UserDetails> known;
        // Copied before leaving, because leaving deletes a user whose last entry this was. Entries
        // in other channels may still use the old user, so the details are not moved out.
        if (changed.user->details)
            known = *changed.user->details;
        users->leave(changed);
        users->enter(changed, key);
        // Details already held under the new key win. When a user in two channels is renamed, the
        // first entry brings the copy and the second finds it there.
        if (known && !changed.user->details)
            changed.user->details = std::make_unique<UserDetails>(*known);
    }
    view.memberChanged(row, changed.entry);
}
