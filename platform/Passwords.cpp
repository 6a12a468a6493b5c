/*
 * Looks after passwords in two places, a process-wide hash and the keyring. keep fills the hash
 * first and clears the entry once the keyring confirms, so an entry there marks a password the
 * keyring has not confirmed. That is why obtain and move look in the hash before they ask the
 * keyring, and why obtain prompts only when both come up empty.
 */
#include "platform/Passwords.h"

#include "platform/Dialogs.h"

#include <QHash>

namespace Passwords {

namespace {

// The passwords that no keyring keeps, for as long as the process runs.
QHash<QString, QString>& inMemory()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

QString notKeptOnce(const Keyring::Result& result)
{
    static bool said = false;
    // The order matters: a successful result returns before the flag is touched, so it does not
    // use up the one notice.
    if (result.ok() || std::exchange(said, true))
        return {};
    return QStringLiteral("The password could not be stored in the keyring (%1); it is kept "
                          "only until Vesk closes")
        .arg(result.error);
}

} // namespace

void obtain(const QString& key, const QString& caption, const QString& prompt,
            const QObject* context, Done done)
{
    // The password is copied into the queued call, since the entry may be gone by the time it
    // runs. The context is cast only because invokeMethod takes a non-const object.
    if (const auto known = inMemory().constFind(key); known != inMemory().cend()) {
        // Answers from the event loop, as a keyring's answer would.
        QMetaObject::invokeMethod(
            const_cast<QObject*>(context),
            [done = std::move(done), password = *known] {
                done({password, false, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    Keyring::load(key, context,
                  [caption, prompt, done = std::move(done)](
                      const Keyring::Result& loaded, const std::optional<QString>& password) {
                      if (loaded.ok()) {
                          done({password, false, {}});
                          return;
                      }
                      // Reached on any failed load, an unreachable or refusing keyring as well as
                      // a missing entry. A cancelled prompt gives no password and leaves typed
                      // false.
                      const std::optional<QString> given = Dialogs::passwordBox(caption, prompt);
                      done({given, given.has_value(), {}});
                  });
}

void keep(const QString& key, const QString& password, const QObject* context, Done done)
{
    // Held in memory until the keyring has it: a connection made meanwhile finds it there.
    inMemory().insert(key, password);
    Keyring::store(key, password, context,
                   [key, password, done = std::move(done)](const Keyring::Result& stored) {
                       // On failure the entry stays, and later calls to obtain are answered from
                       // it.
                       if (stored.ok())
                           inMemory().remove(key);
                       done({password, false, notKeptOnce(stored)});
                   });
}

void move(const QString& from, const QString& to, const QObject* context, Done done)
{
    const auto moveTo = [from, to, context, done](const QString& password) {
        keep(to, password, context, [from, context, done](const Obtained& kept) {
            // The old key is let go once the new one holds the password.
            Keyring::remove(from, context, [](const Keyring::Result&) {});
            done(kept);
        });
    };
    if (const auto known = inMemory().constFind(from); known != inMemory().cend()) {
        // Copied before the erase, which invalidates the iterator.
        const QString password = *known;
        inMemory().erase(known);
        moveTo(password);
        return;
    }
    Keyring::load(
        from, context,
        [moveTo, done](const Keyring::Result& loaded, const std::optional<QString>& password) {
            if (loaded.ok())
                moveTo(*password);
            else
                done({});
        });
}

void release(const QString& key)
{
    inMemory().remove(key);
}

void forget(const QString& key, const QObject* context, Keyring::Finished finished)
{
    inMemory().remove(key);
    Keyring::remove(key, context, std::move(finished));
}

} // namespace Passwords
