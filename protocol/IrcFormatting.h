#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <vector>

// The formatting codes of IRC text: \x02 bold, \x1D italic, \x1F underline, \x1E strikethrough,
// \x11 monospace and \x16 reverse each turn their effect on or off; \x0F ends them all.
// \x03 sets a colour from a palette of 99: "\x03" fg[,bg], each one or two digits, 99 the default.
// \x04 sets one by hex: "\x04" RRGGBB[,RRGGBB]. Either code without a colour after it ends the
// colours, and a comma without a colour after it is text.
namespace IrcFormatting {

// A colour as 0xAARRGGBB, the form QRgb has; parsing needs no Qt Gui.
using Rgb = quint32;

enum Style : quint8 {
    Bold = 0x01,
    Italic = 0x02,
    Underline = 0x04,
    Strikethrough = 0x08,
    Monospace = 0x10,
};
Q_DECLARE_FLAGS(Styles, Style)

// A run's colours are opaque RGB values or one of these two, which no code can give: a reverse
// swaps them like any other pair of colours.
inline constexpr Rgb defaultForeground = 0x00000000; // the line's own colour
inline constexpr Rgb defaultBackground = 0x00000001; // the background of the pane

// A stretch of the shown text drawn other than plain. Runs are in order and never overlap;
// text outside every run is plain.
struct Run {
    int start = 0;
    int length = 0;
    Styles styles;
    Rgb foreground = defaultForeground;
    Rgb background = defaultBackground;

    bool operator==(const Run&) const = default;
};

struct Formatted {
    QString text; // the line without its formatting codes; other control characters stay
    std::vector<Run> runs;
};

// A line without formatting codes comes back as the same string with no runs, allocating nothing.
Formatted parse(const QString& line);

// The colour of a palette number, 0 to 98.
Rgb paletteColour(int number);

// A name from a server (a nickname, an address) as a line shows it, in front of text of the
// line's own: followed by the code that ends all formatting when it holds a formatting code, so
// that it cannot format the rest of the line. Other names come back as they are.
QByteArray withFormattingEnded(const QByteArray& name);

} // namespace IrcFormatting

Q_DECLARE_OPERATORS_FOR_FLAGS(IrcFormatting::Styles)
