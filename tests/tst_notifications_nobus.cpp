#include "platform/DesktopNotifications.h"

#include "MessageRecorder.h"
#include "TestEnvironment.h"

#include <QTemporaryDir>
#include <QTest>

// Desktop notifications in a process whose session bus cannot be reached. A process of its
// own, since QtDBus connects to the session bus only once.
class NotificationsWithoutBusTest : public QObject {
    Q_OBJECT

private slots:
    void missingBusReportedOnce()
    {
        const MessageRecorder console;

        sendDesktopNotification(QStringLiteral("#vesk"), QStringLiteral("alice"),
                                QStringLiteral("one"));
        QTRY_COMPARE(console.messages().size(), 1);
        QVERIFY2(console.messages().first().startsWith(
                     QStringLiteral("Desktop notifications are not available: ")),
                 qPrintable(console.messages().first()));

        sendDesktopNotification(QString(), QStringLiteral("alice"), QStringLiteral("two"));
        QVERIFY(queuedEventsDelivered());
        QCOMPARE(console.messages().size(), 1);
    }
};

int main(int argc, char** argv)
{
    // A socket that no bus listens on; an address left unset would have D-Bus start a bus for
    // the X display, if there is one.
    QTemporaryDir nowhere;
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + nowhere.filePath(QStringLiteral("no-bus")).toUtf8());
    QCoreApplication application(argc, argv);
    NotificationsWithoutBusTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notifications_nobus.moc"
