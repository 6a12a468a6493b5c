#pragma once

#include <QColor>

// The colours in which lines are added to a channel window.
namespace LineColours {
inline const QColor clBlack{0, 0, 0};
inline const QColor clGreen{0, 128, 0};
inline const QColor clRed{255, 0, 0};
} // namespace LineColours
