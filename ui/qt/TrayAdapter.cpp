/*
 * Turns Shell_NotifyIcon calls into changes of a tray icon, and clicks on that icon into mouse
 * message codes. The adapter remembers the picture, tip and shown state it last handed to its
 * surface, so a repeated modify passes on nothing new and one for an icon not added is ignored. In
 * the other direction the surface calls the handler set in the adapter's constructor, which emits
 * messageCode for the reasons that have a code.
 */
#include "ui/qt/TrayAdapter.h"

#include <utility>

#include "ui/qt/WindowSupport.h"

// The pictures live in the GUI library, which is linked statically, so their
// resource file is registered by hand, once. (Not in a namespace: the macro
// declares a global function.)
static void RegisterTrayPictures() {
    Q_INIT_RESOURCE(tray);
}

static void InitTrayResources() {
    // A static initialiser runs on the first call only; the comma expression gives the void call a
    // value to store.
    static const bool registered = (RegisterTrayPictures(), true);
    (void)registered;
}

QString TrayPicturePath(std::uint32_t handle) {
    InitTrayResources();
    switch (handle) {
        case kIconOn:
            return QStringLiteral(":/tray/ImageIcon_On.xpm");
        case kIconAlarm:
            return QStringLiteral(":/tray/ImageIcon_On_R.xpm");
        default:
            // Any handle other than the two above falls back to this picture, so the path is never
            // empty.
            return QStringLiteral(":/tray/ImageIcon.xpm");
    }
}

QIcon TrayPicture(std::uint32_t handle) {
    return QIcon(TrayPicturePath(handle));
}

QString TrayTipForDisplay(const NOTIFYICONDATA& record) {
    return ScreenText(TipText(record));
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
            // With no code for the reason, activate emits nothing.
            return std::nullopt;
    }
}

SystemTraySurface::SystemTraySurface() {
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // An activation can come before onActivated has set a handler, and calling an
                // empty std::function would throw.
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
    icon_.setVisible(shown);
}
void SystemTraySurface::onActivated(ActivationHandler handler) {
    handler_ = std::move(handler);
}

TrayAdapter::TrayAdapter(std::unique_ptr<TraySurface> surface) : surface_(std::move(surface)) {
    // A caller may pass its own surface; null selects the real system tray.
    if (!surface_) {
        surface_ = std::make_unique<SystemTraySurface>();
    }
    surface_->onActivated([this](QSystemTrayIcon::ActivationReason reason) { activate(reason); });
}

void TrayAdapter::Shell_NotifyIcon(std::uint32_t message, const NOTIFYICONDATA& record) {
    switch (message) {
        case NIM_ADD:
            // Picture and tip go in before the icon is shown, so it does not appear without them.
            // An add for an icon already shown sends them again but does not show it twice.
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

void TrayAdapter::apply(const NOTIFYICONDATA& record, bool everything) {
    // Every tick sends the whole record again; hand on only what changed.
    if ((record.uFlags & NIF_ICON) != 0 && (everything || record.hIcon != picture_)) {
        picture_ = record.hIcon;
        surface_->setPicture(picture_);
    }
    if ((record.uFlags & NIF_TIP) != 0) {
        QString tip = TrayTipForDisplay(record);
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
