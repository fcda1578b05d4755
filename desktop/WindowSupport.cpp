// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/WindowSupport.h"

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/FileIO.h"
#include "base/Utf8.h"

namespace {

float ScreenTwipsPerPixel(const QWidget* widget, bool horizontal) {
    const QScreen* screen = widget != nullptr ? widget->screen() : nullptr;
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
    return static_cast<float>(kTwipsPerInch / (dotsPerInch > 0 ? dotsPerInch : 96.0));
}
int TwipsToPixels(double twips, float twipsPerPixel) {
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

namespace {

// True when the locale (as Qt set it up from the environment) encodes text in
// UTF-8; otherwise its encoding is taken as one byte per character.
bool LocaleIsUtf8() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr &&
           (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0);
}

// Bytes in the locale's encoding as text; a byte that is not part of a valid
// character there shows as the Latin-1 character of its value.
QString DecodeLocaleBytes(std::string_view bytes) {
    if (!LocaleIsUtf8()) {
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    QString shown;
    shown.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t run = 0;  // start of the valid run not decoded yet
    std::size_t i = 0;
    auto flush = [&] {
        shown += QString::fromUtf8(bytes.data() + run, static_cast<qsizetype>(i - run));
    };
    while (i < bytes.size()) {
        const std::size_t length = Utf8SequenceLength(bytes.substr(i));
        if (length > 0) {
            i += length;
            continue;
        }
        flush();
        shown += QChar(static_cast<unsigned char>(bytes[i]));
        run = ++i;
    }
    flush();
    return shown;
}

}  // namespace

QString ScreenText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;  // the line feed that follows makes the break
        }
        text.push_back(bytes[i]);
    }
    QString shown = DecodeLocaleBytes(text);
    shown.replace(QChar(u'\0'), QChar(kNulStandIn));
    return shown;
}

FileTail ReadOrCreateFileTail(const std::string& path, const char* what, std::size_t maxBytes) {
    // Non-blocking, so a fifo in the file's place cannot stall the window; it
    // is refused below like anything else that is not a regular file.
    const int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.c_str(), O_RDWR | flags);
    if (fd < 0 && errno == ENOENT) {
        // Created only where nothing is: O_EXCL never follows a link, so a
        // dangling one does not get its target made for it.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
    }
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR || errno == ETXTBSY)) {
        // A file we may only read is still worth showing.
        int writeError = errno;
        fd = ::open(path.c_str(), O_RDONLY | flags);
        if (fd < 0) {
            errno = writeError;
        }
    }
    if (fd < 0) {
        SayCannotRead(path, what, errno);
        return {};
    }
    FileTail tail;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        SayCannotRead(path, what, errno);
    } else if (!S_ISREG(info.st_mode)) {
        SayCannotRead(path, what, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    } else if (auto read = ReadTail(fd, maxBytes)) {
        tail = std::move(*read);
    } else {
        SayCannotRead(path, what, errno);
    }
    ::close(fd);
    return tail;
}

std::string ReadOrCreateFile(const std::string& path, const char* what) {
    return ReadOrCreateFileTail(path, what, std::numeric_limits<std::size_t>::max() / 2).text;
}

QIcon ProgramIcon() {
    return QApplication::windowIcon();
}
