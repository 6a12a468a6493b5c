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
        registry.Add(QStringLiteral("#b"), &first);
        registry.Add(QStringLiteral("#a"), &second);
        registry.Add(QStringLiteral("#B"), &third);
        QCOMPARE(registry.Count(), 3);
        QCOMPARE(registry.Key(0), QStringLiteral("#b"));
        QCOMPARE(registry.Key(1), QStringLiteral("#a"));
        // Letter case is ignored and the entry added first wins.
        QCOMPARE(registry.Find(QStringLiteral("#B")), 0);
        QCOMPARE(registry.Find(QStringLiteral("#A")), 1);
        QCOMPARE(registry.Find(QStringLiteral("#none")), -1);
        QCOMPARE(registry.Window(2), &third);
    }

    void deleteMovesLaterEntriesUp()
    {
        QWidget first, second;
        WindowRegistry registry;
        registry.Add(QStringLiteral("0"), &first);
        registry.Add(QStringLiteral("1"), &second);
        registry.Delete(0);
        QCOMPARE(registry.Count(), 1);
        QCOMPARE(registry.Window(0), &second);
        QCOMPARE(registry.Find(QStringLiteral("1")), 0);
    }

    void badIndexIsAListError_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("failed find") << -1;
        QTest::newRow("one past the end") << 1;
    }

    void badIndexIsAListError()
    {
        QFETCH(int, index);
        QWidget window;
        WindowRegistry registry;
        registry.Add(QStringLiteral("#c"), &window);
        for (const auto& operation : std::initializer_list<std::function<void()>>{
                 [&] { registry.Window(index); }, [&] { registry.Key(index); },
                 [&] { registry.Delete(index); }}) {
            try {
                operation();
                QFAIL("no list error");
            } catch (const ListError& error) {
                QCOMPARE(error.message(), QStringLiteral("List index out of bounds"));
            }
        }
        QCOMPARE(registry.Count(), 1);
    }

    void destroyedWindowIsForgotten()
    {
        WindowRegistry registry;
        QWidget kept;
        auto* closed = new QWidget;
        registry.Add(QStringLiteral("0"), closed);
        registry.Add(QStringLiteral("1"), &kept);
        QObject::connect(closed, &QObject::destroyed,
                         [&registry](QObject* window) { registry.Forget(window); });
        delete closed;
        QCOMPARE(registry.Count(), 1);
        QCOMPARE(registry.Find(QStringLiteral("0")), -1);
        QCOMPARE(registry.Window(0), &kept);
    }
};

QTEST_MAIN(WindowRegistryTest)
#include "tst_windowregistry.moc"
