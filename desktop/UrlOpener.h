// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Hands a "mailto:" URL or a web address to the user's mail client or
// browser. The verb is the shell verb the link asks for ("Open" or "open").
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual void openUrl(const std::string& verb, const std::string& url) = 0;
};

// The desktop's handler for the URL's scheme; the outcome is not examined.
class DesktopUrlOpener : public UrlOpener {
  public:
    void openUrl(const std::string& verb, const std::string& url) override;
};
