#include "shell/TForm1.h"

#include "channels/TForm4.h"
#include "channels/TForm6.h"
#include "connection/ChannelWindows.h"
#include "connection/TForm2.h"
#include "platform/Console.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/LinkClicks.h"
#include "platform/Pictures.h"
#include "platform/UnseenLines.h"
#include "settings/Tsetup.h"
#include "shell/AccountsDialog.h"
#include "shell/AppState.h"
#include "shell/CommandLine.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

namespace {

const QString ircSchemes[] = {QStringLiteral("irc"), QStringLiteral("ircs")};

// Where the frame keeps its place and size: QWidget::saveGeometry in base64, which holds
// whether it was maximised too.
const QString frameSection = QStringLiteral("Frame");
const QString geometryName = QStringLiteral("Geometry");

// The Window menu lists this many windows.
constexpr int windowEntriesShown = 9;

// "2 #vesk (5)": the window's number in the order the windows opened, its caption, and the lines
// unseen in it.
QString windowEntryText(int number, const QMdiSubWindow& window)
{
    QString text = QString::number(number) + QLatin1Char(' ') + window.windowTitle();
    if (const UnseenLines* unseen = UnseenLines::of(window); unseen && unseen->count() > 0)
        text += QStringLiteral(" (%1)").arg(unseen->count());
    return text;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vesk"));
    setWindowIcon(Pictures::networkRing());
    setGeometry(327, 131, 624, 497);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    createToolbar();
    layout->addWidget(Panel1);
    MdiArea = new QMdiArea(client);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    layout->addWidget(MdiArea);
    setCentralWidget(client);
    createMenu();

    guarded([this] { FormCreate(); });
    guarded([this] { restoreFrameGeometry(); });

    // The server windows open channel windows and channels dialogs through these.
    makeChannelWindow = [this](const QByteArray& channel, int serverId,
                               const std::shared_ptr<UserDirectory>& users,
                               const QByteArray& nicknamePrefixes) {
        auto* window = new TForm4(this, channel, serverId, users, nicknamePrefixes);
        // The sub-window elides its title each time it measures its frame, dozens of times while
        // it is added and shown: with no title yet, those cost nothing.
        const QString title = window->windowTitle();
        window->setWindowTitle(QString());
        addDocument(window);
        window->show();
        window->raise();
        window->setWindowTitle(title);
        return window;
    };
    openChannelsDialog = [](QWidget& server, ServerConnection& connection) {
        auto* dialog = new TForm6(&server, &connection);
        dialog->show();
    };
    for (const QString& scheme : ircSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "openIrcUrl");
}

TForm1::~TForm1()
{
    for (const QString& scheme : ircSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
    makeChannelWindow = {};
    openChannelsDialog = {};
}

void TForm1::createToolbar()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);

    const auto makeButton = [this](const char* name, int left, const QIcon& picture) {
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(left, 4, 33, 33);
        button->setIcon(picture);
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        return button;
    };
    SpeedButton1 = makeButton("SpeedButton1", 4, Pictures::networkRing());
    SpeedButton2 = makeButton("SpeedButton2", 48, Pictures::pencil());
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
}

void TForm1::createMenu()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    server1 = menuBar()->addMenu(QStringLiteral("&Server"));
    server1->setObjectName(QStringLiteral("server1"));
    NewConnection1 = server1->addAction(QStringLiteral("&New Connection"));
    NewConnection1->setObjectName(QStringLiteral("NewConnection1"));
    connect(NewConnection1, &QAction::triggered, this, [this] { NewConnection1Click(); });
    Accounts1 = server1->addAction(QStringLiteral("&Accounts and Certificates…"));
    Accounts1->setObjectName(QStringLiteral("Accounts1"));
    connect(Accounts1, &QAction::triggered, this, [this] { Accounts1Click(); });
    server1->addSeparator();
    Quit1 = server1->addAction(QStringLiteral("&Quit"));
    Quit1->setObjectName(QStringLiteral("Quit1"));
    Quit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(Quit1, &QAction::triggered, this, &QWidget::close);

    createWindowMenu();

    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    QAction* about = Help1->addAction(QStringLiteral("&About Vesk"));
    about->setObjectName(QStringLiteral("About1"));
    connect(about, &QAction::triggered, this, [this] { About1Click(); });
}

void TForm1::createWindowMenu()
{
    Window1 = menuBar()->addMenu(QStringLiteral("&Window"));
    Window1->setObjectName(QStringLiteral("Window1"));
    const auto addItem = [this](const char* name, const QString& text, const QKeySequence& keys,
                                void (QMdiArea::*arrange)()) {
        QAction* item = Window1->addAction(text);
        item->setObjectName(QString::fromLatin1(name));
        item->setShortcut(keys);
        connect(item, &QAction::triggered, MdiArea, arrange);
    };
    QAction* cascade = Window1->addAction(QStringLiteral("&Cascade"));
    cascade->setObjectName(QStringLiteral("Cascade1"));
    connect(cascade, &QAction::triggered, this, [this] { guarded([this] { Cascade1Click(); }); });
    addItem("Tile1", QStringLiteral("&Tile"), {}, &QMdiArea::tileSubWindows);
    addItem("Next1", QStringLiteral("&Next"), QKeySequence(Qt::CTRL | Qt::Key_Tab),
            &QMdiArea::activateNextSubWindow);
    addItem("Previous1", QStringLiteral("&Previous"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), &QMdiArea::activatePreviousSubWindow);
    Window1->addSeparator();
    connect(Window1, &QMenu::aboutToShow, this, [this] { guarded([this] { Window1Show(); }); });
}

// Each window at its designed size within the area, a title bar's height below and to the right
// of the one before, in the order they opened, the active one on top. A column holds as many as
// can lie whole in the area; the columns share out the width that is left.
void TForm1::Cascade1Click()
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (window->isVisible() && !window->isMinimized())
            windows.append(window);
    }
    if (windows.isEmpty())
        return;
    const QSize area = MdiArea->viewport()->size();
    QSize largest;
    for (const QMdiSubWindow* window : windows)
        largest = largest.expandedTo(window->sizeHint().boundedTo(area));
    QStyleOptionTitleBar titleBar;
    titleBar.initFrom(windows[0]);
    const int step =
        qMax(1, style()->pixelMetric(QStyle::PM_TitleBarHeight, &titleBar, windows[0]));
    const QSize room = area - largest;
    const int rows = qMin(room.width(), room.height()) / step + 1;
    const int columns = int((windows.size() + rows - 1) / rows);
    const int columnWidth =
        columns > 1 ? qMax(0, room.width() - (rows - 1) * step) / (columns - 1) : 0;
    for (int index = 0; index < windows.size(); ++index) {
        QMdiSubWindow* window = windows[index];
        if (window->isMaximized())
            window->showNormal();
        const int row = index % rows;
        window->setGeometry(QRect(QPoint(index / rows * columnWidth + row * step, row * step),
                                  window->sizeHint().boundedTo(area)));
        window->raise();
    }
    if (QMdiSubWindow* active = MdiArea->activeSubWindow())
        active->raise();
}

// An entry for each of the first windows; the others are reached through "More Windows…", so
// that the menu never runs past the screen.
void TForm1::Window1Show()
{
    qDeleteAll(windowEntries);
    windowEntries.clear();
    const QList<QMdiSubWindow*> windows = MdiArea->subWindowList(QMdiArea::CreationOrder);
    for (int index = 0; index < windows.size() && index < windowEntriesShown; ++index) {
        QMdiSubWindow* window = windows[index];
        QAction* entry = Window1->addAction(
            windowEntryText(index + 1, *window).replace(QLatin1Char('&'), QLatin1String("&&")));
        entry->setCheckable(true);
        entry->setChecked(window == MdiArea->activeSubWindow());
        connect(entry, &QAction::triggered, this,
                [this, window = QPointer(window)] { goToWindow(window); });
        windowEntries.append(entry);
    }
    if (windows.size() > windowEntriesShown) {
        QAction* more = Window1->addAction(QStringLiteral("&More Windows…"));
        more->setObjectName(QStringLiteral("MoreWindows1"));
        connect(more, &QAction::triggered, this,
                [this] { guarded([this] { MoreWindows1Click(); }); });
        windowEntries.append(more);
    }
}

// Every window, to choose from a list that starts at the active one.
void TForm1::MoreWindows1Click()
{
    QList<QPointer<QMdiSubWindow>> windows;
    QStringList entries;
    int active = -1;
    for (QMdiSubWindow* window : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (window == MdiArea->activeSubWindow())
            active = int(windows.size());
        windows.append(window);
        entries.append(windowEntryText(int(windows.size()), *window));
    }
    const std::optional<int> chosen = Dialogs::choiceBox(
        QStringLiteral("Select Window"), QStringLiteral("Go to the window:"), entries, active);
    // The chosen window may have closed while the list was open.
    if (chosen)
        goToWindow(windows[*chosen]);
}

// A minimised window comes back.
void TForm1::goToWindow(QMdiSubWindow* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    MdiArea->setActiveSubWindow(window);
}

void TForm1::Accounts1Click()
{
    guarded([this] {
        if (!accountsDialog) {
            accountsDialog = new AccountsDialog(this);
            accountsDialog->setAttribute(Qt::WA_DeleteOnClose);
        }
        accountsDialog->show();
        accountsDialog->raise();
        accountsDialog->activateWindow();
    });
}

void TForm1::About1Click()
{
    guarded([] {
        Dialogs::messageBox(
            QStringLiteral("About Vesk"),
            QStringLiteral("Vesk %1\nQt %2\n\nReleased under the GNU General Public License, "
                           "version 3 or later.")
                .arg(QStringLiteral(VESK_VERSION), QString::fromLatin1(qVersion())),
            QMessageBox::Ok, QMessageBox::Information);
    });
}

// At least its designed size, two thirds of the area if that is more, never more than the area.
// A frame not yet shown has no area to measure: the window keeps its designed size.
void TForm1::addDocument(QMdiSubWindow* window)
{
    MdiArea->addSubWindow(window);
    if (!MdiArea->isVisible())
        return;
    const QSize area = MdiArea->viewport()->size();
    window->resize(window->size().expandedTo(area * 2 / 3).boundedTo(area));
    // The area places a window where it is shown, which may leave part of it outside; once
    // placed, it is moved in far enough to be seen whole.
    QTimer::singleShot(0, window, [this, window] {
        const QSize room = MdiArea->viewport()->size() - window->size();
        window->move(qBound(0, window->x(), qMax(0, room.width())),
                     qBound(0, window->y(), qMax(0, room.height())));
    });
}

void TForm1::restoreFrameGeometry()
{
    const QString stored = Settings.ReadSetting(frameSection, geometryName, QString());
    if (!stored.isEmpty())
        restoreGeometry(QByteArray::fromBase64(stored.toLatin1()));
}

// The frame closes even when its geometry cannot be stored; the console says why.
void TForm1::storeFrameGeometry()
{
    try {
        Settings.WriteSetting(frameSection, geometryName,
                              QString::fromLatin1(saveGeometry().toBase64()));
    } catch (const SettingsError& error) {
        writeConsoleLine(stderr, "vesk: the frame's place and size were not kept: " +
                                     errorMessage(error).simplified().toLocal8Bit());
    }
}

void TForm1::FormCreate()
{
    NextServerId = 0;
    ServerWindows = WindowRegistry();
    ChannelWindows = WindowRegistry();
    Settings = SettingsStore(QString::fromLatin1(SettingsStore::defaultKeyPath));
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

// First run: with no first nickname stored, the user starts in the setup dialog. Settings that
// cannot be read would look just like a first run, so that is said first, once.
void TForm1::FormShow()
{
    if (!settingsChecked) {
        settingsChecked = true;
        const QString problem = Settings.readingProblem();
        if (!problem.isEmpty())
            Dialogs::errorBox(problem);
    }
    if (Settings.ReadSetting(QStringLiteral("User"), QStringLiteral("Nick1"),
                             QStringLiteral(".")) == QLatin1String("."))
        SpeedButton2Click();
}

TForm2* TForm1::SpeedButton1Click()
{
    TForm2* window = nullptr;
    guarded([this, &window] {
        window = new TForm2(this);
        addDocument(window);
        window->show();
        window->raise();
        window->setWindowTitle(QStringLiteral("Server Window [%1]").arg(NextServerId));
        window->Tag = NextServerId;
        ServerWindows.add(QString::number(NextServerId), window);
        connect(window, &QObject::destroyed, this,
                [](QObject* destroyed) { ServerWindows.forget(destroyed); });
        ++NextServerId;
    });
    return window;
}

void TForm1::NewConnection1Click()
{
    SpeedButton1Click();
}

void TForm1::SpeedButton2Click()
{
    guarded([] {
        if (!setup && makeSetup)
            setup = makeSetup();
        if (!setup)
            return;
        setup->show();
        setup->raise();
        setup->activateWindow();
    });
}

TForm2* TForm1::openLink(const IrcLink& link)
{
    TForm2* window = SpeedButton1Click();
    if (!window)
        return nullptr;
    window->ComboBox1->setEditText(link.serverText());
    if (const QByteArray joined = link.joinParameters(); !joined.isEmpty())
        window->session().channelsToJoin.append(joined);
    window->SpeedButton1Click();
    return window;
}

void TForm1::openIrcUrl(const QUrl& url)
{
    guarded([&] {
        QString error;
        const IrcLink link = parseIrcLink(url.toString(QUrl::FullyEncoded), &error);
        if (link.host.isEmpty()) {
            writeConsoleLine(stderr, "vesk: " + error.toLocal8Bit());
            sayLinkNotOpened(error);
        } else {
            openLink(link);
        }
    });
}

// Closing the frame stores its geometry and ends the process at once: no child window is closed
// first, so nothing of theirs is sent and no open setup edits are saved.
void TForm1::closeEvent(QCloseEvent* event)
{
    storeFrameGeometry();
    event->accept();
    QCoreApplication::exit(0);
}
