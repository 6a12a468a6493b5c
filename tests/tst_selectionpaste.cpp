#include "ClientHarness.h"
#include "VirtualDisplay.h"

#include "channels/TForm4.h"
#include "connection/TForm2.h"
#include "platform/InputLine.h"

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using Transcript = QStringList;

// The selection that the middle button pastes exists only where the window system keeps one, as
// X11 does: a connection registered as "me" with the channel window #c open, on a display of its
// own.
class SelectionPasteTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        client = std::make_unique<ClientHarness>();
        QVERIFY(client->connectAs(QStringLiteral("me")));
        QVERIFY(client->feed(":srv 353 me = #c :me @op\r\n:srv 366 me #c :End\r\n"));
        QVERIFY(client->channel(QStringLiteral("#c")));
        client->takeTranscript();
    }

    void cleanup() { client.reset(); }

    // The middle button pastes the selection as Ctrl+V pastes the clipboard: each line of it is
    // a line of its own, and none reaches the server inside another.
    void middleButtonPastesTheSelectionLineByLine_data()
    {
        QTest::addColumn<bool>("inChannel"); // else in the server window
        QTest::addColumn<QString>("selected");
        QTest::addColumn<Transcript>("expected");
        QTest::newRow("channel window")
            << true << "hello\nQUIT :typed"
            << Transcript{"sent: PRIVMSG #c :hello", "sent: PRIVMSG #c :QUIT :typed"};
        QTest::newRow("channel window, CR LF")
            << true << "hello\r\n/quit typed\r\n"
            << Transcript{"sent: PRIVMSG #c :hello", "sent: QUIT :typed"};
        QTest::newRow("server window")
            << false << "privmsg #c :hello\nprivmsg #c :again"
            << Transcript{"sent: privmsg #c :hello", "sent: privmsg #c :again"};
    }

    void middleButtonPastesTheSelectionLineByLine()
    {
        QFETCH(bool, inChannel);
        QFETCH(QString, selected);
        QFETCH(Transcript, expected);
        QVERIFY(QApplication::clipboard()->supportsSelection());
        QApplication::clipboard()->setText(selected, QClipboard::Selection);
        InputLine* edit =
            inChannel ? client->channel(QStringLiteral("#c"))->Edit1 : client->window->Edit1;
        QTest::mouseClick(edit, Qt::MiddleButton, Qt::NoModifier, edit->rect().center());
        Transcript seen;
        QTRY_COMPARE((seen += client->takeTranscript(), seen), expected);
        QVERIFY(client->feed(QByteArray()));
        QCOMPARE(seen + client->takeTranscript(), expected);
        QCOMPARE(edit->text(), QString());
    }

private:
    std::unique_ptr<ClientHarness> client;
};

int main(int argc, char** argv)
{
    VirtualDisplay display;
    const QByteArray name = display.start();
    if (name.isEmpty()) {
        std::fprintf(stderr, "No virtual display: Xvfb could not be started\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", name);
    // A socket that no bus listens on: left unset, D-Bus would start a bus for the display.
    QTemporaryDir nowhere;
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + nowhere.filePath(QStringLiteral("no-bus")).toUtf8());
    QApplication application(argc, argv);
    SelectionPasteTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_selectionpaste.moc"
