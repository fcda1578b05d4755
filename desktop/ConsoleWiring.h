// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class ConsoleWindow;
class FormConsole;
class TrayAdapter;
class WindowSystem;

// The one place that knows both sides: the windows only draw state and send
// signals, the console only handles; these connect one to the other. The
// program calls them once at start-up, the tests through the same calls.

// Clicks, menu commands, ticks, pointer movement, close, minimise and moves of
// the console window reach the console's handlers.
void WireConsoleWindow(FormConsole& console, ConsoleWindow& window);

// Clicks on the tray icon reach the console as its mouse messages, the code in
// X in the window's twips.
void WireTray(FormConsole& console, TrayAdapter& tray, const WindowSystem& window);
