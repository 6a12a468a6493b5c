/*
 * Turns the callback style of Keyring and Passwords into plain return values, so that a test can
 * read an answer on the next line. Each function hands its call to waitFor, which runs the event
 * loop until the callback has filled in the answer or the time is up.
 */
#include "KeyringCalls.h"

#include <QTest>

namespace {

constexpr int answerTimeoutMs = 15000;

template <typename Answer, typename Call> std::optional<Answer> waitFor(Call call)
{
    // The callbacks write through a reference to the answer below, so none may run once this
    // function has returned. The context handed to each call dies with the function and marks that
    // end.
    QObject context;
    std::optional<Answer> answer;
    call(context, answer);
    // qWaitFor keeps processing events while it waits; a blocking wait would keep an answer that
    // comes through the event loop from arriving.
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, answerTimeoutMs))
        return std::nullopt;
    return answer;
}

} // namespace

namespace KeyringCalls {

std::optional<Keyring::Result> store(const QString& key, const QString& password)
{
    return waitFor<Keyring::Result>([&](QObject& context, auto& answer) {
        Keyring::store(key, password, &context,
                       [&answer](const Keyring::Result& result) { answer = result; });
    });
}

std::optional<Loaded> load(const QString& key)
{
    // The callback brings two values, packed into one Loaded so that waitFor still has a single
    // answer to wait for.
    return waitFor<Loaded>([&](QObject& context, auto& answer) {
        Keyring::load(
            key, &context,
            [&answer](const Keyring::Result& result, const std::optional<QString>& password) {
                answer = Loaded{result, password};
            });
    });
}

std::optional<Keyring::Result> remove(const QString& key)
{
    return waitFor<Keyring::Result>([&](QObject& context, auto& answer) {
        Keyring::remove(key, &context,
                        [&answer](const Keyring::Result& result) { answer = result; });
    });
}

std::optional<Passwords::Obtained> obtain(const QString& key)
{
    return waitFor<Passwords::Obtained>([&](QObject& context, auto& answer) {
        Passwords::obtain(key, QStringLiteral("Password"), QStringLiteral("Password for ") + key,
                          &context,
                          [&answer](const Passwords::Obtained& obtained) { answer = obtained; });
    });
}

std::optional<Passwords::Obtained> keep(const QString& key, const QString& password)
{
    return waitFor<Passwords::Obtained>([&](QObject& context, auto& answer) {
        Passwords::keep(key, password, &context,
                        [&answer](const Passwords::Obtained& obtained) { answer = obtained; });
    });
}

} // namespace KeyringCalls

// Qt Test frees the text with delete[], hence a qstrdup copy in place of a literal.
char* Keyring::toString(Keyring::Outcome outcome)
{
    switch (outcome) {
    case Keyring::Outcome::Done:
        return qstrdup("Done");
    case Keyring::Outcome::NotFound:
        return qstrdup("NotFound");
    case Keyring::Outcome::NoKeyring:
        return qstrdup("NoKeyring");
    case Keyring::Outcome::Refused:
        return qstrdup("Refused");
    }
    return qstrdup("?");
}
