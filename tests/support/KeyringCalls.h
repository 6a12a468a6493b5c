#pragma once

#include "platform/Keyring.h"
#include "platform/Passwords.h"

#include <QString>

#include <optional>

// Each runs one keyring call to its end and returns what it answered, or nothing when it has not
// answered within a time no keyring should need.
namespace KeyringCalls {

struct Loaded {
    Keyring::Result result;
    std::optional<QString> password;
};

std::optional<Keyring::Result> store(const QString& key, const QString& password);
std::optional<Loaded> load(const QString& key);
std::optional<Keyring::Result> remove(const QString& key);

// Passwords::obtain and keep, run to their end in the same way.
std::optional<Passwords::Obtained> obtain(const QString& key);
std::optional<Passwords::Obtained> keep(const QString& key, const QString& password);

} // namespace KeyringCalls

namespace Keyring {
// For QCOMPARE on outcomes.
char* toString(Outcome outcome);
} // namespace Keyring
