#include "KeyringCalls.h"
#include "SecretService.h"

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

private:
    QTemporaryDir folder;
    SessionBus bus;
};

QTEST_MAIN(KeyringUnavailableTest)
#include "tst_keyring_unavailable.moc"
