// The probe that stands between a bus and QtDBus: a live bus answers, and a
// bus that is missing, stopped or silent fails within the probe's bound while
// the event loop turns.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstring>
#include <optional>
#include <string>

#include "fixtures/SystemBusStandIn.h"
#include "fixtures/TempDir.h"
#include "platform/BusProbe.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

// The row expecting "did not answer within 1 s" depends on this value, so change both together.
constexpr int kProbeMs = 1000;

// A socket that takes connections (the kernel does, from its backlog) and
// never says a word.
class SilentSocket {
  public:
    explicit SilentSocket(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, and filled below to one byte short of its size, so the path always ends in a
        // null byte.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // Nothing here ever calls accept: once listen succeeds, a client's connect completes from
        // the backlog and its bytes go unread.
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 8) == 0;
    }
    ~SilentSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return ok_; }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

struct Outcome {
    bool answered = false;
    QString why;
    // Tells a peer that took the connection but said nothing from one that was not there at all;
    // both leave answered false.
    bool silent = false;
    qint64 tookMs = 0;
};

// Runs one probe to its end and times it; empty when neither signal came.
std::optional<Outcome> Probe(const QString& address) {
    EnsureCoreApplication();
    BusProbe probe(address, kProbeMs);
    std::optional<Outcome> outcome;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&probe, &BusProbe::answered, [&] {
        outcome = Outcome{true, {}, false, clock.elapsed()};
    });
    QObject::connect(&probe, &BusProbe::failed, [&](const QString& why, bool silent) {
        outcome = Outcome{false, why, silent, clock.elapsed()};
    });
    // Both signals are connected by now, so an outcome reported from within start() is caught too.
    probe.start();
    // Waits 5000 ms, beyond the 3000 ms the test allows, so a late outcome is still recorded and
    // fails on its time instead of as missing.
    RunEventsUntil([&] { return outcome.has_value(); }, kProbeMs * 5);
    return outcome;
}

TEST(BusProbe, ALiveBusAnswersAndAStuckOneFailsInTime) {
    SystemBusStandIn bus(false);
    TempDir dir;
    const std::string silentPath = dir.file("silent");
    SilentSocket silent(silentPath);
    ASSERT_TRUE(silent.ok());
    struct Row {
        const char* name;
        QString address;
        bool answered;
        bool silent;
        const char* why;
    };
    // why is a part of the expected message, and an empty one matches any text. The tcp row
    // expects answered, so that signal alone does not prove a bus was reached.
    const Row rows[] = {
        {"a live bus", QString::fromStdString(bus.address()), true, false, ""},
        {"a socket that never speaks", QString::fromStdString("unix:path=" + silentPath), false,
         true, "did not answer within 1 s"},
        {"nothing at the path", QString::fromStdString("unix:path=" + dir.file("none")), false,
         false, "nothing answers at unix:path="},
        {"no address", QString(), false, false, "no bus address"},
        {"another transport is left to QtDBus", QStringLiteral("tcp:host=127.0.0.1,port=1"), true,
         false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Outcome> outcome = Probe(row.address);
        // Must end the test here, since the lines below read through the optional.
        ASSERT_TRUE(outcome.has_value()) << "neither answered nor failed";
        EXPECT_EQ(outcome->answered, row.answered) << outcome->why.toStdString();
        EXPECT_EQ(outcome->silent, row.silent);
        EXPECT_NE(outcome->why.toStdString().find(row.why), std::string::npos)
            << outcome->why.toStdString();
        EXPECT_LT(outcome->tookMs, kProbeMs + 2000);
    }
    // The same bus, stopped: the kernel still takes the connection.
    bus.send("stop-bus");
    const std::optional<Outcome> stopped = Probe(QString::fromStdString(bus.address()));
    // Comes before the assertions: a failing ASSERT_TRUE returns from the test at once and would
    // leave the bus stopped.
    bus.send("continue-bus");
    ASSERT_TRUE(stopped.has_value());
    EXPECT_FALSE(stopped->answered);
    EXPECT_TRUE(stopped->silent);
    EXPECT_LT(stopped->tookMs, kProbeMs + 2000);
}

}  // namespace
