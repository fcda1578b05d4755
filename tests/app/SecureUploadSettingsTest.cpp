// SPDX-License-Identifier: GPL-3.0-or-later
// The optional [FTP] keys of secure uploads reach the upload request; the
// first run does not write them.
#include <gtest/gtest.h>

#include <optional>

#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

// Writes a complete sftp configuration and appends ftpKeys last, so the keys fall into the still
// open [FTP] section. Then it runs one check against the fake internet and returns the upload
// request recorded there. Each key needs its own CRLF.
UploadRequest PublishWith(const TempDir& dir, const std::string& ftpKeys) {
    WriteFileBytes(dir.file("quorvel.cfg"),
                   "[HTTP]\r\nRemote file=http://127.0.0.1:1/ip\r\n[FTP]\r\n"
                   "Domain Name=sftp://127.0.0.1:2222\r\nLogin=l\r\nPassword=p\r\n"
                   "FTP directory=www\r\n" +
                       ftpKeys);
    ConsoleRig rig(dir.path());
    rig.console.Load();
    // The address must be set before Start, whose check fetches it and uploads it as a change.
    rig.internet.answer("1.2.3.4");
    rig.console.CommandStart_Click();
    EXPECT_EQ(rig.internet.uploadCalls.size(), 1u);
    // A failed EXPECT does not end the function, so front() on an empty list must be avoided here.
    return rig.internet.uploadCalls.empty() ? UploadRequest{}
                                            : rig.internet.uploadCalls.front().request;
}

TEST(SecureUploadSettings, OptionalKeysFillTheRequest) {
    TempDir dir;
    const UploadRequest r = PublishWith(
        dir, "CA file=/etc/ssl/ftp.pem\r\nKey file=/home/me/.ssh/id_ed25519\r\nPassive=Vrai\r\n");
    EXPECT_EQ(r.host, "sftp://127.0.0.1:2222");
    EXPECT_EQ(r.caFile, "/etc/ssl/ftp.pem");
    EXPECT_EQ(r.keyFile, "/home/me/.ssh/id_ed25519");
    EXPECT_EQ(r.passive, std::optional<bool>(true));
    // Beside the settings file, named after the program.
    EXPECT_EQ(r.knownHostsPath, dir.file("quorvel known_hosts"));
}

TEST(SecureUploadSettings, PassiveIsOnlyVraiOrFauxElseTheKindDecides) {
    struct Row {
        const char* keys;
        std::optional<bool> passive;
    };
    // The match is exact: "vrai" and "1" leave passive unset, just as a missing key does, and do
    // not turn into false.
    for (const Row& row :
         {Row{"Passive=Faux\r\n", false}, Row{"Passive=Vrai\r\n", true}, Row{"", std::nullopt},
          Row{"Passive=vrai\r\n", std::nullopt}, Row{"Passive=1\r\n", std::nullopt}}) {
        SCOPED_TRACE(row.keys);
        // A new directory for each row keeps one row's files from reaching the next.
        TempDir dir;
        const UploadRequest r = PublishWith(dir, row.keys);
        EXPECT_EQ(r.passive, row.passive);
        EXPECT_EQ(r.caFile, "");
        EXPECT_EQ(r.keyFile, "");
    }
}

}  // namespace
