#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

// What a connection identifies itself with: three nicknames in order of preference, the user name
// and the e-mail text, the two words the user line begins with. Section "User" holds them for every
// server; a host may set any of them of its own, kept in section "Options" beside its account as
// "Nick1.<host>", "Nick2.<host>", "Nick3.<host>", "Username.<host>" and "Email.<host>", the host in
// small letters. A value the host does not set is the one of section "User".
namespace Identities {

// In the order of the set-up dialog's fields.
enum class Field { Nick1, Nick2, Nick3, Username, Email, Count };
inline constexpr size_t fieldCount = size_t(Field::Count);

// The value's name in section "User": "Nick1", "Nick2", "Nick3", "Username" or "Email".
QString fieldName(Field field);

// What one host sets of its own; an empty text is a value it does not set.
struct Identity {
    QString host;
    std::array<QString, fieldCount> values;

    QString& operator[](Field field) { return values[size_t(field)]; }
    const QString& operator[](Field field) const { return values[size_t(field)]; }
    bool isEmpty() const;
};

// The identity set for the host, letter case ignored; none when it sets nothing.
std::optional<Identity> forHost(const QString& host);
// Every host that sets something, by host.
QList<Identity> all();
// Stores the identity in place of the host's earlier one; its empty values are not stored.
void store(const Identity& identity);
void remove(const QString& host);

struct Value {
    QString text;
    QString setting; // the name it was read under: "Nick1.irc.example.net", or "Nick1" of "User"
};

// The value a connection to the host uses: the host's own, else the one of section "User", else
// the default ("anon" for the user name and the e-mail text, the empty text for a nickname).
Value valueFor(const QString& host, Field field);
// The value of section "User", else the default.
QString setUpValue(Field field);
QString defaultValue(Field field);

} // namespace Identities
