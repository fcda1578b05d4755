// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ModuleIconTray.h"

#include <algorithm>
#include <cstring>

#include "config/NumberText.h"

NOTIFYICONDATA TrayIcon;

void FillTip(NOTIFYICONDATA& record, std::string_view tip) {
    constexpr std::size_t field = sizeof(record.szTip);
    std::memset(record.szTip, ' ', field);
    std::string withNul(tip);
    withNul.push_back('\0');
    std::memcpy(record.szTip, withNul.data(), std::min(field, withNul.size()));
}

std::string ShortCause(std::string_view cause, std::size_t room) {
    // Where the first clause ends: a colon, a full stop or a semicolon with a
    // blank after it, or a remark in brackets.
    std::size_t end = cause.size();
    for (std::string_view mark : {": ", ". ", "; ", ", ", " ("}) {
        end = std::min(end, cause.find(mark));
    }
    std::string_view clause = cause.substr(0, end);
    // French puts a no-break space (U+202F or U+00A0) before its colons.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        while (!clause.empty() && (clause.back() == '.' || clause.back() == ' ')) {
            clause.remove_suffix(1);
            trimmed = true;
        }
        for (std::string_view blank :
             {std::string_view("\xE2\x80\xAF"), std::string_view("\xC2\xA0")}) {
            if (clause.size() >= blank.size() &&
                clause.substr(clause.size() - blank.size()) == blank) {
                clause.remove_suffix(blank.size());
                trimmed = true;
            }
        }
    }
    for (std::string_view lead : {"The ", "the "}) {
        if (clause.substr(0, lead.size()) == lead) {
            clause.remove_prefix(lead.size());
        }
    }
    // Too long: without the server or page it names, when that is at its end.
    for (std::string_view place : {" by ", " for ", " from "}) {
        const std::size_t at = clause.find(place);
        if (clause.size() > room && at != std::string_view::npos && at > 0) {
            clause = clause.substr(0, at);
        }
    }
    std::string text(clause);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    if (text.size() > room) {
        // Cut at a character's start, never inside a translation's letter.
        std::size_t cut = room >= 3 ? room - 3 : 0;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
        text += std::string_view("...").substr(0, std::min<std::size_t>(3, room));
    }
    return text;
}

std::string FailureTip(std::string_view failure, std::string_view when, std::string_view cause) {
    std::string tip = "Quorvel - ON\r\n";
    tip += failure;
    tip += ' ';
    tip += when;
    if (cause.empty()) {
        return tip;
    }
    tip += "\r\n";
    // The whole field holds text: a tip of 64 characters shows whole.
    const std::size_t field = sizeof(NOTIFYICONDATA{}.szTip);
    if (tip.size() < field) {
        tip += ShortCause(cause, field - tip.size());
    }
    return tip;
}

std::string TipText(const NOTIFYICONDATA& record) {
    const char* begin = record.szTip;
    const char* end = std::find(begin, begin + sizeof(record.szTip), '\0');
    return std::string(begin, end);
}

std::int32_t DecodeMouseMessage(float x, int scaleMode, float twipsPerPixelX) {
    double pixels = scaleMode == 3 ? static_cast<double>(x)
                                   : static_cast<double>(x) / static_cast<double>(twipsPerPixelX);
    return RoundHalfEven(pixels);
}
