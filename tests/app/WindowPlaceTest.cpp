// SPDX-License-Identifier: GPL-3.0-or-later
// The console's place under a real window manager (openbox on Xvfb): the
// place read back is the place given, run after run, and a place off the
// screens shows the window whole without changing what the settings keep.
// The offscreen platform has no frame, so this needs a real one.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/ProgramProcess.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"
#include "fixtures/XDesktop.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(15);
constexpr int kScreenWidth = 1024;  // desktop_session.py's screen
constexpr int kScreenHeight = 768;

// The value of a [Settings] key as the file holds it ("" when absent).
std::string SavedValue(const std::string& file, const std::string& key) {
    const std::string text = ReadFileOrEmpty(file);
    const auto at = text.find("\n" + key + "=");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size() + 2;
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

bool OnScreen(const XFrame& f) {
    return f.x >= 0 && f.y >= 0 && f.x + f.width <= kScreenWidth && f.y + f.height <= kScreenHeight;
}

class WindowPlaceTest : public testing::Test {
  protected:
    XDesktop desktop{{.windowManager = true}};
    ProgramProcess program;

    std::string config() const { return program.file("quorvel.cfg"); }

    void Configure(const std::string& left, const std::string& top) {
        WriteFileBytes(config(), SettingsWith("TTimer=60\r\nPositionH=" + top + "\r\nPositionV=" +
                                              left + "\r\nStart Auto=Faux\r\nMinimize=Faux\r\n"));
    }
    void Start(std::vector<std::string> environment = {}) {
        environment.push_back(desktop.displayEntry());
        environment.push_back(desktop.busEntry());
        program.start({}, environment);
        ASSERT_TRUE(program.awaitCatches(SIGTERM, kPatience)) << program.output();
    }
    std::optional<XFrame> AwaitFrame(const std::function<bool(const XFrame&)>& accept) {
        auto frame = desktop.awaitFrame("Quorvel", accept, kPatience);
        if (!frame) {
            ADD_FAILURE() << "no framed window; the windows:\n"
                          << desktop.run("xwininfo -root -tree") << "\nthe program said:\n"
                          << program.output();
        }
        return frame;
    }
    void Stop() { ASSERT_EQ(program.stop(SIGTERM, kPatience), 0) << program.output(); }
    std::pair<std::string, std::string> Saved() const {
        return {SavedValue(config(), "PositionV"), SavedValue(config(), "PositionH")};
    }
};

TEST_F(WindowPlaceTest, ThePlaceGivenIsThePlaceSavedRunAfterRun) {
    // 3000 twips are 200 pixels at 96 dpi: the frame's corner stands there.
    Configure("3000", "3000");
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Start();
        const auto frame = AwaitFrame([](const XFrame& f) { return f.x == 200 && f.y == 200; });
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->x, 200);
        EXPECT_EQ(frame->y, 200);
        Stop();
        EXPECT_EQ(Saved(), std::make_pair(std::string("3000"), std::string("3000")));
    }
}

TEST_F(WindowPlaceTest, AMoveByTheUserIsSaved) {
    Configure("3000", "3000");
    Start();
    ASSERT_TRUE(AwaitFrame([](const XFrame& f) { return f.x == 200 && f.y == 200; }));
    // As a drag does: the window manager moves the frame.
    desktop.run("xdotool search --onlyvisible --name '^Quorvel$' windowmove 400 300");
    const auto moved = AwaitFrame([](const XFrame& f) { return f.x != 200 || f.y != 200; });
    ASSERT_TRUE(moved.has_value());
    ASSERT_NE(std::make_pair(moved->x, moved->y), std::make_pair(200, 200));
    Stop();
    EXPECT_EQ(Saved(),
              std::make_pair(std::to_string(moved->x * 15), std::to_string(moved->y * 15)));
}

TEST_F(WindowPlaceTest, APlaceOffTheScreensShowsTheWindowWholeAndStaysSaved) {
    struct Row {
        const char* name;
        const char* left;
        const char* top;
        std::vector<std::string> environment;
    };
    const Row rows[] = {
        {"beyond the screen", "60000", "45000", {}},
        {"partly off at the right", "14700", "3000", {}},
        {"partly off above", "3000", "-150", {}},
        // 800 x 600 pixels fit the screen at 1x, not at 2x.
        {"at twice the scale", "12000", "9000", {"QT_SCALE_FACTOR=2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Configure(row.left, row.top);
        Start(row.environment);
        const auto frame = AwaitFrame(OnScreen);
        ASSERT_TRUE(frame.has_value());
        EXPECT_TRUE(OnScreen(*frame))
            << frame->x << "," << frame->y << " " << frame->width << "x" << frame->height;
        Stop();
        EXPECT_EQ(Saved(), std::make_pair(std::string(row.left), std::string(row.top)))
            << "only a move by the user changes the saved place";
    }
}

}  // namespace
