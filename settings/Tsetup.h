#pragma once

#include "settings/Options.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

// Setup dialog: the user's nicknames, user name, e-mail text, the list of servers, the options
// and the proxy; closing it saves everything it shows.
class Tsetup : public QWidget {
    Q_OBJECT

public:
    explicit Tsetup(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Handlers, named after the control and the event.
    void FormShow();
    void FormClose();
    void BitBtn1Click();
    void BitBtn2Click();
    QWidget* createUserSettingsPage();
    QWidget* createServersPage();
    QWidget* createOptionsPage();
    QWidget* createProxyGroup();
    void showProxyKind();
    static const Options::Definition& optionNamed(const QString& name);

    QTabWidget* TabbedNotebook1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QList<QWidget*> optionControls; // named after their options
    QComboBox* Proxy = nullptr;     // the kinds, each with its stored name as its data
    QLineEdit* ProxyHost = nullptr;
    QSpinBox* ProxyPort = nullptr; // 0 for the kind's usual port
    QLineEdit* ProxyUser = nullptr;

    // Edit1 to Edit5, each with its value in section User and the default it is read with.
    struct UserField {
        QLineEdit* edit;
        QString name;
        QString defaultValue;
    };
    QList<UserField> userFields;
    // What the last showing could not read is not written back at the close: user values until
    // the user types a new one, the server list until it is shown again.
    QSet<QString> unreadableUserValues;
    bool serverListLoaded = false;
};
