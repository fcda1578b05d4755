/*
 * Helpers shared by the windows: conversion between twips and pixels, decoding of raw bytes for
 * display, and reading a whole file that is created when missing. The conversions that take a
 * widget look up its screen's resolution and pass it to the plain arithmetic ones. A file that
 * cannot be read gives a warning and an empty string, so callers need no error path.
 */
#include "ui/qt/WindowSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QStringDecoder>
#include <QWidget>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "config/FileIO.h"

namespace {

float ScreenTwipsPerPixel(const QWidget* widget, bool horizontal) {
    const QScreen* screen = widget != nullptr ? widget->screen() : nullptr;
    // Without a widget, or a screen for it, the primary screen decides; without that one too, dpi
    // stays 0 and TwipsPerPixel supplies its default.
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    double dpi = 0;
    if (screen != nullptr) {
        dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    }
    return TwipsPerPixel(dpi);
}

void SayCannotRead(const std::string& path, const char* what, int error) {
    WarnOnce(std::string("read ") + path, std::string("cannot open or create the ") + what + " \"" +
                                              path + "\": " + std::strerror(error) +
                                              "; the window stays empty");
}

}  // namespace

float TwipsPerPixel(double dotsPerInch) {
    // A resolution of zero or less counts as 96 dots per inch, which keeps the divisor above zero.
    return static_cast<float>(kTwipsPerInch / (dotsPerInch > 0 ? dotsPerInch : 96.0));
}
int TwipsToPixels(double twips, float twipsPerPixel) {
    // Rounds to the nearest pixel, halves away from zero: 100 twips at 15 per pixel is 6.67, so 7.
    return static_cast<int>(std::lround(twips / static_cast<double>(twipsPerPixel)));
}
float PixelsToTwips(double pixels, float twipsPerPixel) {
    return static_cast<float>(pixels * static_cast<double>(twipsPerPixel));
}

float TwipsPerPixelX(const QWidget* widget) {
    return ScreenTwipsPerPixel(widget, true);
}
float TwipsPerPixelY(const QWidget* widget) {
    return ScreenTwipsPerPixel(widget, false);
}
int TwipsToPixelsX(const QWidget* widget, double twips) {
    return TwipsToPixels(twips, TwipsPerPixelX(widget));
}
int TwipsToPixelsY(const QWidget* widget, double twips) {
    return TwipsToPixels(twips, TwipsPerPixelY(widget));
}
float PixelsToTwipsX(const QWidget* widget, double pixels) {
    return PixelsToTwips(pixels, TwipsPerPixelX(widget));
}
float PixelsToTwipsY(const QWidget* widget, double pixels) {
    return PixelsToTwips(pixels, TwipsPerPixelY(widget));
}

// Drops the CR of each CR LF pair, decodes the rest in the system's encoding and makes NULs
// visible. A lone CR is kept: "a", CR, LF, "b", CR becomes "a", LF, "b", CR.
QString ScreenText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;  // the line feed that follows makes the break
        }
        text.push_back(bytes[i]);
    }
    // Stateless, so a character cut off at the end of the bytes counts as an error instead of
    // waiting for more input.
    QStringDecoder decode(QStringConverter::System, QStringConverter::Flag::Stateless);
    QString shown = decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decode.hasError()) {
        // One bad sequence sends the whole text through Latin-1, where every byte has a character,
        // so nothing is lost.
        shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    shown.replace(QChar(u'\0'), QChar(kNulStandIn));
    return shown;
}

std::string ReadOrCreateFile(const std::string& path, const char* what) {
    // Non-blocking, so a fifo in the file's place cannot stall the window; it
    // is refused below like anything else that is not a regular file.
    const int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR || errno == ETXTBSY)) {
        // A file we may only read is still worth showing.
        int writeError = errno;
        // No O_CREAT here: this second try only opens what exists. A directory opens this way too
        // and is refused by the file type check below.
        fd = ::open(path.c_str(), O_RDONLY | flags);
        if (fd < 0) {
            // The warning then gives the reason the first open failed, not that of the second try.
            errno = writeError;
        }
    }
    if (fd < 0) {
        SayCannotRead(path, what, errno);
        return {};
    }
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        SayCannotRead(path, what, errno);
    } else if (!S_ISREG(info.st_mode)) {
        SayCannotRead(path, what, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    } else {
        // As many bytes as the file holds now; a writer appending meanwhile
        // adds nothing to this read.
        bytes.resize(static_cast<size_t>(info.st_size));
        // read may return fewer bytes than asked, so it is repeated until the size is reached, and
        // again after a signal interrupts it.
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                SayCannotRead(path, what, errno);
                // A failure midway discards what was read, so the caller gets the whole text or
                // none.
                got = 0;
                break;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        // If the file shrank after fstat, the end came early and the unfilled zero bytes are cut
        // off here.
        bytes.resize(got);
    }
    ::close(fd);
    return bytes;
}

QIcon ProgramIcon() {
    return QApplication::windowIcon();
}
