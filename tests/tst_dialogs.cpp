/*
 * Opens the real modal boxes of Dialogs and checks what a person would see of them: icon, caption,
 * width, list entries and the label of a field. A Dialogs call does not return until its box is
 * answered, so each test first starts a 10 ms timer and then makes the call. The timer's handler
 * looks for the active modal widget, notes what the test needs and answers the box. The call then
 * returns, and the notes are compared outside the handler.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// A message box as it was shown.
struct Shown {
    // The defaults stand for no box seen: NoIcon matches no row of the icon test, and a width of 0
    // is too small for any caption.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    int width = 0;
};

// Runs the call, which opens a real box, and answers the box once it is shown.
Shown shownBy(const std::function<void()>& call)
{
    // The handler writes to this by reference. The timer is declared after it and so is destroyed
    // first.
    Shown shown;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick can come before the box is up. Returning leaves the timer running, and the next
        // tick tries again.
        if (!box || !box->isVisible())
            return;
        // Stopped first, so that no later tick handles the box again. The values are read before
        // reject, since the box may be gone once the call returns.
        answer.stop();
        shown = {box->icon(), box->windowTitle(), box->width()};
        box->reject();
    });
    answer.start();
    call();
    return shown;
}

// What a window manager's title bar takes beside its caption: the caption in bold, a window
// icon and three buttons, each about as wide as the bar is high.
int titleBarWidth(const QWidget& box, const QString& caption)
{
    // For example, a caption 150 pixels wide and a bar 24 high need 150 + 4 * 24 = 246 pixels.
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(caption) +
           4 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

} // namespace

// The real boxes, as a person sees them: no responder answers them.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void boxesSayWhatTheyAreByTheirIcon_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("icon");
        QTest::newRow("information") << "information" << int(QMessageBox::Information);
        QTest::newRow("question") << "question" << int(QMessageBox::Question);
        // This row passes neither buttons nor an icon, so it checks the default.
        QTest::newRow("a box told nothing warns") << "plain" << int(QMessageBox::Warning);
        QTest::newRow("the error box") << "error" << int(QMessageBox::Critical);
    }

    void boxesSayWhatTheyAreByTheirIcon()
    {
        QFETCH(QString, box);
        QFETCH(int, icon);
        const QString caption = QStringLiteral("Caption");
        const QString text = QStringLiteral("Text");
        const Shown shown = shownBy([&] {
            if (box == QLatin1String("information"))
                Dialogs::messageBox(caption, text, QMessageBox::Ok, QMessageBox::Information);
            else if (box == QLatin1String("question"))
                Dialogs::messageBox(caption, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Question);
            else if (box == QLatin1String("plain"))
                Dialogs::messageBox(caption, text);
            else
                Dialogs::errorBox(text);
        });
        QCOMPARE(int(shown.icon), icon);
    }

    // A box with little text is still wide enough for its caption in the title bar.
    void captionsShowWhole_data()
    {
        // Each text is shorter than its caption, so a box sized by its text alone would come out
        // too narrow.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("short text") << "About Vesk"
                                    << "Vesk 1.0";
        QTest::newRow("longer caption") << "Certificate not trusted"
                                        << "Yes?";
        QTest::newRow("the error box's") << "Vesk"
                                         << "x";
    }

    void captionsShowWhole()
    {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        const Shown shown = shownBy([&] {
            // errorBox takes no caption. The one in this row is what it must set by itself, and it
            // also selects the call.
            if (caption == QLatin1String("Vesk"))
                Dialogs::errorBox(text);
            else
                Dialogs::messageBox(caption, text);
        });
        QCOMPARE(shown.caption, caption);
        // Never shown: it only supplies the style that gives the height of the title bar.
        QMessageBox measured;
        QVERIFY2(
            shown.width >= titleBarWidth(measured, caption),
            qPrintable(
                QStringLiteral("%1 < %2").arg(shown.width).arg(titleBarWidth(measured, caption))));
    }

    void choiceListGoesToTheEntryChosen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("chosen"); // -1: none
        QTest::newRow("Enter on the entry below the first one") << "down and enter" << 2;
        QTest::newRow("a double click") << "double click" << 0;
        QTest::newRow("Cancel") << "cancel" << -1;
    }

    // The list opens at the entry given, shows the entries as they are, and gives the one chosen.
    void choiceListGoesToTheEntryChosen()
    {
        QFETCH(QString, how);
        QFETCH(int, chosen);
        // The second entry holds tags and an ampersand, which must come back unchanged, neither
        // escaped nor taken out.
        const QStringList entries{"1 Server Window [0]", "2 <b>#a&b</b>", "3 #c"};
        QStringList shown;
        int startedAt = -1;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            auto* list = dialog ? dialog->findChild<QListWidget*>() : nullptr;
            if (!list || !list->isVisible())
                return;
            answer.stop();
            // Read before any key is sent, because Down moves the current row.
            startedAt = list->currentRow();
            for (int row = 0; row < list->count(); ++row)
                shown.append(list->item(row)->text());
            // The list starts at row 1, so Down leads to row 2 and Return chooses it.
            if (how == QLatin1String("down and enter")) {
                QTest::keyClick(list, Qt::Key_Down);
                QTest::keyClick(list, Qt::Key_Return);
            } else if (how == QLatin1String("double click")) {
                // Item rectangles are in the viewport's coordinates, so the clicks go to the
                // viewport. Row 0 is not the starting row, which shows that the click itself made
                // the choice.
                const QPoint point = list->visualItemRect(list->item(0)).center();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
            } else {
                // Closing without a choice must give an empty optional, which the comparison at
                // the end turns into -1.
                dialog->reject();
            }
        });
        answer.start();
        const std::optional<int> answered = Dialogs::choiceBox(
            QStringLiteral("Select Window"), QStringLiteral("Go to:"), entries, 1);
        QCOMPARE(startedAt, 1);
        QCOMPARE(shown, entries);
        QCOMPARE(answered.value_or(-1), chosen);
    }

    void promptsNameTheirField_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("input") << QStringLiteral("input");
        QTest::newRow("password") << QStringLiteral("password");
        QTest::newRow("choice") << QStringLiteral("choice");
    }

    // The prompt over a field is its label: a screen reader names the field by it.
    void promptsNameTheirField()
    {
        QFETCH(QString, kind);
        const QString prompt = QStringLiteral("Type another");
        // Two flags, so that a box that never appeared fails differently from one whose label is
        // not tied to its field.
        bool shown = false;
        bool labelled = false; // the field is the prompt's buddy
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            answer.stop();
            shown = true;
            // The choice box has a list where the other two have a line edit. findChild gives null
            // if there is none.
            const QWidget* field = kind == QLatin1String("choice")
                                       ? static_cast<QWidget*>(dialog->findChild<QListWidget*>())
                                       : static_cast<QWidget*>(dialog->findChild<QLineEdit*>());
            // One matching label is enough. The check on field matters: a label without a buddy
            // returns null, which would otherwise equal a field that was not found.
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                labelled =
                    labelled || (label->text() == prompt && field && label->buddy() == field);
            dialog->reject();
        });
        answer.start();
        if (kind == QLatin1String("input"))
            Dialogs::inputBox(QStringLiteral("Nickname"), prompt, 0);
        else if (kind == QLatin1String("password"))
            Dialogs::passwordBox(QStringLiteral("Password"), prompt);
        else
            Dialogs::choiceBox(QStringLiteral("Select Window"), prompt, {QStringLiteral("a")}, 0);
        QVERIFY(shown);
        QVERIFY(labelled);
    }
};

// Widgets need a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
