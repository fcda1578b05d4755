// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QSize>
#include <QString>
#include <string>
#include <string_view>

#include "base/FileIO.h"

class QWidget;

// Helpers shared by every window.

// --- The unit rule: window geometry is kept in twips, 1440 to the inch.
inline constexpr double kTwipsPerInch = 1440.0;
// Twips per pixel at a screen resolution (15 at 96 DPI; 96 DPI when unknown).
float TwipsPerPixel(double dotsPerInch);
// A length in twips as whole pixels, and back.
int TwipsToPixels(double twips, float twipsPerPixel);
float PixelsToTwips(double pixels, float twipsPerPixel);
// The same on the screen the widget is on (the primary screen without one).
float TwipsPerPixelX(const QWidget* widget);
float TwipsPerPixelY(const QWidget* widget);
int TwipsToPixelsX(const QWidget* widget, double twips);
int TwipsToPixelsY(const QWidget* widget, double twips);
float PixelsToTwipsX(const QWidget* widget, double pixels);
float PixelsToTwipsY(const QWidget* widget, double pixels);

// --- The text rule: texts are kept as bytes in the locale's encoding.
// Stands in for a NUL byte on screen: a text box would cut the text there, and
// no decoding yields this character from valid input, so it cannot be mistaken.
inline constexpr char16_t kNulStandIn = u'\uFFFD';

// Bytes as screen text: decoded in the locale's encoding; bytes that are not
// valid text there show one Latin-1 character per byte, so every byte shows
// and none is lost. CR LF is one line break; a NUL shows as kNulStandIn.
QString ScreenText(std::string_view bytes);

// Opens path for reading and writing, creating it empty when it is missing,
// and returns everything it holds at this moment. A file that cannot be
// opened, created or read gives the empty text and one message on standard
// error; what names it (a fifo, a directory) is never read, so nothing hangs.
std::string ReadOrCreateFile(const std::string& path, const char* what);
// The same, but at most the last maxBytes, from the first line start in them
// (cut tells that older bytes were left out).
FileTail ReadOrCreateFileTail(const std::string& path, const char* what, std::size_t maxBytes);

// The program's icon, as the console window carries it (may be null).
QIcon ProgramIcon();
