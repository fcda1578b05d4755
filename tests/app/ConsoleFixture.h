#pragma once

#include <gtest/gtest.h>

#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

// A console on fakes in an empty temp program directory.
class ConsoleFixture : public ::testing::Test {
  protected:
    TempDir dir;
    ConsoleRig rig{dir.path()};
    FormConsole& console = rig.console;
};
