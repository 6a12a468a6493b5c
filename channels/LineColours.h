#pragma once

#include "channels/IrcFormatting.h"
#include "protocol/LineColour.h"

#include <QColor>
#include <QPalette>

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

// The marker drawn where the user left off, on the background given: a blue that is no line's
// colour, dark on a light background and light on a dark one, made readable as text is.
inline QColor marker(const QColor& background)
{
    const QRgb behind = background.rgb();
    const QRgb darkBlue = qRgb(0, 102, 204);
    const QRgb lightBlue = qRgb(102, 170, 255);
    const QRgb blue = IrcFormatting::contrastRatio(darkBlue, behind) >=
                              IrcFormatting::contrastRatio(lightBlue, behind)
                          ? darkBlue
                          : lightBlue;
    return QColor(IrcFormatting::readableOn(blue, behind));
}

// The colour a line added in the colour given is drawn in on the palette given: black lines are in
// the palette's text colour, and every line colour is made readable on the palette's background,
// so that the same lines read on a light desktop and a dark one.
inline QRgb shownOn(QRgb added, const QPalette& palette)
{
    const QRgb text =
        added == drawn(LineColour::Black).rgba() ? palette.color(QPalette::Text).rgba() : added;
    return IrcFormatting::readableOn(text, palette.color(QPalette::Base).rgba());
}

// Text selected in the pane: the desktop's selection colours, the background moved until the
// selected text reads on it.
inline IrcFormatting::Colours selectionOn(const QPalette& palette)
{
    const QRgb text = palette.color(QPalette::HighlightedText).rgba();
    return {text, IrcFormatting::readableOn(palette.color(QPalette::Highlight).rgba(), text)};
}

// The matches of a text found, behind the selection; black on yellow reads on any line colour and
// stands out on a light pane and a dark one.
inline constexpr IrcFormatting::Colours foundText{qRgb(0, 0, 0), qRgb(255, 226, 64)};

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
