/*
 * Tests a list of windows with text keys that is addressed by index: adding, finding by key,
 * removing, and forgetting a destroyed window. Indexes follow the order of adding and shift when
 * an earlier entry goes, so one is good only until the next removal. Each test fills a registry of
 * its own.
 */
#include "platform/Errors.h"
#include "platform/WindowRegistry.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

class WindowRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void keepsOrderAndDuplicates()
    {
        QWidget first, second, third;
        WindowRegistry registry;
        registry.add(QStringLiteral("#b"), &first);
        registry.add(QStringLiteral("#a"), &second);
        // A key that differs only in case is still added as an entry of its own. find() returns 0
        // for it, so the third window is reached by index 2.
        registry.add(QStringLiteral("#B"), &third);
        QCOMPARE(registry.count(), 3);
        QCOMPARE(registry.key(0), QStringLiteral("#b"));
        QCOMPARE(registry.key(1), QStringLiteral("#a"));
        // Letter case is ignored and the entry added first wins.
        QCOMPARE(registry.find(QStringLiteral("#B")), 0);
        QCOMPARE(registry.find(QStringLiteral("#A")), 1);
        QCOMPARE(registry.find(QStringLiteral("#none")), -1);
        QCOMPARE(registry.window(2), &third);
    }

    void deleteMovesLaterEntriesUp()
    {
        QWidget first, second;
        WindowRegistry registry;
        registry.add(QStringLiteral("0"), &first);
        registry.add(QStringLiteral("1"), &second);
        registry.removeAt(0);
        QCOMPARE(registry.count(), 1);
        QCOMPARE(registry.window(0), &second);
        // Keys are plain text and do not follow the position: "1" is now at index 0.
        QCOMPARE(registry.find(QStringLiteral("1")), 0);
    }

    void badIndexIsAListError_data()
    {
        // With one entry only index 0 is valid; -1 is what find() returns for an unknown key.
        QTest::addColumn<int>("index");
        QTest::newRow("failed find") << -1;
        QTest::newRow("one past the end") << 1;
    }

    void badIndexIsAListError()
    {
        QFETCH(int, index);
        QWidget window;
        WindowRegistry registry;
        registry.add(QStringLiteral("#c"), &window);
        // The lambdas have different types, so std::function gives them a common one for the list.
        for (const auto& operation : std::initializer_list<std::function<void()>>{
                 [&] { registry.window(index); }, [&] { registry.key(index); },
                 [&] { registry.removeAt(index); }}) {
            try {
                operation();
                // Reached only if the operation did not throw.
                QFAIL("no list error");
            } catch (const ListError& error) {
                QCOMPARE(error.message(), QStringLiteral("List index out of bounds"));
            }
        }
        // The failed removeAt() left the entry in place.
        QCOMPARE(registry.count(), 1);
    }

    void destroyedWindowIsForgotten()
    {
        WindowRegistry registry;
        QWidget kept;
        auto* closed = new QWidget;
        registry.add(QStringLiteral("0"), closed);
        registry.add(QStringLiteral("1"), &kept);
        // The signal arrives during the delete below, so the entry is gone when delete returns.
        // The lambda holds a reference, so the registry must outlive the window.
        QObject::connect(closed, &QObject::destroyed,
                         [&registry](QObject* window) { registry.forget(window); });
        delete closed;
        QCOMPARE(registry.count(), 1);
        QCOMPARE(registry.find(QStringLiteral("0")), -1);
        QCOMPARE(registry.window(0), &kept);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(WindowRegistryTest)
#include "tst_windowregistry.moc"
