/*
 * Drives the channels dialog through its real widgets and checks the rows it shows, the values
 * left in the settings and the lines the server gets. The tests fill the "Channels" settings
 * first, because a dialog reads them when it is created, and then open it from a server window's
 * button. Prompts are answered by the harness, from a queue or a handler that has to be in place
 * before the click that asks. The later tests cover who owns a dialog and what ends its life.
 */
#include "ClientHarness.h"

#include "channels/TForm6.h"
#include "connection/TForm2.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using Transcript = QStringList;

namespace {

const QString channels = QStringLiteral("Channels");
// Default passed to ReadSetting to tell an absent value from one stored as an empty string, which
// counts as an entry.
const QString missing = QStringLiteral("<missing>");

// Stores values of the channel list, each given as "number=name".
void store(const QStringList& values)
{
    for (const QString& value : values) {
        // Splits at the first equals sign: "0=#a" stores "#a" under "0", and "2=" stores an empty
        // string under "2".
        const qsizetype equals = value.indexOf(QLatin1Char('='));
        Settings.WriteSetting(channels, value.left(equals), value.mid(equals + 1));
    }
}

QStringList listed(const TForm6* dialog)
{
    QStringList entries;
    for (int row = 0; row < dialog->ListBox1->count(); ++row)
        entries.append(dialog->ListBox1->item(row)->text());
    return entries;
}

// What a dialog created now shows.
QStringList listedByANewDialog()
{
    // The list is read from the settings on construction, so this shows what was really stored,
    // whereas a dialog already open keeps rows of its own.
    TForm6 dialog(nullptr);
    return listed(&dialog);
}

// Presses the server window's channels button and returns the dialog it opened.
TForm6* openChannels(TForm2* server)
{
    // Dialogs opened earlier remain children of the server window, even when hidden, so the new
    // one is found by comparing the children before and after the click. If the click adds none,
    // the result is null.
    const QList<TForm6*> before = server->findChildren<TForm6*>(Qt::FindDirectChildrenOnly);
    server->SpeedButton3->click();
    for (TForm6* dialog : server->findChildren<TForm6*>(Qt::FindDirectChildrenOnly)) {
        if (!before.contains(dialog))
            return dialog;
    }
    return nullptr;
}

// Runs the deletions that deleteLater() asked for, as the event loop would.
void runDeferredDeletes()
{
    // A deferred delete otherwise waits for the event loop. A check that an object survived would
    // then pass even though its deletion was already pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so a row gets its own client, server
// window and dialogs.
class ChannelsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() { client = std::make_unique<ClientHarness>(); }

    void cleanup()
    {
        // The errors are copied first because they live in the harness. The harness is destroyed
        // before the comparison because a failing QCOMPARE returns at once and would leave it
        // alive.
        const QStringList errors = client->dialogs.errors();
        client.reset();
        QCOMPARE(errors, QStringList());
    }

    void layout()
    {
        TForm6* dialog = openChannels(client->window);
        QVERIFY(dialog && dialog->isVisible() && dialog->isWindow() && !dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Channels"));
        // Equal minimum and maximum sizes mean that the user can't resize the dialog.
        QCOMPARE(dialog->minimumSize(), QSize(259, 132));
        QCOMPARE(dialog->maximumSize(), QSize(259, 132));
        QVERIFY(!(dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(dialog->ListBox1->geometry(), QRect(4, 4, 153, 125));
        const QList<QPushButton*> buttons{dialog->BitBtn1, dialog->BitBtn2, dialog->BitBtn3};
        const QStringList captions{"&Join", "&Add", "&Close"};
        const int tops[] = {8, 40, 100};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(buttons[i]->text(), captions[i]);
            QCOMPARE(buttons[i]->geometry(), QRect(164, tops[i], 89, 29));
        }

        dialog->activateWindow();
        // Keyboard focus belongs to the active window, so focusWidget() can be relied on only once
        // the dialog is active.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        dialog->ListBox1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), dialog->ListBox1);
        // Starting from the list, Tab has to reach the buttons in the order Join, Add, Close. Each
        // key goes to whichever widget has the focus by then.
        for (QPushButton* next : buttons) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void listIsReadUpToTheFirstEnd_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing stored") << QStringList() << QStringList();
        // Number 2 is absent, so reading stops there and "#d" under 3 stays stored but unseen.
        QTest::newRow("a gap ends the list")
            << QStringList{"0=#a", "1=#b", "3=#d"} << QStringList{"#a", "#b"};
        QTest::newRow("a dot ends the list")
            << QStringList{"0=#a", "1=.", "2=#c"} << QStringList{"#a"};
        // An empty value is present, unlike a gap, so reading goes on to "#c".
        QTest::newRow("an empty name is an entry")
            << QStringList{"0=#a", "1=", "2=#c"} << QStringList{"#a", "", "#c"};
        QTest::newRow("names as typed")
            << QStringList{"0= chan ", "1=#x y"} << QStringList{" chan ", "#x y"};
    }

    void listIsReadUpToTheFirstEnd()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, shown);
        store(stored);
        QCOMPARE(listed(openChannels(client->window)), shown);
    }

    void join_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<Transcript>("expected");
        QTest::newRow("nothing selected") << -1 << false << Transcript();
        // Focus makes a row current without selecting it.
        QTest::newRow("current but not selected") << 0 << false << Transcript();
        QTest::newRow("a channel") << 0 << true << Transcript{"sent: JOIN #a"};
        QTest::newRow("a name without #") << 1 << true << Transcript{"sent: JOIN plain"};
        // The blank after JOIN is still sent, so an empty row gives a command with no name rather
        // than no command.
        QTest::newRow("an empty name") << 2 << true << Transcript{"sent: JOIN "};
        QTest::newRow("blanks kept") << 3 << true << Transcript{"sent: JOIN  #x y "};
    }

    // Join sends the selected name unchanged and leaves the dialog as it was.
    void join()
    {
        QFETCH(int, row);
        QFETCH(bool, selected);
        QFETCH(Transcript, expected);
        store({"0=#a", "1=plain", "2=", "3= #x y "});
        QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm6* dialog = openChannels(client->window);
        QListWidget* list = dialog->ListBox1;
        // setCurrentRow() both makes the row current and selects it. The selection model with
        // NoUpdate moves only the current row, which gives the case where Join must send nothing.
        if (selected)
            list->setCurrentRow(row);
        else if (row >= 0)
            list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                    QItemSelectionModel::NoUpdate);

        QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
        // Some rows expect no line at all, so there is nothing to wait for by name. Feeding no
        // bytes is the step taken before the transcript is read.
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), expected);
        QVERIFY(dialog->isVisible());
        QCOMPARE(list->selectedItems().size(), selected ? 1 : 0);
        if (selected)
            QCOMPARE(list->currentRow(), row);
    }

    // Each dialog joins on the connection of the server window that opened it, whichever
    // window is active.
    void joinGoesOutOnTheOwnersConnection()
    {
        store({"0=#a"});
        QVERIFY(client->connectAs(QStringLiteral("me")));
        // The second server window gets a server of its own, so the lines of the two connections
        // can be told apart.
        ScriptedServer other;
        TForm2* second = client->frame->SpeedButton1Click();
        second->ComboBox1->setEditText(QStringLiteral("127.0.0.1:%1").arg(other.port()));
        second->SpeedButton1->click();
        QVERIFY(other.waitForConnection());
        QVERIFY(other.waitForLine(0, "NICK me"));

        TForm6* fromFirst = openChannels(client->window);
        TForm6* fromSecond = openChannels(second);
        // The active window is deliberately the other one: the second while the first's dialog
        // joins, then the first while the second's does. A Join that followed the active window
        // would go to the wrong server.
        client->frame->documentArea()->setActiveSubWindow(second);
        QCOMPARE(client->frame->documentArea()->activeSubWindow(), second);

        fromFirst->ListBox1->setCurrentRow(0);
        QTest::mouseClick(fromFirst->BitBtn1, Qt::LeftButton);
        client->frame->documentArea()->setActiveSubWindow(client->window);
        fromSecond->ListBox1->setCurrentRow(0);
        QTest::mouseClick(fromSecond->BitBtn1, Qt::LeftButton);
        // A second click sends a second JOIN. With two on this connection and one on the first,
        // swapped connections would show in the counts too.
        QTest::mouseClick(fromSecond->BitBtn1, Qt::LeftButton);

        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), Transcript{"sent: JOIN #a"});
        // The PONG leaves on the same connection after both JOINs, so once it has arrived they
        // have as well. The last three lines can then be compared exactly.
        other.send(0, "PING :sync\r\n");
        QVERIFY(other.waitForLine(0, "PONG :sync"));
        const QList<QByteArray> sent = other.receivedLines(0);
        QCOMPARE(sent.mid(sent.size() - 3),
                 (QList<QByteArray>{"JOIN #a", "JOIN #a", "PONG :sync"}));
    }

    void add_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("number");        // of the value written, -1 for none
        QTest::addColumn<QStringList>("shown"); // by the open dialog
        QTest::addColumn<QStringList>("later"); // by a dialog created afterwards
        QTest::newRow("nothing stored")
            << QStringList() << true << "#new" << 0 << QStringList{"#new"} << QStringList{"#new"};
        // "#c" fills the gap at 2, so a new dialog now reads on through 3 and "#d" shows up again.
        // The open dialog loaded only "#a" and "#b" and doesn't reload.
        QTest::newRow("first gap is free")
            << QStringList{"0=#a", "1=#b", "3=#d"} << true << "#c" << 2
            << QStringList{"#c", "#a", "#b"} << QStringList{"#a", "#b", "#c", "#d"};
        QTest::newRow("stored as typed")
            << QStringList{"0=#a"} << true << " chan " << 1 << QStringList{" chan ", "#a"}
            << QStringList{"#a", " chan "};
        // Nothing could ever remove or join a blank favourite, so none is stored.
        QTest::newRow("cancel stores nothing") << QStringList{"0=#a"} << false << "ignored" << -1
                                               << QStringList{"#a"} << QStringList{"#a"};
        QTest::newRow("confirmed empty stores nothing")
            << QStringList{"0=#a"} << true << "" << -1 << QStringList{"#a"} << QStringList{"#a"};
        QTest::newRow("confirmed blanks store nothing")
            << QStringList{"0=#a"} << true << "  " << -1 << QStringList{"#a"} << QStringList{"#a"};
        // The "." goes under 1, the first free number. The open dialog shows it as a row, but a
        // new one stops there and lists "#a" alone.
        QTest::newRow("a dot ends the list") << QStringList{"0=#a", "2=#c"} << true << "." << 1
                                             << QStringList{".", "#a"} << QStringList{"#a"};
    }

    // Add asks for a name, stores it under the first free number and shows it at the top.
    void add()
    {
        QFETCH(QStringList, stored);
        QFETCH(bool, confirmed);
        QFETCH(QString, typed);
        QFETCH(int, number);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, later);
        store(stored);
        TForm6* dialog = openChannels(client->window);
        // The answer must be queued before the click, since the prompt is asked and answered while
        // the click is being handled.
        client->dialogs.queue({confirmed, typed});

        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
        QCOMPARE(client->dialogs.asked.size(), 1);
        const Dialogs::Request& prompt = client->dialogs.asked.first();
        QCOMPARE(prompt.kind, Dialogs::Kind::Input);
        QCOMPARE(prompt.caption, QStringLiteral("Add Channel"));
        QCOMPARE(prompt.text, QStringLiteral("Enter Channel Name"));
        QCOMPARE(prompt.maxLength, 255);
        if (number >= 0)
            QCOMPARE(Settings.ReadSetting(channels, QString::number(number), missing), typed);
        else
            QCOMPARE(Settings.ReadSetting(channels, QString::number(stored.size()), missing),
                     missing);
        QCOMPARE(listed(dialog), shown);
        // The added row isn't selected, so Join sends nothing until the user picks a row.
        QVERIFY(dialog->ListBox1->selectedItems().isEmpty());
        QCOMPARE(listedByANewDialog(), later);
    }

    // A "." reads as the end of the list, so the next Add writes over it.
    void dotIsWrittenOverByTheNextAdd()
    {
        store({"0=#a"});
        TForm6* dialog = openChannels(client->window);
        // Answers are used in the order queued: "." for the first click, "#b" for the second.
        client->dialogs.queue({true, QStringLiteral(".")});
        client->dialogs.queue({true, QStringLiteral("#b")});
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
        QCOMPARE(Settings.ReadSetting(channels, QStringLiteral("1"), missing),
                 QStringLiteral("#b"));
        // The open dialog keeps the "." row although "#b" has replaced it under number 1. Only a
        // new dialog shows the stored state.
        QCOMPARE(listed(dialog), (QStringList{"#b", ".", "#a"}));
        QCOMPARE(listedByANewDialog(), (QStringList{"#a", "#b"}));
    }

    void twoDialogsNeverWriteOverEachOther_data()
    {
        QTest::addColumn<bool>("twoServerWindows");
        QTest::addColumn<QString>("meanwhile"); // what happens while the first dialog asks
        QTest::addColumn<QStringList>("firstShows");
        QTest::addColumn<QStringList>("secondShows");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("one after the other") << false << QString() << QStringList{"#one"}
                                             << QStringList{"#two"} << QStringList{"#one", "#two"};
        QTest::newRow("one after the other, from two server windows")
            << true << QString() << QStringList{"#one"} << QStringList{"#two"}
            << QStringList{"#one", "#two"};
        // The second dialog's Add finishes inside the first one's prompt and takes number 0, so
        // "#one" goes under 1. Had the number been chosen before asking, "#one" would have
        // overwritten "#two".
        QTest::newRow("the other adds during the prompt")
            << false << "other dialog" << QStringList{"#one"} << QStringList{"#two"}
            << QStringList{"#two", "#one"};
        // The value written from outside takes number 0. The second dialog never adds here, and
        // its list stays empty because it doesn't reload.
        QTest::newRow("another process adds during the prompt")
            << false << "other store" << QStringList{"#one"} << QStringList()
            << QStringList{"#elsewhere", "#one"};
    }

    // Each dialog keeps its own list, and each Add looks for the free number when it writes.
    void twoDialogsNeverWriteOverEachOther()
    {
        QFETCH(bool, twoServerWindows);
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, firstShows);
        QFETCH(QStringList, secondShows);
        QFETCH(QStringList, stored);
        // Both dialogs are opened before anything is added, so both start with empty lists and
        // each row seen later comes from that dialog's own Add.
        TForm6* first = openChannels(client->window);
        TForm6* second = openChannels(twoServerWindows ? client->frame->SpeedButton1Click()
                                                       : client->window.get());

        int prompts = 0;
        client->dialogs.handler = [&](const Dialogs::Request&) {
            // The count goes up before the nested click, which enters this handler again. The
            // inner prompt is therefore number 2 and gets "#two", while the outer one still
            // returns "#one".
            if (++prompts == 1) {
                if (meanwhile == QLatin1String("other dialog"))
                    QTest::mouseClick(second->BitBtn2, Qt::LeftButton);
                else if (meanwhile == QLatin1String("other store"))
                    SettingsStore().WriteSetting(channels, QStringLiteral("0"),
                                                 QStringLiteral("#elsewhere"));
                return Dialogs::Answer{true, QStringLiteral("#one")};
            }
            return Dialogs::Answer{true, QStringLiteral("#two")};
        };
        QTest::mouseClick(first->BitBtn2, Qt::LeftButton);
        // Only the rows with nothing happening meanwhile click here, once the first Add is over.
        // In "other dialog" the second Add has already run inside the handler.
        if (meanwhile.isEmpty())
            QTest::mouseClick(second->BitBtn2, Qt::LeftButton);

        QCOMPARE(listed(first), firstShows);
        QCOMPARE(listed(second), secondShows);
        QCOMPARE(Settings.readList(channels), stored);
    }

    void closeDestroysTheDialog_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Close button") << QStringLiteral("button");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("Escape in the list") << QStringLiteral("escape in list");
        QTest::newRow("Alt+C") << QStringLiteral("mnemonic");
    }

    void closeDestroysTheDialog()
    {
        QFETCH(QString, how);
        // QPointer turns null when the dialog is destroyed, which a plain pointer couldn't show.
        QPointer<TForm6> dialog = openChannels(client->window);
        dialog->activateWindow();
        // The mnemonic is a shortcut, and shortcuts work only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        if (how == QLatin1String("button"))
            QTest::mouseClick(dialog->BitBtn3, Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (how == QLatin1String("escape in list"))
            QTest::keyClick(dialog->ListBox1, Qt::Key_Escape);
        else
            QTest::keyClick(dialog->ListBox1, Qt::Key_C, Qt::AltModifier);
        // Keeps the event loop running while it checks, so a deletion put off until after the
        // click or key can still take place.
        QTRY_VERIFY(!dialog);
    }

    // The title bar's close only hides the dialog; it lives on, list and all.
    void titleBarCloseOnlyHides()
    {
        store({"0=#a"});
        QPointer<TForm6> dialog = openChannels(client->window);
        dialog->close();
        // Carries out any deletion that close() may have asked for, so the pointer checked next
        // proves that none was pending.
        runDeferredDeletes();
        QVERIFY(dialog);
        QVERIFY(dialog->isHidden());
        QCOMPARE(listed(dialog), QStringList{"#a"});
    }

    void serverWindowTakesItsDialogsWithIt_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("open") << false;
        QTest::newRow("hidden") << true;
    }

    void serverWindowTakesItsDialogsWithIt()
    {
        QFETCH(bool, hidden);
        TForm2* other = client->frame->SpeedButton1Click();
        // One dialog per server window: the first must go with its owner, and the second must stay
        // open because its owner does.
        QPointer<TForm6> dialog = openChannels(client->window);
        QPointer<TForm6> otherDialog = openChannels(other);
        // A hidden dialog is still a child of its server window, so it has to be destroyed along
        // with an open one.
        if (hidden)
            dialog->close();
        client->window->close();
        QTRY_VERIFY(!dialog);
        QVERIFY(otherDialog && otherDialog->isVisible());
    }

    // The dialog made at start-up has no server window: it loads its list like any other, is
    // never shown, and its Join sends nothing anywhere.
    void startupDialog()
    {
        store({"0=#a", "1=#b"});
        QVERIFY(client->connectAs(QStringLiteral("me")));
        TForm6 dialog(nullptr);
        QVERIFY(dialog.isHidden());
        QCOMPARE(listed(&dialog), (QStringList{"#a", "#b"}));
        // A row is selected so that the silence comes from having no server window. Without a
        // selection Join would send nothing in any case.
        dialog.ListBox1->setCurrentRow(0);
        // The handler is called directly because the dialog is never shown and has no button on
        // screen to press.
        dialog.BitBtn1Click();
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(client->takeTranscript(), Transcript());
    }

private:
    std::unique_ptr<ClientHarness> client;
};

QTEST_MAIN(ChannelsDialogTest)
#include "tst_channelsdialog.moc"
