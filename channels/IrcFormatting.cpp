#include "channels/IrcFormatting.h"

#include <algorithm>
#include <cmath>

namespace IrcFormatting {

namespace {

double luminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

} // namespace

double contrastRatio(QRgb first, QRgb second)
{
    // The list form returns values: the pair form would refer to the two temporaries.
    const auto [darker, lighter] = std::minmax({luminance(first), luminance(second)});
    return (lighter + 0.05) / (darker + 0.05);
}

Colours drawnColours(const Run& run, QRgb lineColour, QRgb background)
{
    const auto resolved = [&](QRgb colour) {
        if (colour == defaultForeground)
            return lineColour;
        if (colour == defaultBackground)
            return background;
        return colour;
    };
    Colours drawn{resolved(run.foreground), resolved(run.background)};
    if (contrastRatio(drawn.foreground, drawn.background) >= minimumContrast)
        return drawn;
    if (contrastRatio(lineColour, drawn.background) >= minimumContrast) {
        drawn.foreground = lineColour;
        return drawn;
    }
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    drawn.foreground =
        contrastRatio(black, drawn.background) >= contrastRatio(white, drawn.background) ? black
                                                                                         : white;
    return drawn;
}

} // namespace IrcFormatting
