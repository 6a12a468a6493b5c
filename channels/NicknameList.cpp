#include "channels/NicknameList.h"

#include "platform/OnScreen.h"

void NicknameList::doItemsLayout()
{
    if (!isSeenOnScreen(*this)) {
        layoutUntilSeen = true;
        return;
    }
    layoutUntilSeen = false;
    ++layouts;
    QListWidget::doItemsLayout();
}

// A list painted is seen, at least the part exposed.
void NicknameList::paintEvent(QPaintEvent* event)
{
    if (layoutUntilSeen)
        doItemsLayout();
    QListWidget::paintEvent(event);
}
