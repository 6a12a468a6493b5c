#pragma once

#include "channels/IrcFormatting.h"
#include "protocol/LineColour.h"

#include <QColor>

// The colours in which lines are added to a channel window, and how each is drawn.
namespace LineColours {

inline QColor drawn(LineColour colour)
{
    switch (colour) {
    case LineColour::Red:
        return QColor(255, 0, 0);
    case LineColour::Highlight:
        // A deep violet: as readable on the white pane as black, and unlike the other two.
        return QColor(112, 32, 160);
    case LineColour::Black:
        break;
    }
    return QColor(0, 0, 0);
}

// A mark that is not text needs this contrast against the background to be seen.
inline constexpr double markerContrast = 3.0;

// The marker drawn where the user left off, on the background given: a blue that is no line's
// colour, dark on a light background and light on a dark one, or black or white on one that
// neither blue stands out from.
inline QColor marker(const QColor& background)
{
    const QRgb behind = background.rgb();
    const auto standsOutMore = [behind](QRgb first, QRgb second) {
        return IrcFormatting::contrastRatio(first, behind) >=
                       IrcFormatting::contrastRatio(second, behind)
                   ? first
                   : second;
    };
    const QRgb blue = standsOutMore(qRgb(0, 102, 204), qRgb(102, 170, 255));
    if (IrcFormatting::contrastRatio(blue, behind) >= markerContrast)
        return QColor(blue);
    return QColor(standsOutMore(qRgb(0, 0, 0), qRgb(255, 255, 255)));
}

// A line colour that also stands for the colour drawn.
struct NamedColour {
    LineColour colour;
    constexpr operator LineColour() const { return colour; }
    operator QColor() const { return drawn(colour); }
};

inline constexpr NamedColour clBlack{LineColour::Black};
inline constexpr NamedColour clRed{LineColour::Red};
inline constexpr NamedColour clHighlight{LineColour::Highlight};

} // namespace LineColours
