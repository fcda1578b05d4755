// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/SecondaryWindowsQt.h"

#include <algorithm>

#include "config/DataPlace.h"
#include "desktop/WindowSupport.h"

namespace {

void Present(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

void Toggle(QWidget& window) {
    if (window.isVisible()) {
        window.hide();
    } else {
        Present(window);
    }
}

// Destroys the window at once, if there is one.
template <typename Window>
void Unload(QPointer<Window>& window) {
    delete window.data();
    window = nullptr;
}

}  // namespace

SecondaryWindowsQt::~SecondaryWindowsQt() {
    unloadAll();
}

// A window closed by its close box is deleted a moment later; it is forgotten
// at once, so the next use builds a fresh one rather than showing the dying one.

FormLog& SecondaryWindowsQt::log(const LogView& view) {
    if (log_ == nullptr) {
        // Shown for the first time after an InitText: the source of that call.
        const LogView kept{pendingLog_ && pendingLog_->fromFile,
                           pendingLog_ ? std::string_view(pendingLog_->memory) : ""};
        log_ = new FormLog(where_.logPath(), pendingLog_ ? kept : view);
        pendingLog_.reset();
        QObject::connect(log_, &FormLog::unloaded, [this] { log_ = nullptr; });
    }
    return *log_;
}

FormHelp& SecondaryWindowsQt::help() {
    if (help_ == nullptr) {
        help_ = new FormHelp(where_.readmePath());
        QObject::connect(help_, &FormHelp::unloaded, [this] { help_ = nullptr; });
    }
    return *help_;
}

About& SecondaryWindowsQt::about() {
    if (about_ == nullptr) {
        about_ = new About(opener_);
        QObject::connect(about_, &About::unloaded, [this] { about_ = nullptr; });
    }
    return *about_;
}

void SecondaryWindowsQt::logInitText(const LogView& view) {
    if (log_ == nullptr) {
        // Nothing is read while no window shows: the log file may be large.
        // The in-memory log is kept as it is now, so a window shown later
        // holds what this call gave it; of a long one only the end the window
        // can show, and the byte before that tells it where a line starts.
        const std::size_t kept = std::min(view.memory.size(), kShownLogBytes + 1);
        pendingLog_ =
            PendingLog{view.fromFile,
                       view.fromFile ? std::string()
                                     : std::string(view.memory.substr(view.memory.size() - kept))};
        return;
    }
    log_->InitText(view);
}

void SecondaryWindowsQt::showLog(const LogView& view) {
    Present(log(view));
}

void SecondaryWindowsQt::toggleLog(const LogView& view) {
    Toggle(log(view));
}

void SecondaryWindowsQt::showHelp() {
    FormHelp& window = help();
    if (!window.isVisible()) {
        Present(window);
    } else {
        window.raise();
        window.activateWindow();
    }
}

void SecondaryWindowsQt::showAbout() {
    Present(about());
}

void SecondaryWindowsQt::toggleAbout() {
    Toggle(about());
}

void SecondaryWindowsQt::unloadAll() {
    Unload(about_);
    pendingLog_.reset();
    Unload(log_);
    Unload(help_);
}
