#pragma once

class QAbstractScrollArea;

// Whether any of the view's viewport can be seen on the screen now: it is shown, its window is
// exposed (a minimised main frame is not), and neither other windows nor its parents' edges hide
// all of it.
bool isSeenOnScreen(const QAbstractScrollArea& view);
