#pragma once

#include "protocol/IrcFormatting.h"

#include <QColor>

// How the runs of parsed IRC text are drawn.
namespace IrcFormatting {

// Text is drawn at least this contrast ratio, as WCAG reckons it, from what is behind it.
inline constexpr double minimumContrast = 4.5;

double contrastRatio(QRgb first, QRgb second);

// The colour itself when it reads on the background; otherwise the same hue and saturation made
// darker on a light background or lighter on a dark one, only as far as it takes to read.
QRgb readableOn(QRgb colour, QRgb background);

// The colours a run is drawn in, on a line of the colour given shown on the background given:
// the run's own, its foreground made readable on what is behind it.
struct Colours {
    QRgb foreground;
    QRgb background;
};
Colours drawnColours(const Run& run, QRgb lineColour, QRgb background);

} // namespace IrcFormatting
