// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ports/TrayRecord.h"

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
