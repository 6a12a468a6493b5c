#include "KeyringCalls.h"
#include "SecretService.h"
#include "TestEnvironment.h"

#include "platform/Keyring.h"

#include <QFileInfo>
#include <QTest>

using Keyring::Outcome;

namespace {

const QString host = QStringLiteral("irc.example.test");

} // namespace

// Passwords in gnome-keyring's Secret Service, on a session bus of the test's own.
class KeyringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
    }

    void keepsFindsReplacesAndRemoves_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("hunter2");
        QTest::newRow("spaces, colons and letters beyond ASCII")
            << QStringLiteral("p\u00e4ss w\u00f6rd: \u5bc6\u7801 \U0001F511");
    }
    void keepsFindsReplacesAndRemoves()
    {
        QFETCH(QString, password);
        const QString key = Keyring::saslKey(host, QStringLiteral("alice"));

        auto stored = KeyringCalls::store(key, password);
        QVERIFY(stored);
        QCOMPARE(stored->outcome, Outcome::Done);
        auto loaded = KeyringCalls::load(key);
        QVERIFY(loaded);
        QCOMPARE(loaded->result.outcome, Outcome::Done);
        QCOMPARE(loaded->password, std::optional(password));

        const QString replacement = password + QStringLiteral("-new");
        stored = KeyringCalls::store(key, replacement);
        QVERIFY(stored);
        QCOMPARE(stored->outcome, Outcome::Done);
        loaded = KeyringCalls::load(key);
        QVERIFY(loaded);
        QCOMPARE(loaded->password, std::optional(replacement));

        const auto removed = KeyringCalls::remove(key);
        QVERIFY(removed);
        QCOMPARE(removed->outcome, Outcome::Done);
        loaded = KeyringCalls::load(key);
        QVERIFY(loaded);
        QCOMPARE(loaded->result.outcome, Outcome::NotFound);
        QCOMPARE(loaded->password, std::nullopt);
    }

    void keysOfOtherAccountsAndHostsAreApart()
    {
        const QString alice = Keyring::saslKey(host, QStringLiteral("alice"));
        const QString bob = Keyring::saslKey(host, QStringLiteral("bob"));
        const QString aliceElsewhere =
            Keyring::saslKey(QStringLiteral("irc.other.test"), QStringLiteral("alice"));
        QCOMPARE(KeyringCalls::store(alice, QStringLiteral("a")).value().outcome, Outcome::Done);
        QCOMPARE(KeyringCalls::store(bob, QStringLiteral("b")).value().outcome, Outcome::Done);

        QCOMPARE(KeyringCalls::load(bob).value().password, std::optional(QStringLiteral("b")));
        QCOMPARE(KeyringCalls::load(aliceElsewhere).value().result.outcome, Outcome::NotFound);
        QCOMPARE(KeyringCalls::remove(bob).value().outcome, Outcome::Done);
        QCOMPARE(KeyringCalls::load(alice).value().password, std::optional(QStringLiteral("a")));
        QCOMPARE(KeyringCalls::remove(alice).value().outcome, Outcome::Done);
    }

    void removingWhatIsNotThereIsDone()
    {
        const auto removed = KeyringCalls::remove(Keyring::saslKey(host, QStringLiteral("nobody")));
        QVERIFY(removed);
        QCOMPARE(removed->outcome, Outcome::Done);
    }

    // A window that closes while the keyring is still answering is not called back.
    void noAnswerReachesAContextThatIsGone()
    {
        const QString key = Keyring::saslKey(host, QStringLiteral("carol"));
        QCOMPARE(KeyringCalls::store(key, QStringLiteral("secret")).value().outcome, Outcome::Done);
        bool answeredTheGone = false;
        {
            QObject context;
            Keyring::load(key, &context,
                          [&](const Keyring::Result&, const std::optional<QString>&) {
                              answeredTheGone = true;
                          });
        }
        // The keyring answers one call after another: when this one has, the first has too.
        QCOMPARE(KeyringCalls::load(key).value().password, std::optional(QStringLiteral("secret")));
        QVERIFY(!answeredTheGone);
        QCOMPARE(KeyringCalls::remove(key).value().outcome, Outcome::Done);
    }

    // Kept encrypted by the keyring, and nowhere else: not in the settings, not beside them.
    void thePasswordIsNeverWrittenInTheClear()
    {
        const QString password = QStringLiteral("never-in-the-clear-4711");
        const QString key = Keyring::saslKey(host, QStringLiteral("dave"));
        const QFileInfo keyringFile(secrets.folder() +
                                    QStringLiteral("/data/keyrings/login.keyring"));
        const qint64 sizeBefore = keyringFile.size();
        QCOMPARE(KeyringCalls::store(key, password).value().outcome, Outcome::Done);
        // It went into the keyring's own file, which is encrypted.
        QVERIFY(QFileInfo(keyringFile.filePath()).size() > sizeBefore);
        QCOMPARE(filesContaining(secrets.folder(), password), QStringList());
        QCOMPARE(filesContaining(settings.folder(), password), QStringList());
        QCOMPARE(KeyringCalls::remove(key).value().outcome, Outcome::Done);
    }

    // A password the keyring lacks is asked for, and kept nowhere until the caller keeps it,
    // once it proved right: then in the keyring, not in memory, so the next process finds it.
    // One the keyring holds is never asked for.
    void aPasswordNotInTheKeyringIsAskedForAndStoredThereOnceKept()
    {
        DialogScript dialogs;
        dialogs.queue({true, QStringLiteral("mistyped")});
        dialogs.queue({true, QStringLiteral("s3cret in the keyring")});
        const QString key = Keyring::saslKey(host, QStringLiteral("dave"));

        const auto mistyped = KeyringCalls::obtain(key);
        QVERIFY(mistyped);
        QCOMPARE(mistyped->password, QStringLiteral("mistyped"));
        QVERIFY(mistyped->typed);
        QCOMPARE(KeyringCalls::load(key)->result.outcome, Outcome::NotFound);

        const auto asked = KeyringCalls::obtain(key);
        QVERIFY(asked);
        QCOMPARE(asked->password, QStringLiteral("s3cret in the keyring"));
        QCOMPARE(dialogs.asked.size(), 2);
        const auto kept = KeyringCalls::keep(key, *asked->password);
        QVERIFY(kept);
        QCOMPARE(kept->notKept, QString());
        QCOMPARE(KeyringCalls::load(key)->password, QStringLiteral("s3cret in the keyring"));

        const auto found = KeyringCalls::obtain(key);
        QVERIFY(found);
        QCOMPARE(found->password, QStringLiteral("s3cret in the keyring"));
        QVERIFY(!found->typed);
        QCOMPARE(dialogs.asked.size(), 2);
        QVERIFY(filesContaining(settings.folder(), QStringLiteral("s3cret")).isEmpty());
    }

    // Last: the keyring stays locked for the rest of the run. What it keeps is hidden then, so a
    // caller finds nothing and asks the user.
    void aLockedKeyringRefusesToStoreAndHidesWhatItKeeps()
    {
        const QString key = Keyring::saslKey(host, QStringLiteral("erin"));
        QCOMPARE(KeyringCalls::store(key, QStringLiteral("kept before")).value().outcome,
                 Outcome::Done);
        QVERIFY(secrets.lockLoginKeyring());

        const auto stored = KeyringCalls::store(key, QStringLiteral("while locked"));
        QVERIFY(stored);
        QCOMPARE(stored->outcome, Outcome::Refused);
        const auto loaded = KeyringCalls::load(key);
        QVERIFY(loaded);
        QCOMPARE(loaded->result.outcome, Outcome::NotFound);
        QCOMPARE(loaded->password, std::nullopt);

        // So the user is asked, and what is typed, once kept, is held in memory, which is said.
        DialogScript dialogs;
        dialogs.queue({true, QStringLiteral("typed while locked")});
        const auto obtained = KeyringCalls::obtain(key);
        QVERIFY(obtained);
        QCOMPARE(obtained->password, QStringLiteral("typed while locked"));
        QVERIFY(obtained->typed);
        const auto kept = KeyringCalls::keep(key, *obtained->password);
        QVERIFY(kept);
        QVERIFY(!kept->notKept.isEmpty());
        QCOMPARE(KeyringCalls::obtain(key)->password, QStringLiteral("typed while locked"));
        QCOMPARE(dialogs.asked.size(), 1);
    }

private:
    TemporarySettings settings;
    SessionBus bus;
    SecretService secrets{bus};
};

QTEST_MAIN(KeyringTest)
#include "tst_keyring.moc"
