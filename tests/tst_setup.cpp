/*
 * Drives the setup dialog through its widgets and compares what it shows, and what it leaves in
 * the settings store, with what each test expects. init() builds a temporary store, a script that
 * collects error messages and a fresh dialog; cleanup() takes them down in reverse and fails the
 * test on leftover errors. Tests mostly write values through Settings, show the dialog, act on it
 * with simulated clicks and keys, close it and read the store back. Servers are stored under the
 * numbered keys "0", "1" and on, and an entry of "." ends their list.
 */
#include "TestEnvironment.h"

#include "settings/Options.h"
#include "settings/Tsetup.h"
#include "shell/AppState.h"
#include "shell/TForm1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <utility>

namespace {

const QString user = QStringLiteral("User");
const QString servers = QStringLiteral("Servers");
// Given as the default when a value is read back, so that an absent key can be told from one
// stored as empty text.
const QString missing = QStringLiteral("<missing>");
// In the order of the fields Edit1 to Edit5, so that what storedValues() reads can be compared
// directly with userFields().
const QStringList userValues = {QStringLiteral("Nick1"), QStringLiteral("Nick2"),
                                QStringLiteral("Nick3"), QStringLiteral("Username"),
                                QStringLiteral("Email")};

// Writes the entries straight to the store, adds no closing "." of its own and leaves higher keys
// as they were: after five entries, storing "other:1" and "." replaces "0" and "1" while "2" to
// "4" keep their old text.
void storeServers(const QStringList& entries)
{
    for (int index = 0; index < entries.size(); ++index)
        Settings.WriteSetting(servers, QString::number(index), entries[index]);
}

QStringList storedValues(const QString& section, const QStringList& names)
{
    QStringList values;
    for (const QString& name : names)
        values.append(Settings.ReadSetting(section, name, missing));
    return values;
}

QStringList numbers(int count)
{
    QStringList names;
    for (int index = 0; index < count; ++index)
        names.append(QString::number(index));
    return names;
}

// Clears first because key clicks insert at the cursor and would add to the old text; an empty
// text therefore just leaves the field empty.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

} // namespace

class SetupTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The store comes first and the dialog last, so that the temporary store and the script
        // are in place before the dialog is built.
        settings = std::make_unique<TemporarySettings>();
        script = std::make_unique<DialogScript>();
        dialog = std::make_unique<Tsetup>();
    }

    void cleanup()
    {
        // The dialog goes while the store and the script still stand, in case its end touches
        // either.
        dialog.reset();
        const QStringList errors = script->errors();
        script.reset();
        settings.reset();
        // Comes last because a failing QCOMPARE returns at once and would skip any step after it.
        // A test that expects errors has to clear script->asked once it has checked them, or it
        // fails here.
        QCOMPARE(errors, QStringList());
    }

    void firstShowingStartsOnTheServers()
    {
        auto* notebook = control<QTabWidget>("TabbedNotebook1");
        QStringList pages;
        for (int page = 0; page < notebook->count(); ++page)
            pages.append(notebook->tabText(page));
        QCOMPARE(pages, (QStringList{QStringLiteral("&User Settings"), QStringLiteral("&Servers"),
                                     QStringLiteral("&Options"), QStringLiteral("&Sounds")}));

        dialog->show();
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("setup"));
        QCOMPARE(dialog->geometry(), QRect(193, 114, 334, 300));
        QCOMPARE(notebook->currentIndex(), 1);

        // Later showings keep the page the user chose.
        notebook->setCurrentIndex(0);
        dialog->close();
        dialog->show();
        QCOMPARE(notebook->currentIndex(), 0);
    }

    void showLoadsTheStoredServers()
    {
        // The empty text is listed as a row of its own, while "." ends the list, so "stale:1"
        // behind it is not shown: three of the five values appear.
        storeServers({QStringLiteral("irc.b.net:6667"), QStringLiteral("irc.a.net:7000"), QString(),
                      QStringLiteral("."), QStringLiteral("stale:1")});
        dialog->show();
        QCOMPARE(listed(), (QStringList{QStringLiteral("irc.b.net:6667"),
                                        QStringLiteral("irc.a.net:7000"), QString()}));

        // Each showing replaces the list with what is stored, unsaved entries included.
        clickAdd(QStringLiteral("unsaved"), QStringLiteral("1"));
        dialog->hide();
        // Keys "2" to "4" still hold the empty text, "." and "stale:1" from before; the new "."
        // under "1" keeps them out of the list.
        storeServers({QStringLiteral("other:1"), QStringLiteral(".")});
        dialog->show();
        QCOMPARE(listed(), QStringList{QStringLiteral("other:1")});
    }

    // An entry is the server, a colon and the port exactly as typed. Neither part is required, so
    // two empty fields still add ":".
    void addAppendsServerAndPort_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("entry");
        QTest::newRow("server and port")
            << QStringLiteral("irc.example.net") << QStringLiteral("6667")
            << QStringLiteral("irc.example.net:6667");
        QTest::newRow("both empty") << QString() << QString() << QStringLiteral(":");
        QTest::newRow("no port") << QStringLiteral("irc.example.net") << QString()
                                 << QStringLiteral("irc.example.net:");
        QTest::newRow("nothing trimmed")
            << QStringLiteral(" irc ") << QStringLiteral("66 67") << QStringLiteral(" irc :66 67");
    }

    // The entry goes to the end of the list, twice if asked twice, and reaches the store only
    // when the dialog closes.
    void addAppendsServerAndPort()
    {
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, entry);
        const QString stored = QStringLiteral("irc.stored.net:6667");
        // Stored without a closing ".", so the list also has to end at the first absent key.
        storeServers({stored});
        dialog->show();
        QCOMPARE(control<QLineEdit>("Edit6")->text(), QString());
        QCOMPARE(control<QLineEdit>("Edit7")->text(), QString());

        clickAdd(server, port);
        // clickAdd() has already pressed the button once; this press gives the same entry again
        // because adding leaves both fields filled.
        QTest::mouseClick(control<QPushButton>("BitBtn1"), Qt::LeftButton);
        const QStringList expected{stored, entry, entry};
        QCOMPARE(listed(), expected);
        QCOMPARE(control<QLineEdit>("Edit6")->text(), server);
        QCOMPARE(control<QLineEdit>("Edit7")->text(), port);
        QCOMPARE(Settings.readList(servers), QStringList{stored});

        dialog->close();
        QCOMPARE(Settings.readList(servers), expected);
    }

    // A row of -1 means that no row is touched; "selected" tells a real click from a row that is
    // merely current.
    void deleteRemovesTheSelectedEntry_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QStringList>("remaining");
        QTest::newRow("first") << 0 << true
                               << QStringList{QStringLiteral("b:2"), QStringLiteral("c:3")};
        QTest::newRow("middle") << 1 << true
                                << QStringList{QStringLiteral("a:1"), QStringLiteral("c:3")};
        QTest::newRow("last") << 2 << true
                              << QStringList{QStringLiteral("a:1"), QStringLiteral("b:2")};
        QTest::newRow("nothing selected") << -1 << false << abc();
        // Focus makes a row current without selecting it.
        QTest::newRow("current but not selected") << 1 << false << abc();
    }

    void deleteRemovesTheSelectedEntry()
    {
        QFETCH(int, row);
        QFETCH(bool, selected);
        QFETCH(QStringList, remaining);
        storeServers(abc());
        dialog->show();
        auto* list = control<QListWidget>("ListBox1");
        // A click selects the row, NoUpdate makes it current but leaves the selection empty, and
        // for row -1 neither happens.
        if (selected)
            clickRow(row);
        else if (row >= 0)
            list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                    QItemSelectionModel::NoUpdate);

        QTest::mouseClick(control<QPushButton>("BitBtn2"), Qt::LeftButton);
        QCOMPARE(listed(), remaining);
        // Nothing is selected after a delete, so pressing again removes nothing more.
        QTest::mouseClick(control<QPushButton>("BitBtn2"), Qt::LeftButton);
        QCOMPARE(listed(), remaining);
        QCOMPARE(Settings.readList(servers), abc());
    }

    // The values reach past the closing "." because a close writes from "0" up and leaves the
    // higher keys behind.
    void closeRewritesTheStoredServers_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QStringList>("values"); // "0", "1", ... after the close
        const QStringList five{QStringLiteral("a:1"), QStringLiteral("b:2"), QStringLiteral("c:3"),
                               QStringLiteral("d:4"), QStringLiteral("e:5")};
        QTest::newRow("untouched")
            << five << QStringList() << five + QStringList{QStringLiteral(".")};
        // The remaining a, c and e go to "0", "1" and "2" and the "." to "3"; "4" is not written
        // again and still holds the old "e:5".
        QTest::newRow("two of five deleted")
            << five << QStringList{QStringLiteral("b:2"), QStringLiteral("d:4")}
            << QStringList{QStringLiteral("a:1"), QStringLiteral("c:3"), QStringLiteral("e:5"),
                           QStringLiteral("."), QStringLiteral("e:5")};
        // An empty list is saved as "." under "0", which hides the old values still standing under
        // "1" and "2".
        QTest::newRow("all deleted")
            << abc() << abc()
            << QStringList{QStringLiteral("."), QStringLiteral("b:2"), QStringLiteral("c:3")};
        QTest::newRow("nothing stored")
            << QStringList() << QStringList() << QStringList{QStringLiteral(".")};
    }

    void closeRewritesTheStoredServers()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, deleted);
        QFETCH(QStringList, values);
        storeServers(stored);
        dialog->show();
        for (const QString& entry : deleted) {
            // The row is looked up by text each time because a delete moves the later rows up:
            // once "b:2" is gone, "d:4" is in row 2, not 3.
            clickRow(listed().indexOf(entry));
            QTest::mouseClick(control<QPushButton>("BitBtn2"), Qt::LeftButton);
        }
        dialog->close();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(storedValues(servers, numbers(values.size())), values);

        // The dialog was only hidden; its next showing lists exactly what was saved.
        const QStringList saved = values.mid(0, values.indexOf(QStringLiteral(".")));
        // With two of five deleted, the "." is at index 3 of values, so saved is a:1, c:3 and e:5,
        // and the leftover "e:5" behind it must not come back.
        QCOMPARE(Settings.readList(servers), saved);
        dialog->show();
        QCOMPARE(listed(), saved);
    }

    // Username and Email fall back to "anon" when their keys are absent, the nicknames to empty
    // text. What counts is whether the key is there, not its text, so a stored empty text is shown
    // as empty.
    void userFieldsComeFromTheStore_data()
    {
        QTest::addColumn<QStringList>("stored"); // "name=text"
        QTest::addColumn<QStringList>("shown");  // Edit1 to Edit5
        QTest::newRow("nothing stored")
            << QStringList()
            << QStringList{QString(), QString(), QString(), QStringLiteral("anon"),
                           QStringLiteral("anon")};
        QTest::newRow("first nickname only")
            << QStringList{QStringLiteral("Nick1=bob")}
            << QStringList{QStringLiteral("bob"), QString(), QString(), QStringLiteral("anon"),
                           QStringLiteral("anon")};
        QTest::newRow("all stored")
            << QStringList{QStringLiteral("Nick1=alice"), QStringLiteral("Nick2=alice_"),
                           QStringLiteral("Nick3=alice__"), QStringLiteral("Username=al"),
                           QStringLiteral("Email=al@example.org")}
            << QStringList{QStringLiteral("alice"), QStringLiteral("alice_"),
                           QStringLiteral("alice__"), QStringLiteral("al"),
                           QStringLiteral("al@example.org")};
        QTest::newRow("stored empty texts are not defaulted")
            << QStringList{QStringLiteral("Username="), QStringLiteral("Email=")}
            << QStringList{QString(), QString(), QString(), QString(), QString()};
    }

    // What is shown is what the next close writes back: the design texts never reach the store.
    void userFieldsComeFromTheStore()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, shown);
        // Splits at the first "=" and keeps everything after it, so "Username=" writes an empty
        // text under Username instead of leaving the key absent.
        for (const QString& value : stored)
            Settings.WriteSetting(user, value.section(QLatin1Char('='), 0, 0),
                                  value.section(QLatin1Char('='), 1));
        dialog->show();
        QCOMPARE(userFields(), shown);
        dialog->close();
        QCOMPARE(storedValues(user, userValues), shown);
    }

    void typedUserFieldsAreSaved()
    {
        Settings.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("alice"));
        dialog->show();
        // The empty second nickname must be stored as empty text, since a key left out would read
        // back as missing, and the blanks around " carol " must survive.
        const QStringList typed{QStringLiteral("carol"), QString(), QStringLiteral(" carol "),
                                QStringLiteral("cc"), QStringLiteral("cc@example.org")};
        for (int field = 0; field < typed.size(); ++field)
            typeInto(control<QLineEdit>(QStringLiteral("Edit%1").arg(field + 1)), typed[field]);
        dialog->close();
        QCOMPARE(storedValues(user, userValues), typed);
    }

    // Each row makes one value unreadable, a server entry or the second nickname, and names the
    // single error expected and the Nick2 text that must stand in the file afterwards.
    void failedShowingOverwritesNothing_data()
    {
        QTest::addColumn<QString>("nick2");  // as it stands in the file
        QTest::addColumn<QString>("server"); // the second server entry, as it stands in the file
        QTest::addColumn<QString>("typed");  // into Edit2 before the close, unless null
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("nick2Saved"); // as it stands in the file after the close
        const QString notText = QStringLiteral("@ByteArray(zz)");
        QTest::newRow("a server entry that is not text")
            << QStringLiteral("alice_") << notText << QString()
            << QStringLiteral("Invalid data type for '1'") << QStringLiteral("alice_");
        QTest::newRow("a nickname that is not text")
            << notText << QStringLiteral("b:2") << QString()
            << QStringLiteral("Invalid data type for 'Nick2'") << notText;
        // Typing counts as a new value: "bob" replaces what could not be read, whereas the
        // untouched field of the row above leaves it in place.
        QTest::newRow("a nickname that is not text, typed over")
            << notText << QStringLiteral("b:2") << QStringLiteral("bob")
            << QStringLiteral("Invalid data type for 'Nick2'") << QStringLiteral("bob");
    }

    // A value that cannot be read is said when the dialog shows, everything else is shown all
    // the same, and the close writes nothing over what could not be read.
    void failedShowingOverwritesNothing()
    {
        QFETCH(QString, nick2);
        QFETCH(QString, server);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QString, nick2Saved);
        QFile file(settings->file());
        QDir().mkpath(QFileInfo(file).absolutePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[User]\nNick1=alice\nNick2=%1\nNick3=alice__\nUsername=al\n"
                                  "Email=al@example.org\n[Servers]\n0=a:1\n1=%2\n"
                                  "[Options]\nReconnect=1\nScrollbackLines=5000\n")
                       .arg(nick2, server)
                       .toUtf8());
        file.close();

        dialog->show();
        QCOMPARE(script->errors(), QStringList{error});
        // The expected error is dropped so that cleanup() does not fail the test; anything the
        // close reports is still caught there.
        script->asked.clear();
        // An unreadable nickname is shown as an empty field, and Nick3, Username and Email, which
        // come after it, are still loaded.
        const bool nick2Readable = nick2 != QLatin1String("@ByteArray(zz)");
        QCOMPARE(userFields(),
                 (QStringList{QStringLiteral("alice"), nick2Readable ? nick2 : QString(),
                              QStringLiteral("alice__"), QStringLiteral("al"),
                              QStringLiteral("al@example.org")}));
        QVERIFY(control<QCheckBox>("Reconnect")->isChecked());
        // StrictTransport is not in the file, so this is its default, and the close below writes
        // it out as "1".
        QVERIFY(control<QCheckBox>("StrictTransport")->isChecked());
        QCOMPARE(control<QSpinBox>("ScrollbackLines")->value(), 5000);

        // Null means the field is left alone, which is not the same as typing an empty text.
        if (!typed.isNull())
            typeInto(control<QLineEdit>("Edit2"), typed);
        dialog->close();
        QVERIFY(!dialog->isVisible());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY2(saved.contains(("Nick2=" + nick2Saved + "\n").toUtf8()), saved.constData());
        QVERIFY2(saved.contains(("1=" + server + "\n").toUtf8()), saved.constData());
        QCOMPARE(storedValues(user, {QStringLiteral("Nick1"), QStringLiteral("Email")}),
                 (QStringList{QStringLiteral("alice"), QStringLiteral("al@example.org")}));
        QCOMPARE(storedValues(Options::section,
                              {QStringLiteral("Reconnect"), QStringLiteral("StrictTransport"),
                               QStringLiteral("ScrollbackLines")}),
                 (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("5000")}));
    }

    // The settings folder's place is taken by a file, which stops root as well as anyone.
    void failedSaveKeepsTheDialogOpen()
    {
        Settings.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("kept"));
        storeServers({QStringLiteral("a:1"), QStringLiteral("b:2")});
        dialog->show();
        typeInto(control<QLineEdit>("Edit1"), QStringLiteral("typed"));
        clickRow(0);
        QTest::mouseClick(control<QPushButton>("BitBtn2"), Qt::LeftButton);

        // Renaming sets the real settings file aside whole, so that it can be put back and
        // compared after the failed close.
        const QString folder = QFileInfo(settings->file()).absolutePath();
        const QString moved = folder + QStringLiteral(".away");
        QVERIFY(QDir().rename(folder, moved));
        {
            // Opening for writing creates an empty file under the folder's name, and the inner
            // scope closes it before the dialog tries to save.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        dialog->close();
        // The first write failed and nothing after it was tried.
        QCOMPARE(
            script->errors(),
            QStringList{QStringLiteral("Failed to create section [User]\n\n%1: its folder is a "
                                       "file, not a folder")
                            .arg(settings->file())});
        script->asked.clear();
        QVERIFY(dialog->isVisible());
        QCOMPARE(control<QLineEdit>("Edit1")->text(), QStringLiteral("typed"));
        QCOMPARE(listed(), QStringList{QStringLiteral("b:2")});

        // The blocking file has to go first, since the folder cannot take back a name that is in
        // use.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(moved, folder));
        QCOMPARE(Settings.ReadSetting(user, QStringLiteral("Nick1"), missing),
                 QStringLiteral("kept"));
        QCOMPARE(Settings.readList(servers),
                 (QStringList{QStringLiteral("a:1"), QStringLiteral("b:2")}));

        // With the folder back the same close goes through.
        dialog->close();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(Settings.ReadSetting(user, QStringLiteral("Nick1"), missing),
                 QStringLiteral("typed"));
        QCOMPARE(Settings.readList(servers), QStringList{QStringLiteral("b:2")});
    }

    // Each label on the servers page ends a little before its field and is centred beside it,
    // clear of the list; the fields stay on the page.
    void serverLabelsStandClearOfTheirFields()
    {
        dialog->show();
        // geometry() is relative to the parent widget, so the comparisons below mean something
        // only while list, labels and fields share one parent.
        const QRect list = control<QListWidget>("ListBox1")->geometry();
        const std::pair<const char*, const char*> rows[] = {{"Label6", "Edit6"},
                                                            {"Label7", "Edit7"}};
        for (const auto& [labelName, fieldName] : rows) {
            const auto* label = control<QLabel>(labelName);
            const QRect shown = label->geometry();
            const QRect field = control<QLineEdit>(fieldName)->geometry();
            // right() is the last pixel column inside the label, so this asks for at least three
            // free columns: a label ending at 100 needs its field to start at 104 or later.
            QVERIFY2(shown.right() + 3 < field.left() && shown.left() > list.right(), labelName);
            // One pixel of difference is allowed because center() rounds to whole pixels.
            QVERIFY2(qAbs(shown.center().y() - field.center().y()) <= 1, labelName);
            QVERIFY(shown.width() >= label->sizeHint().width());
            QVERIFY(field.right() < label->parentWidget()->width());
        }
    }

    // The proxy user's field shows its placeholder whole.
    void proxyUserPlaceholderFits()
    {
        dialog->show();
        control<QTabWidget>("TabbedNotebook1")->setCurrentIndex(2);
        auto* user = control<QLineEdit>("ProxyUser");
        QVERIFY(!user->placeholderText().isEmpty());
        QStyleOptionFrame frame;
        frame.initFrom(user);
        // The style gives the area inside the frame, which is the room the text has, rather than
        // the full width of the field.
        const QRect room = user->style()->subElementRect(QStyle::SE_LineEditContents, &frame, user);
        QVERIFY2(user->fontMetrics().horizontalAdvance(user->placeholderText()) < room.width(),
                 qPrintable(user->placeholderText()));
    }

    // Over the options page the wheel scrolls the page: a spin box or a combo box under the
    // pointer takes it only once it has the focus, so that no setting turns by itself.
    void wheelTurnsOnlyTheControlWithTheFocus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spin box") << "ScrollbackLines";
        QTest::newRow("combo box") << "Proxy";
    }

    void wheelTurnsOnlyTheControlWithTheFocus()
    {
        QFETCH(QString, name);
        dialog->show();
        dialog->activateWindow();
        // Keyboard focus needs an active window; without it hasFocus() would stay false further
        // down.
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        control<QTabWidget>("TabbedNotebook1")->setCurrentIndex(2);
        auto* turned = control<QWidget>(name);
        // Climbs to the scroll area around the control; running out of parents leaves null and
        // fails the check after the loop.
        QWidget* page = turned;
        while (page && !qobject_cast<QScrollArea*>(page))
            page = page->parentWidget();
        QVERIFY(page);
        QScrollBar* scroll = static_cast<QScrollArea*>(page)->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        const auto value = [turned] {
            if (auto* number = qobject_cast<QSpinBox*>(turned))
                return number->value();
            return qobject_cast<QComboBox*>(turned)->currentIndex();
        };
        const int before = value();

        scroll->setValue(0);
        turnWheelDownOver(turned);
        QCOMPARE(value(), before);
        QVERIFY(!turned->hasFocus());
        QVERIFY(scroll->value() > 0);

        // With the focus, the same notch must do the opposite: change the value and leave the page
        // where it is. The control has to start with room in that direction, or its value could
        // not change.
        turned->setFocus();
        QVERIFY(turned->hasFocus());
        const int scrolled = scroll->value();
        turnWheelDownOver(turned);
        QVERIFY(value() != before);
        QCOMPARE(scroll->value(), scrolled);
    }

    void showingAgainDoesNotReload_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("shown while visible") << false;
        QTest::newRow("restored from minimised") << true;
    }

    void showingAgainDoesNotReload()
    {
        QFETCH(bool, minimised);
        storeServers({QStringLiteral("a:1")});
        dialog->show();
        clickAdd(QStringLiteral("unsaved"), QStringLiteral("1"));
        typeInto(control<QLineEdit>("Edit1"), QStringLiteral("typed"));
        // The store is changed behind the open dialog, so that a reload would show up as "other:1"
        // in the list.
        storeServers({QStringLiteral("other:1"), QStringLiteral(".")});

        // Restoring a minimised window can bring a show event of its own, which must not be taken
        // for a new showing.
        if (minimised) {
            dialog->showMinimized();
            QCoreApplication::processEvents();
            dialog->showNormal();
            QCoreApplication::processEvents();
        } else {
            // What the main frame's setup button does.
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
        }
        QCOMPARE(listed(), (QStringList{QStringLiteral("a:1"), QStringLiteral("unsaved:1")}));
        QCOMPARE(control<QLineEdit>("Edit1")->text(), QStringLiteral("typed"));
    }

    // Runs last: the frame's close leaves this thread's event loops told to quit.
    void closingTheMainFrameSavesNothing()
    {
        Settings.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("stored"));
        storeServers({QStringLiteral("a:1")});
        TForm1 frame;
        // The frame's setup button shows the dialog that setup points to, so it is pointed at this
        // test's own.
        setup = dialog.get();
        frame.show();
        frame.SpeedButton2Click();
        QVERIFY(dialog->isVisible());
        typeInto(control<QLineEdit>("Edit1"), QStringLiteral("unsaved"));
        clickAdd(QStringLiteral("unsaved"), QStringLiteral("1"));

        // Closing the frame must not act like closing the dialog: dialog->close() would save the
        // typed nickname and the added entry, this drops them.
        frame.close();
        // The pointer must not outlive the dialog, which cleanup() destroys.
        setup = nullptr;
        QCOMPARE(Settings.ReadSetting(user, QStringLiteral("Nick1"), missing),
                 QStringLiteral("stored"));
        QCOMPARE(Settings.readList(servers), QStringList{QStringLiteral("a:1")});
    }

private:
    static QStringList abc()
    {
        return {QStringLiteral("a:1"), QStringLiteral("b:2"), QStringLiteral("c:3")};
    }

    // Finds a control by object name and type, at any depth below the dialog. A miss ends the
    // whole run through qFatal(), because the callers use the pointer unchecked and QVERIFY cannot
    // be used in a function that returns a value.
    template <typename Control> Control* control(const QString& name) const
    {
        auto* found = dialog->findChild<Control*>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    template <typename Control> Control* control(const char* name) const
    {
        return control<Control>(QString::fromLatin1(name));
    }

    QStringList listed() const
    {
        auto* list = control<QListWidget>("ListBox1");
        QStringList entries;
        for (int row = 0; row < list->count(); ++row)
            entries.append(list->item(row)->text());
        return entries;
    }

    QStringList userFields() const
    {
        QStringList texts;
        for (int field = 1; field <= 5; ++field)
            texts.append(control<QLineEdit>(QStringLiteral("Edit%1").arg(field))->text());
        return texts;
    }

    // One notch, as the window system delivers it to the widget under the pointer: the deepest
    // one there, from which it goes up to its parents until one takes it.
    static void turnWheelDownOver(QWidget* control)
    {
        // The centre is in the control's coordinates. childAt() gives null where no child lies,
        // and the control itself then gets the event; otherwise the point is mapped into the
        // child.
        const QPoint centre = control->rect().center();
        QWidget* under = control->childAt(centre);
        QWidget* target = under ? under : control;
        const QPoint at = target->mapFrom(control, centre);
        // Wheel angles are in eighths of a degree, so 120 is the usual notch of 15 degrees; the
        // minus sign turns it towards the user, which scrolls down.
        QWheelEvent notch(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Marks the event as coming from the window system. Qt lets the wheel give a widget the
        // focus only for such events, so without this the check that the control gained no focus
        // would prove little.
        QSpontaneKeyEvent::setSpontaneous(&notch);
        QApplication::instance()->notify(target, &notch);
    }

    // Clicks the viewport because the rows are painted on it rather than being widgets, and
    // visualItemRect() answers in its coordinates. The row has to exist and be in view; item()
    // gives null for -1.
    void clickRow(int row) const
    {
        auto* list = control<QListWidget>("ListBox1");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }

    void clickAdd(const QString& server, const QString& port) const
    {
        typeInto(control<QLineEdit>("Edit6"), server);
        typeInto(control<QLineEdit>("Edit7"), port);
        QTest::mouseClick(control<QPushButton>("BitBtn1"), Qt::LeftButton);
    }

    // Declared in the order init() fills them. Members are destroyed in reverse, so the dialog
    // would go first even without cleanup().
    std::unique_ptr<TemporarySettings> settings;
    std::unique_ptr<DialogScript> script;
    std::unique_ptr<Tsetup> dialog;
};

QTEST_MAIN(SetupTest)

#include "tst_setup.moc"
