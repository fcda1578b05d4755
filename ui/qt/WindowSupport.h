#pragma once

#include <QIcon>
#include <QSize>
#include <QString>
#include <string>

class QWidget;

// Helpers shared by the log, help and About windows.

// Twips per pixel of the screen the widget is on (15 at 96 DPI), per axis.
float TwipsPerPixelX(const QWidget* widget);
float TwipsPerPixelY(const QWidget* widget);
// A length in twips as whole pixels on the widget's screen.
int TwipsToPixelsX(const QWidget* widget, float twips);
int TwipsToPixelsY(const QWidget* widget, float twips);

// Stands in for a NUL byte on screen: a text box would cut the text there, and
// Latin-1 decoding never yields this character, so it cannot be mistaken.
inline constexpr char16_t kNulStandIn = u'\uFFFD';

// Bytes of a file or of the in-memory log as single-byte text: each byte is
// one Latin-1 character, so every byte shows and none is lost.
QString SingleByteText(const std::string& bytes);

// Opens path for reading and writing, creating it empty when it is missing,
// and returns everything it holds at this moment. A file that cannot be
// opened, created or read gives the empty text and one message on standard
// error; what names it (a fifo, a directory) is never read, so nothing hangs.
std::string ReadOrCreateFile(const std::string& path, const char* what);

// The program's icon, as the console window carries it (may be null).
QIcon ProgramIcon();
