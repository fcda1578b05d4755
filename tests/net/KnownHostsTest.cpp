// SPDX-License-Identifier: GPL-3.0-or-later
// The file of pinned SFTP host keys as this program reads and writes it: the
// lines it skips, what counts as a changed key, appends after a last line
// without its break, and causes that say what to fix.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "fixtures/TempDir.h"
#include "net/KnownHosts.h"

namespace {

// Keys in the wire form, as a server sends them: its type, then key bytes.
std::string WireKey(const std::string& type, const std::string& bytes) {
    // Each part goes out as a four-byte length, most significant byte first, then its bytes. For
    // "ssh-ed25519" and 32 key bytes that is 00 00 00 0B, the 11 letters, 00 00 00 20 and the key:
    // 51 bytes in all. The casts keep the low eight bits of each shifted value.
    std::string wire;
    for (const std::string* part : {&type, &bytes}) {
        const auto n = static_cast<uint32_t>(part->size());
        wire += static_cast<char>(n >> 24);
        wire += static_cast<char>(n >> 16);
        wire += static_cast<char>(n >> 8);
        wire += static_cast<char>(n);
        wire += *part;
    }
    return wire;
}

const std::string kServerKey = KnownHostsKey(WireKey("ssh-ed25519", std::string(32, 'A')));
// Same type and length as kServerKey, with only the key bytes differing, so a verdict of Changed
// can come only from comparing the key itself.
const std::string kOtherKey = KnownHostsKey(WireKey("ssh-ed25519", std::string(32, 'B')));
const std::string kRsaKey = KnownHostsKey(WireKey("ssh-rsa", std::string(64, 'C')));
// An address with its port in brackets. Read as a glob, the brackets would be a set matching one
// character, and this name would match "1:2222"; one row below holds that text to make sure it
// stays Unknown.
const std::string kName = "[198.51.100.7]:2222";

// Only the file's text varies from row to row: the name asked for and the key offered stay kName
// and kServerKey, so each verdict tells how that text was read.
TEST(KnownHosts, EachPinIsReadWhateverStandsAroundIt) {
    // The rows are built from this key; were it empty, they would hold names without keys and
    // their verdicts would mean nothing.
    ASSERT_FALSE(kServerKey.empty());
    struct Row {
        const char* name;
        std::string file;
        HostKeyVerdict verdict;
        // Counts only lines that could not be read; comments and blank lines add nothing.
        std::size_t skipped;
    };
    // The five skipped lines of the fourth row are the bare word, the control bytes, the bad
    // base64, the ssh-rsa label before an ed25519 key, and the unknown marker. There substr(12)
    // drops "ssh-ed25519 ", eleven letters and a space, to leave the base64 alone. In the revoked
    // row the same key is also pinned on the next line, and the revocation must win.
    const Row rows[] = {
        {"its own pin", kName + " " + kServerKey + "\n", HostKeyVerdict::Trusted, 0},
        {"a CR LF line end", kName + " " + kServerKey + "\r\n", HostKeyVerdict::Trusted, 0},
        {"no line end at all", kName + " " + kServerKey, HostKeyVerdict::Trusted, 0},
        {"after unreadable lines",
         "garbage\n\x01\x02\xff\n" + kName + " ssh-ed25519 not*base64\n" + kName + " ssh-rsa " +
             kServerKey.substr(12) + "\n@nonsense x y z\n" + kName + " " + kServerKey + "\n",
         HostKeyVerdict::Trusted, 5},
        {"comments, blanks and a comment after the key",
         "# pins\n\n   \n" + kName + " " + kServerKey + " me@home\n", HostKeyVerdict::Trusted, 0},
        {"one of several names", "other,[198.51.100.7]:2222,x " + kServerKey + "\n",
         HostKeyVerdict::Trusted, 0},
        {"a wildcard", "[198.51.100.*]:2222 " + kServerKey + "\n", HostKeyVerdict::Trusted, 0},
        {"a negated name does not count", "[198.51.100.*]:2222,!" + kName + " " + kOtherKey + "\n",
         HostKeyVerdict::Unknown, 0},
        {"brackets are no pattern", "1:2222 " + kOtherKey + "\n", HostKeyVerdict::Unknown, 0},
        {"the same host on port 22 is another server", "198.51.100.7 " + kOtherKey + "\n",
         HostKeyVerdict::Unknown, 0},
        {"another key of the same type", kName + " " + kOtherKey + "\n", HostKeyVerdict::Changed,
         0},
        {"another key after an unreadable line", "junk\n" + kName + " " + kOtherKey + "\n",
         HostKeyVerdict::Changed, 1},
        {"a key of another type only", kName + " " + kRsaKey + "\n", HostKeyVerdict::OtherType, 0},
        {"the key among others", kName + " " + kRsaKey + "\n" + kName + " " + kServerKey + "\n",
         HostKeyVerdict::Trusted, 0},
        {"a revoked key", "@revoked " + kName + " " + kServerKey + "\n" + kName + " " + kServerKey,
         HostKeyVerdict::Changed, 0},
        // OpenSSH's hashed names ("HashKnownHosts yes"): the HMAC-SHA1 of the
        // name under a salt.
        {"a hashed name",
         "|1|AAECAwQFBgcICQoLDA0ODxAREhM=|5F3QjSlZ5kHXiXye+UQimDNdTHk= " + kServerKey + "\n",
         HostKeyVerdict::Trusted, 0},
        {"another key under a hashed name",
         "|1|AAECAwQFBgcICQoLDA0ODxAREhM=|5F3QjSlZ5kHXiXye+UQimDNdTHk= " + kOtherKey + "\n",
         HostKeyVerdict::Changed, 0},
        {"another host's hashed name",
         "|1|AAECAwQFBgcICQoLDA0ODxAREhM=|P8bgQeODILYY3OTgSIVr03wmvxA= " + kOtherKey + "\n",
         HostKeyVerdict::Unknown, 0},
        {"a hashed name that cannot be read", "|1|abc=|def= " + kOtherKey + "\n",
         HostKeyVerdict::Unknown, 1},
        {"empty", "", HostKeyVerdict::Unknown, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const KnownHostsFile file = ParseKnownHosts(row.file);
        EXPECT_EQ(JudgeHostKey(file, kName, kServerKey), row.verdict);
        EXPECT_EQ(file.skipped.size(), row.skipped);
        for (const std::string& why : file.skipped) {
            // rfind with position 0 can match only at the very start, so this tests for a prefix.
            EXPECT_EQ(why.rfind("line ", 0), 0u) << why;
        }
    }
}

// A skipped line is named in a warning: its own words show escaped, so the
// warning stays one line that moves no cursor.
TEST(KnownHosts, ASkippedLineIsToldOnOneLine) {
    using namespace std::string_literals;
    // The first line is the fuzz target's input.
    const std::string text = "last.example.test ssh-ed25/\0\x05s AAAA\n"s +
                             "@\x1b[2Jmark host.example ssh-ed25519 AAAA\r\n" + kName +
                             " ssh-rsa\x7f " + kServerKey.substr(kServerKey.find(' ') + 1) + "\n";
    // The s suffix on the first literal keeps its NUL byte in the text; as a plain C string it
    // would end there and the rest of that line would be lost.
    const KnownHostsFile file = ParseKnownHosts(text);
    ASSERT_EQ(file.skipped.size(), 3u);
    for (const std::string& why : file.skipped) {
        // Unsigned, so that bytes from 0x80 up count as large values; as a signed char they would
        // be negative and fail the 0x20 test.
        for (unsigned char c : why) {
            EXPECT_TRUE(c >= 0x20 && c != 0x7f) << why;
        }
    }
    // The reasons stand in the order of the file's lines, so index 1 is the marker line. Its
    // escape byte must appear as the four characters \x1B.
    EXPECT_NE(file.skipped[1].find("unknown marker @\\x1B[2Jmark"), std::string::npos)
        << file.skipped[1];
}

TEST(KnownHosts, APinIsAppendedOnALineOfItsOwn) {
    TempDir dir;
    const std::string path = dir.file("quorvel known_hosts");
    const std::string other = "other.example " + kOtherKey;
    // The four states an append can meet: an empty file, a last line without its break, one ended
    // by LF and one ended by CR LF.
    for (const std::string& before : {std::string(), other, other + "\n", other + "\r\n"}) {
        SCOPED_TRACE(before);
        WriteFileBytes(path, before);
        std::string cause;
        ASSERT_TRUE(AppendKnownHost(path, kName, kServerKey, cause)) << cause;
        // Read back through the parser: two pins run together on one line would lose a verdict or
        // show up as a skipped line.
        const KnownHostsFile file = ReadKnownHosts(path);
        EXPECT_TRUE(file.skipped.empty());
        EXPECT_EQ(JudgeHostKey(file, kName, kServerKey), HostKeyVerdict::Trusted);
        const std::string pin = kName + " " + kServerKey + "\n";
        // An empty file must gain no blank first line. It also holds no other pin to look for, and
        // back() below needs a string that is not empty.
        if (before.empty()) {
            EXPECT_EQ(ReadFileOrEmpty(path), pin);
            continue;
        }
        EXPECT_EQ(JudgeHostKey(file, "other.example", kOtherKey), HostKeyVerdict::Trusted);
        // A break is added only where none stands: a CR LF ending already has '\n' as its last
        // character and is kept byte for byte.
        EXPECT_EQ(ReadFileOrEmpty(path), (before.back() == '\n' ? before : before + "\n") + pin);
    }
}

TEST(KnownHosts, WhatIsNoRegularFileIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Opening a FIFO to read waits for a writer, and /dev/zero never reaches an end, so a plain
    // open and read would hang on either.
    for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        const KnownHostsFile file = ReadKnownHosts(path);
        EXPECT_FALSE(file.readable);
        EXPECT_NE(file.problem.find(path + " cannot be read: it is a"), std::string::npos)
            << file.problem;
        // Both calls get the same string, so the advice is looked for in what it holds after the
        // second one.
        std::string cause;
        EXPECT_FALSE(PrepareKnownHosts(path, cause));
        EXPECT_FALSE(AppendKnownHost(path, kName, kServerKey, cause));
        EXPECT_NE(cause.find("put a regular file there"), std::string::npos) << cause;
        // The two seconds cover the read, the prepare and the append together.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // A missing file holds no pins; that is no fault.
    const KnownHostsFile none = ReadKnownHosts(dir.file("absent"));
    EXPECT_TRUE(none.readable);
    EXPECT_TRUE(none.pins.empty());
}

// The advice fits what is wrong: the file, not its directory, when only the
// file cannot be written. Run as another user, since root writes anything.
TEST(KnownHosts, AnUnwritableFileIsToldWhatToChange) {
    // Giving files to another owner and switching user both need root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a part as another user";
    }
    constexpr uid_t kNobody = 65534;
    TempDir dir;
    // The child, no longer root, has to pass through this directory and create its cause file in
    // it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    struct Row {
        const char* name;
        uid_t owner;
        // 0 means that no file is made, and the directory is what stands in the way.
        mode_t mode;
        const char* advice;
    };
    const Row rows[] = {
        {"the user's own read-only file", kNobody, 0400, "make the file writable for its owner"},
        {"another user's file", 0, 0644, "it belongs to another user"},
        {"a directory that cannot be written", 0, 0, "make its directory writable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string sub = dir.file(row.name);
        // 0755 leaves root's directory closed to writes by kNobody, so the missing file cannot be
        // created there.
        ASSERT_EQ(::mkdir(sub.c_str(), row.mode == 0 ? 0755 : 0777), 0);
        const std::string path = sub + "/quorvel known_hosts";
        if (row.mode != 0) {
            WriteFileBytes(path, "");
            ASSERT_EQ(::chown(path.c_str(), row.owner, row.owner), 0);
            ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        }
        // A forked child has its own copy of memory, so neither its strings nor its failed
        // expectations reach the parent; the cause travels through this file.
        const std::string causeFile = dir.file("cause");
        const pid_t child = ::fork();
        // Switching user happens in a child because setuid called by root cannot be undone, and
        // the parent must stay root to set up the next row. The child leaves through _exit, so it
        // neither runs dir's destructor nor carries on with the loop.
        if (child == 0) {
            std::string cause;
            // True when the switch worked and PrepareKnownHosts refused. If setuid fails, && keeps
            // the call from running as root.
            const bool prepared = ::setuid(kNobody) == 0 && !PrepareKnownHosts(path, cause);
            // The fallback text contains none of the rows' advice, so a failed switch or an
            // unexpected success fails the parent's check.
            WriteFileBytes(causeFile, prepared ? cause : "setuid or prepare failed");
            ::_exit(0);
        }
        int status = 0;
        // Waiting first makes sure that the child has finished writing before its file is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string cause = ReadFileOrEmpty(causeFile);
        EXPECT_NE(cause.find(row.advice), std::string::npos) << cause;
    }
}

}  // namespace
