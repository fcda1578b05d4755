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
