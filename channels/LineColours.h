#pragma once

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
