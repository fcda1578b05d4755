// SPDX-License-Identifier: GPL-3.0-or-later
// The exit's save (SauverConfig's writes) on a large settings file: the wall
// time of each save and what it adds to the peak resident size.
//
//   settings_exit [MiB]   (default 16)
//
// The file is built in pieces, so the process's peak before the saves is its
// own small one. Three saves run in turn: one that changes nothing, one that
// changes the window's edge, and the first again (it changes the edge back).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/ModuleINI.h"

namespace {

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::atol(argv[1]) : 16;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quorvel-settings-exit-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const ProgramLocation where{dir.string(), "quorvel"};
    {
        std::ofstream out(where.configPath(), std::ios::binary);
        out << "[HTTP]\r\nRemote file=http://127.0.0.1/ip\r\n[FTP]\r\nLogin=l\r\n";
        out << "[Settings]\r\nTTimer=60\r\nPositionH=0\r\nPositionV=0\r\nStart Auto=Vrai\r\n"
               "Save Log=Faux\r\nMinimize=Vrai\r\n[Notes]\r\n";
        const std::string line = "note=" + std::string(58, 'n') + "\r\n";
        for (long written = 0; written < mib * 1024 * 1024; written += line.size()) {
            out << line;
        }
    }
    const auto save = [&where](const char* left) {
        return EcrireINI(where, {{"Settings", "TTimer", "60"},
                                 {"Settings", "PositionH", "0"},
                                 {"Settings", "PositionV", left},
                                 {"Settings", "Start Auto", "Vrai"},
                                 {"Settings", "Save Log", "Faux"},
                                 {"Settings", "Minimize", "Vrai"}});
    };
    std::printf("settings file: %ld MiB\n", mib);
    const struct {
        const char* what;
        const char* left;
    } runs[] = {{"unchanged", "0"}, {"one edge changed", "15"}, {"changed back", "0"}};
    for (const auto& run : runs) {
        const long before = PeakKb();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = save(run.left);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("%-18s %s  %7.1f ms  peak +%ld kB\n", run.what, ok ? "ok    " : "FAILED", ms,
                    PeakKb() - before);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
