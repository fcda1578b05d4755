// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

// A console on fakes in an empty temp program directory.
class ConsoleFixture : public ::testing::Test {
  protected:
    TempDir dir;
    ConsoleRig rig{dir.path()};
    FormConsole& console = rig.console;

    // Loaded, checking every minutes, the check page answering 1.2.3.4.
    void LoadCheckingEvery(const char* minutes) {
        console.Load();
        console.TTimer = minutes;
        rig.internet.answer("1.2.3.4");
    }
    std::size_t fetches() const { return rig.internet.fetchedUrls.size(); }
};
