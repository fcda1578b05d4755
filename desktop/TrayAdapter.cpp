// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/TrayAdapter.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPixmap>
#include <map>
#include <utility>

#include "desktop/WindowSupport.h"

// The pictures are compiled in as XPM, which QtGui decodes itself: neither a
// resource look-up nor an image-format plugin is needed to show the icon.
#include "resources/ImageIcon.xpm"
#include "resources/ImageIcon_Fail.xpm"
#include "resources/ImageIcon_On.xpm"
#include "resources/ImageIcon_On_R.xpm"

QImage TrayImage(std::uint32_t handle) {
    // Decoded once each; copies share the pixels.
    static const QImage idle(ImageIcon);
    static const QImage on(ImageIcon_On);
    static const QImage alarm(ImageIcon_On_R);
    static const QImage failed(ImageIcon_Fail);
    switch (handle) {
        case kIconOn:
            return on;
        case kIconAlarm:
            return alarm;
        case kIconFailed:
            return failed;
        default:
            return idle;
    }
}

QIcon TrayPicture(std::uint32_t handle) {
    // Made once per picture: the alarm sets one of two pictures every second
    // for as long as it blinks, and an icon made anew each time is memory
    // the tray keeps. Copies share the one icon. Never destroyed, so no
    // pixmap outlives the application at exit.
    static auto* const icons = new std::map<std::uint32_t, QIcon>;
    const std::uint32_t picture =
        handle == kIconOn || handle == kIconAlarm || handle == kIconFailed ? handle : kIconIdle;
    auto found = icons->find(picture);
    if (found == icons->end()) {
        // From a pixmap, not a file name: QIcon(path) asks every image plugin
        // which format the file has.
        found = icons->emplace(picture, QIcon(QPixmap::fromImage(TrayImage(picture)))).first;
    }
    return found->second;
}

bool TrayCanAppear() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        return true;
    }
    // With no tray yet, a shown icon waits for one through a signal of the
    // platform's native interface, which only some platforms have (X11 does;
    // offscreen does not, and asking for it there prints a warning).
    QPlatformNativeInterface* platform = QGuiApplication::platformNativeInterface();
    if (platform == nullptr) {
        return false;
    }
    // Its class is private to Qt; it is a QObject first of all.
    const QMetaObject* meta = reinterpret_cast<const QObject*>(platform)->metaObject();
    return meta->indexOfSignal(
               QMetaObject::normalizedSignature("systemTrayWindowChanged(QScreen*)")) >= 0;
}

QString TrayTipForDisplay(const NOTIFYICONDATA& record) {
    return ScreenText(TipText(record));
}

QString NoSystemTrayMessage() {
    return TrayAdapter::tr(
        "Quorvel: no system tray found; the console stays on the desktop and minimises instead "
        "of hiding.");
}

std::optional<std::int32_t> TrayMessageCode(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return WM_LBUTTONUP;
        case QSystemTrayIcon::DoubleClick:
            return WM_LBUTTONDBLCLK;
        case QSystemTrayIcon::Context:
            return WM_RBUTTONUP;
        case QSystemTrayIcon::MiddleClick:
            return 520;  // middle button released: the console ignores it
        default:
            return std::nullopt;
    }
}

SystemTraySurface::SystemTraySurface() {
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (handler_) {
                    handler_(reason);
                }
            });
}

void SystemTraySurface::setPicture(std::uint32_t handle) {
    icon_.setIcon(TrayPicture(handle));
}
void SystemTraySurface::setTip(const QString& tip) {
    icon_.setToolTip(tip);
}
void SystemTraySurface::setShown(bool shown) {
    // Where no tray can ever appear, the icon stays hidden.
    if (shown && !TrayCanAppear()) {
        return;
    }
    icon_.setVisible(shown);
}
void SystemTraySurface::onActivated(ActivationHandler handler) {
    handler_ = std::move(handler);
}
void SystemTraySurface::showBalloon(const QString& title, const QString& text) {
    icon_.showMessage(title, text, QSystemTrayIcon::Information);
}

void TrayAdapter::showBalloon(const QString& title, const QString& text) {
    if (shown_) {
        surface_->showBalloon(title, text);
    }
}

TrayAdapter::TrayAdapter(std::unique_ptr<TraySurface> surface) : surface_(std::move(surface)) {
    if (!surface_) {
        surface_ = std::make_unique<SystemTraySurface>();
    }
    surface_->onActivated([this](QSystemTrayIcon::ActivationReason reason) { activate(reason); });
}

void TrayAdapter::Shell_NotifyIcon(std::uint32_t message, const NOTIFYICONDATA& record) {
    switch (message) {
        case NIM_ADD:
            apply(record, true);
            if (!shown_) {
                shown_ = true;
                surface_->setShown(true);
            }
            break;
        case NIM_MODIFY:
            // The shell modifies only an icon that was added.
            if (shown_) {
                apply(record, false);
            }
            break;
        case NIM_DELETE:
            if (shown_) {
                shown_ = false;
                surface_->setShown(false);
            }
            break;
        default:
            break;
    }
}

void TrayAdapter::showPublished(const std::vector<std::string>& lines) {
    published_.clear();
    for (const std::string& line : lines) {
        published_ += QLatin1Char('\n') + ScreenText(line);
    }
}

void TrayAdapter::apply(const NOTIFYICONDATA& record, bool everything) {
    // Every tick sends the whole record again; hand on only what changed.
    if ((record.uFlags & NIF_ICON) != 0 && (everything || record.hIcon != picture_)) {
        picture_ = record.hIcon;
        surface_->setPicture(picture_);
    }
    if ((record.uFlags & NIF_TIP) != 0) {
        QString tip = TrayTipForDisplay(record) + published_;
        if (everything || tip != tip_) {
            tip_ = std::move(tip);
            surface_->setTip(tip_);
        }
    }
}

void TrayAdapter::activate(QSystemTrayIcon::ActivationReason reason) {
    if (std::optional<std::int32_t> code = TrayMessageCode(reason)) {
        emit messageCode(*code);
    }
}
