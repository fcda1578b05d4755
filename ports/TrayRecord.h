// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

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
