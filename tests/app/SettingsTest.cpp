// SPDX-License-Identifier: GPL-3.0-or-later
// The settings load at start-up and SauverConfig, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/Settings.h"
#include "fixtures/FakePorts.h"
#include "fixtures/OpenCounter.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

class SettingsTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Reads from the disk at each call, so a test sees what the last save has written and not what
    // the console holds in memory.
    std::string cfg() const { return ReadFileOrEmpty(dir.file("quorvel.cfg")); }
};

TEST_F(SettingsTest, FirstRunWritesTheDefaultsInOrderAndLoadsNone) {
    ConsoleRig rig(dir.path());
    // The directory is still empty, so this load takes the path of a first run and writes the file
    // itself.
    rig.console.Load();
    EXPECT_EQ(cfg(), kFirstRunSettings);
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("quorvel.cfg").c_str(), &info), 0);
    // The mask drops the file type from the mode. The file has a place for a password, so a new
    // one is open to its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(rig.console.TTimer, "60");
    EXPECT_TRUE(rig.console.controls.Timing60Checked);
    EXPECT_EQ(rig.console.StartAuto, "");
    EXPECT_EQ(rig.console.SauverLog, "");
    EXPECT_EQ(rig.console.Minimize, "");
    // The defaults go into the file but are not taken over into the console, whose log-in and
    // directory stay empty.
    EXPECT_EQ(rig.console.Login, "");
    EXPECT_EQ(rig.console.FtpDirectory, "");
}

TEST_F(SettingsTest, ReloadReadsEveryKeyAndPlacesTheWindow) {
    // Names in another case, blanks around the equals sign and a comment line must not keep a key
    // from being found.
    WriteFileBytes(dir.file("quorvel.cfg"),
                   "; kept\r\n[http]\r\nREMOTE FILE = http://127.0.0.1:8/x \r\n[FTP]\r\n"
                   "Domain Name=h:2121\r\nLogin=l\r\nPassword=p w\r\nFTP directory=/d\r\n"
                   "[Settings]\r\nStart Auto=Faux\r\nPositionH=1200\r\nPositionV=-300\r\n"
                   "TTimer= 10\r\nSave Log=Vrai\r\nMinimize=Faux\r\n");
    ConsoleRig rig(dir.path());
    rig.console.Load();
    EXPECT_EQ(UrlIP, "http://127.0.0.1:8/x");
    EXPECT_EQ(rig.console.DomainName, "h:2121");
    EXPECT_EQ(rig.console.Login, "l");
    // Only the blanks at the ends of a value are dropped, so the one inside the password stays.
    EXPECT_EQ(rig.console.Password, "p w");
    EXPECT_EQ(rig.console.FtpDirectory, "/d");
    EXPECT_EQ(rig.console.StartAuto, "Faux");
    // The two keys go to the edges crosswise to what their letters suggest: PositionH=1200 becomes
    // Top and PositionV=-300 becomes Left. A save must write them back the same way round.
    EXPECT_FLOAT_EQ(rig.console.controls.Top, 1200);
    EXPECT_FLOAT_EQ(rig.console.controls.Left, -300);
    EXPECT_EQ(rig.console.TTimer, "10");  // blanks around a value are not part of it
    EXPECT_TRUE(rig.console.controls.Timing10Checked);
    EXPECT_TRUE(rig.console.controls.MenuSaveLogChecked);
    EXPECT_EQ(rig.console.Minimize, "Faux");
    // Minimize=Faux makes the load show the window.
    EXPECT_TRUE(rig.window.visible);
}

TEST_F(SettingsTest, ALoadOpensTheSettingsFileOnce) {
    WriteFileBytes(dir.file("quorvel.cfg"),
                   "[HTTP]\r\nRemote file=http://127.0.0.1:8/x\r\n[FTP]\r\nLogin=l\r\n"
                   "[Settings]\r\nTTimer=2\r\nSave Log=Vrai\r\nMinimize=Vrai\r\n");
    // Created after the file is written and before the rig is built, so only openings by the
    // program are counted.
    OpenCounter opens(dir.file("quorvel.cfg"));
    ASSERT_TRUE(opens.watching());
    ConsoleRig rig(dir.path());
    rig.console.Load();
    // The checks after this one take values from three sections, and one opening must serve them
    // all.
    EXPECT_EQ(opens.take(), 1);
    EXPECT_EQ(UrlIP, "http://127.0.0.1:8/x");
    EXPECT_EQ(rig.console.Login, "l");
    EXPECT_TRUE(rig.console.controls.Timing2Checked);
    EXPECT_EQ(rig.console.Minimize, "Vrai");
}

// The interval is read as the profile functions read it (blanks around the
// value and one pair of quotes dropped) and an exit writes back the text read,
// so a hand-edited spelling is respelled the way the profile functions would.
TEST_F(SettingsTest, TheIntervalIsReadAndWrittenBackAsTheProfileFunctionsDo) {
    struct Row {
        const char* line;
        const char* read;
        const char* written;
    };
    // The blank inside the quotes survives while the quotes go: TTimer=" 10" is read as " 10" and
    // written as TTimer= 10. The next reading of that line would give "10", as the first row shows
    // for the same spelling.
    for (const Row& row :
         {Row{"TTimer= 2", "2", "TTimer=2"}, Row{"TTimer=   10   ", "10", "TTimer=10"},
          Row{"TTimer=\" 10\"", " 10", "TTimer= 10"}, Row{"TTimer = ' 2' ", " 2", "TTimer= 2"},
          Row{"TTimer=60", "60", "TTimer=60"}}) {
        TempDir d;
        // These keys already stand as a save with a hidden window writes them, so only the
        // interval line can differ afterwards. PositionH is left out because such a save does not
        // write it.
        const std::string rest =
            "\r\nPositionV=0\r\nStart Auto=Faux\r\nSave Log=Faux\r\nMinimize=Vrai\r\n";
        WriteFileBytes(d.file("quorvel.cfg"), std::string("[Settings]\r\n") + row.line + rest);
        ConsoleRig rig(d.path());
        rig.console.Load();
        EXPECT_EQ(rig.console.TTimer, row.read) << row.line;
        rig.console.SauverConfig();
        EXPECT_EQ(ReadFileOrEmpty(d.file("quorvel.cfg")),
                  std::string("[Settings]\r\n") + row.written + rest)
            << row.line;
    }
}

TEST_F(SettingsTest, TheIntervalMarkFollowsTheRoundedLeadingNumber) {
    struct Row {
        const char* ttimer;
        int mark;  // 0: none
    };
    // Halves go to the even number: 1.5 and 2.5 both mark 2, and 59.5 and 60.5 both mark 60.
    // Blanks between digits are skipped, so "1 0" counts as 10, and words after the number are
    // ignored. Any other number, such as 3 or -5, marks nothing, just like a text without a
    // number.
    for (const Row& row : {Row{"2", 2}, Row{"10 minutes", 10}, Row{"1 0", 10}, Row{"1.5", 2},
                           Row{"2.5", 2}, Row{"59.5", 60}, Row{"60.5", 60}, Row{"abc", 0},
                           Row{"", 0}, Row{"1e9", 0}, Row{"-5", 0}, Row{"3", 0}}) {
        TempDir d;
        // With a connection: a file without one is a first run, whose interval is 60.
        WriteFileBytes(d.file("quorvel.cfg"), SettingsWith(std::string("TTimer=") + row.ttimer));
        ConsoleRig rig(d.path());
        rig.console.Load();
        const ConsoleControls& c = rig.console.controls;
        // All three marks are compared in each row, so a second mark left on beside the right one
        // is noticed.
        EXPECT_EQ(c.Timing2Checked, row.mark == 2) << row.ttimer;
        EXPECT_EQ(c.Timing10Checked, row.mark == 10) << row.ttimer;
        EXPECT_EQ(c.Timing60Checked, row.mark == 60) << row.ttimer;
        // Rounding serves the mark only. The console keeps the text as it was read.
        EXPECT_EQ(rig.console.TTimer, row.ttimer);
    }
}

TEST_F(SettingsTest, SaveLogOtherThanVraiLeavesTheMarkOff) {
    // The value must be exactly Vrai, and even a small first letter leaves the mark off.
    for (const char* value : {"vrai", "True", "1", ""}) {
        TempDir d;
        WriteFileBytes(d.file("quorvel.cfg"), std::string("[Settings]\r\nSave Log=") + value);
        ConsoleRig rig(d.path());
        rig.console.Load();
        EXPECT_FALSE(rig.console.controls.MenuSaveLogChecked) << value;
    }
}

TEST_F(SettingsTest, SaveWhileVisibleWritesBothEdgesAndFaux) {
    WriteFileBytes(dir.file("quorvel.cfg"), kFirstRunSettings);
    ConsoleRig rig(dir.path());
    rig.console.Load();
    rig.window.visible = true;
    // The first argument is the left edge, saved as PositionV, and the second the top edge, saved
    // as PositionH. This matches the way the load assigns them.
    rig.console.windowMoved(1500, 2400);
    // The click saves by itself, so no call of SauverConfig follows. It also gives the interval
    // the menu's spelling, with a blank before the number.
    rig.console.timing_Click(10);
    // The new section goes to the end and the existing text stays untouched. Keys that were never
    // set are written with an empty value.
    EXPECT_EQ(cfg(), kFirstRunSettings +
                         "[Settings]\r\nTTimer= 10\r\nPositionH=2400\r\nPositionV=1500\r\n"
                         "Start Auto=\r\nSave Log=\r\nMinimize=Faux\r\n");
}

TEST_F(SettingsTest, SaveWhileHiddenKeepsTheTopEdgeAndWritesVrai) {
    WriteFileBytes(dir.file("quorvel.cfg"),
                   kFirstRunSettings + "[Settings]\r\nPositionH=777\r\nMinimize=Faux\r\n");
    ConsoleRig rig(dir.path());
    rig.console.Load();
    rig.window.visible = false;
    rig.console.windowMoved(30, 40);
    // The click turns on the mark, which is off since the file has no Save Log key, and saves
    // straight away.
    rig.console.MenuSaveLog_Click();
    std::string text = cfg();
    // The old 777 stays and the new top edge of 40 is dropped, because the window is hidden.
    EXPECT_NE(text.find("PositionH=777\r\n"), std::string::npos);
    EXPECT_NE(text.find("PositionV=30\r\n"), std::string::npos);
    EXPECT_NE(text.find("Minimize=Vrai\r\n"), std::string::npos);
    EXPECT_NE(text.find("Save Log=Vrai\r\n"), std::string::npos);
    EXPECT_NE(text.find("TTimer=\r\n"), std::string::npos);  // as read: empty
    // The save also brings the console's own copy up to date, which the load had set to Faux.
    EXPECT_EQ(rig.console.Minimize, "Vrai");
}

TEST_F(SettingsTest, ASaveKeepsTheModeOfAnExistingFile) {
    WriteFileBytes(dir.file("quorvel.cfg"), kFirstRunSettings);
    ::chmod(dir.file("quorvel.cfg").c_str(), 0640);
    ConsoleRig rig(dir.path());
    rig.console.Load();
    rig.console.SauverConfig();
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("quorvel.cfg").c_str(), &info), 0);
    // A new file gets 0600, so 0640 can be here only if the save kept the mode it found.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A settings path that cannot become a file behaves like a read-only directory,
// even for root: nothing is written, and every start is a first run.
TEST_F(SettingsTest, AnUnwritableSettingsFileLeavesTheProgramRunningOnDefaults) {
    std::filesystem::create_directory(dir.file("quorvel.cfg"));
    // The second start shows that the first has left nothing behind that would change the outcome.
    for (int start = 0; start < 2; ++start) {
        ConsoleRig rig(dir.path());
        rig.console.Load();
        EXPECT_EQ(rig.console.TTimer, "60");
        EXPECT_TRUE(rig.console.controls.Timing60Checked);
        // UrlIP is not a member of the rig, so an address from an earlier load would show here if
        // this one did not clear it.
        EXPECT_EQ(UrlIP, "");
        rig.console.SauverConfig();
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("quorvel.cfg")));
    }
}

TEST_F(SettingsTest, HostilePositionsAndIntervalsDoNotBreakTheStart) {
    // The values go into all three numeric keys at once: numbers too large for an integer or even
    // for a double, one that is no number, an empty text and bytes that are not text.
    for (const char* value : {"1e30", "-99999999", "nan", "", "1e999", "\x01\xff"}) {
        TempDir d;
        WriteFileBytes(d.file("quorvel.cfg"), std::string("[Settings]\r\nPositionH=") + value +
                                                  "\r\nPositionV=" + value + "\r\nTTimer=" + value +
                                                  "\r\n");
        ConsoleRig rig(d.path());
        rig.console.Load();
        rig.console.SauverConfig();
        // Minimize is the last key a save writes, so finding it shows that the save got through
        // the odd values before it.
        EXPECT_NE(ReadFileOrEmpty(d.file("quorvel.cfg")).find("Minimize=Vrai"), std::string::npos)
            << value;
    }
}

// Files whose every key the program writes is already in its own spelling,
// around bytes it never writes (a byte order mark, LF or CR LF, comments,
// unknown keys and sections, a repeated section, no last line end, yes/no
// words of the user's own). Saved unchanged, by the console's exit or by the
// settings window's OK, they keep every byte, and read back the same. The one
// exception is the interval's blank: the exit writes the text read
// ("TTimer=10"), the settings window the menu's own spelling ("TTimer= 10").
TEST_F(SettingsTest, SettingsSavedUnchangedKeepEveryByte) {
    const struct {
        const char* name;
        std::string file;
    } rows[] = {
        {"byte order mark, LF only, comments and unknown keys",
         "\xEF\xBB\xBF; mine\n[HTTP]\nRemote file=http://127.0.0.1:8/ip\nExtra=1\n\n[FTP]\n"
         "Domain Name=ftp.example.org\nLogin=l\nPassword=p w\nFTP directory=/www\n"
         "Passive=oui\n[Other]\nx=y\n[Settings]\nTTimer= 10\nPositionV=-300\n"
         "Start Auto=vrai\nSave Log=Faux\nMinimize=Vrai\nNotify=Faux\n"},
        {"every optional key, a repeated section and no last line end",
         "[HTTP]\r\nRemote file=https://127.0.0.1/x?a=1&b=2\r\nPrivate addresses=oui\r\n"
         "Second check page=http://127.0.0.1:9/\r\nAddress family=Both\r\n"
         "Temporary IPv6=Vrai\r\n[FTP]\r\nDomain Name=sftp://127.0.0.1:2222\r\nLogin=l\r\n"
         "Password=\r\nFTP directory=/\r\nCA file=/k/ca.pem\r\nKey file=/k/id\r\n"
         "Keyring=faux\r\n[Settings]\r\nTTimer= 2\r\nPositionV=12.5\r\nStart Auto=\r\n"
         "Save Log=yes\r\nMinimize=Vrai\r\n[HTTP]\r\nRemote file=not this one"},
        {"the password in the keyring",
         "[FTP]\r\nDomain Name=h\r\nLogin=l\r\nFTP directory=/\r\nKeyring=Vrai\r\n"
         "[HTTP]\r\nRemote file=http://127.0.0.1/\r\n[Settings]\r\nTTimer= 60\r\n"
         "PositionV=0\r\nStart Auto=Faux\r\nSave Log=Vrai\r\nMinimize=Vrai\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir d;
        const ProgramLocation where{d.path(), "quorvel"};
        WriteFileBytes(d.file("quorvel.cfg"), row.file);
        // Read before the console touches the file, as the measure for the readings that follow.
        const Settings read = ReadSettings(where);
        {
            // The inner block ends the rig's life before the file is compared, so nothing it still
            // does can come later.
            ConsoleRig rig(d.path());
            rig.console.Load();
            EXPECT_EQ(rig.console.settings, read);
            rig.console.Unload();  // hidden, as Minimize=Vrai left it
        }
        std::string exited = row.file;
        // Takes out the blank, as 8 is the length of "TTimer= " with it. Each row must have this
        // spelling, since replace throws when the search finds nothing.
        exited.replace(exited.find("TTimer= "), 8, "TTimer=");
        EXPECT_EQ(ReadFileOrEmpty(d.file("quorvel.cfg")), exited);
        EXPECT_EQ(ReadSettings(where), read);
        // Only the connection is handed over, yet this save also gives the interval its blank
        // back. The file must then equal the row's text again, byte for byte.
        ASSERT_TRUE(WriteConnectionSettings(where, read.connection).ok);
        EXPECT_EQ(ReadFileOrEmpty(d.file("quorvel.cfg")), row.file);
        EXPECT_EQ(ReadSettings(where), read);
    }
}

}  // namespace
