#include "channels/TForm4.h"

#include "channels/IrcFormatting.h"
#include "channels/LineColours.h"
#include "channels/MessagePane.h"
#include "connection/LogFile.h"
#include "connection/ReadAloud.h"
#include "connection/ServerCommandLine.h"
#include "connection/WindowLists.h"
#include "platform/Errors.h"
#include "platform/InputLine.h"
#include "platform/PaneFocusKey.h"
#include "platform/Text.h"
#include "platform/UnseenLines.h"
#include "protocol/TypedLines.h"
#include "settings/Options.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Entries added within this time are shown by one repaint of the list.
constexpr int listRepaintInterval = 30;

// The colour of the nicknames of those away: grey, as dark or as light as it takes to read on
// the list's background.
QColor awayColourOn(const QPalette& palette)
{
    return QColor::fromRgba(IrcFormatting::readableOn(QColor(Qt::darkGray).rgba(),
                                                      palette.color(QPalette::Base).rgba()));
}

// Captions are cut to fit anyway, but each redraw of the frame lays out the whole text: a name
// of a megabyte from a server would freeze it.
constexpr qsizetype longestCaption = 200;

QString caption(const QString& name)
{
    if (name.size() <= longestCaption)
        return name;
    // Never between the two halves of a surrogate pair.
    return name.left(name[longestCaption - 1].isHighSurrogate() ? longestCaption - 1
                                                                : longestCaption);
}

// Whether a channel window of another connection than the server window's shows the caption.
bool captionTaken(const QString& shown, int serverId)
{
    for (int index = 0; index < ChannelWindows.count(); ++index) {
        const QWidget* window = ChannelWindows.window(index);
        const auto* channel = dynamic_cast<const ChannelWindow*>(window);
        if (channel && channel->serverId() != serverId &&
            QString::compare(window->windowTitle(), shown, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The network's name as the server announced it, else the host connected to.
QString networkName(const ServerConnection& server)
{
    return server.features.network.isEmpty() ? server.hostName()
                                             : displayText(server.features.network);
}

// The window system sends the menu key as a context menu event from the keyboard; Shift+F10
// comes as a key.
bool isNicknameMenuKey(const QEvent* event)
{
    if (event->type() == QEvent::ContextMenu)
        return static_cast<const QContextMenuEvent*>(event)->reason() ==
               QContextMenuEvent::Keyboard;
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
}

} // namespace

TForm4::TForm4(QWidget* owner, const QByteArray& channel, int serverId,
               const std::shared_ptr<UserDirectory>& users, const QByteArray& nicknamePrefixes)
    : QMdiSubWindow(owner)
    , ChannelWindow(users, nicknamePrefixes)
    , Tag(serverId)
    , channel(channel)
{
    setObjectName(QStringLiteral("Form4"));
    // One channel on two networks: the second window's caption, and so its Window menu entry,
    // names its network. The first keeps the bare name.
    QString shown = caption(displayText(channel));
    if (const ServerConnection* server = serverConnection(serverId);
        server && captionTaken(shown, serverId))
        shown += QStringLiteral(" (%1)").arg(caption(networkName(*server)));
    setWindowTitle(shown);
    unseenLines = new UnseenLines(*this);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto* grid = new QGridLayout(client);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    Panel3 = new QWidget(client);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    RichEdit1 = new MessagePane(Panel3);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    auto* messageLayout = new QVBoxLayout(Panel3);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->addWidget(RichEdit1);
    createFindBar();
    messageLayout->addWidget(FindBar);
    markWhereLeftOff();

    Panel2 = new QWidget(client);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(103);
    ListBox1 = new NicknameList(Panel2);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setUniformItemSizes(true);
    // Each read that adds entries would lay out the whole list again; in batches, a read lays out
    // one batch and the rest follows in later turns of the event loop.
    ListBox1->setLayoutMode(QListView::Batched);
    ListBox1->setBatchSize(1000);
    ListBox1->viewport()->installEventFilter(this);
    auto* nicknameLayout = new QVBoxLayout(Panel2);
    nicknameLayout->setContentsMargins(0, 0, 0, 0);
    nicknameLayout->addWidget(ListBox1);
    createNicknameMenu();
    listUpdates.setSingleShot(true);
    listUpdates.setInterval(listRepaintInterval);
    connect(&listUpdates, &QTimer::timeout, this, [this] { ListBox1->setUpdatesEnabled(true); });

    Panel1 = new QWidget(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(25);
    Edit1 = new InputLine(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // A line edit keeps its own height by default; this one fills the strip.
    Edit1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Edit1->rankCharacters = state.ranks.symbols;
    Edit1->completionCandidates = [this] {
        QStringList nicknames;
        for (int row = 0; row < state.memberCount(); ++row)
            nicknames.append(state.member(row).entry);
        return nicknames;
    };
    auto* inputLayout = new QVBoxLayout(Panel1);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    inputLayout->addWidget(Edit1);

    grid->addWidget(Panel3, 0, 0);
    grid->addWidget(Panel2, 0, 1);
    grid->addWidget(Panel1, 1, 0, 1, 2);
    setWidget(client);

    setTabOrder(Edit1, ListBox1);
    setTabOrder(ListBox1, RichEdit1);
    addPaneFocusKey(this, RichEdit1, Edit1);
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { Edit1KeyPress(QChar(13)); });

    applyOptions();
    connect(&Options::notifier(), &Options::Notifier::changed, this,
            [this] { guarded([this] { applyOptions(); }); });
}

TForm4::~TForm4() = default;

void TForm4::createFindBar()
{
    FindBar = new QWidget(Panel3);
    FindBar->setObjectName(QStringLiteral("FindBar"));
    FindEdit = new QLineEdit(FindBar);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setPlaceholderText(tr("Find: Enter goes up, Shift+Enter down, Escape closes"));
    FindEdit->installEventFilter(this);
    FindCount = new QLabel(FindBar);
    FindCount->setObjectName(QStringLiteral("FindCount"));
    auto* layout = new QHBoxLayout(FindBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FindEdit);
    layout->addWidget(FindCount);
    FindBar->hide();
    connect(FindEdit, &QLineEdit::textChanged, this,
            [this] { guarded([this] { FindEditChange(); }); });

    auto* find = new QAction(tr("Find"), this);
    find->setObjectName(QStringLiteral("Find1"));
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, [this] { guarded([this] { showFind(); }); });
    addAction(find);
}

void TForm4::markWhereLeftOff()
{
    // Read up to here: what comes while another window is the active one is new. The window
    // changes its state once more while it is destroyed, its pane gone by then.
    MessagePane* pane = RichEdit1;
    connect(this, &QMdiSubWindow::windowStateChanged, pane,
            [this, pane](Qt::WindowStates before, Qt::WindowStates now) {
                if (before.testFlag(Qt::WindowActive) && !now.testFlag(Qt::WindowActive)) {
                    pane->markNextLine();
                } else if (!before.testFlag(Qt::WindowActive) && now.testFlag(Qt::WindowActive)) {
                    pane->cancelMarkingNextLine();
                    // Back to lines that came meanwhile: a screen reader hears so, once, from the
                    // input line the focus goes to with the window.
                    if (pane->markerLine() >= 0)
                        QTimer::singleShot(0, this, [this] {
                            guarded([this] { ReadAloud::newLinesBelowMarker(*this); });
                        });
                }
            });

    auto* toMarker = new QAction(tr("Go to the marker"), this);
    toMarker->setObjectName(QStringLiteral("Marker1"));
    toMarker->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    toMarker->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(toMarker, &QAction::triggered, this,
            [this] { guarded([this] { RichEdit1->scrollToMarker(); }); });
    addAction(toMarker);
}

void TForm4::showFind()
{
    FindBar->show();
    FindEdit->setFocus();
    FindEdit->selectAll();
    FindEditChange();
}

void TForm4::hideFind()
{
    FindBar->hide();
    RichEdit1->setFindText(QString());
    Edit1->setFocus();
}

// Counting goes through the whole scrollback, once for each change of the text.
void TForm4::FindEditChange()
{
    RichEdit1->setFindText(FindEdit->text());
    const int matches = RichEdit1->matchCount();
    FindCount->setText(FindEdit->text().isEmpty() ? QString()
                       : matches == 1             ? tr("1 match")
                                                  : tr("%1 matches").arg(matches));
}

bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListBox1->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        guarded([this, help] {
            const QListWidgetItem* item = ListBox1->itemAt(help->pos());
            if (!item) {
                QToolTip::hideText();
                return;
            }
            // A server's text is never markup.
            QToolTip::showText(
                help->globalPos(),
                Qt::convertFromPlainText(memberToolTip(ListBox1->row(item)), Qt::WhiteSpaceNormal),
                ListBox1->viewport(), ListBox1->visualItemRect(item));
        });
        return true;
    }
    if (watched == ListBox1 && isNicknameMenuKey(event)) {
        guarded([this] {
            QListWidgetItem* item = ListBox1->currentItem();
            if (item)
                ListBox1->scrollToItem(item);
            openNicknameMenu(item, item ? ListBox1->visualItemRect(item).center() : QPoint());
        });
        return true;
    }
    if (watched != FindEdit || event->type() != QEvent::KeyPress)
        return QMdiSubWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        guarded([this] { hideFind(); });
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const auto direction = key->modifiers() & Qt::ShiftModifier ? MessagePane::Direction::Newer
                                                                    : MessagePane::Direction::Older;
        guarded([this, direction] { RichEdit1->findNext(direction); });
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void TForm4::createNicknameMenu()
{
    // The wire form of each: "WHOIS nick", "MODE #c +o nick", "KICK #c nick".
    const auto add = [this](QAction*& action, const char* name, const QString& text, auto line) {
        action = new QAction(text, ListBox1);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, line] {
            guarded([this, line] {
                if (const QListWidgetItem* item = ListBox1->currentItem())
                    sendAsked(line(wireText(nicknameOf(item))));
            });
        });
        ListBox1->addAction(action);
    };
    const auto mode = [this](const char* change) {
        return [this, change](const QByteArray& nickname) {
            return "MODE " + channel + ' ' + change + ' ' + nickname;
        };
    };
    add(Whois1, "Whois1", tr("Whois"),
        [](const QByteArray& nickname) { return "WHOIS " + nickname; });
    add(Op1, "Op1", tr("Op"), mode("+o"));
    add(Deop1, "Deop1", tr("Deop"), mode("-o"));
    add(Voice1, "Voice1", tr("Voice"), mode("+v"));
    add(Devoice1, "Devoice1", tr("Devoice"), mode("-v"));
    add(Kick1, "Kick1", tr("Kick"),
        [this](const QByteArray& nickname) { return "KICK " + channel + ' ' + nickname; });

    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { openNicknameMenu(ListBox1->itemAt(point), point); });
    // The menu key and Shift+F10 open it at the current entry.
    ListBox1->installEventFilter(this);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        guarded([this, item] {
            Edit1->insert(nicknameOf(item));
            Edit1->setFocus();
        });
    });
}

void TForm4::openNicknameMenu(QListWidgetItem* item, const QPoint& point)
{
    if (!item)
        return;
    ListBox1->setCurrentItem(item);
    QMenu::exec(ListBox1->actions(), ListBox1->viewport()->mapToGlobal(point), nullptr, ListBox1);
}

QString TForm4::nicknameOf(const QListWidgetItem* item) const
{
    return state.nicknameAt(ListBox1->row(item));
}

QString TForm4::memberToolTip(int row) const
{
    const User& user = *state.member(row).user;
    const auto shown = [](const QString& text) { return caption(IrcFormatting::parse(text).text); };
    QString nickname = shown(user.nickname());
    if (!user.details)
        return nickname;
    const UserDetails& details = *user.details;
    if (!details.host.isEmpty())
        nickname +=
            QLatin1Char('!') + shown(details.userName) + QLatin1Char('@') + shown(details.host);
    QStringList lines{nickname};
    if (!details.realName.isEmpty())
        lines.append(shown(details.realName));
    if (details.account)
        lines.append(details.account->isEmpty() ? tr("Not logged in")
                                                : tr("Account: %1").arg(shown(*details.account)));
    if (details.away)
        lines.append(details.awayReason.isEmpty() ? tr("Away")
                                                  : tr("Away: %1").arg(shown(details.awayReason)));
    return lines.join(QLatin1Char('\n'));
}

void TForm4::applyOptions()
{
    RichEdit1->setMaximumLineCount(Options::value(Options::Id::ScrollbackLines));
    if (!Options::enabled(Options::Id::LogChannels)) {
        log.reset();
    } else if (const ServerConnection* server = serverConnection(Tag); server && !log) {
        const auto report = [this](const QString& message) {
            if (ServerConnection* owner = serverConnection(Tag))
                owner->appendToLog(QStringLiteral("--- ") + message);
        };
        log = std::make_unique<LogFile>(server->logFileName(channel), displayText(channel), report);
    }
}

void TForm4::addLine(const QByteArray& text, LineColour colour, const LineContext& context)
{
    const QString shown = displayText(text);
    showLine(shown, colour, context);
    if (log)
        log->write(shown, context.time);
}

void TForm4::addPrivateLine(const QByteArray& text, LineColour colour, const LineContext& context)
{
    showLine(displayText(text), colour, context);
}

void TForm4::addOwnMessage(const QByteArray& text, const LineContext& context)
{
    if (Options::enabled(Options::Id::ShowOwnMessages))
        addLine(text, LineColour::Black, context);
    else if (log)
        log->write(displayText(text), context.time);
}

void TForm4::showLine(const QString& text, LineColour colour, const LineContext& context)
{
    IrcFormatting::Formatted formatted = IrcFormatting::parse(
        Options::enabled(Options::Id::Timestamps)
            ? context.time.toLocalTime().toString(QStringLiteral("[hh:mm] ")) + text
            : text);
    RichEdit1->addLine(formatted.text, LineColours::drawn(colour), std::move(formatted.runs));
    // History is what was said before: not unread news.
    if (context.history)
        return;
    unseenLines->lineAdded();
    ReadAloud::lineShown(*this, text);
}

void TForm4::memberAdded(const QString& entry)
{
    holdListUpdates();
    // The list shows a nickname without its formatting codes; the state keeps them.
    ListBox1->addItem(IrcFormatting::parse(entry).text);
    const int row = ListBox1->count() - 1;
    if (state.member(row).user->isAway())
        showAway(*ListBox1->item(row), row);
}

void TForm4::showAway(QListWidgetItem& item, int row) const
{
    if (state.member(row).user->isAway())
        item.setForeground(awayColourOn(palette()));
    else if (item.data(Qt::ForegroundRole).isValid())
        item.setData(Qt::ForegroundRole, QVariant());
}

void TForm4::memberAwayChanged(int row)
{
    showAway(*ListBox1->item(row), row);
}

void TForm4::changeEvent(QEvent* event)
{
    // The grey of those away is worked out against the background; the window's palette is the
    // list's, and may reach the window before the list.
    if (event->type() == QEvent::PaletteChange) {
        for (int row = 0; row < ListBox1->count(); ++row)
            showAway(*ListBox1->item(row), row);
    }
    QMdiSubWindow::changeEvent(event);
}

// A names list comes in many reads; repainting the list after each would take longer than adding
// its entries.
void TForm4::holdListUpdates()
{
    if (listUpdates.isActive() || !ListBox1->isVisible())
        return;
    ListBox1->setUpdatesEnabled(false);
    listUpdates.start();
}

void TForm4::memberChanged(int row, const QString& entry)
{
    ListBox1->item(row)->setText(IrcFormatting::parse(entry).text);
}

void TForm4::memberRemoved(int row)
{
    delete ListBox1->takeItem(row);
}

void TForm4::membersCleared()
{
    ListBox1->clear();
}

void TForm4::destroy()
{
    // No later line of its users reaches a window that is closed.
    state.clearMembers();
    // Freed once control is back in the event loop: a handler of this window may be running
    // below a modal box while the server's part arrives.
    hide();
    if (QMdiArea* area = mdiArea())
        area->removeSubWindow(this);
    deleteLater();
}

void TForm4::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    // A new window takes what is typed next in its input line. The area gives the focus to the
    // first widget of the window's focus chain that takes it, shown or not: the hidden find line.
    if (const QWidget* focused = focusWidget(); !focused || !focused->isVisible())
        Edit1->setFocus();
}

void TForm4::closeEvent(QCloseEvent* event)
{
    // A channel window is never destroyed by closing it: it leaves the channel and waits,
    // minimised, for the server to confirm the part.
    event->ignore();
    guarded([this] { FormClose(); });
}

// None while no connection is up to send on, or once the server window has been closed.
ServerConnection* TForm4::connectedServer() const
{
    ServerConnection* server = serverConnection(Tag);
    return server && server->connectionFlagSet() ? server : nullptr;
}

void TForm4::FormClose()
{
    ServerConnection* server = connectedServer();
    if (state.kicked || !server) {
        // Nothing to part from: the window simply goes.
        ChannelWindows.removeAt(ChannelWindows.indexOf(this));
        destroy();
        return;
    }
    server->sendLine("PART " + channel);
    showMinimized();
}

void TForm4::sendAsked(const QByteArray& line)
{
    if (ServerConnection* server = connectedServer())
        server->sendLine(line);
    else
        addLine(notConnectedNotice, LineColours::clRed);
}

void TForm4::Edit1KeyPress(QChar key)
{
    if (key != QChar(13))
        return;
    guarded([this] {
        ServerConnection* connected = connectedServer();
        if (!connected) {
            // The text stays in the input line, to be sent once connected again.
            addLine(notConnectedNotice, LineColours::clRed);
            return;
        }
        ServerConnection& server = *connected;
        const TypedInput input =
            typedInput(Edit1->text(), channel, server.CurrentNick, server.features,
                       server.capabilityEnabled("echo-message"));
        if (input.nickname)
            server.CurrentNick = *input.nickname;
        for (const QByteArray& line : input.lines)
            server.sendLine(line);
        for (const ShownLine& shown : input.shown) {
            if (shown.conversation.isEmpty()) {
                addLine(shown.text, shown.colour);
                continue;
            }
            const LineContext now = LineContext::now();
            addPrivateLine(shown.text, shown.colour, now);
            server.logConversation(shown.conversation, shown.text, now.time);
        }
        if (input.ownMessage)
            addOwnMessage(*input.ownMessage, LineContext::now());
        Edit1->clear();
    });
}
