#pragma once

#include <QList>
#include <QString>

#include <optional>

// The account the user logs in to on a server, per host, kept in section "Options" of the
// settings store as "Account.<host>" = "alice", "SaslMechanism.<host>" = "PLAIN" or "EXTERNAL"
// and, for EXTERNAL, "ClientCertificate.<host>" = the PEM file holding the certificate and its
// key. Host names are kept in small letters. The password is never here: it is in the keyring.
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

// "PLAIN" and "EXTERNAL", as stored and as sent in AUTHENTICATE; an unknown word reads as PLAIN.
QString mechanismName(Mechanism mechanism);
Mechanism mechanismNamed(const QString& name);

} // namespace Accounts
