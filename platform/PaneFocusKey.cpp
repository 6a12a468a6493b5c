/*
 * Toggles the focus between pane and input through an action the window owns.
 */
#include "platform/PaneFocusKey.h"

#include "platform/Errors.h"

#include <QAction>
#include <QWidget>

void addPaneFocusKey(QWidget* window, QWidget* pane, QWidget* input)
{
    auto* key = new QAction(window);
    key->setObjectName(QStringLiteral("PaneFocus1"));
    key->setShortcut(Qt::Key_F6);
    // With the default context, two such windows inside one top-level window would make F6
    // ambiguous.
    key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(key, &QAction::triggered, window, [pane, input] {
        guarded([pane, input] {
            (pane->hasFocus() ? input : pane)->setFocus(Qt::ShortcutFocusReason);
        });
    });
    window->addAction(key);
}
