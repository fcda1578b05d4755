// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Windows colour values used by the console.
inline constexpr std::uint32_t kColourDarkRed = 0x80;
inline constexpr std::uint32_t kColourRed = 0xFF;
inline constexpr std::uint32_t kColourButtonFace = 0x8000000F;

// How one publication target stands, as its line on the console shows it.
struct TargetLine {
    std::string kind{};  // PublicationTarget::kind ("DNS update", "dyndns2")
    std::string name{};  // PublicationTarget::name ("home.example.org"), escaped
    // The address it holds as far as the program knows (both families',
    // IPv4 first, with Address family=Both); empty when none is known.
    std::string published{};
    // Why its last publication failed; empty when it did not.
    std::string failureCause{};
    bool operator==(const TargetLine&) const = default;
};

// The values the logic keeps in the console's controls and reads back. The
// console hands them to the window system, which draws them; without a window
// they are the state.
struct ConsoleControls {
    std::string LabelIpCaption = "000.000.000.000";
    std::uint32_t LabelIpBackColor = kColourButtonFace;
    std::string LabelLastCaption = "Last test";
    std::uint32_t Led1BackColor = kColourDarkRed;
    std::string CommandStartCaption = "Start";
    bool CommandStartEnabled = true;
    bool Timer1Enabled = false;
    // Timer1 ticks in the window, every second while enabled; false when the
    // console times its own ticks (ports/TickTimer.h).
    bool Timer1InWindow = true;
    bool MenuAutostartChecked = false;
    bool MenuSaveLogChecked = false;
    // The start-up entry in the user's autostart directory exists.
    bool MenuStartAtLoginChecked = false;
    bool Timing2Checked = false;
    bool Timing10Checked = false;
    bool Timing60Checked = false;
    // Why the last fetch failed, in a line that says what to fix; the address
    // label shows it as its tooltip while it reads "Erreur HTTP".
    std::string FailureCause;
    // Why the address shown is not on the server yet (its upload failed or
    // was cut short); empty once it is published. The window then says so.
    std::string UploadFailureCause;
    // What the user should still know of the last upload that stored the
    // address (it was written in place, say, and why); the tooltip shows it.
    std::string UploadNotice;
    // With [HTTP] Address family=Both: the IPv6 address shown under the IPv4
    // one, why its last fetch failed and why it is not on the server yet.
    // Empty otherwise.
    std::string LabelIp6Caption;
    std::string FailureCause6;
    std::string UploadFailureCause6;
    std::string UploadNotice6;
    // One line per publication target, in the list's order, once the address
    // goes anywhere but the FTP file alone (a DNS update, a dyndns2
    // provider); empty with the FTP file alone, whose state the lines above
    // show as they always did.
    std::vector<TargetLine> TargetLines;
    // Outer edges of the console window, in twips.
    float Left = 0;
    float Top = 0;
};
