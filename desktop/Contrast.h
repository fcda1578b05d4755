// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

// Legibility of text on a background, by the WCAG 2 rule: the ratio of the
// relative luminances (L1 + 0.05) / (L2 + 0.05), from 1 (none) to 21.

// Text smaller than 18 pt needs this ratio to be read comfortably.
inline constexpr double kMinimumTextContrast = 4.5;

double RelativeLuminance(const QColor& colour);
double ContrastRatio(const QColor& a, const QColor& b);

// designed when it reads well on background; otherwise the palette's own
// text colour when that does; otherwise black or white, whichever reads
// better. So the designed colours stay on light palettes and nothing vanishes
// on dark ones.
QColor ReadableOn(const QColor& background, const QColor& designed, const QColor& paletteText);

// designed when it reads well on background; otherwise the same hue made
// lighter (on a dark background) or darker until it does. For links, which
// stay coloured on every palette.
QColor SameHueReadableOn(const QColor& background, const QColor& designed);
