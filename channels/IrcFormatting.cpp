/*
 * Measures the contrast of two colours and shifts a text colour's lightness until it reads on what
 * lies behind it. A run's default colours are first resolved to the line's colour and the pane's
 * background, and the foreground is then adjusted against the resolved background. No state is
 * kept between calls.
 */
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
    // The order of the arguments does not matter: black and white give (1 + 0.05) / (0 + 0.05) =
    // 21 either way.
    return (lighter + 0.05) / (darker + 0.05);
}

QRgb readableOn(QRgb colour, QRgb background)
{
    if (contrastRatio(colour, background) >= minimumContrast)
        return colour;
    // Black or white stands at least 4.58:1 from any background, so one end always reads.
    const bool darker =
        contrastRatio(qRgb(0, 0, 0), background) >= contrastRatio(qRgb(255, 255, 255), background);
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    float alpha = 0;
    QColor::fromRgba(colour).getHslF(&hue, &saturation, &lightness, &alpha);
    const auto withLightness = [&](float value) {
        return QColor::fromHslF(hue, saturation, value, alpha).rgba();
    };
    // Bisects between the original lightness, which failed, and black or white, which passes.
    // Sixteen halvings leave a gap of at most 1/65536, and the end that passed is returned.
    float unreadable = lightness;
    float readable = darker ? 0.0f : 1.0f;
    for (int step = 0; step < 16; ++step) {
        const float middle = (unreadable + readable) / 2;
        if (contrastRatio(withLightness(middle), background) >= minimumContrast)
            readable = middle;
        else
            unreadable = middle;
    }
    return withLightness(readable);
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
    const QRgb behind = resolved(run.background);
    return {readableOn(resolved(run.foreground), behind), behind};
}

} // namespace IrcFormatting
