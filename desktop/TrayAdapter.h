// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ports/TrayShell.h"
#include "ui/ModuleIconTray.h"

// The picture behind one of the icon handles; the idle picture for any other
// number. The same icon (one cache key) each time for each picture.
QIcon TrayPicture(std::uint32_t handle);
QImage TrayImage(std::uint32_t handle);

// Whether a shown icon can reach a tray: one is there now, or the platform
// tells when one comes.
bool TrayCanAppear();

// The tip as the shell shows it: the field up to its NUL, line ends as Qt
// writes them.
QString TrayTipForDisplay(const NOTIFYICONDATA& record);

// What standard error says when the desktop has no system tray, in the
// program's language.
QString NoSystemTrayMessage();

// The mouse message the shell would have reported for a click on the icon;
// none for activations that have no such message.
std::optional<std::int32_t> TrayMessageCode(QSystemTrayIcon::ActivationReason reason);

// The part of a tray icon the adapter drives. The program uses a
// QSystemTrayIcon; tests put a recorder in its place.
class TraySurface {
  public:
    using ActivationHandler = std::function<void(QSystemTrayIcon::ActivationReason)>;
    virtual ~TraySurface() = default;
    virtual void setPicture(std::uint32_t handle) = 0;
    virtual void setTip(const QString& tip) = 0;
    virtual void setShown(bool shown) = 0;
    virtual void onActivated(ActivationHandler handler) = 0;
    // A balloon message beside the icon (where notifications have no service).
    virtual void showBalloon(const QString& title, const QString& text) {
        (void)title;
        (void)text;
    }
};

// The tray icon on a QSystemTrayIcon. It carries no context menu of its own:
// the console decides what a right click does and opens its pop-up menu.
class SystemTraySurface : public QObject, public TraySurface {
    Q_OBJECT
  public:
    SystemTraySurface();
    void setPicture(std::uint32_t handle) override;
    void setTip(const QString& tip) override;
    void setShown(bool shown) override;
    void onActivated(ActivationHandler handler) override;
    void showBalloon(const QString& title, const QString& text) override;
    const QSystemTrayIcon& icon() const { return icon_; }

  private:
    QSystemTrayIcon icon_;
    ActivationHandler handler_;
};

// The shell side of the tray record: applies add, modify and delete to a tray
// surface, and reports clicks on the icon as the shell's mouse message codes.
class TrayAdapter : public QObject, public TrayShell {
    Q_OBJECT
  public:
    // Without a surface the adapter drives a real system tray icon.
    explicit TrayAdapter(std::unique_ptr<TraySurface> surface = nullptr);

    void Shell_NotifyIcon(std::uint32_t message, const NOTIFYICONDATA& record) override;
    void showPublished(const std::vector<std::string>& lines) override;

    // What the icon shows now.
    bool shown() const { return shown_; }
    std::uint32_t picture() const { return picture_; }
    const QString& tip() const { return tip_; }

    // A click on the icon, as the tray reports it.
    void activate(QSystemTrayIcon::ActivationReason reason);

    // A message in a balloon beside the icon, while it is shown.
    void showBalloon(const QString& title, const QString& text);

  signals:
    // A click on the icon, as the mouse message code the shell would send.
    void messageCode(int code);

  private:
    void apply(const NOTIFYICONDATA& record, bool everything);

    std::unique_ptr<TraySurface> surface_;
    bool shown_ = false;
    std::uint32_t picture_ = 0;
    QString tip_;
    QString published_;  // lines under the record's tip, each after a line break
};
