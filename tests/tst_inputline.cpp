/*
 * Drives an InputLine with simulated key presses and direct pastes, then checks the text it shows
 * and the lines it enters. Entered lines leave through QLineEdit's returnPressed, so the tests
 * connect to that signal where they play the field's owner. Tab completion works from candidates
 * and rank characters set beforehand, and a long paste also depends on the scripted dialog answer.
 */
#include "TestEnvironment.h"

#include "platform/InputLine.h"

#include <QSignalSpy>
#include <QTest>

class InputLineTest : public QObject {
    Q_OBJECT

private slots:
    void upAndDownRecallTypedLines()
    {
        InputLine line;
        // Return empties the field here, so what Up brings back comes from the line's own history
        // and not from text left over.
        connect(&line, &QLineEdit::returnPressed, &line, &QLineEdit::clear);
        for (const char* typed : {"first", "second"}) {
            line.setText(QString::fromLatin1(typed));
            QTest::keyClick(&line, Qt::Key_Return);
        }
        line.setText(QStringLiteral("draft"));
        QTest::keyClick(&line, Qt::Key_Up);
        QCOMPARE(line.text(), QStringLiteral("second"));
        QTest::keyClick(&line, Qt::Key_Up);
        // This press is already at the oldest line, so it stays on "first" instead of wrapping
        // round or emptying the field. Going down from there passes "second" and ends at the
        // unsent draft.
        QTest::keyClick(&line, Qt::Key_Up);
        QCOMPARE(line.text(), QStringLiteral("first"));
        QTest::keyClick(&line, Qt::Key_Down);
        QCOMPARE(line.text(), QStringLiteral("second"));
        QTest::keyClick(&line, Qt::Key_Down);
        QCOMPARE(line.text(), QStringLiteral("draft"));
    }

    void tabCompletesNicknames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("completed");
        QTest::newRow("start of line addresses") << "al" << 1 << "alice: ";
        // After other text a name gets a space and no colon, and the capitals show that matching
        // ignores case.
        QTest::newRow("inside a line") << "hi AL" << 1 << "hi alice ";
        // The second Tab replaces alice with the next match in candidate order, "+albert", whose
        // rank character is left out.
        QTest::newRow("tab again cycles") << "al" << 2 << "albert: ";
        QTest::newRow("past the mode character") << "bo" << 1 << "bob: ";
        QTest::newRow("no match leaves the text") << "zz" << 1 << "zz";
    }

    void tabCompletesNicknames()
    {
        QFETCH(QString, typed);
        QFETCH(int, tabs);
        QFETCH(QString, completed);
        InputLine line;
        line.rankCharacters = QStringLiteral("@+");
        line.completionCandidates = [] {
            return QStringList{QStringLiteral("alice"), QStringLiteral("@bob"),
                               QStringLiteral("+albert")};
        };
        line.setText(typed);
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(&line, Qt::Key_Tab);
        QCOMPARE(line.text(), completed);
    }

    // A paste of a few lines goes out line by line, paced; more than a few asks first.
    void pasteOfSeveralLines_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("questions");
        // The final line break adds no empty third line. With no question asked, this row's answer
        // goes unused.
        QTest::newRow("two lines") << "one\ntwo\n" << true << QStringList{"one", "two"} << 0;
        QTest::newRow("many lines, confirmed")
            << "1\r\n2\r\n3\r\n4" << true << QStringList{"1", "2", "3", "4"} << 1;
        QTest::newRow("many lines, refused") << "1\n2\n3\n4" << false << QStringList{} << 1;
    }

    void pasteOfSeveralLines()
    {
        QFETCH(QString, pasted);
        QFETCH(bool, confirmed);
        QFETCH(QStringList, sent);
        QFETCH(int, questions);
        DialogScript dialogs;
        dialogs.handler = [confirmed](const Dialogs::Request&) {
            return Dialogs::Answer{confirmed, {}};
        };
        InputLine line;
        QStringList received;
        connect(&line, &QLineEdit::returnPressed, &line, [&] {
            received.append(line.text());
            line.clear();
        });
        line.pasteText(pasted);
        QCOMPARE(int(dialogs.asked.size()), questions);
        for (const Dialogs::Request& asked : dialogs.asked)
            QCOMPARE(asked.icon, QMessageBox::Question);
        // Pasted lines arrive over time, hence the waiting compare. The refused row matches its
        // empty list at once, so the pending count below is what shows that nothing is still
        // queued.
        QTRY_COMPARE(received, sent);
        QCOMPARE(line.pendingPastedLines(), 0);
    }

    void pasteOfOneLineIsInserted()
    {
        InputLine line;
        QSignalSpy entered(&line, &QLineEdit::returnPressed);
        line.setText(QStringLiteral("say "));
        // The trailing break is dropped and must not enter the line, so the user can go on editing
        // it.
        line.pasteText(QStringLiteral("hello\n"));
        QCOMPARE(line.text(), QStringLiteral("say hello"));
        QCOMPARE(entered.size(), 0);
    }
};

QTEST_MAIN(InputLineTest)
#include "tst_inputline.moc"
