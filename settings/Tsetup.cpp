#include "settings/Tsetup.h"

#include "platform/Errors.h"
#include "platform/Pictures.h"
#include "settings/Options.h"
#include "settings/ProxySettings.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace {

const QString userSection = QStringLiteral("User");
const QString serversSection = QStringLiteral("Servers");
const QString anon = QStringLiteral("anon");

QLabel* makeLabel(QWidget* page, const char* name, const QString& text, int left, int top,
                  QWidget* buddy)
{
    auto* label = new QLabel(text, page);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The edits start empty: a text of their own could be saved over the user's values.
QLineEdit* makeEdit(QWidget* page, const char* name, int left, int top, int width)
{
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, width, 21);
    return edit;
}

QPushButton* makeButton(QWidget* page, const char* name, const QString& text, int top,
                        const QIcon& picture)
{
    auto* button = new QPushButton(picture, text, page);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(180, top, 125, 25);
    return button;
}

// A spin box or a combo box takes the wheel only once it has the focus: the wheel turned over
// the options page scrolls the page, and changes no setting that passes under the pointer.
class WheelNeedsFocus : public QObject {
public:
    using QObject::QObject;

    void watch(QWidget* control)
    {
        control->setFocusPolicy(Qt::StrongFocus); // the wheel gives it no focus
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        event->ignore(); // on to the page, and the scroll area around it
        return true;
    }
};

} // namespace

Tsetup::Tsetup(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("setup"));
    setWindowTitle(QStringLiteral("setup"));
    // The places and sizes of the controls are laid out for this font.
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(11);
    setFont(designFont);
    setGeometry(193, 114, 334, 300);

    TabbedNotebook1 = new QTabWidget(this);
    TabbedNotebook1->setObjectName(QStringLiteral("TabbedNotebook1"));
    TabbedNotebook1->addTab(createUserSettingsPage(), QStringLiteral("&User Settings"));
    TabbedNotebook1->addTab(createServersPage(), QStringLiteral("&Servers"));
    TabbedNotebook1->addTab(createOptionsPage(), QStringLiteral("&Options"));
    TabbedNotebook1->addTab(new QWidget, QStringLiteral("&Sounds"));
    // Only the first showing of a run starts on the server list; later the user's page stays.
    TabbedNotebook1->setCurrentIndex(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TabbedNotebook1);
}

const Options::Definition& Tsetup::optionNamed(const QString& name)
{
    for (const Options::Definition& option : Options::definitions) {
        if (name == QLatin1String(option.name))
            return option;
    }
    Q_UNREACHABLE();
}

QWidget* Tsetup::createOptionsPage()
{
    // Scrolled, so that the options never make the dialog wider than its designed size.
    auto* scroller = new QScrollArea;
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    scroller->setWidget(page);
    auto* layout = new QFormLayout(page);
    layout->setRowWrapPolicy(QFormLayout::WrapAllRows);
    layout->setObjectName(QStringLiteral("OptionsLayout"));
    for (const Options::Definition& option : Options::definitions) {
        const QString name = QString::fromLatin1(option.name);
        const QString label = QString::fromLatin1(option.label);
        if (Options::isYesOrNo(option)) {
            auto* box = new QCheckBox(label, page);
            box->setObjectName(name);
            layout->addRow(box);
            optionControls.append(box);
        } else {
            auto* number = new QSpinBox(page);
            number->setObjectName(name);
            number->setRange(option.minimum, option.maximum);
            layout->addRow(label, number);
            optionControls.append(number);
        }
    }
    layout->addRow(createProxyGroup());
    auto* wheelNeedsFocus = new WheelNeedsFocus(this);
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QComboBox*>(control))
            wheelNeedsFocus->watch(control);
    }
    return scroller;
}

QWidget* Tsetup::createProxyGroup()
{
    using ProxySettings::Kind;
    auto* group = new QGroupBox(QStringLiteral("Proxy"));
    group->setObjectName(QStringLiteral("ProxyGroup"));
    auto* layout = new QFormLayout(group);
    Proxy = new QComboBox(group);
    Proxy->setObjectName(QStringLiteral("Proxy"));
    const std::pair<Kind, QString> kinds[] = {{Kind::None, QStringLiteral("None")},
                                              {Kind::System, QStringLiteral("System settings")},
                                              {Kind::Socks5, QStringLiteral("SOCKS5")},
                                              {Kind::Http, QStringLiteral("HTTP CONNECT")}};
    for (const auto& [kind, text] : kinds)
        Proxy->addItem(text, ProxySettings::kindName(kind));
    ProxyHost = new QLineEdit(group);
    ProxyHost->setObjectName(QStringLiteral("ProxyHost"));
    ProxyPort = new QSpinBox(group);
    ProxyPort->setObjectName(QStringLiteral("ProxyPort"));
    ProxyPort->setRange(0, 65535);
    ProxyPort->setSpecialValueText(QStringLiteral("usual"));
    ProxyUser = new QLineEdit(group);
    ProxyUser->setObjectName(QStringLiteral("ProxyUser"));
    ProxyUser->setPlaceholderText(QStringLiteral("none"));
    auto* passwordNote = new QLabel(
        QStringLiteral("A user's password is asked for at the first connection."), group);
    passwordNote->setWordWrap(true);
    layout->addRow(QStringLiteral("&Connect through"), Proxy);
    layout->addRow(QStringLiteral("Host"), ProxyHost);
    layout->addRow(QStringLiteral("Port"), ProxyPort);
    layout->addRow(QStringLiteral("User"), ProxyUser);
    layout->addRow(passwordNote);
    connect(Proxy, &QComboBox::currentIndexChanged, this, &Tsetup::showProxyKind);
    showProxyKind();
    return group;
}

// Host, port and user belong to a proxy of the user's own only.
void Tsetup::showProxyKind()
{
    const bool own =
        ProxySettings::isOwnProxy(ProxySettings::kindNamed(Proxy->currentData().toString()));
    for (QWidget* field : {static_cast<QWidget*>(ProxyHost), static_cast<QWidget*>(ProxyPort),
                           static_cast<QWidget*>(ProxyUser)})
        field->setEnabled(own);
}

QWidget* Tsetup::createUserSettingsPage()
{
    auto* page = new QWidget;
    Edit1 = makeEdit(page, "Edit1", 68, 12, 193);
    Edit2 = makeEdit(page, "Edit2", 68, 40, 193);
    Edit3 = makeEdit(page, "Edit3", 68, 68, 193);
    Edit4 = makeEdit(page, "Edit4", 68, 104, 193);
    Edit5 = makeEdit(page, "Edit5", 68, 132, 193);
    makeLabel(page, "Label1", QStringLiteral("&Nick"), 4, 16, Edit1);
    makeLabel(page, "Label2", QStringLiteral("2nd Nick"), 4, 44, Edit2);
    makeLabel(page, "Label3", QStringLiteral("3rd Nick"), 4, 72, Edit3);
    makeLabel(page, "Label4", QStringLiteral("Username"), 8, 108, Edit4);
    makeLabel(page, "Label5", QStringLiteral("Email"), 8, 136, Edit5);
    QWidget::setTabOrder(Edit1, Edit2);
    QWidget::setTabOrder(Edit2, Edit3);
    QWidget::setTabOrder(Edit3, Edit4);
    QWidget::setTabOrder(Edit4, Edit5);
    userFields = {{Edit1, QStringLiteral("Nick1"), QString()},
                  {Edit2, QStringLiteral("Nick2"), QString()},
                  {Edit3, QStringLiteral("Nick3"), QString()},
                  {Edit4, QStringLiteral("Username"), anon},
                  {Edit5, QStringLiteral("Email"), anon}};
    for (const UserField& field : userFields) {
        connect(field.edit, &QLineEdit::textEdited, this,
                [this, name = field.name] { unreadableUserValues.remove(name); });
    }
    return page;
}

QWidget* Tsetup::createServersPage()
{
    auto* page = new QWidget;
    ListBox1 = new QListWidget(page);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setGeometry(4, 12, 149, 209);
    Edit6 = makeEdit(page, "Edit6", 192, 32, 121);
    Edit7 = makeEdit(page, "Edit7", 192, 60, 77);
    QLabel* serverLabel = makeLabel(page, "Label6", QStringLiteral("Server"), 156, 32, Edit6);
    QLabel* portLabel = makeLabel(page, "Label7", QStringLiteral("Port"), 164, 64, Edit7);
    // The labels end a little before their fields, beside them. Where a label's text is wider than
    // the room the design gives it, the fields move right, clear of the list.
    const int gap = 4;
    const int fieldsLeft =
        qMax(Edit6->x(), ListBox1->geometry().right() + 1 + gap +
                             qMax(serverLabel->width(), portLabel->width()) + gap);
    for (const auto& [label, field] :
         {std::pair(serverLabel, Edit6), std::pair(portLabel, Edit7)}) {
        field->move(fieldsLeft, field->y());
        label->move(fieldsLeft - gap - label->width(),
                    field->y() + (field->height() - label->height()) / 2);
    }
    BitBtn1 = makeButton(page, "BitBtn1", QStringLiteral("&Add"), 92, Pictures::add());
    BitBtn2 = makeButton(page, "BitBtn2", QStringLiteral("&Delete"), 128, Pictures::wasteBin());
    QWidget::setTabOrder(ListBox1, Edit6);
    QWidget::setTabOrder(Edit6, Edit7);
    QWidget::setTabOrder(Edit7, BitBtn1);
    QWidget::setTabOrder(BitBtn1, BitBtn2);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn2Click(); }); });
    return page;
}

void Tsetup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Restoring from minimised shows the window again spontaneously; only a showing from hidden
    // reloads, so that bringing an open dialog back keeps its unsaved list.
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

void Tsetup::closeEvent(QCloseEvent* event)
{
    bool saved = false;
    guarded([this, &saved] {
        FormClose();
        saved = true;
    });
    // After a failed save the dialog stays open with everything the user typed. An accepted close
    // only hides it: the window has no delete-on-close.
    event->setAccepted(saved);
}

void Tsetup::FormShow()
{
    // Everything is filled in before anything that fails is reported, so that no field keeps a
    // text that the close would save over the user's values.
    Options::reload();
    for (QWidget* control : optionControls) {
        const Options::Definition& option = optionNamed(control->objectName());
        if (auto* box = qobject_cast<QCheckBox*>(control))
            box->setChecked(Options::enabled(option.id));
        else if (auto* number = qobject_cast<QSpinBox*>(control))
            number->setValue(Options::value(option.id));
    }
    const ProxySettings::Proxy proxy = ProxySettings::stored();
    Proxy->setCurrentIndex(Proxy->findData(ProxySettings::kindName(proxy.kind)));
    ProxyHost->setText(proxy.host);
    ProxyPort->setValue(proxy.port);
    ProxyUser->setText(proxy.user);
    std::exception_ptr firstFailure;
    unreadableUserValues.clear();
    for (const UserField& field : userFields) {
        try {
            field.edit->setText(Settings.ReadSetting(userSection, field.name, field.defaultValue));
        } catch (const SettingsError&) {
            field.edit->clear();
            unreadableUserValues.insert(field.name);
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    serverListLoaded = false;
    ListBox1->clear();
    try {
        ListBox1->addItems(Settings.readList(serversSection));
        serverListLoaded = true;
    } catch (const SettingsError&) {
        if (!firstFailure)
            firstFailure = std::current_exception();
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

void Tsetup::FormClose()
{
    for (const UserField& field : userFields) {
        if (!unreadableUserValues.contains(field.name))
            Settings.WriteSetting(userSection, field.name, field.edit->text());
    }
    QStringList servers;
    for (int row = 0; row < ListBox1->count(); ++row)
        servers.append(ListBox1->item(row)->text());
    // A list that could not be read is not written back as the part of it that was shown.
    if (serverListLoaded)
        Settings.rewriteList(serversSection, servers);
    std::array<int, Options::definitions.size()> values{};
    for (QWidget* control : optionControls) {
        const Options::Definition& option = optionNamed(control->objectName());
        if (auto* box = qobject_cast<QCheckBox*>(control))
            values[size_t(option.id)] = box->isChecked() ? 1 : 0;
        else if (auto* number = qobject_cast<QSpinBox*>(control))
            values[size_t(option.id)] = number->value();
    }
    Options::store(values);
    ProxySettings::store({ProxySettings::kindNamed(Proxy->currentData().toString()),
                          ProxyHost->text().trimmed(), ProxyPort->value(),
                          ProxyUser->text().trimmed()});
}

void Tsetup::BitBtn1Click()
{
    ListBox1->addItem(Edit6->text() + QLatin1Char(':') + Edit7->text());
}

void Tsetup::BitBtn2Click()
{
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    // The current row alone is no selection: the list makes its first row current on focus.
    if (selected.isEmpty())
        return;
    delete ListBox1->takeItem(ListBox1->row(selected.first()));
    // The list would select the next entry; a second press must not remove one the user never
    // chose.
    ListBox1->clearSelection();
}
