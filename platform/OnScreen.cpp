#include "platform/OnScreen.h"

#include <QAbstractScrollArea>
#include <QWindow>

bool isSeenOnScreen(const QAbstractScrollArea& view)
{
    // A covered viewport has an empty visible region: other windows over it, or all of it outside
    // what its parents show.
    const QWindow* shownIn = view.window()->windowHandle();
    return view.isVisible() && shownIn && shownIn->isExposed() &&
           !view.viewport()->visibleRegion().isEmpty();
}
