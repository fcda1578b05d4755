// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// Measures how well text stands out from a background and picks a legible colour. Linear undoes
// the sRGB encoding of one channel, RelativeLuminance weighs the three results, and ContrastRatio
// puts the lighter colour on top, so its arguments may come in either order.
double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& background, const QColor& designed, const QColor& paletteText) {
    if (ContrastRatio(designed, background) >= kMinimumTextContrast) {
        return designed;
    }
    if (ContrastRatio(paletteText, background) >= kMinimumTextContrast) {
        return paletteText;
    }
    // One of the two is sure to pass: at the worst background luminance, about 0.179, both give
    // about 4.58.
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

QColor SameHueReadableOn(const QColor& background, const QColor& designed) {
    if (ContrastRatio(designed, background) >= kMinimumTextContrast) {
        return designed;
    }
    const bool lighten =
        ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background);
    const QColor hsl = designed.toHsl();
    // Each step covers a hundredth of the way to white or black. From lightness 0.4 going lighter,
    // step 50 tries 0.4 + 0.6 * 50 / 100 = 0.7; the first pass wins, so the colour moves little.
    for (int step = 1; step <= 100; ++step) {
        const double lightness =
            hsl.lightnessF() +
            (lighten ? 1.0 - hsl.lightnessF() : -hsl.lightnessF()) * step / 100.0;
        const QColor tried =
            QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), static_cast<float>(lightness));
        if (ContrastRatio(tried, background) >= kMinimumTextContrast) {
            return tried.toRgb();
        }
    }
    return lighten ? QColor(Qt::white) : QColor(Qt::black);
}
