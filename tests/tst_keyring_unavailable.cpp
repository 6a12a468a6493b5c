#include "KeyringCalls.h"
#include "SecretService.h"
#include "TestEnvironment.h"

#include "platform/Keyring.h"

#include <QTemporaryDir>
#include <QTest>

using Keyring::Outcome;

// Every call says promptly that there is no keyring to ask, so that the caller can ask the user.
class KeyringUnavailableTest : public QObject {
    Q_OBJECT

private slots:
    void everyCallSaysThereIsNoKeyring_data()
    {
        QTest::addColumn<bool>("withBus");
        // D-Bus keeps the first connection that it could make, so the row without one comes first.
        QTest::newRow("no session bus") << false;
        QTest::newRow("a session bus with no Secret Service on it") << true;
    }
    void everyCallSaysThereIsNoKeyring()
    {
        QFETCH(bool, withBus);
        if (withBus) {
            QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        } else {
            QVERIFY(folder.isValid());
            qputenv("DBUS_SESSION_BUS_ADDRESS",
                    "unix:path=" + folder.filePath(QStringLiteral("no-bus-here")).toUtf8());
        }
        const QString key =
            Keyring::saslKey(QStringLiteral("irc.example.test"), QStringLiteral("alice"));
        const auto stored = KeyringCalls::store(key, QStringLiteral("hunter2"));
        QVERIFY(stored);
        QCOMPARE(stored->outcome, Outcome::NoKeyring);
        QVERIFY(!stored->error.isEmpty());
        QVERIFY(!stored->error.contains(QStringLiteral("hunter2")));

        const auto loaded = KeyringCalls::load(key);
        QVERIFY(loaded);
        QCOMPARE(loaded->result.outcome, Outcome::NoKeyring);
        QCOMPARE(loaded->password, std::nullopt);

        const auto removed = KeyringCalls::remove(key);
        QVERIFY(removed);
        QCOMPARE(removed->outcome, Outcome::NoKeyring);
    }

    // With no keyring the user is asked until the answer is kept; it is then held for the rest
    // of the process, and that it could not be stored is said once.
    void aPasswordIsAskedForOnceKeptAndHeldInMemory()
    {
        DialogScript dialogs;
        dialogs.queue({true, QStringLiteral("hunter2")});
        const QString key =
            Keyring::saslKey(QStringLiteral("irc.example.test"), QStringLiteral("bob"));

        const auto first = KeyringCalls::obtain(key);
        QVERIFY(first);
        QCOMPARE(first->password, QStringLiteral("hunter2"));
        QVERIFY(first->typed);
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked[0].kind, Dialogs::Kind::Password);
        const auto kept = KeyringCalls::keep(key, *first->password);
        QVERIFY(kept);
        QVERIFY(kept->notKept.contains(QStringLiteral("could not be stored")));
        QVERIFY(!kept->notKept.contains(QStringLiteral("hunter2")));

        const auto again = KeyringCalls::obtain(key);
        QVERIFY(again);
        QCOMPARE(again->password, QStringLiteral("hunter2"));
        QVERIFY(!again->typed);
        QCOMPARE(dialogs.asked.size(), 1);

        // Another account is asked for in turn, without saying again what was said.
        dialogs.queue({false, {}});
        const auto cancelled = KeyringCalls::obtain(
            Keyring::saslKey(QStringLiteral("irc.example.test"), QStringLiteral("carol")));
        QVERIFY(cancelled);
        QCOMPARE(cancelled->password, std::nullopt);
        QCOMPARE(dialogs.asked.size(), 2);
        const auto keptAgain = KeyringCalls::keep(
            Keyring::saslKey(QStringLiteral("irc.example.test"), QStringLiteral("carol")),
            QStringLiteral("typed in a dialog"));
        QVERIFY(keptAgain);
        QCOMPARE(keptAgain->notKept, QString());
        QCOMPARE(KeyringCalls::obtain(
                     Keyring::saslKey(QStringLiteral("irc.example.test"), QStringLiteral("carol")))
                     ->password,
                 QStringLiteral("typed in a dialog"));
        QCOMPARE(dialogs.asked.size(), 2);
    }

private:
    QTemporaryDir folder;
    SessionBus bus;
};

QTEST_MAIN(KeyringUnavailableTest)
#include "tst_keyring_unavailable.moc"
