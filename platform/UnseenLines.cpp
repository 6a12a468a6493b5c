/*
 * Hangs a line counter on its window as a named child, so it goes when the window does and can be
 * looked up again from the window alone.
 */
#include "platform/UnseenLines.h"

#include <QMdiSubWindow>

UnseenLines::UnseenLines(QMdiSubWindow& window)
    : QObject(&window)
{
    // The name of() searches for; both literals must stay equal.
    setObjectName(QStringLiteral("UnseenLines"));
    connect(&window, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates, Qt::WindowStates state) {
                active = state.testFlag(Qt::WindowActive);
                if (active)
                    unseen = 0;
            });
}

UnseenLines* UnseenLines::of(const QMdiSubWindow& window)
{
    return window.findChild<UnseenLines*>(QStringLiteral("UnseenLines"),
                                          Qt::FindDirectChildrenOnly);
}
