// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/UrlOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void DesktopUrlOpener::openUrl(const std::string& /*verb*/, const std::string& url) {
    // Tolerant parsing keeps the text as built: characters a URL may not hold
    // (a blank in the subject) are encoded, nothing else changes.
    QDesktopServices::openUrl(QUrl(
        QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::TolerantMode));
}
