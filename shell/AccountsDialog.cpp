/*
 * Shows three tabbed lists, of accounts by host, accepted certificates and secure connection
 * policies, and lets the user edit the first and remove rows from all three. A list is filled from
 * its store in the same order as the member that holds its records, so a selected row number
 * serves as an index into that member. The Add, Change and Remove handlers write to the stores at
 * once and then load the list again, which brings rows and records back in step; closing the
 * dialog saves nothing further. Add and Change first check the fields through editedAccount(),
 * then store account, passwords and identity, and reload last, because the reload empties the
 * password fields. Passwords go through the keyring, whose answers come back through callbacks and
 * may end up in a note on the accounts page.
 */
#include "shell/AccountsDialog.h"

#include "platform/Dialogs.h"
#include "platform/Errors.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The page becomes the list's parent and so deletes it. One row at a time can be selected, which
// selectedRow() relies on, and sorting stays off so that rows keep the order they were filled in.
QTreeWidget* makeList(QWidget* page, const char* name, const QStringList& headers)
{
    auto* list = new QTreeWidget(page);
    list->setObjectName(QString::fromLatin1(name));
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->header()->setStretchLastSection(true);
    return list;
}

// Item texts are plain text: a host name from the settings shows as it is written.
void fill(QTreeWidget* list, const QList<QStringList>& rows)
{
    // Clearing drops the selection too, so the handlers of itemSelectionChanged can run here,
    // before the new rows exist; they then find no row selected.
    list->clear();
    for (const QStringList& row : rows)
        new QTreeWidgetItem(list, row);
    const int gap = list->fontMetrics().horizontalAdvance(QStringLiteral("    "));
    // The last column is left out: with three columns only 0 and 1 are fitted to their contents
    // and widened by four blanks. The last one stretches, or is sized by the caller, as
    // loadCertificates() does.
    for (int column = 0; column + 1 < list->columnCount(); ++column) {
        list->resizeColumnToContents(column);
        list->setColumnWidth(column, list->columnWidth(column) + gap);
    }
}

// Gives -1 with nothing selected, which callers must test before using the result as an index.
// Otherwise it is the position at which fill() added the row.
int selectedRow(const QTreeWidget* list)
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
}

// Qt makes push buttons in a dialog auto-default, so that Enter typed in a field could press one.
// With that off, Enter does not add, change or remove anything by way of these buttons.
QPushButton* makeButton(QWidget* page, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, page);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// A page of one list, what it holds said above it and a Remove button below it, which can be
// pressed while a row is selected.
QWidget* makeRemovablesPage(const char* listName, const QStringList& headers,
                            const char* buttonName, const QString& explanation, QTreeWidget*& list,
                            QPushButton*& removeButton)
{
    // Made without a parent: the tab widget takes the page over in addTab(). The list and the
    // button go back to the caller through the two reference parameters.
    auto* page = new QWidget;
    list = makeList(page, listName, headers);
    removeButton = makeButton(page, buttonName, QStringLiteral("&Remove"));
    auto* above = new QLabel(explanation, page);
    above->setWordWrap(true);
    above->setBuddy(list);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(above);
    layout->addWidget(list, 1);
    layout->addWidget(removeButton, 0, Qt::AlignLeft);

    // The lambda copies the two pointers, not the references, so it does not depend on the
    // caller's variables. It runs only when the selection changes; the loaders therefore disable
    // the button themselves after a refill.
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, removeButton,
                     [list, removeButton] { removeButton->setEnabled(selectedRow(list) >= 0); });
    return page;
}

// Plain text, because the notes carry host names as typed and error texts from the keyring, which
// must not be read as markup.
QLabel* makeNote(QWidget* page, const char* name)
{
    auto* note = new QLabel(page);
    note->setObjectName(QString::fromLatin1(name));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    return note;
}

// A name goes into a setting's name and a keyring key, "sasl/<host>/<account>", where a blank or
// a slash would end it.
bool fitsInAKey(const QString& name)
{
    // An empty name passes, as there is no character to object to. That is intended for the
    // account name, which may be left out; editedAccount() tests for an empty host itself.
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('\\');
    });
}

// Meant for an account with a name. Callers test the name first, since a host that has only a
// server password or an identity has no such key.
QString passwordKey(const Accounts::Account& account)
{
    return Keyring::saslKey(account.host, account.name);
}

} // namespace

AccountsDialog::AccountsDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AccountsDialog"));
    setWindowTitle(QStringLiteral("Accounts and Certificates"));
    setSizeGripEnabled(true);

    // The pages come before the loading below, as the loaders write into the lists, buttons and
    // fields made here.
    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("AccountsPages"));
    pages->addTab(createAccountsPage(), QStringLiteral("&Accounts"));
    pages->addTab(createCertificatesPage(), QStringLiteral("Trusted &Certificates"));
    pages->addTab(createPoliciesPage(), QStringLiteral("Secure Connection &Policies"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("AccountsButtons"));
    // A Close button has the reject role, so the box reports it as rejected(). Nothing is undone
    // by it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(buttons);

    guarded([this] {
        loadAccounts();
        loadCertificates();
        loadPolicies();
    });
    // Wide enough for the lists as loaded, where the screen has the room.
    resize(sizeHint().expandedTo(QSize(720, 460)).boundedTo(screen()->availableGeometry().size()));
}

QWidget* AccountsDialog::createAccountsPage()
{
    auto* page = new QWidget;
    // The order of the headers must match the order in which loadAccounts() puts together its
    // rows.
    accountsList = makeList(page, "AccountsList",
                            {QStringLiteral("Host"), QStringLiteral("Account"),
                             QStringLiteral("Mechanism"), QStringLiteral("Client certificate"),
                             QStringLiteral("Server password"), QStringLiteral("Nickname")});
    keyringNote = makeNote(page, "KeyringNote");
    keyringNote->hide();

    auto* editor = new QGroupBox(QStringLiteral("Account"), page);
    editor->setObjectName(QStringLiteral("AccountEditor"));
    hostEdit = new QLineEdit(editor);
    hostEdit->setObjectName(QStringLiteral("HostEdit"));
    hostEdit->setPlaceholderText(QStringLiteral("irc.example.net"));
    accountEdit = new QLineEdit(editor);
    accountEdit->setObjectName(QStringLiteral("AccountEdit"));
    mechanismBox = new QComboBox(editor);
    mechanismBox->setObjectName(QStringLiteral("MechanismBox"));
    // The item's data is the mechanism's name, and the code looks up and reads back that data
    // alone. The visible text can be reworded without touching stored accounts.
    mechanismBox->addItem(QStringLiteral("PLAIN: account and password"),
                          Accounts::mechanismName(Accounts::Mechanism::Plain));
    mechanismBox->addItem(QStringLiteral("EXTERNAL: client certificate"),
                          Accounts::mechanismName(Accounts::Mechanism::External));
    passwordEdit = new QLineEdit(editor);
    passwordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    certificateEdit = new QLineEdit(editor);
    certificateEdit->setObjectName(QStringLiteral("CertificateEdit"));
    certificateEdit->setPlaceholderText(
        QStringLiteral("PEM file with the certificate and its key"));
    browseCertificate = makeButton(editor, "BrowseCertificate", QStringLiteral("&Browse…"));
    auto* certificateRow = new QHBoxLayout;
    certificateRow->addWidget(certificateEdit);
    certificateRow->addWidget(browseCertificate);

    auto* form = new QFormLayout(editor);
    form->addRow(QStringLiteral("&Host:"), hostEdit);
    form->addRow(QStringLiteral("Acco&unt:"), accountEdit);
    form->addRow(QStringLiteral("&Mechanism:"), mechanismBox);
    form->addRow(QStringLiteral("Pass&word:"), passwordEdit);
    // A row of two controls gets no buddy of its own: the label is given the file's field.
    auto* certificateLabel = new QLabel(QStringLiteral("Certificate &file:"), editor);
    certificateLabel->setBuddy(certificateEdit);
    form->addRow(certificateLabel, certificateRow);
    // Sent before anything else on the connection, as a bouncer wants it; a host may have one
    // and no account.
    serverPasswordEdit = new QLineEdit(editor);
    serverPasswordEdit->setObjectName(QStringLiteral("ServerPasswordEdit"));
    serverPasswordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&Server password:"), serverPasswordEdit);

    accountStatus = makeNote(page, "AccountStatus");
    accountStatus->hide();
    addButton = makeButton(page, "AddAccount", QStringLiteral("A&dd"));
    changeButton = makeButton(page, "ChangeAccount", QStringLiteral("Chan&ge"));
    removeAccountButton = makeButton(page, "RemoveAccount", QStringLiteral("&Remove"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(addButton);
    buttonRow->addWidget(changeButton);
    buttonRow->addWidget(removeAccountButton);
    buttonRow->addStretch();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(accountsList, 1);
    layout->addWidget(keyringNote);
    layout->addWidget(editor);
    layout->addWidget(createIdentityEditor(page));
    layout->addWidget(accountStatus);
    layout->addLayout(buttonRow);

    connect(accountsList, &QTreeWidget::itemSelectionChanged, this,
            [this] { guarded([this] { showSelectedAccount(); }); });
    // The new index is not passed on: showMechanism() reads the box itself, so it can also be
    // called when the index has not changed.
    connect(mechanismBox, &QComboBox::currentIndexChanged, this, [this] { showMechanism(); });
    connect(browseCertificate, &QPushButton::clicked, this,
            [this] { guarded([this] { chooseCertificate(); }); });
    connect(addButton, &QPushButton::clicked, this, [this] { guarded([this] { addAccount(); }); });
    connect(changeButton, &QPushButton::clicked, this,
            [this] { guarded([this] { changeAccount(); }); });
    connect(removeAccountButton, &QPushButton::clicked, this,
            [this] { guarded([this] { removeAccount(); }); });
    // With the list still empty this sets the starting state: Change and Remove disabled, and the
    // fields enabled for the mechanism in the box. It has to follow the creation of all the
    // controls it touches, those of the identity editor included.
    showSelectedAccount();
    return page;
}

// The host's own nicknames, user name and e-mail text, as the set-up's user settings; an empty
// field is the set-up's value, which it shows greyed.
QWidget* AccountsDialog::createIdentityEditor(QWidget* page)
{
    auto* editor = new QGroupBox(QStringLiteral("Identity on this host"), page);
    editor->setObjectName(QStringLiteral("IdentityEditor"));
    auto* form = new QFormLayout(editor);
    // The order must be that of Identities::Field, because the index of a row here is used as the
    // field's number when values and placeholders are read and written.
    const std::array<std::pair<const char*, QString>, Identities::fieldCount> fields{{
        {"NicknameEdit", QStringLiteral("&Nickname:")},
        {"SecondNicknameEdit", QStringLiteral("Second nic&kname:")},
        {"ThirdNicknameEdit", QStringLiteral("&Third nickname:")},
        {"UsernameEdit", QStringLiteral("Us&er name:")},
        {"EmailEdit", QStringLiteral("Ema&il:")},
    }};
    for (size_t index = 0; index < Identities::fieldCount; ++index) {
        auto* edit = new QLineEdit(editor);
        edit->setObjectName(QString::fromLatin1(fields[index].first));
        auto* label = new QLabel(fields[index].second, editor);
        label->setBuddy(edit);
        form->addRow(label, edit);
        identityEdits[index] = edit;
    }
    return editor;
}

QWidget* AccountsDialog::createCertificatesPage()
{
    auto* page = makeRemovablesPage(
        "CertificatesList",
        {QStringLiteral("Host"), QStringLiteral("Port"), QStringLiteral("SHA-256")},
        "RemoveCertificate",
        QStringLiteral("Certificates that did not verify and that you chose to trust, each for "
                       "one host and port only."),
        certificatesList, removeCertificateButton);
    // A fingerprint is shown whole, the dialog made wide enough for it; where the screen is not,
    // the list scrolls sideways. A column narrowed by hand keeps both ends, and the tip shows
    // all of it.
    certificatesList->header()->setStretchLastSection(false);
    certificatesList->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    certificatesList->setTextElideMode(Qt::ElideMiddle);
    connect(removeCertificateButton, &QPushButton::clicked, this,
            [this] { guarded([this] { removeCertificate(); }); });
    return page;
}

QWidget* AccountsDialog::createPoliciesPage()
{
    auto* page = makeRemovablesPage(
        "PoliciesList", {QStringLiteral("Host"), QStringLiteral("Port"), QStringLiteral("Expires")},
        "RemovePolicy",
        QStringLiteral("Servers that asked to be reached over TLS only, on this port, until the "
                       "policy expires."),
        policiesList, removePolicyButton);
    // The connection that enables the button with the selection was made in makeRemovablesPage();
    // only the action is added here.
    connect(removePolicyButton, &QPushButton::clicked, this,
            [this] { guarded([this] { removePolicy(); }); });
    return page;
}

// Gives one row to a host that has an account, a server password, an identity or several of these,
// and then selects the row of the host passed in. If no row has that host, nothing is selected and
// the editor keeps its text.
void AccountsDialog::loadAccounts(const QString& selectedHost)
{
    accounts = Accounts::all();
    QStringList hostsWithoutAccount = Accounts::serverPasswordHosts();
    for (const Identities::Identity& identity : Identities::all())
        hostsWithoutAccount.append(identity.host);
    // A host can have both a server password and an identity. With password hosts a and b,
    // identities for b and c, and an account for c, the list shrinks to a, b, c; a and b get a
    // nameless entry below and c is skipped, its account being there already.
    hostsWithoutAccount.removeDuplicates();
    for (const QString& host : hostsWithoutAccount) {
        if (!Accounts::forHost(host))
            accounts.append({host, {}, Accounts::Mechanism::Plain, {}});
    }
    // Sorted before the rows are built, so that accounts[row] is the record behind a row. Sorting
    // later, or in the widget alone, would make Change and Remove act on another host.
    std::sort(
        accounts.begin(), accounts.end(),
        [](const Accounts::Account& a, const Accounts::Account& b) { return a.host < b.host; });
    QList<QStringList> rows;
    for (const Accounts::Account& account : accounts) {
        const std::optional<Identities::Identity> identity = Identities::forHost(account.host);
        // The mechanism stays blank for a nameless entry, whose Plain is only a filler. The server
        // password shows as "Set", not as its text.
        rows.append(
            {account.host, account.name,
             account.name.isEmpty() ? QString() : Accounts::mechanismName(account.mechanism),
             account.clientCertificate,
             Accounts::hasServerPassword(account.host) ? QStringLiteral("Set") : QString(),
             identity ? (*identity)[Identities::Field::Nick1] : QString()});
    }
    fill(accountsList, rows);
    // What an empty identity field stands for, as the set-up has it now.
    for (size_t index = 0; index < Identities::fieldCount; ++index)
        identityEdits[index]->setPlaceholderText(Identities::setUpValue(Identities::Field(index)));
    // Selecting the row sends itemSelectionChanged, which fills the editor from the stored record.
    for (qsizetype row = 0; row < accounts.size(); ++row) {
        if (accounts[row].host == selectedHost)
            accountsList->topLevelItem(int(row))->setSelected(true);
    }
    // Needed for the case in which no row was selected before or after: no signal comes then, and
    // the buttons and placeholders would keep their old state.
    showSelectedAccount();
}

void AccountsDialog::loadCertificates()
{
    certificates = TransportSecurity::trustedCertificates();
    QList<QStringList> rows;
    for (const TransportSecurity::TrustedCertificate& trusted : certificates)
        rows.append({trusted.host, trusted.port, trusted.fingerprint});
    fill(certificatesList, rows);
    // The fingerprint's font is set before its column is measured below, since a fixed-width font
    // takes a different width. fill() did not size this column, it being the last.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int row = 0; row < certificatesList->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = certificatesList->topLevelItem(row);
        item->setFont(2, fixed);
        item->setToolTip(2, item->text(2));
    }
    certificatesList->resizeColumnToContents(2);
    // After a refill nothing is selected, and if nothing was selected before either, no signal
    // arrives to disable the button.
    removeCertificateButton->setEnabled(false);
}

void AccountsDialog::loadPolicies()
{
    policies = TransportSecurity::policies();
    QList<QStringList> rows;
    // The expiry is turned into local time and written in the short format of the user's locale.
    // It is for display only; removal works from the record in policies.
    for (const TransportSecurity::HostPolicy& known : policies)
        rows.append({known.host, QString::number(known.policy.port),
                     QLocale().toString(known.policy.expires.toLocalTime(), QLocale::ShortFormat)});
    fill(policiesList, rows);
    removePolicyButton->setEnabled(false);
}

// The editor shows the account selected, to change it, or stays as typed for a new one.
void AccountsDialog::showSelectedAccount()
{
    const std::optional<Accounts::Account> selected = selectedAccount();
    changeButton->setEnabled(selected.has_value());
    removeAccountButton->setEnabled(selected.has_value());
    // Stored passwords are not shown, and typed ones are dropped here, so that a password typed
    // for one host is not stored for the next one selected. The placeholders say instead what an
    // empty field means.
    passwordEdit->clear();
    serverPasswordEdit->clear();
    serverPasswordEdit->setPlaceholderText(selected && Accounts::hasServerPassword(selected->host)
                                               ? QStringLiteral("Empty: keep the stored one")
                                               : QStringLiteral("Empty: none"));
    if (selected) {
        hostEdit->setText(selected->host);
        accountEdit->setText(selected->name);
        mechanismBox->setCurrentIndex(
            mechanismBox->findData(Accounts::mechanismName(selected->mechanism)));
        certificateEdit->setText(selected->clientCertificate);
        // A host without an identity gets an empty one, which clears the five fields; otherwise
        // those of the host shown before would remain and be stored for this one.
        const Identities::Identity identity =
            Identities::forHost(selected->host).value_or(Identities::Identity());
        for (size_t index = 0; index < Identities::fieldCount; ++index)
            identityEdits[index]->setText(identity.values[index]);
    }
    // Called directly because setCurrentIndex() sends no signal when the mechanism is the same as
    // before, while the password placeholder also depends on the selected row.
    showMechanism();
}

// A password for PLAIN, a certificate for EXTERNAL.
void AccountsDialog::showMechanism()
{
    const bool external = Accounts::mechanismNamed(mechanismBox->currentData().toString()) ==
                          Accounts::Mechanism::External;
    const std::optional<Accounts::Account> selected = selectedAccount();
    // Goes by the account as stored, not by what the editor shows. If a row stored as EXTERNAL is
    // switched to PLAIN in the box, there is no earlier password to keep, and an empty field means
    // being asked when connecting.
    const bool passwordStored =
        selected && !selected->name.isEmpty() && selected->mechanism == Accounts::Mechanism::Plain;
    passwordEdit->setPlaceholderText(external ? QStringLiteral("Not used with a certificate")
                                     : passwordStored ? QStringLiteral("Empty: keep the stored one")
                                                      : QStringLiteral("Empty: asked for when "
                                                                       "connecting"));
    passwordEdit->setEnabled(!external);
    certificateEdit->setEnabled(external);
    browseCertificate->setEnabled(external);
}

void AccountsDialog::chooseCertificate()
{
    // Without a choice the field keeps its text.
    if (const std::optional<QString> chosen =
            Dialogs::fileBox(QStringLiteral("Client certificate"), certificateEdit->text()))
        certificateEdit->setText(*chosen);
}

void AccountsDialog::addAccount()
{
    // False, because a new host has no stored server password to count on: without an account name
    // or an identity, one must have been typed.
    const std::optional<Accounts::Account> added = editedAccount(false);
    if (!added)
        return;
    // This and the next two tests keep Add from overwriting. Any one of the three already gives
    // the host a row, and changing it is left to Change, which knows what was there before.
    if (Accounts::forHost(added->host)) {
        say(QStringLiteral("%1 has an account already: select it to change it.").arg(added->host));
        return;
    }
    if (Accounts::hasServerPassword(added->host)) {
        say(QStringLiteral("%1 has a server password already: select it to change it.")
                .arg(added->host));
        return;
    }
    if (Identities::forHost(added->host)) {
        say(QStringLiteral("%1 has an identity already: select it to change it.").arg(added->host));
        return;
    }
    if (!added->name.isEmpty())
        Accounts::store(*added);
    // The mechanism is tested as well as the text: a password typed before switching to EXTERNAL
    // is still in the disabled field and must not be kept.
    if (!added->name.isEmpty() && added->mechanism == Accounts::Mechanism::Plain &&
        !passwordEdit->text().isEmpty())
        keepPassword(passwordKey(*added), passwordEdit->text());
    // Old and new host are the same, so there is nothing to move and only a typed password is
    // stored.
    storeServerPassword(added->host, added->host);
    storeIdentity(added->host, added->host);
    say({});
    loadAccounts(added->host);
}

void AccountsDialog::changeAccount()
{
    // A copy of the record, which stays as it was while the stores change; the steps below compare
    // it with the edited one.
    const std::optional<Accounts::Account> before = selectedAccount();
    if (!before)
        return;
    // A server password already stored for the host counts, so the account name can be emptied
    // without typing that password again.
    const std::optional<Accounts::Account> after =
        editedAccount(Accounts::hasServerPassword(before->host));
    if (!after)
        return;
    // Only a new host name can collide. With the host unchanged, these tests would find the very
    // entry being edited.
    if (after->host != before->host && Accounts::forHost(after->host)) {
        say(QStringLiteral("%1 has an account already.").arg(after->host));
        return;
    }
    if (after->host != before->host && Accounts::hasServerPassword(after->host)) {
        say(QStringLiteral("%1 has a server password already.").arg(after->host));
        return;
    }
    if (after->host != before->host && Identities::forHost(after->host)) {
        say(QStringLiteral("%1 has an identity already.").arg(after->host));
        return;
    }
    // The old account goes when the host is renamed, or it would stay beside the new one, and when
    // the name is emptied, which leaves the host with only its server password or identity.
    if (after->host != before->host || after->name.isEmpty())
        Accounts::remove(before->host);
    if (!after->name.isEmpty())
        Accounts::store(*after);

    // A host with only a server password or an identity has no account's password to carry.
    const QString oldKey = before->name.isEmpty() ? QString() : passwordKey(*before);
    // The two keys decide what happens to the password. Moving bob from host a to host b with
    // nothing typed gives two different keys, so the password is moved. With the same host and
    // name the keys are equal, and an empty field leaves the stored password alone.
    const QString newKey = after->name.isEmpty() ? QString() : passwordKey(*after);
    if (newKey.isEmpty() || after->mechanism == Accounts::Mechanism::External) {
        // A certificate signs in: no password is left behind for it.
        if (!oldKey.isEmpty())
            forgetPassword(oldKey);
    } else if (!passwordEdit->text().isEmpty()) {
        // The typed password replaces the stored one. The old key is dropped only if it differs;
        // with equal keys that would remove the password just kept.
        keepPassword(newKey, passwordEdit->text());
        if (!oldKey.isEmpty() && oldKey != newKey)
            forgetPassword(oldKey);
    } else if (!oldKey.isEmpty() && oldKey != newKey) {
        movePassword(oldKey, newKey);
    }
    storeServerPassword(before->host, after->host);
    storeIdentity(before->host, after->host);
    say({});
    loadAccounts(after->host);
}

void AccountsDialog::removeAccount()
{
    const std::optional<Accounts::Account> removed = selectedAccount();
    if (!removed)
        return;
    Accounts::remove(removed->host);
    // The account's password, the server password and the identity are separate entries, so each
    // is removed by its own call. A nameless entry has no account password.
    if (!removed->name.isEmpty())
        forgetPassword(passwordKey(*removed));
    forgetServerPassword(removed->host);
    Identities::remove(removed->host);
    say({});
    // No host is passed, so no row is selected and the editor keeps the removed host's text, apart
    // from the passwords.
    loadAccounts();
}

void AccountsDialog::removeCertificate()
{
    const int row = selectedRow(certificatesList);
    if (row < 0)
        return;
    // Host and port together name the entry, as the same host can be listed for several ports. The
    // reload then renews certificates, whose indexes the removal has shifted.
    TransportSecurity::removeTrustedCertificate(certificates[row].host, certificates[row].port);
    loadCertificates();
}

void AccountsDialog::removePolicy()
{
    const int row = selectedRow(policiesList);
    if (row < 0)
        return;
    // A policy is removed by its host alone; the port is not asked for.
    TransportSecurity::removePolicy(policies[row].host);
    loadPolicies();
}

// Reads the editor into an account, or says what is wrong and returns nothing, in which case the
// callers stop before anything is stored. The parameter tells whether a stored server password
// remains in force with its field empty.
std::optional<Accounts::Account> AccountsDialog::editedAccount(bool serverPasswordKept)
{
    Accounts::Account account;
    // Blanks around the host are cut off and it is put in lower case, so " IRC.Example.net" and
    // "irc.example.net" are one host in comparisons and keys. The account name keeps its case.
    account.host = hostEdit->text().trimmed().toLower();
    account.name = accountEdit->text().trimmed();
    account.mechanism = Accounts::mechanismNamed(mechanismBox->currentData().toString());
    const bool serverPassword = serverPasswordKept || !serverPasswordEdit->text().isEmpty();
    if (account.host.isEmpty() ||
        (account.name.isEmpty() && !serverPassword && editedIdentity(account.host).isEmpty())) {
        say(QStringLiteral(
            "An account needs a host and an account name, a server password or an identity."));
        return std::nullopt;
    }
    if (!fitsInAKey(account.host) || !fitsInAKey(account.name)) {
        say(QStringLiteral("A host or account name holds no blanks and no slashes."));
        return std::nullopt;
    }
    // An account's password is stored under host and name, so without a name there is no key for
    // it.
    if (account.name.isEmpty() && !passwordEdit->text().isEmpty()) {
        say(QStringLiteral("A password needs an account name."));
        return std::nullopt;
    }
    // Only EXTERNAL fills in the certificate, so changing an account to PLAIN drops the path it
    // had. The test is that the file exists; its contents are not read here.
    if (!account.name.isEmpty() && account.mechanism == Accounts::Mechanism::External) {
        account.clientCertificate = certificateEdit->text().trimmed();
        if (!QFileInfo(account.clientCertificate).isFile()) {
            say(QStringLiteral("EXTERNAL needs the file with the client certificate and its key."));
            return std::nullopt;
        }
    }
    return account;
}

std::optional<Accounts::Account> AccountsDialog::selectedAccount() const
{
    const int row = selectedRow(accountsList);
    if (row < 0)
        return std::nullopt;
    return accounts[row];
}

void AccountsDialog::storeServerPassword(const QString& before, const QString& host)
{
    const QString typed = serverPasswordEdit->text();
    // True only if the host was renamed and the old one had a server password. With nothing typed
    // and nothing to move, what is stored stays as it is.
    const bool moved = host != before && Accounts::hasServerPassword(before);
    if (typed.isEmpty() && !moved)
        return;
    // The order matters when both hosts are the same: cleared and then set, the mark ends up set,
    // while the reverse would leave a host with a password marked as having none.
    Accounts::setServerPassword(before, false);
    Accounts::setServerPassword(host, true);
    const QString oldKey = Keyring::serverPasswordKey(before);
    const QString newKey = Keyring::serverPasswordKey(host);
    // An empty field gets this far only for a renamed host, whose stored password then goes along
    // to the new key.
    if (typed.isEmpty()) {
        movePassword(oldKey, newKey);
        return;
    }
    keepPassword(newKey, typed);
    // Only after a move. If the host is unchanged the two keys are equal, and forgetting the old
    // one would remove the password stored just above.
    if (moved)
        forgetPassword(oldKey);
}

void AccountsDialog::forgetServerPassword(const QString& host)
{
    // The mark in the settings and the password in the keyring go together, or the list would
    // still show "Set".
    Accounts::setServerPassword(host, false);
    forgetPassword(Keyring::serverPasswordKey(host));
}

void AccountsDialog::storeIdentity(const QString& before, const QString& host)
{
    // After a rename the old host's identity would otherwise stay and keep a row of its own in the
    // list.
    if (host != before)
        Identities::remove(before);
    Identities::store(editedIdentity(host));
}

Identities::Identity AccountsDialog::editedIdentity(const QString& host) const
{
    Identities::Identity identity{host, {}};
    for (size_t index = 0; index < Identities::fieldCount; ++index)
        identity.values[index] = identityEdits[index]->text();
    return identity;
}

// The keyring's answers matter after the dialog has closed too: a password it did not keep is
// held in memory, a moved one let go of under its old key. They go to the application, and on to
// the dialog while it is open.
void AccountsDialog::keepPassword(const QString& key, const QString& password)
{
    // The QPointer turns null when the dialog is destroyed, so an answer that comes later is not
    // passed to a deleted object. The application as context keeps the callback alive beyond the
    // dialog.
    Passwords::keep(key, password, QCoreApplication::instance(),
                    [dialog = QPointer(this)](const Passwords::Obtained& kept) {
                        if (dialog)
                            dialog->passwordKept(kept);
                    });
}

void AccountsDialog::movePassword(const QString& from, const QString& to)
{
    // Reported through the same handler as a new password, since storing under the new key can
    // fail to reach the keyring in the same way.
    Passwords::move(from, to, QCoreApplication::instance(),
                    [dialog = QPointer(this)](const Passwords::Obtained& kept) {
                        if (dialog)
                            dialog->passwordKept(kept);
                    });
}

void AccountsDialog::forgetPassword(const QString& key)
{
    Passwords::forget(key, QCoreApplication::instance(),
                      [dialog = QPointer(this)](const Keyring::Result& result) {
                          if (dialog)
                              dialog->passwordForgotten(result);
                      });
}

// Said once per run, and in the dialog: a box would interrupt for something not wrong.
void AccountsDialog::passwordKept(const Passwords::Obtained& kept)
{
    // An empty text means there is nothing to tell. Otherwise it is the reason, to which the full
    // stop is added here; the note then stays for as long as the dialog is there.
    if (kept.notKept.isEmpty())
        return;
    keyringNote->setText(kept.notKept + QLatin1Char('.'));
    keyringNote->show();
}

// Can run some time after the click that asked for the removal, and then replaces whatever the
// status line shows.
void AccountsDialog::passwordForgotten(const Keyring::Result& result)
{
    // With no keyring there was nothing in it to forget.
    if (result.outcome == Keyring::Outcome::Refused)
        say(QStringLiteral("The keyring did not remove the password (%1).").arg(result.error));
}

// One line serves all messages, a new one replacing the last. An empty text hides the label, so it
// takes no room; the handlers use that to clear an old complaint once their work is done.
void AccountsDialog::say(const QString& text)
{
    accountStatus->setText(text);
    accountStatus->setHidden(text.isEmpty());
}
