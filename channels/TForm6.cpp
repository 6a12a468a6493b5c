#include "channels/TForm6.h"

#include "connection/ChannelWindows.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Pictures.h"
#include "platform/Text.h"
#include "settings/Settings.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

namespace {

const QString channelsSection = QStringLiteral("Channels");

} // namespace

TForm6::TForm6(QWidget* owner, ServerConnection* connection)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , connection(connection)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Channels"));
    setModal(false);
    setFixedSize(259, 132);
    move(340, 114);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setGeometry(4, 4, 153, 125);

    const auto makeButton = [this](const char* name, const QString& caption, int top,
                                   const QIcon& picture) {
        auto* button = new QPushButton(picture, caption, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(164, top, 89, 29);
        button->setAutoDefault(false);
        return button;
    };
    BitBtn1 = makeButton("BitBtn1", QStringLiteral("&Join"), 8, Pictures::join());
    BitBtn2 = makeButton("BitBtn2", QStringLiteral("&Add"), 40, Pictures::add());
    BitBtn3 = makeButton("BitBtn3", QStringLiteral("&Close"), 100, Pictures::cancel());
    setTabOrder(ListBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm6::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm6::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm6::BitBtn3Click);

    guarded([this] { FormCreate(); });
}

void TForm6::FormCreate()
{
    ListBox1->addItems(Settings.readList(channelsSection));
}

void TForm6::BitBtn1Click()
{
    guarded([this] {
        QListWidgetItem* selected = ListBox1->currentItem();
        if (!selected || !selected->isSelected() || !connection)
            return;
        connection->sendLine("JOIN " + wireText(selected->text()));
    });
}

void TForm6::BitBtn2Click()
{
    guarded([this] {
        const QString name = Dialogs::inputBox(QStringLiteral("Add Channel"),
                                               QStringLiteral("Enter Channel Name"), 255);
        // Cancel gives the empty text. A blank name would be a favourite that nothing joins and
        // nothing can remove, so none is stored; any other name is kept as typed.
        if (name.trimmed().isEmpty())
            return;
        // The free number is looked for afresh at the moment of writing, so a name added
        // meanwhile by another dialog or process is never written over.
        Settings.appendToList(channelsSection, name);
        ListBox1->insertItem(0, name);
    });
}

void TForm6::BitBtn3Click()
{
    close();
    deleteLater();
}

// Escape presses Close, which destroys the dialog; the title bar's close only hides it.
void TForm6::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BitBtn3->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
