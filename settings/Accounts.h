#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The account the user logs in to on a server, per host, kept in section "Options" of the
// settings store as "Account.<host>" = "alice", "SaslMechanism.<host>" = "PLAIN" or "EXTERNAL"
// and, for EXTERNAL, "ClientCertificate.<host>" = the PEM file holding the certificate and its
// key. Host names are kept in small letters. The password is never here: it is in the keyring.
// A host whose server wants a password of its own before anything else (a bouncer's, say) is
// marked "ServerPassword.<host>" = "1", with or without an account; that password is in the
// keyring too.
namespace Accounts {

enum class Mechanism { Plain, External };

struct Account {
    QString host;
    QString name;
    Mechanism mechanism = Mechanism::Plain;
    QString clientCertificate; // EXTERNAL only
};

// The account set for the host, letter case ignored; none when no account name is stored.
std::optional<Account> forHost(const QString& host);
// Every account stored, by host.
QList<Account> all();
// Stores the account in place of the host's earlier one.
void store(const Account& account);
void remove(const QString& host);

// Whether a server password is set for the host, letter case ignored; setting none forgets the
// mark.
bool hasServerPassword(const QString& host);
void setServerPassword(const QString& host, bool set);
// The hosts marked, in small letters, in order.
QStringList serverPasswordHosts();

// "PLAIN" and "EXTERNAL", as stored and as sent in AUTHENTICATE; an unknown word reads as PLAIN.
QString mechanismName(Mechanism mechanism);
Mechanism mechanismNamed(const QString& name);

} // namespace Accounts
