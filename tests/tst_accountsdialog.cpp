/*
 * Drives the accounts dialog as a user would, filling its fields and clicking its buttons, and
 * then checks the rows it lists, the settings it wrote and the passwords it kept. Passwords are
 * kept asynchronously, so tests poll for them through kept(), while rows and settings are compared
 * right after the click. init() gives each test fresh settings and scripted answers to prompts,
 * and cleanup() forgets the passwords, which outlive both. The tests run in the order declared,
 * and the first to keep a password and the one that locks the keyring depend on their places.
 */
#include "TestEnvironment.h"
#ifdef VESK_TEST_KEYRING
#include "KeyringCalls.h"
#include "SecretService.h"
#endif

#include "platform/Passwords.h"
#include "settings/Accounts.h"
#include "settings/Identities.h"
#include "settings/Options.h"
#include "settings/Settings.h"
#include "settings/TransportSecurity.h"
#include "shell/AccountsDialog.h"
#include "shell/TForm1.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

// Built twice: with gnome-keyring on a session bus of the test's own (VESK_TEST_KEYRING), where
// passwords go into the keyring, and with no session bus, where they are held in memory.

namespace {

// Given to ReadSetting as the default, so that stored() tells a setting that is absent from one
// stored with an empty value.
const QString none = QStringLiteral("<none>");

QString stored(const QString& name)
{
    return Settings.ReadSetting(Options::section, name, none);
}

QString key(const QString& host, const QString& account)
{
    // Taken from Keyring, so the tests look under the key that it makes and do not depend on how
    // the key is spelt.
    return Keyring::saslKey(host, account);
}

// The search goes through all levels of children, so controls on any of the dialog's pages are
// found. A missing one ends the whole run at once, rather than handing a null pointer to the
// caller.
template <typename Control> Control* control(const QWidget& dialog, const char* name)
{
    auto* found = dialog.findChild<Control*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

void press(const AccountsDialog& dialog, const char* button)
{
    // click() runs the connected slots before it returns, so rows and settings can be checked on
    // the next line. On a disabled button it does nothing, which then shows in those checks.
    control<QPushButton>(dialog, button)->click();
}

// What the editor holds when a button is pressed.
struct Typed {
    QString host;
    QString account;
    // Picks the mechanism: EXTERNAL when true, else PLAIN.
    bool external = false;
    QString password;
    QString certificate;
};

// Sets each of these fields, empty values included, so that whatever select() loaded into them is
// replaced. The server password and the identity are left as they are; typeServerPassword() and
// typeIdentity() set those.
void type(const AccountsDialog& dialog, const Typed& typed)
{
    control<QLineEdit>(dialog, "HostEdit")->setText(typed.host);
    control<QLineEdit>(dialog, "AccountEdit")->setText(typed.account);
    auto* mechanism = control<QComboBox>(dialog, "MechanismBox");
    // Chosen by the item's data, not by its text or place. Were there no such item, findData()
    // would give -1 and the box would be left with nothing chosen.
    mechanism->setCurrentIndex(
        mechanism->findData(typed.external ? QStringLiteral("EXTERNAL") : QStringLiteral("PLAIN")));
    auto* password = control<QLineEdit>(dialog, "PasswordEdit");
    // On a mismatch this returns from type() only: the test is marked as failed but goes on, with
    // the password and the certificate not typed.
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    password->setText(typed.password);
    control<QLineEdit>(dialog, "CertificateEdit")->setText(typed.certificate);
}

// The identity editor's fields, in the order of the set-up's: nickname, second and third
// nickname, user name and e-mail text.
const char* const identityFields[] = {"NicknameEdit", "SecondNicknameEdit", "ThirdNicknameEdit",
                                      "UsernameEdit", "EmailEdit"};

void typeIdentity(const AccountsDialog& dialog, const QStringList& values)
{
    // value() gives an empty string past the end of the list, so a short list empties the
    // remaining fields: {"two"} sets the first nickname and clears the other four. The 5 is the
    // length of identityFields.
    for (int index = 0; index < 5; ++index)
        control<QLineEdit>(dialog, identityFields[index])->setText(values.value(index));
}

QStringList shownIdentity(const AccountsDialog& dialog)
{
    QStringList values;
    // text() leaves out the greyed placeholder, so a field that shows only the set-up's value is
    // read as empty.
    for (const char* field : identityFields)
        values.append(control<QLineEdit>(dialog, field)->text());
    return values;
}

// The host's own values as stored, "<none>" for each it does not set.
QStringList storedIdentity(const QString& host)
{
    QStringList values;
    // In the order of identityFields, so that the result can be compared with the list given to
    // typeIdentity(), once that has gone through orNone().
    for (const char* name : {"Nick1.", "Nick2.", "Nick3.", "Username.", "Email."})
        values.append(stored(QLatin1String(name) + host));
    return values;
}

QStringList orNone(QStringList values)
{
    for (QString& value : values) {
        if (value.isEmpty())
            value = none;
    }
    return values;
}

// Each row as its columns joined by " | ".
QStringList rows(const AccountsDialog& dialog, const char* list, int columns)
{
    // Only the first columns are read, as many as the test asks for. An empty cell still has its
    // separators: five columns of an account with a server password give "irc.one.test | alice |
    // PLAIN |  | Set".
    auto* tree = control<QTreeWidget>(dialog, list);
    QStringList shown;
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < columns; ++column)
            cells.append(tree->topLevelItem(row)->text(column));
        shown.append(cells.join(QStringLiteral(" | ")));
    }
    return shown;
}

void select(const AccountsDialog& dialog, const char* list, int row)
{
    auto* tree = control<QTreeWidget>(dialog, list);
    // Rows count from 0 in the order shown. Making a row the current one is what loads an account
    // into the editor; a row past the end gives a null item and leaves the list with no current
    // row.
    tree->setCurrentItem(tree->topLevelItem(row));
}

bool isShown(const AccountsDialog& dialog, const char* name)
{
    // Most tests do not show the dialog, and isVisible() would then be false for its controls.
    // isVisibleTo() tells instead whether the control would be seen if the dialog were shown.
    return control<QWidget>(dialog, name)->isVisibleTo(&dialog);
}

// Every key the tests keep a password under, forgotten between tests.
const QStringList keysUsed{
    key(QStringLiteral("irc.one.test"), QStringLiteral("alice")),
    key(QStringLiteral("irc.one.test"), QStringLiteral("bob")),
    key(QStringLiteral("irc.two.test"), QStringLiteral("alice")),
    key(QStringLiteral("irc.note.test"), QStringLiteral("alice")),
    key(QStringLiteral("irc.note.test"), QStringLiteral("bob")),
    Keyring::serverPasswordKey(QStringLiteral("irc.one.test")),
    Keyring::serverPasswordKey(QStringLiteral("irc.two.test")),
};

// Kept apart from type(), so that a test can fill the account's fields without touching this one.
// As there, a failed comparison returns from this function only and leaves the field unset.
void typeServerPassword(const AccountsDialog& dialog, const QString& password)
{
    auto* edit = control<QLineEdit>(dialog, "ServerPasswordEdit");
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    edit->setText(password);
}

} // namespace

// The accounts and certificates dialog, opened from the Server menu: accounts with their
// passwords or certificates, trusted certificates and policies, listed, changed and removed.
class AccountsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef VESK_TEST_KEYRING
        // The bus has to be up before the service that runs on it. When either cannot be started
        // the test functions are not run, as QtTest stops after a failed initTestCase().
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
#endif
        QVERIFY(files.isValid());
        certificate = files.filePath(QStringLiteral("client.pem"));
        QFile file(certificate);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One line is enough: the tests need the path of a file that exists, and the dialog
        // accepts it without a whole certificate inside.
        file.write("-----BEGIN CERTIFICATE-----\n");
    }

    void init()
    {
        settings = std::make_unique<TemporarySettings>();
        dialogs = std::make_unique<DialogScript>();
        // A prompt for a password means that none was kept: it is cancelled.
        dialogs->handler = [](const Dialogs::Request& request) {
            // The first value tells whether the prompt is accepted, so it is false for a password
            // and true for other kinds, with no text. Without a keyring kept() counts on this to
            // get an answer with no password in it, instead of waiting at a prompt.
            return Dialogs::Answer{request.kind != Dialogs::Kind::Password, {}};
        };
    }

    void cleanup()
    {
        // A password left in the keyring or in memory would still be there for the next test or
        // data row, which would find it where it expects none. They are forgotten one after
        // another, each waited for.
        for (const QString& used : keysUsed) {
            bool forgotten = false;
            // Declared after the flag that the callback writes to, and so destroyed before it.
            QObject context;
            Passwords::forget(used, &context, [&](const Keyring::Result&) { forgotten = true; });
            QVERIFY(QTest::qWaitFor([&] { return forgotten; }, 15000));
        }
        // Released once the passwords have been forgotten, in the reverse of the order in which
        // init() made them.
        dialogs.reset();
        settings.reset();
    }

    // A label names the control it stands by, so that a screen reader names the control by it;
    // the notes that say how things stand name none.
    void everyLabelButTheNotesNamesItsControl()
    {
        AccountsDialog dialog;
        const QStringList notes{QStringLiteral("KeyringNote"), QStringLiteral("AccountStatus")};
        // Labels on all pages are looked at. One without an object name is checked too, since only
        // the two notes are let off, and a failure prints the label's text.
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (!notes.contains(label->objectName()))
                QVERIFY2(label->buddy(), qPrintable(label->text()));
        }
    }

    void theServerMenuOpensTheDialog()
    {
        TForm1 frame;
        auto* item = frame.findChild<QAction*>(QStringLiteral("Accounts1"));
        QVERIFY(item);
        QVERIFY(frame.findChild<QMenu*>(QStringLiteral("server1"))->actions().contains(item));
        item->trigger();
        // The dialog is looked for among the frame's children, so it has to belong to the frame as
        // well as carry this object name.
        auto* dialog = frame.findChild<AccountsDialog*>(QStringLiteral("AccountsDialog"));
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // The main window has to stay usable while the dialog is open.
        QVERIFY(!dialog->isModal());
        // Chosen again while the dialog is open, the item must not make a second one.
        item->trigger();
        QCOMPARE(frame.findChildren<AccountsDialog*>().size(), 1);
        dialog->close();
        // Closing also deletes the dialog, but not necessarily before close() returns, hence the
        // polling. The next opening then starts with a new one.
        QTRY_VERIFY(frame.findChildren<AccountsDialog*>().isEmpty());
    }

    // First of the tests that keep a password: where no keyring answers, that is said once a
    // run, in the dialog.
    void saysInTheDialogWhenNoKeyringKeepsThePassword()
    {
        // Stays open to the end of the test, beside the second dialog, so that the notes of both
        // can be compared.
        AccountsDialog first;
        QVERIFY(!isShown(first, "KeyringNote"));
        type(first, {QStringLiteral("irc.note.test"),
                     QStringLiteral("alice"),
                     false,
                     QStringLiteral("note-secret"),
                     {}});
        press(first, "AddAccount");
        // Settles the first dialog's password before the second one keeps any, so that the first
        // is the dialog that has to say it.
        QTRY_COMPARE(kept(key(QStringLiteral("irc.note.test"), QStringLiteral("alice"))),
                     std::optional(QStringLiteral("note-secret")));
        AccountsDialog second;
        select(second, "AccountsList", 0);
        // Only the name and the password are typed; the host and the mechanism stay as the
        // selected row loaded them.
        control<QLineEdit>(second, "AccountEdit")->setText(QStringLiteral("bob"));
        control<QLineEdit>(second, "PasswordEdit")->setText(QStringLiteral("note-secret-2"));
        press(second, "ChangeAccount");
        QTRY_COMPARE(kept(key(QStringLiteral("irc.note.test"), QStringLiteral("bob"))),
                     std::optional(QStringLiteral("note-secret-2")));
#ifdef VESK_TEST_KEYRING
        // Here the keyring took both passwords, so there is nothing to say.
        QVERIFY(!isShown(first, "KeyringNote"));
#else
        QVERIFY(isShown(first, "KeyringNote"));
        QVERIFY(control<QLabel>(first, "KeyringNote")
                    ->text()
                    .contains(QStringLiteral("kept only until Vesk closes")));
#endif
        // True in both builds: with a keyring there is nothing to tell, and without one the first
        // dialog has told it already, although the second kept a password as well.
        QVERIFY(!isShown(second, "KeyringNote"));
        // The note is shown in place of an error message, so none may have come up in either
        // build.
        QCOMPARE(dialogs->errors(), QStringList());
    }

    void addsAnAccount_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("external");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("listed");
        // The blanks around the host and its capitals are to be gone from the list, the settings
        // and the password's key.
        QTest::newRow("PLAIN with a password")
            << QStringLiteral(" IRC.One.Test ") << QStringLiteral("alice") << false
            << QStringLiteral("added-secret-1") << QStringLiteral("irc.one.test | alice | PLAIN");
        // An empty password is not refused: the account is stored, and nothing is kept under its
        // key.
        QTest::newRow("PLAIN, the password to be asked for")
            << QStringLiteral("irc.one.test") << QStringLiteral("alice") << false << QString()
            << QStringLiteral("irc.one.test | alice | PLAIN");
        QTest::newRow("EXTERNAL with a certificate chosen")
            << QStringLiteral("irc.one.test") << QStringLiteral("alice") << true << QString()
            << QStringLiteral("irc.one.test | alice | EXTERNAL");
    }
    void addsAnAccount()
    {
        QFETCH(QString, host);
        QFETCH(QString, account);
        QFETCH(bool, external);
        QFETCH(QString, password);
        QFETCH(QString, listed);
        AccountsDialog dialog;
        type(dialog, {host, account, external, password, {}});
        // The fields follow the mechanism: PLAIN opens the password, EXTERNAL the certificate.
        QCOMPARE(control<QLineEdit>(dialog, "PasswordEdit")->isEnabled(), !external);
        QCOMPARE(control<QLineEdit>(dialog, "CertificateEdit")->isEnabled(), external);
        if (external) {
            // Queued before the button is pressed, because the dialog asks for the file while it
            // handles the click.
            dialogs->queue({true, certificate});
            press(dialog, "BrowseCertificate");
            QCOMPARE(dialogs->asked.size(), 1);
            QCOMPARE(dialogs->asked.first().kind, Dialogs::Kind::OpenFile);
            QCOMPARE(control<QLineEdit>(dialog, "CertificateEdit")->text(), certificate);
        }
        press(dialog, "AddAccount");

        QCOMPARE(rows(dialog, "AccountsList", 3), QStringList{listed});
        // Read under the lower-case host in each row, also where " IRC.One.Test " was typed.
        QCOMPARE(stored(QStringLiteral("Account.irc.one.test")), account);
        QCOMPARE(stored(QStringLiteral("SaslMechanism.irc.one.test")),
                 external ? QStringLiteral("EXTERNAL") : QStringLiteral("PLAIN"));
        // No certificate setting is written for PLAIN, not even an empty one.
        QCOMPARE(stored(QStringLiteral("ClientCertificate.irc.one.test")),
                 external ? certificate : none);
        // The password does not stay in the editor after the account has been added.
        QCOMPARE(control<QLineEdit>(dialog, "PasswordEdit")->text(), QString());
        // With no password typed, nothing may be found under the key; an empty string kept there
        // would fail the comparison.
        const std::optional<QString> expected =
            password.isEmpty() ? std::nullopt : std::optional(password);
        QTRY_COMPARE(kept(key(QStringLiteral("irc.one.test"), account)), expected);
        if (!password.isEmpty()) {
            // The password must not reach the settings' files. A failure lists the files that
            // contain it.
            QCOMPARE(filesContaining(settings->folder(), password), QStringList());
#ifdef VESK_TEST_KEYRING
            // Nor may it stand as plain text in what the keyring writes to its own folder.
            QCOMPARE(filesContaining(secrets.folder(), password), QStringList());
#endif
        }
    }

    void refusesWhatCannotBeStored_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("external");
        QTest::addColumn<QString>("certificateFile");
        const QString missingFile = QStringLiteral("/nonexistent/client.pem");
        QTest::newRow("no host") << QString() << QStringLiteral("alice") << false << QString();
        // Two blanks count as no name at all.
        QTest::newRow("no account name")
            << QStringLiteral("irc.two.test") << QStringLiteral("  ") << false << QString();
        QTest::newRow("a blank in the host")
            << QStringLiteral("irc two.test") << QStringLiteral("alice") << false << QString();
        QTest::newRow("a slash in the account name")
            << QStringLiteral("irc.two.test") << QStringLiteral("al/ice") << false << QString();
        QTest::newRow("EXTERNAL with no certificate")
            << QStringLiteral("irc.two.test") << QStringLiteral("alice") << true << QString();
        QTest::newRow("EXTERNAL with a file that is not there")
            << QStringLiteral("irc.two.test") << QStringLiteral("alice") << true << missingFile;
        // Differs from the stored irc.one.test in capitals only, so it is the same host and would
        // overwrite alice with bob.
        QTest::newRow("a host that has an account")
            << QStringLiteral("IRC.ONE.TEST") << QStringLiteral("bob") << false << QString();
    }
    void refusesWhatCannotBeStored()
    {
        QFETCH(QString, host);
        QFETCH(QString, account);
        QFETCH(bool, external);
        QFETCH(QString, certificateFile);
        // Stored without the dialog, so that each row starts with one account to be left alone,
        // which the last row also tries to add again.
        Accounts::store({QStringLiteral("irc.one.test"),
                         QStringLiteral("alice"),
                         Accounts::Mechanism::Plain,
                         {}});
        // Sorted here and after the click, so that only the set of names counts and not the order
        // in which they are given.
        QStringList before = Settings.settingNames(Options::section);
        before.sort();
        AccountsDialog dialog;
        // A password is typed in each row, so a refusal also has to drop it and not just leave the
        // settings alone.
        type(dialog, {host, account, external, QStringLiteral("refused-secret"), certificateFile});
        press(dialog, "AddAccount");
        QStringList after = Settings.settingNames(Options::section);
        after.sort();
        QCOMPARE(after, before);
        // The names alone would not show a value that was overwritten, as in the row that adds bob
        // to alice's host.
        QCOMPARE(stored(QStringLiteral("Account.irc.one.test")), QStringLiteral("alice"));
        // The refusal has to be explained in the dialog.
        QVERIFY(!control<QLabel>(dialog, "AccountStatus")->text().isEmpty());
        QCOMPARE(rows(dialog, "AccountsList", 2), QStringList{"irc.one.test | alice"});
        // The keys of the row with bob and of the rows for irc.two.test with alice. A password
        // kept in spite of the refusal would be found here.
        QCOMPARE(kept(key(QStringLiteral("irc.one.test"), QStringLiteral("bob"))), std::nullopt);
        QCOMPARE(kept(key(QStringLiteral("irc.two.test"), QStringLiteral("alice"))), std::nullopt);
    }

    // Starting from irc.one.test, alice, PLAIN, with "first-secret" kept.
    void changesAnAccount_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("external");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("keptAfter"); // under the new key; empty for none
        const QString one = QStringLiteral("irc.one.test");
        const QString two = QStringLiteral("irc.two.test");
        const QString alice = QStringLiteral("alice");
        const QString first = QStringLiteral("first-secret");
        const QString second = QStringLiteral("second-secret");
        // The rows differ in whether the key changes. With the same host and account the password
        // is replaced, kept or forgotten in place; with another host or name it has to end up
        // under the new key and leave the old one.
        QTest::newRow("a new password") << one << alice << false << second << second;
        QTest::newRow("an empty password keeps the stored one")
            << one << alice << false << QString() << first;
        QTest::newRow("another account name takes the password along")
            << one << QStringLiteral("bob") << false << QString() << first;
        QTest::newRow("another host takes the password along")
            << two << alice << false << QString() << first;
        QTest::newRow("another host with a new password")
            << two << alice << false << second << second;
        // The host and the name stay the same, so the old key is also the new one, and nothing may
        // be left under it.
        QTest::newRow("EXTERNAL forgets the password")
            << one << alice << true << QString() << QString();
    }
    void changesAnAccount()
    {
        QFETCH(QString, host);
        QFETCH(QString, account);
        QFETCH(bool, external);
        QFETCH(QString, password);
        QFETCH(QString, keptAfter);
        const QString oldKey = key(QStringLiteral("irc.one.test"), QStringLiteral("alice"));
        const QString newKey = key(host, account);
        AccountsDialog dialog;
        type(dialog, {QStringLiteral("irc.one.test"),
                      QStringLiteral("alice"),
                      false,
                      QStringLiteral("first-secret"),
                      {}});
        press(dialog, "AddAccount");
        // Waited for, because the change to come moves, replaces or forgets this password, and it
        // has to be there first.
        QTRY_COMPARE(kept(oldKey), std::optional(QStringLiteral("first-secret")));

        select(dialog, "AccountsList", 0);
        QCOMPARE(control<QLineEdit>(dialog, "HostEdit")->text(), QStringLiteral("irc.one.test"));
        QCOMPARE(control<QLineEdit>(dialog, "AccountEdit")->text(), QStringLiteral("alice"));
        // The stored password is not loaded into the editor. An empty field therefore means that
        // it is to be left as it is, which the rows with no password typed rely on.
        QCOMPARE(control<QLineEdit>(dialog, "PasswordEdit")->text(), QString());
        type(dialog, {host, account, external, password, external ? certificate : QString()});
        press(dialog, "ChangeAccount");

        // One row, so an account that changes its host is moved and not listed twice.
        QCOMPARE(rows(dialog, "AccountsList", 3),
                 QStringList{host + " | " + account + (external ? " | EXTERNAL" : " | PLAIN")});
        QCOMPARE(stored(QStringLiteral("Account.") + host), account);
        // The settings carry the host in their names, so another host means new settings; those of
        // the old one have to be gone.
        if (host != QLatin1String("irc.one.test")) {
            QCOMPARE(stored(QStringLiteral("Account.irc.one.test")), none);
            QCOMPARE(stored(QStringLiteral("SaslMechanism.irc.one.test")), none);
        }
        QTRY_COMPARE(kept(newKey), keptAfter.isEmpty() ? std::nullopt : std::optional(keptAfter));
        // The password must be moved and not copied: for bob, first-secret is found under his key
        // and nothing under alice's.
        if (newKey != oldKey)
            QTRY_COMPARE(kept(oldKey), std::nullopt);
    }

    // The keyring answers after the dialog is gone; what it answers is still acted on.
    void passwordsAreKeptWhenTheDialogClosesAtOnce_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("added") << false;
        QTest::newRow("moved to another account name") << true;
    }
    void passwordsAreKeptWhenTheDialogClosesAtOnce()
    {
        QFETCH(bool, renamed);
        const QString password = QStringLiteral("closing-secret");
        const QString alice = key(QStringLiteral("irc.one.test"), QStringLiteral("alice"));
        const QString bob = key(QStringLiteral("irc.one.test"), QStringLiteral("bob"));
        // Held by a pointer so that it can be destroyed at a chosen moment, before the end of the
        // test.
        auto dialog = std::make_unique<AccountsDialog>();
        type(*dialog,
             {QStringLiteral("irc.one.test"), QStringLiteral("alice"), false, password, {}});
        press(*dialog, "AddAccount");
        if (renamed) {
            // Waited for, so that only the move to bob is under way when the dialog goes, and not
            // the first keeping as well.
            QTRY_COMPARE(kept(alice), std::optional(password));
            // A new dialog, so the account it changes comes from the settings and not from what
            // was typed into the first one.
            dialog = std::make_unique<AccountsDialog>();
            select(*dialog, "AccountsList", 0);
            control<QLineEdit>(*dialog, "AccountEdit")->setText(QStringLiteral("bob"));
            press(*dialog, "ChangeAccount");
        }
        // Follows the click with no wait between, so the work on the password has to be finished
        // without the dialog.
        dialog.reset();
        // Nothing is left to ask but the store itself: the password has to be under bob after the
        // move, else under alice.
        QTRY_COMPARE(kept(renamed ? bob : alice), std::optional(password));
        if (renamed)
            QTRY_COMPARE(kept(alice), std::nullopt);
    }

    void removesAnAccountAndItsPassword_data()
    {
        QTest::addColumn<bool>("external");
        QTest::newRow("PLAIN") << false;
        QTest::newRow("EXTERNAL") << true;
    }
    void removesAnAccountAndItsPassword()
    {
        QFETCH(bool, external);
        const QString password = QStringLiteral("removed-secret");
        AccountsDialog dialog;
        // The other host's account, with the same name and password, which has to come through the
        // removal unharmed.
        type(dialog,
             {QStringLiteral("irc.two.test"), QStringLiteral("alice"), false, password, {}});
        press(dialog, "AddAccount");
        // The certificate's path is typed in both rows, but the password only for PLAIN.
        type(dialog, {QStringLiteral("irc.one.test"), QStringLiteral("alice"), external,
                      external ? QString() : password, certificate});
        press(dialog, "AddAccount");
        QTRY_COMPARE(kept(key(QStringLiteral("irc.two.test"), QStringLiteral("alice"))),
                     std::optional(password));

        // Sorted by host and not by the order of adding: irc.one.test came second but is row 0,
        // the row that is removed below.
        QCOMPARE(rows(dialog, "AccountsList", 1), QStringList({"irc.one.test", "irc.two.test"}));
        select(dialog, "AccountsList", 0);
        press(dialog, "RemoveAccount");

        QCOMPARE(rows(dialog, "AccountsList", 1), QStringList{"irc.two.test"});
        // The certificate is checked for PLAIN too, where the path was typed but must not be
        // stored.
        for (const char* name : {"Account.", "SaslMechanism.", "ClientCertificate."})
            QCOMPARE(stored(QLatin1String(name) + QStringLiteral("irc.one.test")), none);
        QCOMPARE(Accounts::forHost(QStringLiteral("irc.one.test")).has_value(), false);
        QTRY_COMPARE(kept(key(QStringLiteral("irc.one.test"), QStringLiteral("alice"))),
                     std::nullopt);
        // The key is made of the host and the name, so forgetting alice on one host must not take
        // her password on the other.
        QCOMPARE(kept(key(QStringLiteral("irc.two.test"), QStringLiteral("alice"))),
                 std::optional(password));
    }

    // A server password is kept in the keyring under the host, and only marked in the settings;
    // a host may have one without an account.
    void addsAServerPassword_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("listed");
        // The fourth column is empty here, which gives the two separators in a row; the fifth says
        // only that a password is set, not which.
        QTest::newRow("beside an account")
            << QStringLiteral("alice") << QStringLiteral("irc.one.test | alice | PLAIN |  | Set");
        QTest::newRow("a host with no account")
            << QString() << QStringLiteral("irc.one.test |  |  |  | Set");
    }
    void addsAServerPassword()
    {
        QFETCH(QString, account);
        QFETCH(QString, listed);
        const QString password = QStringLiteral("bouncer-secret");
        AccountsDialog dialog;
        type(dialog, {QStringLiteral("IRC.One.Test"), account, false, {}, {}});
        typeServerPassword(dialog, password);
        press(dialog, "AddAccount");

        QCOMPARE(rows(dialog, "AccountsList", 5), QStringList{listed});
        // The settings hold just this mark, which is enough to list the password without asking
        // the keyring.
        QCOMPARE(stored(QStringLiteral("ServerPassword.irc.one.test")), QStringLiteral("1"));
        // With no account name only the server password is stored, although the mechanism box
        // stands on PLAIN.
        QCOMPARE(stored(QStringLiteral("Account.irc.one.test")),
                 account.isEmpty() ? none : account);
        // Emptied after adding, as the account's password is.
        QCOMPARE(control<QLineEdit>(dialog, "ServerPasswordEdit")->text(), QString());
        QTRY_COMPARE(kept(Keyring::serverPasswordKey(QStringLiteral("irc.one.test"))),
                     std::optional(password));
        QCOMPARE(filesContaining(settings->folder(), password), QStringList());
        // Opened after the first one wrote its changes, so it shows that the row can be built
        // again from what is stored.
        AccountsDialog reopened;
        QCOMPARE(rows(reopened, "AccountsList", 5), QStringList{listed});
    }

    // Starting from irc.one.test, alice, with the server password "first-server-secret" kept.
    void changesTheServerPassword_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("keptAfter"); // under the new host
        QTest::addColumn<QString>("listed");
        const QString one = QStringLiteral("irc.one.test");
        const QString two = QStringLiteral("irc.two.test");
        const QString alice = QStringLiteral("alice");
        const QString first = QStringLiteral("first-server-secret");
        const QString second = QStringLiteral("second-server-secret");
        QTest::newRow("a new one") << one << alice << second << second
                                   << QStringLiteral("irc.one.test | alice | PLAIN |  | Set");
        QTest::newRow("an empty one keeps the stored one")
            << one << alice << QString() << first
            << QStringLiteral("irc.one.test | alice | PLAIN |  | Set");
        QTest::newRow("another host takes it along")
            << two << alice << QString() << first
            << QStringLiteral("irc.two.test | alice | PLAIN |  | Set");
        QTest::newRow("another host with a new one")
            << two << alice << second << second
            << QStringLiteral("irc.two.test | alice | PLAIN |  | Set");
        // Taking the name away removes the account with its own password, but the host stays
        // listed for its server password.
        QTest::newRow("the account name emptied: the server password stays alone")
            << one << QString() << QString() << first
            << QStringLiteral("irc.one.test |  |  |  | Set");
    }
    void changesTheServerPassword()
    {
        QFETCH(QString, host);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, keptAfter);
        QFETCH(QString, listed);
        const QString one = QStringLiteral("irc.one.test");
        AccountsDialog dialog;
        // The account gets a password of its own under another key, so that the two can be seen to
        // go separate ways when the name is emptied.
        type(dialog, {one, QStringLiteral("alice"), false, QStringLiteral("account-secret"), {}});
        typeServerPassword(dialog, QStringLiteral("first-server-secret"));
        press(dialog, "AddAccount");
        // The change to come moves or replaces this password, so it has to be kept first.
        QTRY_COMPARE(kept(Keyring::serverPasswordKey(one)),
                     std::optional(QStringLiteral("first-server-secret")));

        select(dialog, "AccountsList", 0);
        // The field stays empty for a host that has one, so leaving it empty changes nothing,
        // while a text replaces what is kept.
        QCOMPARE(control<QLineEdit>(dialog, "ServerPasswordEdit")->text(), QString());
        type(dialog, {host, account, false, {}, {}});
        typeServerPassword(dialog, password);
        press(dialog, "ChangeAccount");

        QCOMPARE(rows(dialog, "AccountsList", 5), QStringList{listed});
        // The mark has to be under the new host, also when the password was only taken along and
        // not typed again.
        QCOMPARE(stored(QStringLiteral("ServerPassword.") + host), QStringLiteral("1"));
        QTRY_COMPARE(kept(Keyring::serverPasswordKey(host)), std::optional(keptAfter));
        // For another host both halves have to leave the old one, the mark in the settings and the
        // password under its key.
        if (host != one) {
            QCOMPARE(stored(QStringLiteral("ServerPassword.irc.one.test")), none);
            QTRY_COMPARE(kept(Keyring::serverPasswordKey(one)), std::nullopt);
        }
        // This row keeps the host, so the account's old setting and key are the ones to look at.
        if (account.isEmpty()) {
            QCOMPARE(stored(QStringLiteral("Account.irc.one.test")), none);
            QTRY_COMPARE(kept(key(one, QStringLiteral("alice"))), std::nullopt);
        }
    }

    // Remove forgets the host's server password, marked and kept, with or without an account.
    void removesTheServerPassword_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("beside an account") << QStringLiteral("alice");
        QTest::newRow("a host with no account") << QString();
    }
    void removesTheServerPassword()
    {
        QFETCH(QString, account);
        const QString one = QStringLiteral("irc.one.test");
        AccountsDialog dialog;
        type(dialog, {one, account, false, {}, {}});
        typeServerPassword(dialog, QStringLiteral("removed-server-secret"));
        press(dialog, "AddAccount");
        // Kept before Remove is pressed, so that there is a password to forget.
        QTRY_COMPARE(kept(Keyring::serverPasswordKey(one)),
                     std::optional(QStringLiteral("removed-server-secret")));

        select(dialog, "AccountsList", 0);
        press(dialog, "RemoveAccount");

        // Nothing else was stored for the host, so its row goes altogether.
        QCOMPARE(rows(dialog, "AccountsList", 1), QStringList());
        QCOMPARE(stored(QStringLiteral("ServerPassword.irc.one.test")), none);
        QCOMPARE(Accounts::hasServerPassword(one), false);
        // Polled, since the row and the mark are gone at once but the keyring answers later.
        QTRY_COMPARE(kept(Keyring::serverPasswordKey(one)), std::nullopt);
    }

    // The identity is stored beside the account, each field that is not empty; a host with an
    // identity and no account is listed too, its account's columns empty.
    void addsAnIdentity_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QStringList>("identity");
        QTest::addColumn<QString>("listed");
        QTest::newRow("with an account")
            << QStringLiteral("alice")
            << QStringList{"net", "net2", "net3", "netuser", "net@example.org"}
            << QStringLiteral("irc.one.test | alice | PLAIN |  |  | net");
        // Only two of the five fields are filled; the other three must not be stored, not even as
        // empty values.
        QTest::newRow("without an account")
            << QString() << QStringList{"net", "", "", "", "net@example.org"}
            << QStringLiteral("irc.one.test |  |  |  |  | net");
        // The nickname's column is empty here, so the row ends in a blank after the last
        // separator. The host is listed all the same, because one field of its identity is set.
        QTest::newRow("a user name alone") << QString() << QStringList{"", "", "", "netuser", ""}
                                           << QStringLiteral("irc.one.test |  |  |  |  | ");
    }
    void addsAnIdentity()
    {
        QFETCH(QString, account);
        QFETCH(QStringList, identity);
        QFETCH(QString, listed);
        AccountsDialog dialog;
        type(dialog, {QStringLiteral(" IRC.One.Test"), account, false, {}, {}});
        typeIdentity(dialog, identity);
        press(dialog, "AddAccount");

        // Six columns, the last of which shows the identity's first nickname only.
        QCOMPARE(rows(dialog, "AccountsList", 6), QStringList{listed});
        // Shown only when something was refused, so it also tells that an identity without an
        // account is accepted.
        QVERIFY(!isShown(dialog, "AccountStatus"));
        QCOMPARE(storedIdentity(QStringLiteral("irc.one.test")), orNone(identity));
        QCOMPARE(stored(QStringLiteral("Account.irc.one.test")),
                 account.isEmpty() ? none : account);
        // Without an account the mechanism is not stored either, whatever the box shows.
        QCOMPARE(stored(QStringLiteral("SaslMechanism.irc.one.test")),
                 account.isEmpty() ? none : QStringLiteral("PLAIN"));
    }

    void refusesAnIdentityThatCannotBeStored_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("password");
        QTest::newRow("no host") << QString() << QString();
        // The identity alone could be stored, but the password has no account to belong to, so the
        // whole entry is refused and the identity is not stored by itself.
        QTest::newRow("a password without an account name")
            << QStringLiteral("irc.two.test") << QStringLiteral("refused-secret");
        // A host listed without an account is taken all the same, so adding it again in capitals
        // is refused as it is for accounts.
        QTest::newRow("a host listed with its identity alone")
            << QStringLiteral("IRC.ONE.TEST") << QString();
    }
    void refusesAnIdentityThatCannotBeStored()
    {
        QFETCH(QString, host);
        QFETCH(QString, password);
        // Only the first nickname is given. Stored without the dialog, it is the entry that each
        // row has to leave as it is.
        Identities::store({QStringLiteral("irc.one.test"), {"net"}});
        QStringList before = Settings.settingNames(Options::section);
        before.sort();
        AccountsDialog dialog;
        type(dialog, {host, QString(), false, password, {}});
        typeIdentity(dialog, {"other"});
        press(dialog, "AddAccount");
        QStringList after = Settings.settingNames(Options::section);
        after.sort();
        QCOMPARE(after, before);
        QVERIFY(isShown(dialog, "AccountStatus"));
        // Compares the value, which the setting names cannot do: "other" in place of "net" would
        // show here.
        QCOMPARE(rows(dialog, "AccountsList", 6), QStringList{"irc.one.test |  |  |  |  | net"});
    }

    // Starting from irc.one.test with the account alice, "first-secret" kept, and the identity
    // net, net2, netuser. Selected, the editor shows the identity, each empty field showing the
    // set-up's value greyed.
    void changesAnIdentity_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QStringList>("identity");
        QTest::addColumn<QString>("listed");
        const QString one = QStringLiteral("irc.one.test");
        const QString alice = QStringLiteral("alice");
        // Starts from net2 as the second nickname; emptied, its setting has to be removed rather
        // than stored empty.
        QTest::newRow("a field emptied is the set-up's again")
            << one << alice << QStringList{"net", "", "", "netuser", ""}
            << QStringLiteral("irc.one.test | alice | PLAIN |  |  | net");
        QTest::newRow("another host takes the identity along")
            << QStringLiteral("irc.two.test") << alice
            << QStringList{"net", "net2", "", "netuser", ""}
            << QStringLiteral("irc.two.test | alice | PLAIN |  |  | net");
        // The host, and with it the identity's settings, stays the same; only the account and its
        // password go.
        QTest::newRow("no account name: the account goes, the identity stays")
            << one << QString() << QStringList{"net", "net2", "", "netuser", ""}
            << QStringLiteral("irc.one.test |  |  |  |  | net");
        QTest::newRow("every field emptied: the account alone")
            << one << alice << QStringList{"", "", "", "", ""}
            << QStringLiteral("irc.one.test | alice | PLAIN |  |  | ");
    }
    void changesAnIdentity()
    {
        QFETCH(QString, host);
        QFETCH(QString, account);
        QFETCH(QStringList, identity);
        QFETCH(QString, listed);
        const QString one = QStringLiteral("irc.one.test");
        const QString oldKey = key(one, QStringLiteral("alice"));
        // Gives the set-up a third nickname that can be recognised. The host sets none of its own,
        // so this is the text to be greyed in that field.
        Settings.WriteSetting(QStringLiteral("User"), QStringLiteral("Nick3"),
                              QStringLiteral("setup3"));
        {
            // Closed at the end of the block, so the dialog below takes the account and the
            // identity from the settings.
            AccountsDialog adding;
            type(adding, {one, QStringLiteral("alice"), false, QStringLiteral("first-secret"), {}});
            typeIdentity(adding, {"net", "net2", "", "netuser", ""});
            press(adding, "AddAccount");
        }
        // The password has to be there before a change can move or forget it.
        QTRY_COMPARE(kept(oldKey), std::optional(QStringLiteral("first-secret")));

        AccountsDialog dialog;
        // No row is selected yet, and the editor starts empty.
        QCOMPARE(shownIdentity(dialog), QStringList(5, QString()));
        select(dialog, "AccountsList", 0);
        // The third nickname and the e-mail text are not set for the host and come back as empty
        // texts, not as the set-up's values. Were they filled in, Change would store them as the
        // host's own.
        QCOMPARE(shownIdentity(dialog), (QStringList{"net", "net2", "", "netuser", ""}));
        QCOMPARE(control<QLineEdit>(dialog, "ThirdNicknameEdit")->placeholderText(),
                 QStringLiteral("setup3"));
        // This test writes no e-mail text into the set-up, so the greyed one is the default.
        QCOMPARE(control<QLineEdit>(dialog, "EmailEdit")->placeholderText(),
                 QStringLiteral("anon"));
        type(dialog, {host, account, false, {}, {}});
        typeIdentity(dialog, identity);
        press(dialog, "ChangeAccount");

        // The columns for the account come from one group of settings and the nickname from
        // another, so each can be empty without the other.
        QCOMPARE(rows(dialog, "AccountsList", 6), QStringList{listed});
        QCOMPARE(storedIdentity(host), orNone(identity));
        // Taken to irc.two.test, the identity must leave none of its five settings behind.
        if (host != one)
            QCOMPARE(storedIdentity(one), QStringList(5, none));
        QCOMPARE(stored(QStringLiteral("Account.") + host), account.isEmpty() ? none : account);
        // The password goes with the account: kept when only the identity or the host changes,
        // forgotten when the name is emptied.
        const std::optional<QString> keptAfter =
            account.isEmpty() ? std::nullopt : std::optional(QStringLiteral("first-secret"));
        // Asked under alice even when the name was emptied. The host is the old one in that row,
        // so this is the key that has to be empty.
        QTRY_COMPARE(kept(key(host, QStringLiteral("alice"))), keptAfter);
        // Showing the set-up's value in the editor and changing the host's identity must both
        // leave the set-up itself alone.
        QCOMPARE(Settings.ReadSetting(QStringLiteral("User"), QStringLiteral("Nick3"), none),
                 QStringLiteral("setup3"));
    }

    void removesAnIdentity_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("with its account") << QStringLiteral("alice");
        QTest::newRow("without an account") << QString();
    }
    void removesAnIdentity()
    {
        QFETCH(QString, account);
        AccountsDialog dialog;
        type(dialog, {QStringLiteral("irc.one.test"), account, false, {}, {}});
        typeIdentity(dialog, {"net", "net2", "net3", "netuser", "net@example.org"});
        press(dialog, "AddAccount");
        // A second host with one nickname and no account, to show that the removal takes just the
        // selected one.
        type(dialog, {QStringLiteral("irc.two.test"), QString(), false, {}, {}});
        typeIdentity(dialog, {"two"});
        press(dialog, "AddAccount");

        // Row 0 is irc.one.test, as the list is sorted by host.
        select(dialog, "AccountsList", 0);
        press(dialog, "RemoveAccount");

        QCOMPARE(rows(dialog, "AccountsList", 1), QStringList{"irc.two.test"});
        // All five settings have to go, in the row without an account too, where nothing else was
        // stored.
        QCOMPARE(storedIdentity(QStringLiteral("irc.one.test")), QStringList(5, none));
        QCOMPARE(stored(QStringLiteral("Account.irc.one.test")), none);
        QCOMPARE(storedIdentity(QStringLiteral("irc.two.test")),
                 (QStringList{"two", none, none, none, none}));
    }

    void listsAndRemovesTrustedCertificates()
    {
        const QString one = QStringLiteral("AB:CD:01");
        const QString two = QStringLiteral("AB:CD:02");
        const QString three = QStringLiteral("AB:CD:03");
        // Trust goes by host and port together, so one host can have two certificates, and
        // removing one must leave the other.
        TransportSecurity::trustCertificate(QStringLiteral("irc.one.test"), QStringLiteral("6697"),
                                            one);
        TransportSecurity::trustCertificate(QStringLiteral("irc.one.test"), QStringLiteral("7000"),
                                            two);
        // Listed in lower case below, as the hosts of accounts are.
        TransportSecurity::trustCertificate(QStringLiteral("Other.Test"), QStringLiteral("6697"),
                                            three);
        AccountsDialog dialog;
        QCOMPARE(rows(dialog, "CertificatesList", 3),
                 QStringList({"irc.one.test | 6697 | AB:CD:01", "irc.one.test | 7000 | AB:CD:02",
                              "other.test | 6697 | AB:CD:03"}));
        // Enabled only once a row is selected, so there is nothing to remove by mistake.
        QVERIFY(!control<QPushButton>(dialog, "RemoveCertificate")->isEnabled());

        // The middle row: it shares its host with the first, so a removal by host alone would take
        // both.
        select(dialog, "CertificatesList", 1);
        press(dialog, "RemoveCertificate");

        QCOMPARE(rows(dialog, "CertificatesList", 2),
                 QStringList({"irc.one.test | 6697", "other.test | 6697"}));
        // An empty string means that no certificate is trusted for this host and port.
        QCOMPARE(TransportSecurity::trustedCertificate(QStringLiteral("irc.one.test"),
                                                       QStringLiteral("7000")),
                 QString());
        QCOMPARE(TransportSecurity::trustedCertificate(QStringLiteral("irc.one.test"),
                                                       QStringLiteral("6697")),
                 one);
        // A new dialog reads the list again, so the removal has reached the settings and not just
        // the rows shown.
        QCOMPARE(rows(AccountsDialog(), "CertificatesList", 2),
                 QStringList({"irc.one.test | 6697", "other.test | 6697"}));
    }

    // A fingerprint is never cut short: its column is as wide as it, the dialog asks for the
    // room to show it whole, and where the screen gives less the list scrolls sideways to it.
    void fingerprintsShowWhole()
    {
        QStringList bytes;
        // Makes 32 bytes of two digits, from 16 ("10") and 23 ("17") up to 31 * 7 + 16 = 233
        // ("E9"). None passes 255, so with the colons between them the text is 32 * 2 + 31 = 95
        // characters long.
        for (int byte = 0; byte < 32; ++byte)
            bytes.append(
                QStringLiteral("%1").arg(byte * 7 + 16, 2, 16, QLatin1Char('0')).toUpper());
        const QString fingerprint = bytes.join(QLatin1Char(':'));
        TransportSecurity::trustCertificate(QStringLiteral("irc.example.net"),
                                            QStringLiteral("6697"), fingerprint);
        AccountsDialog dialog;
        // The list has to be on the page in front, since the widths measured below are those of a
        // list laid out on the screen.
        control<QTabWidget>(dialog, "AccountsPages")->setCurrentIndex(1);
        dialog.show();
        // Columns and viewport get their real widths when the window is shown; before that the
        // comparisons would rest on provisional ones.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* list = control<QTreeWidget>(dialog, "CertificatesList");
        QCOMPARE(list->topLevelItem(0)->text(2), fingerprint);
        const QFontMetrics shown(list->topLevelItem(0)->font(2));
        // Wider than the text and not merely equal, because a cell also needs room around its
        // text.
        QVERIFY(list->columnWidth(2) > shown.horizontalAdvance(fingerprint));
        // How far the column's right edge lies outside the visible part: a column that starts at
        // 200 and is 700 wide in a viewport of 600 leaves 300 missing. Zero or less means that it
        // fits.
        const int missing =
            list->header()->sectionPosition(2) + list->columnWidth(2) - list->viewport()->width();
        // The width the dialog asks for has to make up for what is missing at its present width.
        // If the screen gave it less, the size hint still names the full width.
        QVERIFY(dialog.sizeHint().width() >= dialog.width() + missing);
        // The scroll bar has to reach far enough to bring the end of the fingerprint into view.
        QVERIFY(list->horizontalScrollBar()->maximum() >= missing);
    }

    void listsAndRemovesPolicies()
    {
        TransportSecurity::storePolicy(QStringLiteral("irc.one.test"), 6697, 3600);
        TransportSecurity::storePolicy(QStringLiteral("irc.two.test"), 7000, 86400);
        // Written as text, because it has to be a policy that ran out long ago. The list below
        // must leave it out.
        Settings.WriteSetting(Options::section, QStringLiteral("StsPolicy.irc.over.test"),
                              QStringLiteral("port=6697 duration=60 expires=2001-01-01T00:00:00Z"));
        AccountsDialog dialog;
        QCOMPARE(rows(dialog, "PoliciesList", 2),
                 QStringList({"irc.one.test | 6697", "irc.two.test | 7000"}));
        // The third column is only checked for having a text, not for which one.
        QVERIFY(!control<QTreeWidget>(dialog, "PoliciesList")->topLevelItem(0)->text(2).isEmpty());
        QVERIFY(!control<QPushButton>(dialog, "RemovePolicy")->isEnabled());

        // Row 0 is irc.one.test; the other policy has to stay.
        select(dialog, "PoliciesList", 0);
        press(dialog, "RemovePolicy");

        QCOMPARE(rows(dialog, "PoliciesList", 2), QStringList{"irc.two.test | 7000"});
        QCOMPARE(stored(QStringLiteral("StsPolicy.irc.one.test")), none);
        QCOMPARE(TransportSecurity::policy(QStringLiteral("irc.one.test")).has_value(), false);
        // value() throws when there is no policy, so a removal that took both would fail here too.
        QCOMPARE(TransportSecurity::policy(QStringLiteral("irc.two.test")).value().port, 7000);
    }

#ifdef VESK_TEST_KEYRING
    // Last: the keyring stays locked. It refuses to keep the password, which is then held in
    // memory, and the dialog says so.
    void saysInTheDialogWhenTheKeyringIsLocked()
    {
        // The keyring has answered up to now, so in this build the note that is said once a run
        // has not been used up.
        QVERIFY(secrets.lockLoginKeyring());
        AccountsDialog dialog;
        type(dialog, {QStringLiteral("irc.one.test"),
                      QStringLiteral("alice"),
                      false,
                      QStringLiteral("locked-secret"),
                      {}});
        press(dialog, "AddAccount");
        QTRY_VERIFY(isShown(dialog, "KeyringNote"));
        QVERIFY(control<QLabel>(dialog, "KeyringNote")
                    ->text()
                    .contains(QStringLiteral("kept only until Vesk closes")));
        std::optional<QString> obtained;
        QObject context;
        // Asked through Passwords and not through kept(), which in this build looks into the
        // keyring itself and would miss a password held in memory.
        Passwords::obtain(
            key(QStringLiteral("irc.one.test"), QStringLiteral("alice")), {}, {}, &context,
            [&](const Passwords::Obtained& answer) { obtained = answer.password.value_or(none); });
        QTRY_COMPARE(obtained, std::optional(QStringLiteral("locked-secret")));
    }
#endif

private:
    // The password kept under the key, never asking for it: in the keyring itself when one
    // answers, else in memory.
    std::optional<QString> kept(const QString& passwordKey)
    {
#ifdef VESK_TEST_KEYRING
        const auto loaded = KeyringCalls::load(passwordKey);
        // Nothing loaded and an answer without a password both count as none kept.
        return loaded ? loaded->password : std::nullopt;
#else
        // Two levels: the outer one tells whether the answer has come, the inner one whether it
        // holds a password. With one level an answer of "none" would look like no answer, and the
        // wait would run out.
        std::optional<std::optional<QString>> answer;
        QObject context;
        Passwords::obtain(passwordKey, {}, {}, &context,
                          [&](const Passwords::Obtained& obtained) { answer = obtained.password; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 15000))
            return QStringLiteral("<no answer>");
        return *answer;
#endif
    }

    // Made anew by init() for each test and each data row, and released by cleanup().
    std::unique_ptr<TemporarySettings> settings;
    std::unique_ptr<DialogScript> dialogs;
    // One folder for the whole run; it holds the certificate file, which the tests only refer to
    // by its path.
    QTemporaryDir files;
    QString certificate;
#ifdef VESK_TEST_KEYRING
    // Declared before the service, which is built with it and so is destroyed first, while the bus
    // is still there.
    SessionBus bus;
    SecretService secrets{bus};
#endif
};

// Makes the QApplication that the widgets need and runs the private slots in the order they are
// declared.
QTEST_MAIN(AccountsDialogTest)
#include "tst_accountsdialog.moc"
