#pragma once

#include "platform/Keyring.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The passwords the user gives, under keyring keys (Keyring::saslKey). They are kept in the
// keyring; where none answers, or it refuses, a password is held in this process's memory only,
// and never written anywhere.
namespace Passwords {

struct Obtained {
    std::optional<QString> password; // none when the user cancelled the prompt
    // The user typed it at the prompt and nothing keeps it yet: the caller keeps it once it
    // proved right, so that a mistyped one is not offered again.
    bool typed = false;
    // Why keep could not put the password in the keyring; said once per process, so it is
    // empty on every later call.
    QString notKept;
};
using Done = std::function<void(const Obtained&)>;

// The password under the key: from memory, from the keyring or, when it has none, from the user
// in a masked prompt. Answers later, from the event loop, and only while the context object
// lives.
void obtain(const QString& key, const QString& caption, const QString& prompt,
            const QObject* context, Done done);

// Keeps the password under the key, in the keyring or else in memory; then as obtain.
void keep(const QString& key, const QString& password, const QObject* context, Done done);

// Moves the password kept under one key to another, as when an account is renamed, without
// asking the user: Done gets the password moved, or none when nothing was kept under the key.
void move(const QString& from, const QString& to, const QObject* context, Done done);

// Forgets a password held in memory only; what the keyring keeps stays.
void release(const QString& key);

// Forgets the password under the key, in memory and in the keyring.
void forget(const QString& key, const QObject* context, Keyring::Finished finished);

} // namespace Passwords
