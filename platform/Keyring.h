#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Passwords in the desktop's keyring: the Secret Service on Linux, the Credential Manager on
// Windows. Every call answers later, from the event loop, and only while the context object
// lives. No password is ever written anywhere else, nor logged.
namespace Keyring {

enum class Outcome {
    Done,
    NotFound,  // nothing is kept under the key
    NoKeyring, // none to ask: no session bus, no Secret Service answering, no backend here
    Refused,   // the keyring is there but would not do it (locked, denied)
};

struct Result {
    Outcome outcome = Outcome::Done;
    QString error; // why, for anything but Done; never holds a password
    bool ok() const { return outcome == Outcome::Done; }
};

using Finished = std::function<void(const Result&)>;
// The password is there exactly when the result is Done.
using Loaded = std::function<void(const Result&, const std::optional<QString>& password)>;

// The entries are kept for this application's name, under keys like "sasl/<host>/<account>",
// "pass/<host>" (the server password, host in small letters) and "proxy/<host>/<user>".
QString serviceName();
QString saslKey(const QString& host, const QString& account);
QString serverPasswordKey(const QString& host);
QString proxyKey(const QString& host, const QString& user);

// Keeps the password under the key, in place of one kept there before.
void store(const QString& key, const QString& password, const QObject* context, Finished finished);
void load(const QString& key, const QObject* context, Loaded loaded);
// Removing a key that holds nothing is Done too.
void remove(const QString& key, const QObject* context, Finished finished);

} // namespace Keyring
