#pragma once

#include "platform/Passwords.h"
#include "settings/Accounts.h"
#include "settings/Identities.h"
#include "settings/TransportSecurity.h"

#include <QDialog>
#include <QList>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// Accounts and certificates: the account for each host with its password or client
// certificate, its server password and the identity the host uses in place of the set-up's; the
// certificates the user trusted and the servers' secure connection policies.
// What it changes or removes is used from the next connection on.
class AccountsDialog : public QDialog {
    Q_OBJECT

public:
    explicit AccountsDialog(QWidget* parent = nullptr);

private:
    QWidget* createAccountsPage();
    QWidget* createIdentityEditor(QWidget* page);
    QWidget* createCertificatesPage();
    QWidget* createPoliciesPage();

    void loadAccounts(const QString& selectedHost = QString());
    void loadCertificates();
    void loadPolicies();

    void showSelectedAccount();
    void showMechanism();
    void chooseCertificate();
    void addAccount();
    void changeAccount();
    void removeAccount();
    void removeCertificate();
    void removePolicy();

    // The account as the editor shows it, without a name for a host that has only a server
    // password (typed, or kept when serverPasswordKept) or an identity; none, with the reason
    // shown, when it cannot be stored.
    std::optional<Accounts::Account> editedAccount(bool serverPasswordKept);
    std::optional<Accounts::Account> selectedAccount() const;
    // The server password typed for the host, kept; or, left empty, the one the host had
    // before, taken along to it.
    void storeServerPassword(const QString& before, const QString& host);
    void forgetServerPassword(const QString& host);
    // The host's identity as the editor shows it, stored in place of the one the host had before.
    void storeIdentity(const QString& before, const QString& host);
    Identities::Identity editedIdentity(const QString& host) const;
    void keepPassword(const QString& key, const QString& password);
    void movePassword(const QString& from, const QString& to);
    void forgetPassword(const QString& key);
    void passwordKept(const Passwords::Obtained& kept);
    void passwordForgotten(const Keyring::Result& result);
    void say(const QString& text);

    QTreeWidget* accountsList = nullptr;
    QLineEdit* hostEdit = nullptr;
    QLineEdit* accountEdit = nullptr;
    QComboBox* mechanismBox = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* certificateEdit = nullptr;
    QLineEdit* serverPasswordEdit = nullptr;
    QPushButton* browseCertificate = nullptr;
    std::array<QLineEdit*, Identities::fieldCount> identityEdits{};
    QPushButton* addButton = nullptr;
    QPushButton* changeButton = nullptr;
    QPushButton* removeAccountButton = nullptr;
    QLabel* accountStatus = nullptr;
    QLabel* keyringNote = nullptr;
    QTreeWidget* certificatesList = nullptr;
    QPushButton* removeCertificateButton = nullptr;
    QTreeWidget* policiesList = nullptr;
    QPushButton* removePolicyButton = nullptr;

    // What the lists show, row by row; a host with a server password or an identity and no
    // account is a row without an account name.
    QList<Accounts::Account> accounts;
    QList<TransportSecurity::TrustedCertificate> certificates;
    QList<TransportSecurity::HostPolicy> policies;
};
