#include "connection/TForm2.h"

#include "connection/Attention.h"
#include "connection/ReadAloud.h"
#include "connection/ServerCommandLine.h"
#include "connection/WindowLists.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/InputLine.h"
#include "platform/LogView.h"
#include "platform/PaneFocusKey.h"
#include "platform/Pictures.h"
#include "platform/Text.h"
#include "platform/UnseenLines.h"
#include "protocol/IrcFormatting.h"
#include "protocol/Links.h"
#include "settings/Options.h"
#include "settings/Settings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>

namespace {

const QString connectedText = QStringLiteral("Connected");
const QString notConnectedText = QStringLiteral("Not Connected");
const QString unknownPingText = QStringLiteral("Ping Time - Unknown");
const QString awayText = QStringLiteral("Away");

// The longest nickname the prompt takes.
constexpr int nicknamePromptLength = 255;

// Where the log's caret rests, in characters from its start.
constexpr int caretPosition = 10000;

constexpr QSize designedSize(323, 300);

} // namespace

TForm2::TForm2(QWidget* owner)
    : TForm2(owner, [](TForm2& window) { return new ServerSession(window, &window); })
{
}

TForm2::TForm2(QWidget* owner, const SessionMaker& makeSession)
    : QMdiSubWindow(owner)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Server Window"));
    setAttribute(Qt::WA_DeleteOnClose);
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(11);
    setFont(designFont);
    resize(designedSize);
    createControls(makeSession);
    guarded([this] { FormCreate(); });
    applyOptions();
    connect(&Options::notifier(), &Options::Notifier::changed, this,
            [this] { guarded([this] { applyOptions(); }); });
}

// The controls are placed by hand, with no layout to give a size: without this the area would
// cascade the window to a bare title bar.
QSize TForm2::sizeHint() const
{
    return designedSize;
}

void TForm2::applyOptions()
{
    // The log ends with a line break, after which stands one more, empty block.
    Memo1->setMaximumBlockCount(Options::value(Options::Id::ScrollbackLines) + 1);
}

void TForm2::createControls(const SessionMaker& makeSession)
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setWidget(client);

    Memo1 = new LogView(client);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setGeometry(0, 36, 253, 189);

    StatusBar1 = new QStatusBar(client);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    const QString panelTexts[3] = {notConnectedText, QString(), unknownPingText};
    // Each panel is as wide as designed, or as its longest text with a character to spare.
    const QString widestTexts[3] = {notConnectedText, awayText,
                                    QStringLiteral("Ping Time - 12345 ms")};
    const int panelWidths[3] = {150, 50, 50};
    for (int panel = 0; panel < 3; ++panel) {
        QLabel* label = new QLabel(panelTexts[panel], StatusBar1);
        statusPanels[panel] = label;
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        label->setTextFormat(Qt::PlainText);
        const QFontMetrics metrics = label->fontMetrics();
        const int textWidth =
            metrics.horizontalAdvance(widestTexts[panel]) + metrics.averageCharWidth();
        label->setMinimumWidth(std::max(panelWidths[panel], textWidth));
        StatusBar1->addWidget(label);
    }

    const auto makeButton = [client](const char* name, int left, const QIcon& picture) {
        auto* button = new QToolButton(client);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(left, 4, 29, 29);
        button->setIcon(picture);
        button->setAutoRaise(true);
        return button;
    };
    SpeedButton1 = makeButton("SpeedButton1", 4, Pictures::plugIn());
    SpeedButton2 = makeButton("SpeedButton2", 40, Pictures::plugOut());
    SpeedButton2->setEnabled(false);
    SpeedButton3 = makeButton("SpeedButton3", 76, Pictures::channelList());
    // The hint is designed but hints are never switched on for this window.
    SpeedButton3->setProperty("hint", QStringLiteral("&Find Fastest"));

    ComboBox1 = new QComboBox(client);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setGeometry(136, 8, 177, 21);

    Edit1 = new InputLine(client);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(0, 228, 289, 21);
    // The log's caret walks its lines by keyboard too; F6 goes there and back.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    addPaneFocusKey(this, Memo1, Edit1);

    serverSession = makeSession(*this);
    unseenLines = new UnseenLines(*this);

    connect(SpeedButton1, &QToolButton::clicked, this, &TForm2::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm2::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm2::SpeedButton3Click);
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { Edit1KeyPress(QChar(13)); });
    TSockets* const Sockets1 = serverSession->Sockets1;
    connect(Sockets1, &TSockets::OnSessionConnected, this, &TForm2::Sockets1SessionConnected);
    connect(Sockets1, &TSockets::OnSessionClosed, this, &TForm2::Sockets1SessionClosed);
    connect(Sockets1, &TSockets::OnErrorOccurred, this, &TForm2::Sockets1ErrorOccurred);
    connect(Sockets1, &TSockets::OnDataAvailable, this, &TForm2::Sockets1DataAvailable);
    connect(Sockets1, &TSockets::OnCertificateRejected, this, &TForm2::Sockets1CertificateRejected);
}

void TForm2::FormCreate()
{
    Settings = SettingsStore(QString::fromLatin1(SettingsStore::defaultKeyPath));
    ComboBox1->addItems(Settings.readList(QStringLiteral("Servers")));
    // The last server is the current item, not only its text, so that the list opens on it.
    ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
}

QString TForm2::statusPanelText(int panel) const
{
    return statusPanels[panel]->text();
}

int TForm2::serverId() const
{
    return Tag;
}

ServerConnection* serverConnection(int serverId)
{
    const int index = ServerWindows.find(QString::number(serverId));
    TForm2* window = index >= 0 ? ServerWindows.windowAs<TForm2>(index) : nullptr;
    return window ? &window->session() : nullptr;
}

void TForm2::showConnected()
{
    statusPanels[0]->setText(connectedText);
}

void TForm2::showNotConnected(bool reconnectDue)
{
    statusPanels[0]->setText(notConnectedText);
    // The round trip shown was the lost connection's, and so was being away.
    statusPanels[2]->setText(unknownPingText);
    statusPanels[1]->clear();
    SpeedButton1->setEnabled(!reconnectDue);
    SpeedButton2->setEnabled(reconnectDue);
}

void TForm2::appendToLog(const QString& text)
{
    // The log draws no formatting: its codes are left out, not shown as boxes.
    const QString shown = IrcFormatting::parse(text).text;
    QScrollBar* scroll = Memo1->verticalScrollBar();
    const bool following = scroll->value() == scroll->maximum();
    QTextCursor end(Memo1->document());
    end.movePosition(QTextCursor::End);
    LogView::insertWrappable(end, shown + QLatin1Char('\n'), findLinks(shown));
    // The caret rests after the first 10000 characters of the log, with nothing selected.
    QTextCursor caret(Memo1->document());
    caret.setPosition(qMin(caretPosition, Memo1->document()->characterCount() - 1));
    const int kept = scroll->value();
    Memo1->setTextCursor(caret);
    scroll->setValue(following ? scroll->maximum() : kept);
    unseenLines->lineAdded();
    ReadAloud::lineShown(*this, shown);
}

void TForm2::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    guarded([this] { FormResize(); });
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    guarded([this] { FormResize(); });
}

void TForm2::FormResize()
{
    const int outerWidth = width();
    const int outerHeight = height();
    Memo1->resize(outerWidth - 8, Memo1->height());
    Edit1->resize(outerWidth - 8, Edit1->height());
    ComboBox1->move(outerWidth - 188, ComboBox1->y());
    Memo1->resize(Memo1->width(), outerHeight - 115);
    Edit1->move(Edit1->x(), outerHeight - 75);
    if (QWidget* client = widget())
        StatusBar1->setGeometry(0, client->height() - 19, client->width(), 19);
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // Closing sends nothing: the window is destroyed with its socket and its channels dialogs, and
    // its channel windows go with it.
    QMdiSubWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    serverSession->end();
}

void TForm2::SpeedButton1Click()
{
    guarded([this] {
        SpeedButton1->setEnabled(false);
        SpeedButton2->setEnabled(true);
        const HostAndPort server = splitServerText(ComboBox1->currentText());
        serverSession->connectAsked(server.host, server.port);
    });
}

void TForm2::SpeedButton2Click()
{
    guarded([this] { serverSession->disconnectAsked(); });
}

void TForm2::SpeedButton3Click()
{
    guarded([this] { openChannelsDialog(*this, *serverSession); });
}

void TForm2::Sockets1SessionConnected()
{
    guarded([this] { serverSession->sessionConnected(); });
}

void TForm2::Sockets1SessionClosed()
{
    guarded([this] { serverSession->sessionClosed(); });
}

void TForm2::Sockets1ErrorOccurred(int error, const QString& message)
{
    guarded([this, error, &message] { serverSession->errorOccurred(error, message); });
}

void TForm2::Sockets1CertificateRejected(const QSslCertificate& certificate,
                                         const QList<QSslError>& errors)
{
    guarded([&] { serverSession->certificateRejected(certificate, errors); });
}

void TForm2::Sockets1DataAvailable()
{
    guarded([this] { serverSession->dataAvailable(); });
}

void TForm2::Edit1KeyPress(QChar key)
{
    if (key != QChar(13))
        return;
    guarded([this] {
        const CommandLineOutcome outcome = runServerCommandLine(*serverSession, Edit1->text());
        if (outcome.connecting) {
            SpeedButton1->setEnabled(false);
            SpeedButton2->setEnabled(true);
        }
        if (!outcome.server.isEmpty())
            ComboBox1->setEditText(outcome.server);
        if (outcome.taken)
            Edit1->clear();
    });
}

QString TForm2::askForNickname(const QString& serverName)
{
    return Dialogs::inputBox(
        QStringLiteral("Login Failue"),
        QStringLiteral("Sorry all nicknames in use on %1, type another").arg(serverName),
        nicknamePromptLength);
}

void TForm2::highlighted(ChannelView* channel, const QByteArray& sender, const QByteArray& text)
{
    auto* const shownIn = dynamic_cast<ChannelWindow*>(channel);
    QWidget* const frame = window();
    const QMdiSubWindow* const active = mdiArea() ? mdiArea()->activeSubWindow() : nullptr;
    const QList<ChannelWindow*> own = serverSession->channelWindows();
    // A private message shows in all the connection's channel windows, or in the log with none.
    const auto showsLineIn = [&](const QMdiSubWindow* window) {
        if (shownIn)
            return window == shownIn->asWidget();
        if (own.isEmpty())
            return window == this;
        return std::any_of(own.begin(), own.end(),
                           [&](ChannelWindow* opened) { return window == opened->asWidget(); });
    };
    const bool inFront = frame->isActiveWindow();
    const QString channelName = shownIn ? displayText(shownIn->channelName()) : QString();
    // Where it shows in front of the user, it is read aloud as a line of that window.
    if (!inFront || !showsLineIn(active))
        ReadAloud::highlighted(*this, channelName, displayText(sender), displayText(text));
    // The server window of the connection counts as showing its private messages.
    if (inFront && (showsLineIn(active) || (!shownIn && active == this)))
        return;
    const AttentionRequests& requests = attentionRequests();
    requests.alert(frame);
    if (!Options::enabled(Options::Id::Notifications))
        return;
    // A private message's notifications are the server window's.
    QObject& shownWindow = shownIn ? static_cast<QObject&>(*shownIn->asWidget()) : *this;
    requests.notify(shownWindow, channelName, displayText(sender),
                    IrcFormatting::parse(displayText(text)).text);
}

void TForm2::showPingTime(qint64 milliseconds)
{
    statusPanels[2]->setText(QStringLiteral("Ping Time - %1 ms").arg(milliseconds));
}

void TForm2::showAway(bool away)
{
    statusPanels[1]->setText(away ? awayText : QString());
}
