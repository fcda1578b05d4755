// SPDX-License-Identifier: GPL-3.0-or-later
// The console's list of publication targets: each target is published in
// the list's order, with its own entry, and keeps its own pending state per
// family, across restarts too. The second target here is the test's own, on
// the fake's worker; the FTP file is the real one on the fake uploads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PublicationTargets.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

const std::string kSettings =
    "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n[FTP]\r\nDomain Name=ftp.host\r\n"
    "Login=user\r\nPassword=secret\r\nFTP directory=/www\r\n[Settings]\r\nStart Auto=Vrai\r\n";

// A target that answers as told, through the worker as any kind's transfer.
struct NoteTarget : PublicationTarget {
    NoteTarget(TransferWorker& w, bool succeeds, std::vector<AddressToPublish>& log)
        : worker(w), ok(succeeds), asked(log) {}
    TransferWorker& worker;
    bool ok;
    std::vector<AddressToPublish>& asked;
    std::string id() const override { return "note"; }
    std::string kind() const override { return "note"; }
    void publish(const AddressToPublish& what, Done done) override {
        asked.push_back(what);
        const bool succeeds = ok;
        worker.startTransfer(
            [succeeds] {
                return UploadResult{succeeds, succeeds ? "" : "the note refused it"};
            },
            std::move(done));
    }
    std::string entryText(bool succeeded) const override {
        return succeeded ? "Note OK" : "Note failed";
    }
};

// One run on a directory that runs share: Start Auto's first check, answered
// with answer; the FTP upload and the note succeed as told. hold: every
// answer waits for the test.
struct TargetsRun {
    TargetsRun(const TempDir& dir, const std::string& answer, bool ftpSucceeds, bool noteSucceeds,
               bool hold = false) {
        RigPorts ports;
        ports.targets = [this, noteSucceeds](const Settings& settings) {
            PublicationTargets targets =
                BuildTargets(settings, rig->console.location(), KeyringUnlock::Never,
                             TargetPorts{&rig->internet, &rig->internet});
            targets.push_back(std::make_shared<NoteTarget>(rig->internet, noteSucceeds, notes));
            return targets;
        };
        rig = std::make_unique<ConsoleRig>(dir.path(), "quorvel", std::move(ports));
        rig->internet.answer(answer);
        rig->internet.uploadsSucceed(ftpSucceeds);
        rig->internet.hold = hold;
        rig->console.Load();
    }
    std::vector<AddressToPublish> notes;
    std::unique_ptr<ConsoleRig> rig;
};

TEST(PublicationTargets, EachTargetHasItsEntryAndItsOwnPendingMarkAcrossRestarts) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"), kSettings);
    {
        TargetsRun first(dir, "198.51.100.20", true, false);
        // The FTP file first, then the note, each with its entry.
        ASSERT_EQ(first.rig->internet.uploadCalls.size(), 1u);
        ASSERT_EQ(first.notes.size(), 1u);
        EXPECT_EQ(first.notes[0].address, "198.51.100.20");
        EXPECT_EQ(first.notes[0].family, IpFamily::V4);
        EXPECT_EQ(first.notes[0].localPath, dir.file("IP_Actu.php"));
        EXPECT_EQ(first.notes[0].fileName, "IP_Actu.php");
        const std::string& log = first.rig->console.LogDirect;
        const size_t ftp = log.find("Transfert OK\r\n");
        const size_t note = log.find("Note failed\r\n");
        ASSERT_NE(ftp, std::string::npos) << log;
        ASSERT_NE(note, std::string::npos) << log;
        EXPECT_LT(ftp, note);
        // Only the note owes the address; the FTP file's cause stays clear.
        EXPECT_FALSE(FileExists(dir.file("IP_Actu.pending")));
        EXPECT_EQ(ReadFileOrEmpty(dir.file("IP_Actu.note.pending")), "198.51.100.20\r\n");
        EXPECT_TRUE(first.rig->console.uploadPending());
        EXPECT_TRUE(first.rig->console.controls.UploadFailureCause.empty());
    }
    {
        // The same address: only the target that owes it publishes again.
        TargetsRun second(dir, "198.51.100.20", true, true);
        EXPECT_TRUE(second.rig->internet.uploadCalls.empty());
        ASSERT_EQ(second.notes.size(), 1u);
        EXPECT_EQ(second.rig->console.MessageEtat, "Note OK");
        EXPECT_FALSE(FileExists(dir.file("IP_Actu.note.pending")));
        EXPECT_FALSE(second.rig->console.uploadPending());
    }
    // Published everywhere: the next start has nothing to do.
    TargetsRun quiet(dir, "198.51.100.20", true, true);
    EXPECT_TRUE(quiet.rig->internet.uploadCalls.empty());
    EXPECT_TRUE(quiet.notes.empty());
}

// A failure of one target keeps no other from publishing, and a new address
// goes to every target, owed or not.
TEST(PublicationTargets, AChangeGoesToEveryTargetWhateverTheOthersOwe) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"), kSettings);
    {
        TargetsRun refused(dir, "198.51.100.20", false, true);
        ASSERT_EQ(refused.notes.size(), 1u) << "published after the FTP file failed";
        EXPECT_EQ(ReadFileOrEmpty(dir.file("IP_Actu.pending")), "198.51.100.20\r\n");
        EXPECT_FALSE(FileExists(dir.file("IP_Actu.note.pending")));
        EXPECT_EQ(refused.rig->console.controls.UploadFailureCause,
                  "the server refused the upload");
    }
    TargetsRun changed(dir, "198.51.100.21", true, true);
    ASSERT_EQ(changed.rig->internet.uploadCalls.size(), 1u);
    ASSERT_EQ(changed.notes.size(), 1u);
    EXPECT_EQ(changed.notes[0].address, "198.51.100.21");
    EXPECT_FALSE(FileExists(dir.file("IP_Actu.pending")));
    EXPECT_FALSE(changed.rig->console.uploadPending());
}

// An exit while a target's transfer runs leaves it owed, as the FTP file's
// is, and the next run publishes it.
TEST(PublicationTargets, ATransferCutShortByAnExitIsOwedByItsTargetAlone) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"), kSettings);
    {
        TargetsRun cut(dir, "198.51.100.30", true, true, true);
        ASSERT_TRUE(cut.rig->internet.completeNext());  // the fetch
        ASSERT_TRUE(cut.rig->internet.completeNext());  // the FTP upload
        ASSERT_EQ(cut.notes.size(), 1u);                // the note's transfer runs
        EXPECT_TRUE(FileExists(dir.file("IP_Actu.note.pending")));
        cut.rig->console.endSession();
        EXPECT_EQ(cut.rig->internet.heldCount(), 0u);
    }
    EXPECT_FALSE(FileExists(dir.file("IP_Actu.pending")));
    TargetsRun next(dir, "198.51.100.30", true, true);
    EXPECT_TRUE(next.rig->internet.uploadCalls.empty());
    ASSERT_EQ(next.notes.size(), 1u) << "the cut-short publication goes out";
    EXPECT_FALSE(FileExists(dir.file("IP_Actu.note.pending")));
}

}  // namespace
