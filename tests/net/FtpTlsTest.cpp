// SPDX-License-Identifier: GPL-3.0-or-later
// FTP over TLS, explicit and implicit, against a real pyftpdlib server on
// loopback with a throwaway certificate, and against peers that misbehave.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/SecureServers.h"
#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "net/TransferCause.h"
#include "tests/net/NetTestSupport.h"

namespace {

namespace fs = std::filesystem;

using Commands = std::vector<std::string>;

// Runs uploads and log-in checks against a server started inside each test, then compares three
// things: the commands the server logged, the files under its home, and the wording of the
// returned cause. In most tests options() picks the kind of TLS and the certificate, a
// SecureFtpServer starts from them, and request() builds an upload that fits that server; a test
// then alters the one field it is about. The local file, the certificate and the environment are
// shared through the fixture, which gtest builds anew for each test.
class FtpTlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clearing has to come before the two lines below, which set proxies on purpose. They
        // point at port 1 on loopback, so an upload that obeyed them would not reach the test
        // server.
        environment_.clearProxies();
        environment_.set("ftp_proxy", "http://127.0.0.1:1");
        environment_.set("all_proxy", "http://127.0.0.1:1");
        // Nine bytes ending in CR LF. Tests that read the server's copy expect eight, since a
        // text-mode transfer leaves only LF on its disk.
        WriteFileBytes(local_.file("IP_Actu.php"), "1.2.3.4\r\n");
    }
    // The host is given apart from the server so that a test can add another scheme or go through
    // a relay's port, while the log-in and the home directory still belong to the real server.
    UploadRequest request(const SecureFtpServer& server, const std::string& host) const {
        UploadRequest r = AddressUpload(host, server.user(), server.password(), "www", local_);
        // The served certificate is self-signed, so it acts as its own CA file. Tests about trust
        // overwrite this field afterwards.
        r.caFile = certificate_.certificate;
        // An existing directory is no error here, so a test may call request() several times for
        // the same server.
        fs::create_directories(server.home() + "/www");
        return r;
    }
    // The commands without the port numbers of PORT and EPRT.
    static Commands Verbs(const SecureFtpServer& server) {
        Commands verbs;
        for (const auto& line : server.log().lines()) {
            // A PORT line is cut to its first four characters, so "PORT 127,0,0,1,200,10" becomes
            // "PORT", while "CWD www" is kept whole. Without this the expected lists could not be
            // compared for equality, because the data port differs from run to run.
            verbs.push_back(line.substr(0, line.rfind("PORT ", 0) == 0 ? 4 : line.size()));
        }
        return verbs;
    }
    // Matches at the start of a command only: "STOR" finds "STOR IP_Actu.php.part" but would not
    // find a file name that contains it. An empty list gives false.
    static bool Has(const Commands& commands, const std::string& prefix) {
        return std::any_of(commands.begin(), commands.end(),
                           [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }

    // The local variable hides the method's name inside the body. The certificate is always the
    // fixture's own, so a test that wants another one served replaces it in the returned copy.
    SecureFtpOptions options(FtpTls tls, bool noConnectBack = false) const {
        SecureFtpOptions options;
        options.tls = tls;
        options.certificate = certificate_;
        options.noConnectBack = noConnectBack;
        return options;
    }

    ScopedEnvironment environment_;
    TempDir local_;
    TempDir keys_;
    TlsCertificate certificate_ = MakeCertificate(keys_, "server", "IP:127.0.0.1");
};

// Compares whole command lists, so the order counts too: PBSZ and PROT P must come before EPSV
// opens the data connection. Only the explicit kind starts with AUTH TLS; with the implicit kind
// TLS is up before the first command, so its list starts at USER.
TEST_F(FtpTlsTest, EveryTlsKindStoresTheFileOverProtectedConnections) {
    struct Row {
        const char* name;
        FtpTls tls;
        // nullopt leaves the choice to the upload. The first and third rows expect the same list,
        // which shows that over TLS an unset value means passive.
        std::optional<bool> passive;
        Commands expected;
    };
    const Row rows[] = {
        {"explicit, passive by default",
         FtpTls::Explicit,
         std::nullopt,
         {"AUTH TLS", "USER webuser", "PASS ****", "PBSZ 0", "PROT P", "PWD", "CWD www",
          "DELE IP_Actu.php.part", "EPSV", "TYPE A", "STOR IP_Actu.php.part",
          "SITE CHMOD 644 IP_Actu.php.part", "RNFR IP_Actu.php.part", "RNTO IP_Actu.php", "QUIT"}},
        {"implicit, passive by default",
         FtpTls::Implicit,
         std::nullopt,
         {"USER webuser", "PASS ****", "PBSZ 0", "PROT P", "PWD", "CWD www",
          "DELE IP_Actu.php.part", "EPSV", "TYPE A", "STOR IP_Actu.php.part",
          "SITE CHMOD 644 IP_Actu.php.part", "RNFR IP_Actu.php.part", "RNTO IP_Actu.php", "QUIT"}},
        {"explicit, passive as asked",
         FtpTls::Explicit,
         true,
         {"AUTH TLS", "USER webuser", "PASS ****", "PBSZ 0", "PROT P", "PWD", "CWD www",
          "DELE IP_Actu.php.part", "EPSV", "TYPE A", "STOR IP_Actu.php.part",
          "SITE CHMOD 644 IP_Actu.php.part", "RNFR IP_Actu.php.part", "RNTO IP_Actu.php", "QUIT"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecureFtpServer server(options(row.tls));
        UploadRequest r = request(server, server.url());
        r.passive = row.passive;
        const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
        ASSERT_TRUE(result.ok) << result.cause;
        EXPECT_TRUE(result.cause.empty());
        // The server runs on its own and may log the last command after the upload has returned,
        // so the list is compared only once QUIT is there.
        ASSERT_TRUE(server.log().waitFor("QUIT"));
        EXPECT_EQ(Verbs(server), row.expected);
        // Text mode as over plain FTP: CR LF on the wire, the server's LF on disk.
        EXPECT_EQ(ReadFileOrEmpty(server.home() + "/www/IP_Actu.php"), "1.2.3.4\n");
    }
}

TEST_F(FtpTlsTest, LoginCheckOverTlsStoresNothing) {
    for (FtpTls tls : {FtpTls::Explicit, FtpTls::Implicit}) {
        SecureFtpServer server(options(tls));
        UploadRequest r = request(server, server.url());
        EXPECT_TRUE(CheckLogin(r, ShortLimits()).ok);
        // The same request now names a directory that request() did not create; nothing else
        // changes, so a refusal can only be about the directory.
        r.directory = "nowhere";
        const UploadResult missing = CheckLogin(r, ShortLimits());
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(
            missing.cause.rfind("the directory nowhere does not exist on the server: 550 ", 0), 0u)
            << missing.cause;
        ASSERT_TRUE(server.log().waitFor("QUIT"));
        EXPECT_TRUE(Has(Verbs(server), "CWD www"));
        // The log holds the sessions of both checks, so this covers the one that succeeded as well
        // as the one that failed.
        EXPECT_FALSE(Has(Verbs(server), "STOR"));
        EXPECT_FALSE(fs::exists(server.home() + "/www/IP_Actu.php"));
    }
}

// What a listener on the network sees: the password over plain FTP (the
// relay does record it), never over TLS.
TEST_F(FtpTlsTest, PasswordNeverCrossesTheWireInClear) {
    struct Row {
        FtpTls tls;
        bool passwordVisible;
    };
    for (const Row row :
         {Row{FtpTls::None, true}, Row{FtpTls::Explicit, false}, Row{FtpTls::Implicit, false}}) {
        SecureFtpServer server(options(row.tls));
        SCOPED_TRACE(server.url());
        TcpRecorder relay(server.port());
        std::string scheme = server.url().substr(0, server.url().find("://"));
        UploadRequest r = request(server, scheme + "://127.0.0.1:" + std::to_string(relay.port()));
        // Set for all three rows, because plain FTP would otherwise use active mode and the rows
        // would differ in more than TLS.
        r.passive = true;
        const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
        ASSERT_TRUE(result.ok) << result.cause;
        const std::string traffic = relay.bytes();
        // An empty recording would satisfy the two "not found" checks of the TLS rows without
        // proving anything.
        EXPECT_FALSE(traffic.empty());
        EXPECT_EQ(traffic.find(server.password()) != std::string::npos, row.passwordVisible);
        EXPECT_EQ(traffic.find("PASS") != std::string::npos, row.passwordVisible);
    }
}

TEST_F(FtpTlsTest, UntrustedCertificatesAreRefusedBeforeTheLogin) {
    // Row three also gives this certificate as the CA file, so trust is settled and only the name
    // can fail.
    const TlsCertificate otherName = MakeCertificate(keys_, "other", "DNS:ftp.other.example");
    // Made out for the right address, so that when it stands in the CA file only the trust can
    // fail, not the name.
    const TlsCertificate stranger = MakeCertificate(keys_, "stranger", "IP:127.0.0.1");
    const std::string notPem = keys_.file("not-a-certificate.pem");
    WriteFileBytes(notPem, "this is no certificate\n");
    struct Row {
        const char* name;
        TlsCertificate served;
        std::string caFile;
        std::string cause;
    };
    const Row rows[] = {
        {"self-signed, no CA file", certificate_, "",
         "Certificate not trusted for 127.0.0.1:{port}. If the server's certificate is "
         "self-signed, set CA file to it (PEM). Detail: "},
        {"another certificate in the CA file", certificate_, stranger.certificate,
         "Certificate not trusted for 127.0.0.1:{port}. Set CA file to the certificate the "
         "server really uses (PEM). Detail: "},
        {"certificate for another name", otherName, otherName.certificate,
         "Certificate not trusted for 127.0.0.1:{port}. It is not made out for 127.0.0.1: "},
        {"CA file that is no certificate", certificate_, notPem, "the CA file "},
    };
    for (const auto& row : rows) {
        for (FtpTls tls : {FtpTls::Explicit, FtpTls::Implicit}) {
            SCOPED_TRACE(std::string(row.name) +
                         (tls == FtpTls::Explicit ? ", explicit" : ", implicit"));
            // options() fills in the fixture's certificate; the row's own replaces it before the
            // server starts. The CA file from request() is replaced in the same way below.
            SecureFtpOptions served = options(tls);
            served.certificate = row.served;
            SecureFtpServer server(served);
            UploadRequest r = request(server, server.url());
            r.caFile = row.caFile;
            const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
            EXPECT_FALSE(result.ok);
            std::string expected = row.cause;
            if (const size_t at = expected.find("{port}"); at != std::string::npos) {
                expected.replace(at, 6, std::to_string(server.port()));
            }
            EXPECT_EQ(result.cause.rfind(expected, 0), 0u) << result.cause;
            EXPECT_EQ(result.cause.find('\n'), std::string::npos);
            if (row.caFile.empty()) {
                EXPECT_NE(result.cause.find("CA file"), std::string::npos) << result.cause;
            }
            // The handshake failed: no log-in was even tried.
            EXPECT_FALSE(Has(Verbs(server), "USER"));
            EXPECT_FALSE(Has(Verbs(server), "PASS"));
        }
    }
}

TEST_F(FtpTlsTest, PlainServerWhenTlsIsAskedGetsNoPassword) {
    SecureFtpServer server(options(FtpTls::None));
    TcpRecorder relay(server.port());
    UploadRequest r = request(server, "ftpes://127.0.0.1:" + std::to_string(relay.port()));
    // Both functions share one signature, so a loop over their pointers holds the upload and the
    // log-in check to the same rule.
    for (auto* job : {&EnvoyerFichierFtp, &CheckLogin}) {
        const UploadResult result = job(r, ShortLimits());
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.cause.find("refused AUTH TLS"), std::string::npos) << result.cause;
        // The server's own words: pyftpdlib without TLS does not know AUTH.
        EXPECT_NE(result.cause.find(": 500 "), std::string::npos) << result.cause;
    }
    ASSERT_TRUE(server.log().waitFor("AUTH"));
    // Each logged command must start with AUTH, whatever mechanism it names. Anything else, even a
    // QUIT, would fail here.
    for (const auto& command : Verbs(server)) {
        EXPECT_EQ(command.rfind("AUTH", 0), 0u) << command;
    }
    // The server's log shows PASS with its argument masked, so the raw bytes in the relay are what
    // prove that the password was not sent.
    EXPECT_EQ(relay.bytes().find(server.password()), std::string::npos);
    EXPECT_EQ(relay.bytes().find("USER"), std::string::npos);
}

// The wrong kind of TLS is named with its cure: plain FTP to a server that
// takes no log-in without TLS (its reply quoted), explicit TLS to a port that
// wants implicit TLS (the server never greets in plain text).
TEST_F(FtpTlsTest, AWrongKindOfTlsIsNamedWithItsCure) {
    struct Row {
        const char* name;
        FtpTls served;
        std::string scheme;
        std::string cause;
    };
    const Row rows[] = {
        {"plain to explicit", FtpTls::Explicit, "",
         "takes no log-in without TLS: 550 SSL/TLS required on the control channel; write "
         "ftpes:// before the name in the FTP host"},
        {"explicit to implicit", FtpTls::Implicit, "ftpes://",
         "it may want implicit TLS: write ftps:// before the name in the FTP host"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecureFtpServer server(options(row.served));
        UploadRequest r =
            request(server, row.scheme + "127.0.0.1:" + std::to_string(server.port()));
        UploadResult result;
        const auto took = Elapsed([&] { result = EnvoyerFichierFtp(r, ShortLimits()); });
        EXPECT_FALSE(result.ok);
        // In the second row each side waits for the other, the client for a greeting and the
        // server for a TLS handshake, so only the time limits of the request end it.
        EXPECT_LT(took, kShortBound);
        EXPECT_NE(result.cause.find(row.cause), std::string::npos) << result.cause;
    }
}

TEST_F(FtpTlsTest, APasswordTheServerRepeatsStaysOutOfTheCause) {
    for (FtpTls tls : {FtpTls::None, FtpTls::Explicit}) {
        // Makes the server quote the password in its 530 reply; the cause repeats that reply, so
        // the password must have been masked on the way.
        SecureFtpOptions echoing = options(tls);
        echoing.echoPassword = true;
        SecureFtpServer server(echoing);
        const UploadResult result = EnvoyerFichierFtp(request(server, server.url()), ShortLimits());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.cause.rfind("Login refused by 127.0.0.1:" + std::to_string(server.port()) +
                                         ": 530 Login incorrect with password ****. Check Login "
                                         "and Password.",
                                     0),
                  0u)
            << result.cause;
        // One outside ASCII, with a backslash: its visible form is not the
        // password's bytes, and it must not show either.
        UploadRequest accented = request(server, server.url());
        accented.password = "p\xc3\xa4ss\\w\xc3\xb6rd";
        const UploadResult echoed = EnvoyerFichierFtp(accented, ShortLimits());
        EXPECT_FALSE(echoed.ok);
        EXPECT_NE(echoed.cause.find("password ****."), std::string::npos) << echoed.cause;
        // The literal stands for "ss", two backslashes and "w": the middle of the password once
        // escaping has doubled its backslash. Looking for this plain ASCII piece catches a partial
        // leak, and the next check looks for the whole escaped form.
        EXPECT_EQ(echoed.cause.find("ss\\\\w"), std::string::npos) << echoed.cause;
        EXPECT_EQ(echoed.cause.find(EscapeVisible(accented.password, 100)), std::string::npos)
            << echoed.cause;
    }
}

TEST_F(FtpTlsTest, HandshakeFaultsFailWithinBoundsWithACause) {
    struct Row {
        const char* mode;
        bool implicit;
        std::string cause;
    };
    // The first two causes stop right after the colon because the port that follows changes from
    // run to run.
    const Row rows[] = {
        {"drop-tls", false, "Secure connection to 127.0.0.1:"},
        {"drop-tls", true, "Secure connection to 127.0.0.1:"},
        {"hang-tls", false, "did not answer in time"},
        {"hang-tls", true, "did not answer in time"},
        // A 421 is an answer, not a silence.
        {"busy-auth", false,
         "closed the connection when asked for TLS: 421 Too many connections, try again later; "
         "it may be busy"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + (row.implicit ? " implicit" : " explicit"));
        BadHandshakeServer server(row.mode, row.implicit);
        UploadRequest r = AddressUpload(std::string(row.implicit ? "ftps" : "ftpes") +
                                            "://127.0.0.1:" + std::to_string(server.port()),
                                        "webuser", "s3cret-pw", "/", local_);
        // request() needs a SecureFtpServer, so this request is built by hand and the CA file has
        // to be set here as well.
        r.caFile = certificate_.certificate;
        UploadResult result;
        const auto took = Elapsed([&] { result = EnvoyerFichierFtp(r, ShortLimits()); });
        EXPECT_FALSE(result.ok);
        EXPECT_LT(took, kShortBound);
        EXPECT_NE(result.cause.find(row.cause), std::string::npos) << result.cause;
    }
}

TEST_F(FtpTlsTest, ActiveModeBehindAFirewallSaysPassiveMayHelp) {
    for (FtpTls tls : {FtpTls::None, FtpTls::Explicit}) {
        SecureFtpServer server(options(tls, true));
        SCOPED_TRACE(server.url());
        UploadRequest r = request(server, server.url());
        // Said outright because over TLS an unset value would mean passive, and the blocked data
        // connection would never come into play.
        r.passive = false;
        UploadResult result;
        const auto took = Elapsed([&] { result = EnvoyerFichierFtp(r, ShortLimits()); });
        EXPECT_FALSE(result.ok);
        EXPECT_LT(took, kShortBound);
        EXPECT_NE(result.cause.find("passive mode may help: set FTP data connection to passive"),
                  std::string::npos)
            << result.cause;
        // The server's own full stop does not stand before the "; what to do".
        EXPECT_EQ(result.cause.find(".;"), std::string::npos) << result.cause;
        // The check opens the same data connection, so it fails the same way,
        // and says at which step.
        const UploadResult check = CheckLogin(r, ShortLimits());
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.cause.rfind("logged in and changed to www, but the data connection an "
                                    "upload needs failed: ",
                                    0),
                  0u)
            << check.cause;
        EXPECT_NE(check.cause.find("set FTP data connection to passive"), std::string::npos)
            << check.cause;
        // And it does.
        r.passive = true;
        // Server and request are the same as in the failed attempts except for this one field, so
        // success shows that the advice in the cause works.
        EXPECT_TRUE(CheckLogin(r, ShortLimits()).ok);
        const UploadResult passive = EnvoyerFichierFtp(r, ShortLimits());
        EXPECT_TRUE(passive.ok) << passive.cause;
        // The active upload failed before, so the new address in the file comes from the passive
        // one.
        EXPECT_EQ(ReadFileOrEmpty(server.home() + "/www/IP_Actu.php"), "1.2.3.4\n");
    }
}

// Active mode over TLS is what the user asked for, so it is tried; libcurl's
// TLS data connection in active mode fails with some servers, and the cause
// then points to passive mode.
TEST_F(FtpTlsTest, TlsHonoursPassiveFaux) {
    SecureFtpServer server(options(FtpTls::Explicit));
    UploadRequest r = request(server, server.url());
    r.passive = false;
    const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
    // These two checks hold whether or not the upload succeeds: PORT shows that active mode was
    // tried, and the absence of EPSV that the upload did not switch to passive by itself.
    EXPECT_TRUE(Has(Verbs(server), "PORT"));
    EXPECT_FALSE(Has(Verbs(server), "EPSV"));
    if (!result.ok) {
        EXPECT_NE(result.cause.find("passive mode may help: set FTP data connection to passive"),
                  std::string::npos)
            << result.cause;
    }
}

TEST_F(FtpTlsTest, PlainFtpStaysActiveUnlessPassiveIsAsked) {
    SecureFtpServer server(options(FtpTls::None));
    for (std::optional<bool> passive :
         {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        SCOPED_TRACE(passive ? (*passive ? "Vrai" : "Faux") : "unset");
        // One server serves all three rounds and its log keeps growing, so each round notes where
        // its own commands start. If the first round logged 12 lines, the second is read from
        // index 12.
        const size_t before = server.log().lines().size();
        UploadRequest r = request(server, server.url());
        r.passive = passive;
        ASSERT_TRUE(EnvoyerFichierFtp(r, ShortLimits()).ok);
        ASSERT_TRUE(server.log().waitFor("QUIT"));
        const Commands all = Verbs(server);
        const Commands sent(all.begin() + static_cast<long>(before), all.end());
        // value_or(false) treats unset like false: both expect PORT and no EPSV, and only an
        // explicit true expects the reverse.
        EXPECT_EQ(Has(sent, "EPSV"), passive.value_or(false));
        EXPECT_EQ(Has(sent, "PORT"), !passive.value_or(false));
    }
}

}  // namespace
