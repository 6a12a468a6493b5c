#pragma once

#include <QMainWindow>
#include <QPointer>

class AccountsDialog;
class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolButton;
class QUrl;
class TForm2;
struct IrcLink;

// Main frame: the multiple-document window that holds every server and channel window, with
// its toolbar and its "&Server", "&Window" and "&Help" menus. It keeps its place and size in
// the settings from one run to the next.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QMdiArea* documentArea() const { return MdiArea; }

    // Opens a new server window and returns it.
    TForm2* SpeedButton1Click();
    void NewConnection1Click();
    void SpeedButton2Click();
    // Opens the accounts and certificates dialog, or brings it to the front.
    void Accounts1Click();

    // Opens a server window for the link and connects as the connect button does.
    TForm2* openLink(const IrcLink& link);

    // Cascades the windows at their designed sizes, each whole in the area.
    void Cascade1Click();
    // The Window menu's entries for the open windows, rebuilt each time it opens.
    void Window1Show();
    void MoreWindows1Click();
    void About1Click();

private slots:
    // irc:// and ircs:// links opened anywhere in Vesk, through QDesktopServices.
    void openIrcUrl(const QUrl& url);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void createToolbar();
    void createMenu();
    void createWindowMenu();
    // Adds a server or channel window to the document area at a size that suits the area.
    void addDocument(QMdiSubWindow* window);
    // Activates the window, restoring it when minimised; nothing when it is gone.
    void goToWindow(QMdiSubWindow* window);
    void restoreFrameGeometry();
    void storeFrameGeometry();

    QWidget* Panel1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QMenu* server1 = nullptr;
    QAction* NewConnection1 = nullptr;
    QAction* Accounts1 = nullptr;
    QAction* Quit1 = nullptr;
    QMenu* Window1 = nullptr;
    QList<QAction*> windowEntries;
    QMenu* Help1 = nullptr;
    QMdiArea* MdiArea = nullptr;
    bool settingsChecked = false;
    QPointer<AccountsDialog> accountsDialog;
};
