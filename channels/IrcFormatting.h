#pragma once

#include "protocol/IrcFormatting.h"

#include <QColor>

// How the runs of parsed IRC text are drawn.
namespace IrcFormatting {

// The colours a run is drawn in, on a line of the colour given shown on the background given.
// The run's own colours are kept unless the foreground's contrast ratio against what is behind it
// (as WCAG reckons it) is under minimumContrast; then the line's colour is drawn, or, when that is
// under it too, black or white, whichever stands out more. On white this replaces palette
// colours 0, 8, 9, 11 and 15 and keeps orange and pink.
inline constexpr double minimumContrast = 2.0;
struct Colours {
    QRgb foreground;
    QRgb background;
};
Colours drawnColours(const Run& run, QRgb lineColour, QRgb background);

// How far apart two colours stand, as WCAG reckons it: from 1 (the same) to 21 (black and white).
double contrastRatio(QRgb first, QRgb second);

} // namespace IrcFormatting
