// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Autostart.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/FileIO.h"
#include "base/PathText.h"

namespace fs = std::filesystem;

namespace {

// One argument of an Exec line: always quoted, with the characters the
// desktop entry rules reserve inside quotes escaped, and every backslash
// doubled once more because the whole value is itself an escaped string.
std::string QuotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                // Puts two backslashes in the file: /opt/a$b becomes "/opt/a\\$b". Reading the
                // value as a string leaves \$, and reading the quoted argument leaves $.
                quoted += "\\\\";
                quoted += c;
                break;
            case '\\':
                quoted += "\\\\\\\\";
                break;
            case '%':
                // A single % would begin a field code such as %f in an Exec line.
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    return quoted + "\"";
}

// A string value of the entry: its escaping rules double a backslash (no
// other character the path may hold needs escaping there).
std::string EntryString(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '\\') {
            escaped += c;
        }
    }
    return escaped;
}

// Returns false so a caller can report and leave in one statement; a null cause drops the text.
bool Fail(std::string* cause, const std::string& text) {
    if (cause != nullptr) {
        *cause = text;
    }
    return false;
}

}  // namespace

std::string AutostartEntryPath(const std::string& configHome) {
    return PathJoin(PathJoin(configHome, "autostart"), "quorvel.desktop");
}

std::string AutostartEntryText(const std::string& executable) {
    if (executable.empty() || executable.front() != '/') {
        return {};
    }
    for (unsigned char c : executable) {
        if (c < 0x20 || c == 0x7F) {
            return {};
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorvel\n"
           "Comment=Publish this machine's public IP address when it changes\n"
           // The session skips an entry whose program is gone (a package
           // removed, a portable copy deleted) instead of failing to start it.
           "TryExec=" +
           EntryString(executable) +
           "\n"
           "Exec=" +
           QuotedExecArgument(executable) +
           "\n"
           "Icon=quorvel\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntryPresent(const std::string& configHome) {
    // Without the empty check the path would be relative and looked up in the working directory.
    return !configHome.empty() && IsRegularFile(AutostartEntryPath(configHome));
}

bool WriteAutostartEntry(const std::string& configHome, const std::string& executable,
                         std::string* cause) {
    if (configHome.empty()) {
        return Fail(cause, "no configuration directory: set HOME or XDG_CONFIG_HOME");
    }
    const std::string text = AutostartEntryText(executable);
    if (text.empty()) {
        return Fail(cause, "the program's path \"" + executable +
                               "\" cannot be written into a start-up entry; move the program");
    }
    const fs::path directory = fs::path(AutostartEntryPath(configHome)).parent_path();
    std::error_code error;
    // A directory that already exists sets no error here.
    fs::create_directories(directory, error);
    if (error) {
        return Fail(cause, "cannot create " + directory.string() + ": " + error.message());
    }
    if (!WriteFileAtomically(AutostartEntryPath(configHome), text, NewFileMode::Shared)) {
        return Fail(cause, "cannot write " + AutostartEntryPath(configHome) +
                               "; check the directory's permissions and free space");
    }
    return true;
}

bool RemoveAutostartEntry(const std::string& configHome, std::string* cause) {
    // With no configuration home, WriteAutostartEntry refuses too, so there is no entry to remove.
    if (configHome.empty()) {
        return true;
    }
    const std::string path = AutostartEntryPath(configHome);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return Fail(cause, "cannot remove " + path + ": " + std::strerror(errno));
    }
    return true;
}
