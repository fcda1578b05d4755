#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The tray icon record in its 8-bit-text form, as the shell takes it.
struct NOTIFYICONDATA {
    std::uint32_t cbSize = 88;
    std::uint32_t hWnd = 0;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uint32_t hIcon = 0;
    char szTip[64] = {};
};
static_assert(sizeof(NOTIFYICONDATA) == 88, "the shell expects the 88-byte record");

inline constexpr std::uint32_t NIM_ADD = 0;
inline constexpr std::uint32_t NIM_MODIFY = 1;
inline constexpr std::uint32_t NIM_DELETE = 2;
inline constexpr std::uint32_t NIF_MESSAGE = 1;
inline constexpr std::uint32_t NIF_ICON = 2;
inline constexpr std::uint32_t NIF_TIP = 4;
inline constexpr std::uint32_t WM_MOUSEMOVE = 512;
inline constexpr std::int32_t WM_LBUTTONUP = 514;
inline constexpr std::int32_t WM_LBUTTONDBLCLK = 515;
inline constexpr std::int32_t WM_RBUTTONUP = 517;

// Handles of the tray pictures. Any stable numbers serve; the Qt adapter maps
// them back to the pictures.
inline constexpr std::uint32_t kIconIdle = 101;   // ImageIcon
inline constexpr std::uint32_t kIconOn = 102;     // ImageIcon_On
inline constexpr std::uint32_t kIconAlarm = 103;  // ImageIcon_On_R
// Checking runs but the last check failed (the grey square with a red badge):
// shown where the "on" picture would be, so a failure is seen at a glance.
inline constexpr std::uint32_t kIconFailed = 104;  // ImageIcon_Fail

// The process-wide record of the tray icon.
extern NOTIFYICONDATA TrayIcon;

// Fills szTip: the text, a NUL, then blanks to the 64th character; a longer
// text is cut at 64 characters and the NUL is lost.
void FillTip(NOTIFYICONDATA& record, std::string_view tip);

// The tip after a failed check: "Quorvel - ON", then what failed and when
// ("Check failed 09:05:07"), then the cause in short (its first clause, less
// what names the place when the line would not fit), all within the field.
std::string FailureTip(std::string_view failure, std::string_view when, std::string_view cause);

// The first clause of a cause, with a capital, at most room characters.
std::string ShortCause(std::string_view cause, std::size_t room);

// What the shell shows of the tip: the field up to its NUL (all 64 characters
// when the NUL was lost).
std::string TipText(const NOTIFYICONDATA& record);

// The mouse message code carried in X of the console's mouse-move event: X in
// pixels when the scale mode is 3, otherwise in twips divided by twips per pixel,
// rounded half to even.
std::int32_t DecodeMouseMessage(float x, int scaleMode, float twipsPerPixelX);
