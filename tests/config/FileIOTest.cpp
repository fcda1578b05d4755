// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic replacement of a file and the clean-up of what an interrupted one
// leaves; appending whole log entries; reads that stay bounded.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/FileIO.h"
#include "fixtures/TempDir.h"

namespace {

// Exercises the file helpers on real files, links, FIFOs and directories. WriteFileAtomically
// replaces a file through a temporary copy beside it, and RemoveStaleTempFiles clears such copies
// when an earlier run left them. AppendEntry adds a log entry whole or not at all, and to regular
// files only. ReadFileTail and ReadFileHead return a bounded part of a regular file and nothing
// for other kinds. The tests look at what is left in the directory as well as at the return
// values.
TEST(FileIO, OnlyTempCopiesOfThatFileAreRemoved) {
    TempDir dir;
    const std::string cfg = dir.file("quorvel.cfg");
    // Only the first name is a temp copy of quorvel.cfg: a dot, the file's name, ".tmp-" and six
    // characters. "longer1" has seven, and the last name belongs to another file.
    for (const char* name : {".quorvel.cfg.tmp-a1B2c3", "quorvel.cfg.backup", "quorvel.cfg",
                             ".quorvel.cfg.tmp-longer1", ".IP_Actu.php.tmp-a1B2c3"}) {
        WriteFileBytes(dir.file(name), "x");
    }
    // "dir123" has the right six characters, so this entry is kept only because it is a directory.
    std::filesystem::create_directory(dir.file(".quorvel.cfg.tmp-dir123"));

    RemoveStaleTempFiles(cfg);

    EXPECT_FALSE(FileExists(dir.file(".quorvel.cfg.tmp-a1B2c3")));
    for (const char* kept : {"quorvel.cfg.backup", "quorvel.cfg", ".quorvel.cfg.tmp-longer1",
                             ".IP_Actu.php.tmp-a1B2c3", ".quorvel.cfg.tmp-dir123"}) {
        EXPECT_TRUE(FileExists(dir.file(kept))) << kept;
    }
}

TEST(FileIO, AReplacementLeavesNoTempBehind) {
    TempDir dir;
    const std::string path = dir.file("IP_Actu.php");
    ASSERT_TRUE(WriteFileAtomically(path, "1.2.3.4\r\n", NewFileMode::Shared));
    // The first call creates the file; this one replaces an existing file, which is the other path
    // through the function.
    ASSERT_TRUE(WriteFileAtomically(path, "5.6.7.8\r\n", NewFileMode::Shared));
    EXPECT_EQ(ReadFileOrEmpty(path), "5.6.7.8\r\n");
    // Counting the entries catches a leftover under any name, not just the expected temp pattern.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// --- Appending one log entry -----------------------------------------------

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link would be described itself and not its target. Failure gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(AppendEntry, OnlyARegularFileOrNothingAtThePathTakesTheEntry) {
    TempDir dir;
    const std::string log = dir.file("quorvel Log.txt");
    const std::string other = dir.file("other.txt");

    struct Case {
        const char* name;
        std::function<void()> prepare;
        AppendResult expected;
        std::string logAfter;    // what reading the log path gives afterwards
        std::string otherAfter;  // what other.txt holds afterwards ("-": absent)
    };
    // The link cases check that an entry is never written through a link: "theirs" is unchanged,
    // and the dangling link's target is not created. The FIFO case also checks for waiting, since
    // a plain open for writing blocks until a reader comes.
    const std::vector<Case> cases = {
        {"absent", [] {}, AppendResult::Appended, "entry\r\n", "-"},
        {"regular file", [&] { WriteFileBytes(log, "old\r\n"); }, AppendResult::Appended,
         "old\r\nentry\r\n", "-"},
        {"link to a file",
         [&] {
             WriteFileBytes(other, "theirs");
             fs::create_symlink(other, log);
         },
         AppendResult::NotRegular, "theirs", "theirs"},
        {"dangling link", [&] { fs::create_symlink(other, log); }, AppendResult::NotRegular, "",
         "-"},
        {"directory", [&] { fs::create_directory(log); }, AppendResult::NotRegular, "", "-"},
        {"FIFO without a reader", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         AppendResult::NotRegular, "", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all copes with whatever the previous case left, be it a directory, a FIFO or
        // nothing, and removes a link without following it.
        fs::remove_all(log);
        fs::remove_all(other);
        c.prepare();
        EXPECT_EQ(AppendEntry(log, "entry\r\n"), c.expected);
        EXPECT_EQ(ReadFileOrEmpty(log), c.logAfter);
        // "-" keeps an absent file apart from an empty one, which would both read as "".
        EXPECT_EQ(FileExists(other) ? ReadFileOrEmpty(other) : "-", c.otherAfter);
    }
}

TEST(AppendEntry, AFifoWithAReaderIsRefusedAndGetsNothing) {
    TempDir dir;
    const std::string log = dir.file("quorvel Log.txt");
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    // O_NONBLOCK lets the reading end open without waiting for a writer. With a reader present,
    // even a non-blocking open for writing succeeds, so the refusal has to come from the file's
    // type.
    int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(AppendEntry(log, "entry\r\n"), AppendResult::NotRegular);
    char byte = 0;
    // 0 means no writer is connected and -1 that there is nothing to read; only a positive count
    // means bytes arrived.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the entry went into the FIFO";
    ::close(reader);
}

// A file size limit stands in for a full disk: the kernel writes what fits,
// then refuses the rest, as it does when the disk fills mid-entry.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored because its default action would end the test process at the first write
    // past the limit. Once ignored, that write fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the
        // limit again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back before the signal handler, so at no moment is the low limit in force
    // with the default action restored.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST(AppendEntry, AWriteThatRunsOutOfRoomTakesItsHalfEntryBack) {
    TempDir dir;
    const std::string log = dir.file("quorvel Log.txt");
    const std::string first = "Start : \r\n22/12/26  07:00:00 - IP = 203.0.113.7\r\n";
    const std::string second = "Transfert OK\r\n22/12/26  07:02:00 - IP = 198.51.100.1\r\n";
    WriteFileBytes(log, first);
    {
        // Room for the start of the second entry only.
        FileSizeLimit limit(first.size() + 10);
        // Ten bytes of the second entry fit, "Transfert ", so the kernel accepts a part before it
        // refuses the rest, and that part has to be cut off again.
        EXPECT_EQ(AppendEntry(log, second), AppendResult::Failed);
        // errno must still tell why the write failed, even though the half entry was removed after
        // it.
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(ReadFileOrEmpty(log), first);
    // Room again: the next entry follows the last whole one.
    EXPECT_EQ(AppendEntry(log, second), AppendResult::Appended);
    EXPECT_EQ(ReadFileOrEmpty(log), first + second);
}

// --- Replacing a file through a link ---------------------------------------

TEST(FileIO, AReplacementThroughALinkKeepsTheLinkAndReplacesItsTarget) {
    TempDir programDir;
    TempDir elsewhere;
    const std::string target = elsewhere.file("real.cfg");
    const std::string middle = programDir.file("middle.cfg");
    const std::string cfg = programDir.file("quorvel.cfg");

    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // The target gets mode 0640 because it differs from the 0600 that OwnerOnly gives a new file,
    // so a lost mode would be seen.
    const std::vector<Case> cases = {
        {"absolute link",
         [&] {
             WriteFileBytes(target, "old");
             fs::permissions(target, fs::perms(0640));
             fs::create_symlink(target, cfg);
         }},
        {"relative link, through a second one",
         [&] {
             WriteFileBytes(target, "old");
             fs::permissions(target, fs::perms(0640));
             // The text of a relative link counts from the directory that holds the link, hence
             // the path relative to programDir. With cfg pointing at middle.cfg, two links have to
             // be followed to reach the target.
             fs::create_symlink(fs::relative(target, programDir.path()), middle);
             fs::create_symlink("middle.cfg", cfg);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fs::remove deletes a link itself and not its target, and an absent path is no error, so
        // this works before the first case too.
        for (const std::string& path : {target, middle, cfg}) {
            fs::remove(path);
        }
        c.prepare();
        ASSERT_TRUE(WriteFileAtomically(cfg, "new", NewFileMode::OwnerOnly));
        // Renaming the temp copy onto cfg itself would have put a regular file in the link's
        // place.
        EXPECT_TRUE(fs::is_symlink(cfg));
        EXPECT_EQ(ReadFileOrEmpty(target), "new");
        EXPECT_EQ(ModeOf(target), 0640u);
        // Nothing left beside either the link or its target.
        std::size_t entries = 0;
        for (const std::string& folder : {programDir.path(), elsewhere.path()}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                (void)entry;
                ++entries;
            }
        }
        // The target and cfg make two entries; the second case adds the middle link.
        EXPECT_EQ(entries, FileExists(middle) ? 3u : 2u);
    }
}

TEST(FileIO, ADanglingLinkGetsItsTargetCreated) {
    TempDir dir;
    const std::string cfg = dir.file("quorvel.cfg");
    // The link's text counts from dir, not from the working directory of the test.
    fs::create_symlink("settings/real.cfg", cfg);
    fs::create_directory(dir.file("settings"));
    ASSERT_TRUE(WriteFileAtomically(cfg, "new", NewFileMode::OwnerOnly));
    EXPECT_TRUE(fs::is_symlink(cfg));
    EXPECT_EQ(ReadFileOrEmpty(dir.file("settings/real.cfg")), "new");
    // There was no file whose mode could be kept, so the one asked for by OwnerOnly applies.
    EXPECT_EQ(ModeOf(dir.file("settings/real.cfg")), 0600u);
}

TEST(FileIO, StaleTempCopiesBesideALinksTargetAreRemoved) {
    TempDir programDir;
    TempDir elsewhere;
    WriteFileBytes(elsewhere.file("real.cfg"), "x");
    // The copy is named after the target and lies beside it, so it is found only by following the
    // link first, not by looking for quorvel.cfg in programDir.
    WriteFileBytes(elsewhere.file(".real.cfg.tmp-a1B2c3"), "secret");
    fs::create_symlink(elsewhere.file("real.cfg"), programDir.file("quorvel.cfg"));
    RemoveStaleTempFiles(programDir.file("quorvel.cfg"));
    EXPECT_FALSE(FileExists(elsewhere.file(".real.cfg.tmp-a1B2c3")));
    EXPECT_TRUE(FileExists(elsewhere.file("real.cfg")));
}

// --- Bounded reads -----------------------------------------------------------

TEST(FileIO, TheTailStartsAtALineStartInsideTheLastBytes) {
    TempDir dir;
    const std::string path = dir.file("log");
    struct Case {
        const char* name;
        std::string file;
        std::size_t maxBytes;
        std::string text;
        bool cut;
    };
    // A cut read drops the partial line at its start. With a bound of 12 the third case sees
    // "ond\r\nthird\r\n" and returns "third\r\n". With 8 the bytes begin exactly at "second", so
    // that line is whole and must be kept. With no line start inside the bound the text is empty,
    // though cut is still true.
    const std::vector<Case> cases = {
        {"smaller than the bound", "a\r\nb\r\n", 16, "a\r\nb\r\n", false},
        {"exactly the bound", "a\r\nb\r\n", 6, "a\r\nb\r\n", false},
        {"cut inside a line", "first\r\nsecond\r\nthird\r\n", 12, "third\r\n", true},
        {"cut right after a line end", "first\r\nsecond\r\n", 8, "second\r\n", true},
        {"cut between CR and LF", "first\r\nsecond\r\n", 9, "second\r\n", true},
        {"one line longer than the bound", std::string(100, 'x'), 10, "", true},
        {"empty", "", 10, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, c.file);
        auto tail = ReadFileTail(path, c.maxBytes);
        // An empty file still gives a value, with empty text; no value is kept for files that
        // cannot be read this way.
        ASSERT_TRUE(tail.has_value());
        EXPECT_EQ(tail->text, c.text);
        EXPECT_EQ(tail->cut, c.cut);
    }
}

TEST(FileIO, BoundedReadsRefuseWhatIsNoRegularFileWithoutWaiting) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.file("folder"));
    // Nobody opens the FIFO for writing, so a plain blocking open for reading would hang the test
    // here.
    for (const std::string& path : {fifo, dir.file("folder"), dir.file("absent")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(ReadFileTail(path, 1024).has_value());
        EXPECT_FALSE(ReadFileHead(path, 1024).has_value());
    }
    WriteFileBytes(dir.file("file"), "0123456789");
    EXPECT_EQ(ReadFileHead(dir.file("file"), 4), "0123");
    // A bound larger than the file returns the whole file.
    EXPECT_EQ(ReadFileHead(dir.file("file"), 40), "0123456789");
}

}  // namespace
