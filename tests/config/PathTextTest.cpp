// SPDX-License-Identifier: GPL-3.0-or-later
// The paths taken apart and joined as text agree with std::filesystem::path
// on every path of up to six characters made of "a", "b", "." and "/": roots
// of one or more separators, final separators, ".", "..", ".name", "name.".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/PathText.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> EveryShortPath() {
    std::vector<std::string> paths{""};
    for (std::size_t from = 0, length = 1; length <= 6; ++length) {
        const std::size_t to = paths.size();
        for (std::size_t i = from; i < to; ++i) {
            for (const char c : {'a', 'b', '.', '/'}) {
                paths.push_back(paths[i] + c);
            }
        }
        from = to;
    }
    return paths;
}

TEST(PathText, AgreesWithTheStandardPathOnEveryShortPath) {
    for (const std::string& path : EveryShortPath()) {
        const fs::path standard(path);
        EXPECT_EQ(PathFileName(path), standard.filename().string()) << '"' << path << '"';
        EXPECT_EQ(PathStem(path), standard.stem().string()) << '"' << path << '"';
        EXPECT_EQ(PathParent(path), standard.parent_path().string()) << '"' << path << '"';
        EXPECT_EQ(PathLexicallyNormal(path), standard.lexically_normal().string())
            << '"' << path << '"';
        for (const char* name : {"", "x", "x.cfg", "/y", "x/z", ".", ".."}) {
            EXPECT_EQ(PathJoin(path, name), (standard / name).string())
                << '"' << path << "\" / \"" << name << '"';
        }
        // The directories a walk over the elements makes, appending each.
        std::vector<std::string> walked;
        fs::path built;
        for (const fs::path& element : standard) {
            built /= element;
            walked.push_back(built.string());
        }
        EXPECT_EQ(PathPrefixes(path), walked) << '"' << path << '"';
    }
}

}  // namespace
