// SPDX-License-Identifier: GPL-3.0-or-later
// Loopback timings of the internet layer, against the test servers:
//   - a failed fetch of a refused port, from the call to the HTTP-error state
//     (target: under 10 ms, median);
//   - a good fetch of the check page;
//   - one publication: a changed address checked, written and uploaded;
//   - the FTP commands that one publication sends, from the server's log;
//   - one publication of each upload kind side by side: plain FTP in active
//     and in passive mode, FTP over explicit and implicit TLS, SFTP with a key
//     (the SFTP host key already pinned, as at every publication but the first).
// Usage: net_bench [runs]   (default 200 fetches, 30 publications of each kind)

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/FormConsole.h"
#include "fixtures/FakePorts.h"
#include "fixtures/SecureServers.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/detectIPphp.h"

namespace {

using Ms = std::chrono::duration<double, std::milli>;

struct Stats {
    double median, p90, max;
};

Stats Summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return samples[std::min(samples.size() - 1,
                                static_cast<size_t>(q * static_cast<double>(samples.size())))];
    };
    return {at(0.5), at(0.9), samples.back()};
}

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int ClosedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

using Rig = CurlConsoleRig;

template <typename Fn>
double TimeOnce(Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return Ms(std::chrono::steady_clock::now() - start).count();
}

void Row(const char* what, int runs, const Stats& s, const char* note) {
    std::printf("| %-34s | %5d | %9.2f | %9.2f | %9.2f | %-18s |\n", what, runs, s.median, s.p90,
                s.max, note);
}

}  // namespace

int main(int argc, char** argv) {
    const int fetchRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int publishRuns = std::max(1, fetchRuns / 7);
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
        ::unsetenv(name);
    }

    HttpTestServer http;
    http.setRootBody("1.2.3.4\n");
    FtpTestServer ftp;
    std::filesystem::create_directory(ftp.home() + "/www");

    // Failed fetch of a refused port, through the console, to the error state.
    std::vector<double> refused;
    bool allErrors = true;
    const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/ip.php";
    for (int i = 0; i < fetchRuns; ++i) {
        Rig rig;
        UrlIP = refusedUrl;
        refused.push_back(TimeOnce([&] { DetecterIP(rig.console); }));
        allErrors = allErrors && rig.console.FlagErreurHttp == 1 && IPActu == "?";
    }

    std::vector<double> good;
    for (int i = 0; i < fetchRuns; ++i) {
        Rig rig;
        UrlIP = http.url("/");
        good.push_back(TimeOnce([&] { DetecterIP(rig.console); }));
    }

    // One publication: TestIP with a changed address writes the file and uploads it.
    std::vector<double> publish;
    size_t commandsPerPublication = 0;
    std::vector<std::string> oneSession;
    bool allStored = true;
    for (int i = 0; i < publishRuns; ++i) {
        Rig rig;
        rig.console.DomainName = ftp.host();
        rig.console.Login = ftp.user();
        rig.console.Password = ftp.password();
        rig.console.FtpDirectory = "www";
        IPActu = "10.0.0." + std::to_string(i % 250 + 1) + "\n";
        const size_t before = ftp.commands().size();
        publish.push_back(TimeOnce([&] { rig.console.TestIP(); }));
        allStored = allStored && rig.console.MessageEtat == "Transfert OK";
        if (i == 0) {
            ftp.waitForCommand("QUIT");
            const auto all = ftp.commands();
            oneSession.assign(all.begin() + static_cast<long>(before), all.end());
            commandsPerPublication = oneSession.size();
        }
    }

    // The same publication over each kind, each against its own server.
    TempDir keys;
    const TlsCertificate certificate = MakeCertificate(keys, "server", "IP:127.0.0.1");
    const SshKey hostKey = MakeSshKey(keys, "host");
    const SshKey userKey = MakeSshKey(keys, "user");
    SecureFtpOptions plainOptions;
    plainOptions.tls = FtpTls::None;
    SecureFtpServer plain(plainOptions);
    SecureFtpOptions tlsOptions;
    tlsOptions.certificate = certificate;
    tlsOptions.tls = FtpTls::Explicit;
    SecureFtpServer explicitTls(tlsOptions);
    tlsOptions.tls = FtpTls::Implicit;
    SecureFtpServer implicitTls(tlsOptions);
    SshServerOptions sshOptions;
    sshOptions.hostKey = hostKey;
    sshOptions.authorizedKey = userKey;
    SshTestServer sshd(sshOptions);
    for (const auto* home :
         {&plain.home(), &explicitTls.home(), &implicitTls.home(), &sshd.startDirectory()}) {
        std::filesystem::create_directory(*home + "/www");
    }
    struct Kind {
        const char* name;
        std::string host, user, password, keyFile, passive;
        std::vector<double> samples{};
        bool allStored = true;
    };
    const std::string sshUser =
        ::geteuid() == 0 ? "root" : (std::getenv("USER") ? std::getenv("USER") : "");
    std::vector<Kind> kinds{
        {"plain FTP, active (the default)", plain.url(), plain.user(), plain.password(), "", ""},
        {"plain FTP, passive", plain.url(), plain.user(), plain.password(), "", "Vrai"},
        {"ftpes:// explicit TLS, passive", explicitTls.url(), explicitTls.user(),
         explicitTls.password(), "", ""},
        {"ftps:// implicit TLS, passive", implicitTls.url(), implicitTls.user(),
         implicitTls.password(), "", ""},
        {"sftp://, key log-in", sshd.url(), sshUser, "", userKey.privateKey, ""},
    };
    std::string pinned;
    for (int i = 0; i < publishRuns; ++i) {
        // The kinds take turns, so that a slow moment of the machine falls on all.
        for (auto& kind : kinds) {
            Rig rig;
            rig.console.DomainName = kind.host;
            rig.console.Login = kind.user;
            rig.console.Password = kind.password;
            rig.console.FtpDirectory = "www";
            rig.console.settings.connection.caFile = certificate.certificate;
            rig.console.settings.connection.keyFile = kind.keyFile;
            rig.console.settings.connection.passive = kind.passive;
            const std::string knownHosts = rig.dir.file("quorvel known_hosts");
            if (!pinned.empty()) {
                WriteFileBytes(knownHosts, pinned);
            }
            IPActu = "10.0.1." + std::to_string(i % 250 + 1) + "\n";
            const double took = TimeOnce([&] { rig.console.TestIP(); });
            const bool stored = rig.console.MessageEtat == "Transfert OK";
            kind.allStored = kind.allStored && stored;
            if (!kind.keyFile.empty() && pinned.empty()) {
                pinned = ReadFileOrEmpty(knownHosts);  // the first contact pins, not timed
                continue;
            }
            kind.samples.push_back(took);
        }
    }

    std::printf("| %-34s | %5s | %9s | %9s | %9s | %-18s |\n", "loopback, ms", "runs", "median",
                "p90", "max", "note");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(7, '-').c_str(),
                std::string(11, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(20, '-').c_str());
    const Stats r = Summarise(refused);
    Row("failed fetch, refused port", fetchRuns, r,
        !allErrors ? "NOT ALL ERRORS" : (r.median < 10.0 ? "target <10 ms: met" : "target MISSED"));
    Row("good fetch of the check page", fetchRuns, Summarise(good), "");
    Row("one publication (TestIP + upload)", publishRuns, Summarise(publish),
        allStored ? "all Transfert OK" : "UPLOAD FAILED");
    std::printf("\nOne publication of each upload kind (TestIP + upload), loopback, ms:\n\n");
    std::printf("| %-34s | %5s | %9s | %9s | %9s | %-18s |\n", "kind", "runs", "median", "p90",
                "max", "note");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(7, '-').c_str(),
                std::string(11, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(20, '-').c_str());
    bool everyKindStored = true;
    for (const auto& kind : kinds) {
        Row(kind.name, static_cast<int>(kind.samples.size()), Summarise(kind.samples),
            kind.allStored ? "all Transfert OK" : "UPLOAD FAILED");
        everyKindStored = everyKindStored && kind.allStored;
    }
    std::printf("\nFTP commands of one publication: %zu\n", commandsPerPublication);
    for (const auto& command : oneSession) {
        std::printf("  %s\n", command.c_str());
    }
    return allErrors && allStored && everyKindStored ? 0 : 1;
}
