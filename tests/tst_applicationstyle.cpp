/*
 * Checks that two MDI subwindows under the application's style take the icon of the same system
 * menu entry from one shared source. The style is installed once, before the rows run, and an
 * entry is found by its text, mnemonic ampersand included.
 */
#include "platform/ApplicationStyle.h"

#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>

class ApplicationStyleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(ApplicationStyle::instance()); }

    // The window's menu: Restore, Move, Size, Minimize, Maximize, Stay on Top, Close.
    void windowsShareTheTitleBarIcons_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("restore") << QStringLiteral("&Restore");
        QTest::newRow("minimize") << QStringLiteral("Mi&nimize");
        QTest::newRow("maximize") << QStringLiteral("Ma&ximize");
        QTest::newRow("close") << QStringLiteral("&Close");
    }

    void windowsShareTheTitleBarIcons()
    {
        QFETCH(QString, entry);
        const auto iconOf = [&entry](const QMdiSubWindow& window) {
            for (const QAction* action : window.systemMenu()->actions()) {
                if (action->text() == entry)
                    return action->icon();
            }
            return QIcon();
        };
        QMdiSubWindow first, second;
        const QIcon icon = iconOf(first);
        // An entry that was not found gives a null icon. Two null icons have the same cache key,
        // so without this check they would pass as shared.
        QVERIFY(!icon.isNull());
        // One icon made once, not two decoded alike.
        QCOMPARE(iconOf(second).cacheKey(), icon.cacheKey());
    }
};

QTEST_MAIN(ApplicationStyleTest)
#include "tst_applicationstyle.moc"
