// SPDX-License-Identifier: GPL-3.0-or-later
// One instance per program directory, with real second processes: the test
// binary runs itself as the other start (the probe case below).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/SingleInstance.h"
#include "tests/net/NetTestSupport.h"
#include "tests/platform/LoopTestSupport.h"

extern char** environ;

namespace {

constexpr const char* kProbeDirectory = "QUORVEL_PROBE_PROGRAM_DIR";

// Another start of a program in directory, as a child process. It says its
// role on a line of its own; a first one then waits to be killed.
class OtherStart {
  public:
    explicit OtherStart(const std::string& directory) {
        // Everything the child needs is made before the fork.
        std::vector<std::string> entries{std::string(kProbeDirectory) + "=" + directory};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, kProbeDirectory, std::strlen(kProbeDirectory)) != 0) {
                entries.emplace_back(*entry);
            }
        }
        std::vector<char*> environment;
        for (std::string& entry : entries) {
            environment.push_back(entry.data());
        }
        environment.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=SingleInstanceProbe.*";
        char* argv[] = {self, filter, nullptr};
        int out[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execve(self, argv, environment.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = out[0];
    }
    ~OtherStart() {
        killHard();
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    // "first", "second", "without-console" or "unreachable", or "" when no
    // role came within a few seconds.
    std::string role() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const char* role : {"first", "second", "without-console", "unreachable"}) {
                if (said_.find(std::string("ROLE ") + role + "\n") != std::string::npos) {
                    return role;
                }
            }
            pollfd readable{output_, POLLIN, 0};
            char buffer[256];
            if (::poll(&readable, 1, 50) > 0) {
                const ssize_t got = ::read(output_, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                said_.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return {};
    }
    // Exit status once it ended by itself (-1 when it did not within 5 s).
    int exitCode() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void killHard() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);  // no clean-up of any kind
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string said_;
};

// An instance on a loop of its own that counts the requests to show its console.
struct Counted {
    explicit Counted(const std::string& directory) : instance(loop, directory) {
        instance.onShowRequested([this] { ++shows; });
    }
    SingleInstance::Role claim() { return instance.claim(); }
    bool shown(int times) {
        return RunLoopUntil(loop, [&] { return shows == times; });
    }
    EventLoop loop;
    SingleInstance instance;
    int shows = 0;
};

// Sends bytes to the socket at path and closes; false when nothing listens.
bool SendAndClose(const std::string& path, const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (connected && !bytes.empty()) {
        [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override { environment_.set("XDG_RUNTIME_DIR", runtime_.path()); }
    TempDir runtime_;
    TempDir program_;
    ScopedEnvironment environment_;
};

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstToShowItsConsoleAndEnds) {
    Counted first(program_.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);

    OtherStart second(program_.path());
    EXPECT_EQ(second.role(), "second");
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(first.shown(1));
    // The lock and socket lie in the runtime directory, keyed by the program.
    EXPECT_EQ(first.instance.socketPath(),
              runtime_.path() + "/" + InstanceKey(program_.path()) + ".sock");
}

TEST_F(SingleInstanceTest, AnotherProgramDirectoryIsAnotherInstance) {
    Counted first(program_.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    TempDir elsewhere;
    OtherStart other(elsewhere.path());
    EXPECT_EQ(other.role(), "first");
}

TEST_F(SingleInstanceTest, KilledInstanceDoesNotBlockTheNextStart) {
    {
        OtherStart killed(program_.path());
        ASSERT_EQ(killed.role(), "first");
        killed.killHard();
    }
    // Its socket file is still there; the lock went with the process.
    struct stat left {};
    ASSERT_EQ(
        ::stat((runtime_.path() + "/" + InstanceKey(program_.path()) + ".sock").c_str(), &left), 0);
    Counted next(program_.path());
    ASSERT_EQ(next.claim(), SingleInstance::Role::First);
    // And it answers on the socket it took over.
    OtherStart third(program_.path());
    EXPECT_EQ(third.role(), "second");
    EXPECT_TRUE(next.shown(1));
}

// The desktop claims its directory before anything else and opens the socket
// beside its first check.
TEST_F(SingleInstanceTest, AClaimThatListensLaterHoldsTheLockAndOpensTheSocketAtListen) {
    Counted first(program_.path());
    ASSERT_EQ(first.instance.claim(SingleInstance::kClaimWaitMs, SingleInstance::Listen::Later),
              SingleInstance::Role::First);
    EXPECT_FALSE(SendAndClose(first.instance.socketPath(), SingleInstance::kShowRequest));
    {
        // Held all the same: another start does not run beside it.
        EventLoop loop;
        SingleInstance other(loop, program_.path());
        EXPECT_EQ(other.claim(100), SingleInstance::Role::WithoutConsole);
    }
    first.instance.listen();
    first.instance.listen();  // once is enough
    ASSERT_TRUE(SendAndClose(first.instance.socketPath(), SingleInstance::kShowRequest));
    EXPECT_TRUE(first.shown(1));
}

TEST_F(SingleInstanceTest, OnlyTheShowRequestIsUnderstood) {
    Counted first(program_.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    for (const std::string& junk :
         {std::string("quit\n"), std::string(200, 'x'), std::string(), std::string("show"),
          std::string("show\n") + std::string(100, 'x')}) {
        ASSERT_TRUE(SendAndClose(first.instance.socketPath(), junk));
        RunLoopFor(first.loop, 100);
    }
    EXPECT_EQ(first.shows, 0);
    // A peer that connects and never speaks holds up nothing: the request
    // after it is served.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, first.instance.socketPath().c_str(),
                 sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(SendAndClose(first.instance.socketPath(), SingleInstance::kShowRequest));
    EXPECT_TRUE(first.shown(1));
    ::close(silent);
}

// A runtime directory whose path is too long for a socket address: the socket
// is reached through its directory's descriptor, so a second start still
// finds the first's console instead of taking it for the service.
TEST_F(SingleInstanceTest, ARuntimeDirectoryTooLongForASocketStillReachesTheFirst) {
    const std::string deep = runtime_.path() + "/" + std::string(110, 'r');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    environment_.set("XDG_RUNTIME_DIR", deep);
    Counted first(program_.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    ASSERT_GE(first.instance.socketPath().size(), sizeof(sockaddr_un::sun_path));
    struct stat socket {};
    ASSERT_EQ(::stat(first.instance.socketPath().c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0777, 0600u);

    OtherStart second(program_.path());
    EXPECT_EQ(second.role(), "second");
    EXPECT_TRUE(first.shown(1));
}

// Without a private runtime directory there is no socket: a second start
// says it cannot reach the first, and does not call it the service.
TEST_F(SingleInstanceTest, WithoutARuntimeDirectoryASecondStartSaysItCannotReachTheFirst) {
    TempDir base;
    environment_.set("TMPDIR", base.path());
    environment_.set("XDG_RUNTIME_DIR", std::nullopt);
    const std::string squatted = base.path() + "/quorvel-" + std::to_string(::getuid());
    ASSERT_EQ(::mkdir(squatted.c_str(), 0755), 0);  // not private: not used
    Counted first(program_.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    EventLoop loop;
    SingleInstance other(loop, program_.path());
    EXPECT_EQ(other.claim(100), SingleInstance::Role::Unreachable);
    EXPECT_NE(other.problem().find("no private runtime directory"), std::string::npos)
        << other.problem();
}

// With no descriptor left, a waiting connection cannot be accepted and keeps
// the listener readable: the listener rests instead of waking the loop
// again and again, and the request is served once descriptors are back.
TEST_F(SingleInstanceTest, OutOfDescriptorsTheListenerRestsAndServesLater) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The sanitizers test memory through a pipe of their own: with no
    // descriptor left they report every checked call as a bad object.
    GTEST_SKIP() << "the sanitizers' own checks need descriptors";
#endif
#endif
    Counted first(program_.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    const int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, first.instance.socketPath().c_str(),
                 sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = SingleInstance::kShowRequest;
    ASSERT_EQ(::send(waiting, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));

    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);  // every lower one is in use
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    int wakes = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) {
        pollfd due{first.loop.fd(), POLLIN, 0};
        if (::poll(&due, 1, 10) > 0) {
            ++wakes;
            first.loop.dispatch();
        }
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    // A rest of a quarter second wakes it a few times in this while; a
    // listener watched all along wakes it thousands of times.
    EXPECT_LT(wakes, 20);
    EXPECT_EQ(first.shows, 0);
    EXPECT_TRUE(first.shown(1));
    ::close(waiting);
}

TEST(PrivateRuntimeDirectory, OnlyADirectoryOfThisUserThatNobodyElseWrites) {
    ScopedEnvironment environment;
    TempDir base;
    environment.set("TMPDIR", base.path());
    const std::string own = base.path() + "/quorvel-" + std::to_string(::getuid());

    TempDir runtime;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(PrivateRuntimeDirectory(), runtime.path());

    // A runtime directory others may write is not used: the own one in
    // TMPDIR is made instead, owner-only.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0777), 0);
    EXPECT_EQ(PrivateRuntimeDirectory(), own);
    struct stat info {};
    ASSERT_EQ(::stat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // A directory of that name that others may read is somebody's trap.
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
    EXPECT_EQ(PrivateRuntimeDirectory(), "");
    ASSERT_EQ(::rmdir(own.c_str()), 0);
    ASSERT_EQ(::symlink(runtime.path().c_str(), own.c_str()), 0);
    EXPECT_EQ(PrivateRuntimeDirectory(), "");
    ::unlink(own.c_str());
}

// Not a test of its own: the other start of the cases above, run in a child.
TEST(SingleInstanceProbe, ClaimsAsAnotherStart) {
    const char* directory = std::getenv(kProbeDirectory);
    if (directory == nullptr) {
        GTEST_SKIP() << "runs only as the child of a single-instance test";
    }
    EventLoop loop;
    SingleInstance instance(loop, directory);
    const SingleInstance::Role role = instance.claim();
    const bool first = role == SingleInstance::Role::First;
    const char* name = first                                       ? "first"
                       : role == SingleInstance::Role::Second      ? "second"
                       : role == SingleInstance::Role::Unreachable ? "unreachable"
                                                                   : "without-console";
    std::printf("ROLE %s\n", name);
    std::fflush(stdout);
    if (first) {
        RunLoopFor(loop, 30000);  // until the test kills it
    }
    std::_Exit(0);
}

}  // namespace
