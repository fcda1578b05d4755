// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The service (--headless): the console's checks on the interval, without a
// window, logging to standard error, until a stop signal. Its exit status.
int RunService();
