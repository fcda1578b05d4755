// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/ModuleINI.h"
#include "config/Settings.h"
#include "fixtures/OpenCounter.h"
#include "fixtures/TempDir.h"

namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Reading the bytes of a profile file

struct ReadCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique there and hold only letters, digits or underscores.
    const char* name;
    // A std::string and not a char pointer, since some rows hold NUL bytes; those rows need the s
    // suffix, or the text would stop at the first NUL.
    std::string file;
    const char* section;
    const char* key;
    std::string expected;
};

class ReadProfileTest : public testing::TestWithParam<ReadCase> {};

// An empty file, a missing section, a missing key and an empty value all give "", so a row that
// expects "" does not tell these apart.
TEST_P(ReadProfileTest, ReadsTheValue) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(ReadProfileValue(c.file, c.section, c.key), c.expected);
}

// SettingsFileTest also compares a file on disk with these bytes, so the order of the sections,
// the order of the keys and the CRLF ends matter there too.
const std::string kSample =
    "[HTTP]\r\nRemote file=http://a.invalid/ip_check.php\r\n"
    "[FTP]\r\nDomain Name=ftp.invalid\r\nLogin=toto\r\n";

// The value is cut at a NUL, then stripped of outer blanks, then of one pair of matching quotes,
// and only then cut to 254 bytes. So ""x"" reads as "x" with its inner quotes, "ab \0cd" reads as
// ab, and 100 blanks before 300 z still give 254 z. Of sections or keys with the same name the
// first is read, and a second section is not searched even when the first lacks the key.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadProfileTest,
    testing::Values(
        ReadCase{"Plain", kSample, "HTTP", "Remote file", "http://a.invalid/ip_check.php"},
        ReadCase{"SecondSection", kSample, "FTP", "Login", "toto"},
        ReadCase{"CaseBlindNames", kSample, "ftp", "LOGIN", "toto"},
        ReadCase{"CaseBlindPosition", "[Settings]\r\nPositionH=1440\r\n", "settings", "positionH",
                 "1440"},
        ReadCase{"ValueCaseKept", "[S]\nk=Vrai\n", "S", "k", "Vrai"},
        ReadCase{"MissingFile", "", "HTTP", "Remote file", ""},
        ReadCase{"MissingSection", kSample, "Settings", "TTimer", ""},
        ReadCase{"MissingKey", kSample, "FTP", "Password", ""},
        ReadCase{"KeyOfOtherSection", kSample, "HTTP", "Login", ""},
        ReadCase{"BlanksAroundEverything", " \t[ FTP ]\t\r\n\t Login \t=  toto \t\r\n", "FTP",
                 "Login", "toto"},
        ReadCase{"InnerBlanksKept", "[S]\nk=a  b\n", "S", "k", "a  b"},
        ReadCase{"DoubleQuotes", "[S]\nk= \" padded \" \n", "S", "k", " padded "},
        ReadCase{"SingleQuotes", "[S]\nk='x'\n", "S", "k", "x"},
        ReadCase{"OnePairOnly", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
        ReadCase{"UnmatchedQuotes", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
        ReadCase{"LoneQuote", "[S]\nk=\"\n", "S", "k", "\""},
        ReadCase{"EmptyQuotes", "[S]\nk=\"\"\n", "S", "k", ""},
        ReadCase{"EqualsInValue", "[S]\nk=a=b\n", "S", "k", "a=b"},
        ReadCase{"EmptyValue", "[S]\nk=\nj=1\n", "S", "k", ""},
        ReadCase{"NoEqualsIsAKey", "[S]\nflag\nk=1\n", "S", "flag", ""},
        ReadCase{"NoEqualsDoesNotHideNext", "[S]\nflag\nk=1\n", "S", "k", "1"},
        ReadCase{"FirstSectionWins", "[S]\nk=1\n[T]\nk=2\n[s]\nk=3\nj=4\n", "S", "k", "1"},
        ReadCase{"SecondSectionNotMerged", "[S]\nk=1\n[S]\nj=4\n", "S", "j", ""},
        ReadCase{"FirstKeyWins", "[S]\nK=1\nk=2\n", "S", "k", "1"},
        ReadCase{"CommentLine", "[S]\n;k=1\n  ; k=2\nk=3\n", "S", "k", "3"},
        ReadCase{"CommentNotAKey", "[S]\n;k=1\n", "S", ";k", ""},
        ReadCase{"SemicolonInValue", "[S]\nk=a;b\n", "S", "k", "a;b"},
        ReadCase{"NulEndsValue", "[S]\nk=ab\0cd\nj=2\n"s, "S", "k", "ab"},
        ReadCase{"NulThenBlanks", "[S]\nk=ab \0cd\n"s, "S", "k", "ab"},
        ReadCase{"NulBeforeNextKey", "[S]\nk=\0\nj=2\n"s, "S", "j", "2"},
        ReadCase{"Lf", "[S]\nk=1\nj=2\n", "S", "j", "2"},
        ReadCase{"CrLfValueClean", "[S]\r\nk=1\r\n", "S", "k", "1"},
        ReadCase{"NoFinalLineEnd", "[S]\r\nk=1\r\nj=last", "S", "j", "last"},
        ReadCase{"NoFinalLineEndHeader", "[S]", "S", "k", ""},
        ReadCase{"HeaderWithoutBracketIsAKey", "[S]\n[T\nk=1\n", "S", "k", "1"},
        ReadCase{"HeaderWithoutBracketOpensNothing", "[S]\n[T\nk=1\n", "T", "k", ""},
        ReadCase{"TextAfterHeader", "[S] ; note\nk=1\n", "S", "k", "1"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "1"},
        ReadCase{"KeysBeforeAnySection", "k=1\n[S]\nj=2\n", "S", "k", ""},
        ReadCase{"BinaryBytes", "\xff\xfe\x01\n[S]\n\x80\x81=\x82\nk=\xe9t\xe9\n", "S", "k",
                 "\xe9t\xe9"},
        ReadCase{"Cut254", "[S]\nk=" + std::string(300, 'x') + "\n", "S", "k",
                 std::string(254, 'x')},
        ReadCase{"Exactly254", "[S]\nk=" + std::string(254, 'y') + "\n", "S", "k",
                 std::string(254, 'y')},
        ReadCase{"CutAfterQuotes", "[S]\nk=\"" + std::string(300, 'q') + "\"\n", "S", "k",
                 std::string(254, 'q')},
        ReadCase{"CutAfterBlanks", "[S]\nk=" + std::string(100, ' ') + std::string(300, 'z'), "S",
                 "k", std::string(254, 'z')}),
    [](const testing::TestParamInfo<ReadCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Writing into the bytes of a profile file

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    // Ends at its first NUL, unlike the file texts, so a row cannot try to write a value that
    // holds one.
    const char* value;
    // The whole file after the write, compared byte by byte, so a row also shows that the foreign
    // lines around the change stay as they were.
    std::string after;
};

class WriteProfileTest : public testing::TestWithParam<WriteCase> {};

// Checks each row twice: the bytes written, then what ReadProfileValue gets back from them, so
// writer and reader must agree on where the line is and where its value ends.
TEST_P(WriteProfileTest, ChangesOnlyWhatItMust) {
    const WriteCase& c = GetParam();
    std::string written = WriteProfileValue(c.before, c.section, c.key, c.value);
    EXPECT_EQ(written, c.after);
    // What a later read gives: the value up to a line end, without blanks.
    std::string value = c.value;
    // Without a line end the search gives npos and substr keeps the whole value;
    // "a\r\n[Evil]\r\nx=1" becomes "a", the only part the writer puts in the file.
    value = value.substr(0, value.find_first_of("\r\n"));
    // " 10" becomes "10", and a value of blanks alone is emptied, as npos erases everything.
    // Trailing blanks, outer quotes and the 254-byte cut are not modelled here, so a row with such
    // a value would need more than this line.
    value.erase(0, value.find_first_not_of(' '));
    EXPECT_EQ(ReadProfileValue(written, c.section, c.key), value);
}

// Holds what a rewrite could easily lose: comments, an unknown key, an indented key, blanks around
// "=", quotes, and two blank lines before the last header. Those two lines show that a new key
// goes right after TTimer=2 and not directly above [Other].
const std::string kForeign =
    "; kept comment\r\n"
    "\r\n"
    "[HTTP]\r\n"
    "Remote file = \"http://a.invalid/x\"\r\n"
    "Unknown=1\r\n"
    "\r\n"
    "[Settings]\r\n"
    "  positionH = 10 \r\n"
    "; note\r\n"
    "TTimer=2\r\n"
    "\r\n"
    "\r\n"
    "[Other]\r\n"
    "x=y\r\n";

// A write puts the value given in place of the line, also when the old line
// already reads as that value: the blanks and quotes of a hand-edited line do
// not survive, as with the classic profile functions.
TEST(WriteProfile, ASameValueIsRewrittenAsGiven) {
    struct Row {
        const char* name;
        const char* before;
        const char* value;
        bool readsAsValue;  // the old line already reads as the value written
        const char* after;
    };
    // The third row shows why the bytes count: the quoted " 10" already reads as the value
    // written, yet the line becomes TTimer= 10 without quotes, which a later read gives as 10.
    const Row rows[] = {
        {"blank after the equals sign", "[S]\r\nttimer= 2\r\n", "2", true, "[S]\r\nTTimer=2\r\n"},
        {"blanks around and quotes", "[S]\nTTimer = \"10\" \n", "10", true, "[S]\nTTimer=10\n"},
        {"a quoted blank", "[S]\nTTimer=\" 10\"\n", " 10", true, "[S]\nTTimer= 10\n"},
        {"a changed value", "[S]\r\nttimer= 2\r\n", " 10", false, "[S]\r\nTTimer= 10\r\n"},
        {"a missing key", "[S]\r\n", "2", false, "[S]\r\nTTimer=2\r\n"},
    };
    for (const Row& row : rows) {
        // Checks the row itself first: the flag must match what the old line reads as, or a row
        // could claim to cover an equal value while it writes a different one.
        EXPECT_EQ(ReadProfileValue(row.before, "S", "TTimer") == row.value, row.readsAsValue)
            << row.name;
        EXPECT_EQ(WriteProfileValue(row.before, "S", "TTimer", row.value), row.after) << row.name;
    }
}

// A replaced line takes the caller's spelling of the key and loses its indent and blanks; a new
// key goes after the last line of its section that is not blank, comments included. Added lines
// end as the file's lines do, and with CRLF when the file has none, as in CreateFile. A last line
// without an end gets one only when something follows it: "[S]\r\nk=1" becomes "[S]\r\nk=2" on a
// replace, but "[S]\r\nk=1\r\nj=2\r\n" when j is added.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteProfileTest,
    testing::Values(
        WriteCase{"CreateFile", "", "HTTP", "Remote file", "http://a.invalid/ip_check.php",
                  "[HTTP]\r\nRemote file=http://a.invalid/ip_check.php\r\n"},
        WriteCase{"AddSectionAtEnd", "[HTTP]\r\nRemote file=u\r\n", "FTP", "Login", "toto",
                  "[HTTP]\r\nRemote file=u\r\n[FTP]\r\nLogin=toto\r\n"},
        WriteCase{"AddKeyAtEndOfSection", "[FTP]\r\nLogin=toto\r\n", "FTP", "Password", "q",
                  "[FTP]\r\nLogin=toto\r\nPassword=q\r\n"},
        WriteCase{"ReplaceKeepsEveryOtherByte", kForeign, "Settings", "PositionH", "1440",
                  "; kept comment\r\n\r\n[HTTP]\r\nRemote file = \"http://a.invalid/x\"\r\n"
                  "Unknown=1\r\n\r\n[Settings]\r\nPositionH=1440\r\n; note\r\nTTimer=2\r\n"
                  "\r\n\r\n[Other]\r\nx=y\r\n"},
        WriteCase{"NewKeyBeforeBlankLines", kForeign, "settings", "Minimize", "Vrai",
                  "; kept comment\r\n\r\n[HTTP]\r\nRemote file = \"http://a.invalid/x\"\r\n"
                  "Unknown=1\r\n\r\n[Settings]\r\n  positionH = 10 \r\n; note\r\nTTimer=2\r\n"
                  "Minimize=Vrai\r\n\r\n\r\n[Other]\r\nx=y\r\n"},
        WriteCase{"NewSectionAfterForeign", kForeign, "FTP", "Login", "toto",
                  kForeign + "[FTP]\r\nLogin=toto\r\n"},
        WriteCase{"ReplaceTakesCallersSpelling", "[S]\nttimer=2\n", "S", "TTimer", " 10",
                  "[S]\nTTimer= 10\n"},
        WriteCase{"ReplaceFirstOfDuplicates", "[S]\nk=1\nk=2\n[S]\nk=3\n", "S", "k", "9",
                  "[S]\nk=9\nk=2\n[S]\nk=3\n"},
        WriteCase{"AddToFirstOfDuplicateSections", "[S]\na=1\n[S]\nk=3\n", "S", "k", "9",
                  "[S]\na=1\nk=9\n[S]\nk=3\n"},
        WriteCase{"ReplaceKeyWithoutEquals", "[S]\nk\nj=1\n", "S", "k", "v", "[S]\nk=v\nj=1\n"},
        WriteCase{"EmptyValue", "[S]\r\nk=1\r\n", "S", "k", "", "[S]\r\nk=\r\n"},
        WriteCase{"LfFileGetsLfLines", "[S]\nk=1\n", "S", "j", "2", "[S]\nk=1\nj=2\n"},
        WriteCase{"LfFileGetsLfSection", "[S]\nk=1\n", "T", "j", "2", "[S]\nk=1\n[T]\nj=2\n"},
        WriteCase{"ReplaceLastLineWithoutEnd", "[S]\r\nk=1", "S", "k", "2", "[S]\r\nk=2"},
        WriteCase{"AppendAfterLastLineWithoutEnd", "[S]\r\nk=1", "S", "j", "2",
                  "[S]\r\nk=1\r\nj=2\r\n"},
        WriteCase{"SectionAfterLastLineWithoutEnd", "[S]\r\nk=1", "T", "j", "2",
                  "[S]\r\nk=1\r\n[T]\r\nj=2\r\n"},
        WriteCase{"EmptySectionAtEndWithoutLineEnd", "[A]\nx=1\n[S]", "S", "j", "2",
                  "[A]\nx=1\n[S]\nj=2\n"},
        WriteCase{"EmptySectionBeforeAnother", "[S]\r\n\r\n[T]\r\n", "S", "j", "2",
                  "[S]\r\nj=2\r\n\r\n[T]\r\n"},
        WriteCase{"AfterTrailingComment", "[S]\r\nk=1\r\n; end\r\n[T]\r\n", "S", "j", "2",
                  "[S]\r\nk=1\r\n; end\r\nj=2\r\n[T]\r\n"},
        WriteCase{"OnlyBlankLines", "\r\n\r\n", "S", "k", "v", "\r\n\r\n[S]\r\nk=v\r\n"},
        WriteCase{"LineEndInValueCut", "[S]\r\nk=1\r\n", "S", "k", "a\r\n[Evil]\r\nx=1",
                  "[S]\r\nk=a\r\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "2",
                  "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
        WriteCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", "S", "k", "2", "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
        WriteCase{"CommentedKeyNotReplaced", "[S]\n;k=1\n", "S", "k", "2", "[S]\n;k=1\nk=2\n"},
        WriteCase{"NulInLineKept", "[S]\nbin=\0\xff\nk=1\n"s, "S", "k", "2",
                  "[S]\nbin=\0\xff\nk=2\n"s},
        // A CR that ends the file belongs to its last value: the line end added
        // after it keeps it there.
        WriteCase{"LoneCrAtEndStaysBeforeNewSection", "[S]\nk=a\r", "T", "j", "2",
                  "[S]\nk=a\r\r\n[T]\nj=2\n"},
        WriteCase{"LoneCrAtEndStaysBeforeNewKey", "[S]\nk=a\r", "S", "j", "2",
                  "[S]\nk=a\r\r\nj=2\n"}),
    [](const testing::TestParamInfo<WriteCase>& row) { return std::string(row.param.name); });

TEST(WriteProfile, AWriteChangesNoOtherValue) {
    // The fuzz target's input: the last line, of the section named "", ends
    // with a CR and no LF.
    const std::string file = "=\n[\n[]\x02\0\0\n=\xc2\r"s;
    // Makes sure first that the final CR is read as part of the value; if it were dropped here,
    // the checks after each write would prove nothing about keeping it.
    ASSERT_EQ(ReadProfileValue(file, "", ""), "\xc2\r");
    for (const char* section : {"HTTP", ""}) {
        const std::string written = WriteProfileValue(file, section, "Remote file", "");
        EXPECT_EQ(ReadProfileValue(written, "", ""), "\xc2\r") << section;
        EXPECT_EQ(ReadProfileValue(written, section, "Remote file"), "") << section;
    }
    // The first key replaces the line that ends with the CR, the second adds a line after it. For
    // Password the file must become "[S]\nk=a\r\r\nPassword=b\n": with a bare LF added, the old CR
    // and the LF would pair up as one line end and k would read as "a".
    for (const char* key : {"k", "Password"}) {
        const std::string written = WriteProfileValue("[S]\nk=a\r", "S", key, "b");
        EXPECT_EQ(ReadProfileValue(written, "S", key), "b") << key;
        // When k itself is written, its old CR goes with the old value; otherwise k must still
        // read as "a\r".
        EXPECT_EQ(ReadProfileValue(written, "S", "k"), std::string(key) == "k" ? "b" : "a\r");
    }
}

TEST(RemoveProfile, TakesTheKeysLinesOutOfItsFirstSectionOnly) {
    struct Row {
        const char* name;
        std::string before;
        std::string after;
    };
    // A removal takes out every matching line of the first [FTP], where a write replaces only the
    // first. The section header stays even when no key is left under it, and a commented key does
    // not count as the key.
    const Row rows[] = {
        {"middle line", "[FTP]\r\nLogin=u\r\nPassword=p\r\nFTP directory=/\r\n",
         "[FTP]\r\nLogin=u\r\nFTP directory=/\r\n"},
        {"every line of it, any case", "[ftp]\nPASSWORD=a\nx=1\n password = b\n", "[ftp]\nx=1\n"},
        {"last line without end", "[FTP]\r\nLogin=u\r\nPassword=p", "[FTP]\r\nLogin=u\r\n"},
        {"other sections kept", "[A]\nPassword=1\n[FTP]\nPassword=2\n[FTP]\nPassword=3\n",
         "[A]\nPassword=1\n[FTP]\n[FTP]\nPassword=3\n"},
        {"comment kept", "[FTP]\n;Password=p\n", "[FTP]\n;Password=p\n"},
        {"none there", "[FTP]\nLogin=u\n", "[FTP]\nLogin=u\n"},
        {"no such section", "[HTTP]\nPassword=p\n", "[HTTP]\nPassword=p\n"},
    };
    for (const Row& row : rows) {
        const std::string after = RemoveProfileValue(row.before, "FTP", "Password");
        EXPECT_EQ(after, row.after) << row.name;
        // In the rows that lose a line, no value may be left to read. If only PASSWORD=a were
        // removed, the read would find " password = b" and give b. The Password=3 of the second
        // [FTP] does not show, since a read stops at the first section.
        if (row.after != row.before) {
            EXPECT_EQ(ReadProfileValue(after, "FTP", "Password"), "") << row.name;
        }
    }
}

TEST(WriteProfile, HostileFileKeepsItsBytes) {
    // Binary bytes, NUL bytes, a header without ']', duplicate sections, no
    // final line end: only the one line changes.
    std::string head = "\x00\xff\xfe[Settings\r\n[Settings]\r\nTTimer=abc"s;
    std::string tail = "\r\n\x01\x02=\x00\r\n[Settings]\r\nTTimer=5\r\n\x7f\x80"s;
    std::string written = WriteProfileValue(head + tail, "Settings", "TTimer", "60");
    // The tail must come back unchanged, with its NUL, its second [Settings] with TTimer=5 and its
    // last line without an end; only abc turns into 60.
    EXPECT_EQ(written, "\x00\xff\xfe[Settings\r\n[Settings]\r\nTTimer=60"s + tail);
    EXPECT_EQ(ReadProfileValue(written, "Settings", "TTimer"), "60");
}

TEST(WriteProfile, TenMegabyteLine) {
    std::string big(10 * 1024 * 1024, 'x');
    // The long text stands twice: as a value that must be passed over to reach k, and as the last
    // line of [T], with neither "=" nor a line end.
    std::string file = "[S]\r\nbig=" + big + "\r\nk=1\r\n[T]\r\n" + big;
    EXPECT_EQ(ReadProfileValue(file, "S", "big"), std::string(254, 'x'));
    EXPECT_EQ(ReadProfileValue(file, "S", "k"), "1");
    std::string written = WriteProfileValue(file, "S", "k", "2");
    EXPECT_EQ(written, "[S]\r\nbig=" + big + "\r\nk=2\r\n[T]\r\n" + big);
    written = WriteProfileValue(written, "T", "n", "3");
    // The long last line counts as a key without a value, so n goes after it, once a CRLF has
    // closed that line.
    EXPECT_EQ(written, "[S]\r\nbig=" + big + "\r\nk=2\r\n[T]\r\n" + big + "\r\nn=3\r\n");
    // A line of a million '[' and one without any line end at all.
    std::string brackets(1000000, '[');
    // No bracket is ever closed, so the line is no header and there is no section to find; the
    // write below must end the line before it adds [S].
    EXPECT_EQ(ReadProfileValue(brackets, "S", "k"), "");
    EXPECT_EQ(WriteProfileValue(brackets, "S", "k", "1"), brackets + "\r\n[S]\r\nk=1\r\n");
}

// ---------------------------------------------------------------------------
// The settings file on disk

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // The mask drops the file type and keeps the permission, set-user-ID, set-group-ID and sticky
    // bits. A failed stat gives 0, so a missing file does not match the modes expected in these
    // tests.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Runs body as an ordinary user: the owner of the test process may be root,
// for whom permission bits do not stop a write. The result is body's.
bool AsUnprivileged(const std::string& directory, const std::function<bool()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    constexpr uid_t kNobody = 65534;
    // The directory goes to the user the child becomes, so the child acts as its owner: with mode
    // 0555 even the owner may not add an entry, and with a writable mode a refusal must come from
    // the file and not from the directory.
    if (::chown(directory.c_str(), kNobody, kNobody) != 0) {
        // The callers expect false from a refused write, so a setup error has to be recorded as a
        // failure of its own, or the test would pass without having tried anything.
        ADD_FAILURE() << "chown failed";
        return false;
    }
    // The body runs in a copy of the process. What it changes on disk stays, but what it changes
    // in memory is lost; only its result comes back, as exit status 0 for true and 1 for false,
    // while 2 means the user could not be switched.
    pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first: once the user ID is no longer root's, the process may not
        // switch its group any more.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(2);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // The order of the tests matters: a failed fork gives -1, which waitpid would take as "any
    // child", and the exit status has a meaning only after WIFEXITED. A child killed by a signal
    // ends here too and is not taken for a refused write.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) > 1) {
        ADD_FAILURE() << "could not run as an ordinary user";
        return false;
    }
    return WEXITSTATUS(status) == 0;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own directory
// and no settings file in it.
class SettingsFileTest : public testing::Test {
  protected:
    TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    ProgramLocation where{dir.path(), "quorvel"};
    // Spelled out and not asked from where, so these tests also fix the file's name: the program
    // name with .cfg, directly in the directory.
    std::string path() const { return dir.file("quorvel.cfg"); }
};

TEST_F(SettingsFileTest, MissingFileReadsEmptyAndIsCreatedOwnerOnly) {
    EXPECT_EQ(LireINI(where, "HTTP", "Remote file"), "");
    // The read before it must not have created the file.
    EXPECT_FALSE(FileExists(path()));

    ::umask(0);  // even a permissive umask gives an owner-only file
    // Kept in a variable so that the umask is set back before ASSERT_TRUE, which leaves the test
    // at once on a failure and would let the open umask reach later tests.
    bool written = EcrireINI(where, "FTP", "Password", "qqqqqqqqqq");
    ::umask(022);
    ASSERT_TRUE(written);
    // With umask 0 nothing is masked out, so these bits are the ones the code itself gives to a
    // new file.
    EXPECT_EQ(ModeOf(path()), 0600u);
    EXPECT_EQ(ReadFileOrEmpty(path()), "[FTP]\r\nPassword=qqqqqqqqqq\r\n");
    EXPECT_EQ(LireINI(where, "ftp", "password"), "qqqqqqqqqq");
}

TEST_F(SettingsFileTest, FirstRunSequenceGivesTheWindowsLayout) {
    ASSERT_TRUE(EcrireINI(where, "HTTP", "Remote file", "http://a.invalid/ip_check.php"));
    ASSERT_TRUE(EcrireINI(where, "FTP", "Domain Name", "ftp.invalid"));
    ASSERT_TRUE(EcrireINI(where, "FTP", "Login", "toto"));
    ASSERT_TRUE(EcrireINI(where, "Settings", "TTimer", "60"));
    // Replaces the 60 just written; were the line added a second time, the comparison below would
    // find both.
    ASSERT_TRUE(EcrireINI(where, "Settings", "TTimer", " 10"));
    EXPECT_EQ(ReadFileOrEmpty(path()), kSample + "[Settings]\r\nTTimer= 10\r\n");
    // The blank stays in the file, as the line above checks, but the read drops it: " 10" comes
    // back as "10".
    EXPECT_EQ(LireINI(where, "Settings", "TTimer"), "10");
    // No temp file is left beside it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    // Only the settings file itself; the iterator does not list "." and "..".
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFileTest, ExistingModeIsKept) {
    WriteFileBytes(path(), "[S]\nk=1\n");
    // Differs on purpose from the 0600 of a new file, so a replacement that did not take over the
    // old mode would show.
    ASSERT_EQ(::chmod(path().c_str(), 0640), 0);
    ASSERT_TRUE(EcrireINI(where, "S", "k", "2"));
    EXPECT_EQ(ModeOf(path()), 0640u);
    EXPECT_EQ(ReadFileOrEmpty(path()), "[S]\nk=2\n");
}

TEST_F(SettingsFileTest, ReadOnlyDirectoryLeavesTheFileAsItWas) {
    const std::string before = "; mine\r\n[S]\r\nk=1\r\n";
    WriteFileBytes(path(), before);
    // Everybody may read the file, so the child gets past reading it and the refusal has to come
    // from the directory.
    ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
    // Without the write bit on the directory no new file can be made beside the old one, nor a
    // name in it replaced.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    bool written = AsUnprivileged(dir.path(), [this] { return EcrireINI(where, "S", "k", "2"); });
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileOrEmpty(path()), before);
    EXPECT_EQ(LireINI(where, "S", "k"), "1");
}

TEST_F(SettingsFileTest, ReadOnlyDirectoryWithoutFileCreatesNothing) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    bool written = AsUnprivileged(dir.path(), [this] { return EcrireINI(where, "S", "k", "2"); });
    EXPECT_FALSE(written);
    EXPECT_FALSE(FileExists(path()));
}

TEST_F(SettingsFileTest, UnreadableFileIsNeverReplaced) {
    const std::string before = "[S]\nk=1\nsecret=keep\n";
    WriteFileBytes(path(), before);
    ASSERT_EQ(::chmod(path().c_str(), 0200), 0);  // writable, not readable
    // Root's child runs as user 65534, and the owner's bits apply to it only if it owns the file;
    // then the file is writable but not readable for it, as it is for an ordinary user who runs
    // the test directly.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path().c_str(), 65534, 65534), 0);
    }
    bool written = AsUnprivileged(dir.path(), [this] { return EcrireINI(where, "S", "k", "2"); });
    EXPECT_FALSE(written);
    // Makes the file readable again for the check below, which an ordinary user could not do with
    // mode 0200.
    ASSERT_EQ(::chmod(path().c_str(), 0600), 0);
    // A write that took the unreadable file for an empty one would leave just [S] with k=2 and
    // lose the secret line.
    EXPECT_EQ(ReadFileOrEmpty(path()), before);
}

TEST_F(SettingsFileTest, PathThatIsNoRegularFile) {
    // Opening a FIFO to read normally waits until somebody opens it to write, and nobody does
    // here, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    // Neither call may block on the FIFO or replace it.
    EXPECT_EQ(LireINI(where, "S", "k"), "");
    const Settings settings = ReadSettings(where);
    // The path counts as found though nothing can be read from it; the reason is given in
    // fileProblem, and the settings stay empty.
    EXPECT_TRUE(settings.fileFound);
    EXPECT_NE(settings.fileProblem.find("FIFO"), std::string::npos) << settings.fileProblem;
    EXPECT_EQ(settings.connection.checkPageUrl, "");
    EXPECT_FALSE(EcrireINI(where, "S", "k", "1"));
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    // A file renamed over the path would make it a regular file, so the type shows that the FIFO
    // is still there.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(SettingsFileTest, TenMegabyteLineOnDisk) {
    std::string big(10 * 1024 * 1024, 'b');
    std::string before = "[Settings]\r\nTTimer=" + big + "\r\n; tail\r\n";
    WriteFileBytes(path(), before);
    // The cut to 254 bytes belongs to reading alone: the write after it must keep all ten
    // megabytes of the value on disk.
    EXPECT_EQ(LireINI(where, "Settings", "TTimer"), std::string(254, 'b'));
    ASSERT_TRUE(EcrireINI(where, "Settings", "Save Log", "Vrai"));
    EXPECT_EQ(ReadFileOrEmpty(path()), before + "Save Log=Vrai\r\n");
    ASSERT_TRUE(EcrireINI(where, "Settings", "TTimer", "60"));
    // Replacing the long value shrinks the file to a few lines; the comment and the key added
    // before it stay where they were.
    EXPECT_EQ(ReadFileOrEmpty(path()), "[Settings]\r\nTTimer=60\r\n; tail\r\nSave Log=Vrai\r\n");
}

// --- Several writes on disk, against the same writes one by one in memory ---

// EcrireINI streams the old file into the new one; whatever the file, the
// result is that of WriteProfileValue and RemoveProfileValue in turn.
TEST_F(SettingsFileTest, WritesOnDiskGiveWhatTheyGiveOneByOne) {
    const std::string pad(70000, 'p');  // lines across the pieces the file is read in
    // Each file is combined with each set of writes below. Between them they have byte order
    // marks, mixed line ends, duplicate sections and keys, keys without "=", headers without a
    // closing bracket, and names, comments and blanks longer than one piece of the file or than
    // the value limit.
    const std::string files[] = {
        "",
        kSample,
        kForeign,
        "\xEF\xBB\xBF[Settings]\nTTimer=2\n",
        "\xEF\xBB\xBF\n",
        "[settings]\r\n\r\n; note\r\n\r\n[FTP]\r\nlogin = x\r\n\r\n",
        "[Settings]\nttimer= 2\nTTimer=3\n[Settings]\nTTimer=4\n",
        "x=1\n[FTP]\nPassword=a\nPassword=b\n  Login\t=\"l\"\n[HTTP]\n",
        "[ Settings ]  junk\r\nPositionV\r\nSave\tLog=1\r\nSave Log =Faux\r\n",
        "[Settings\r\nTTimer=1\r\n[Settings]\r\n\r\r\nMinimize=Vrai\r\n",
        "[Settings]\r\nTTimer=" + pad + "\r\n" + pad + "\r\n[FTP]\r\n" + pad + "=1\r\n",
        "[Settings]\r\n;" + pad + "\r\nTTimer" + std::string(300, ' ') + "=9\r\n",
        "[" + pad + "]\r\nTTimer=1\r\n[Settings]\r\nStart Auto" + std::string(300, ' ') + "\r\n",
        "[Settings]\r\nMinimize=Vrai",  // no last line end
        "[S]\r\nk=1\r",
        "\r\n\n[Settings]\nTTimer=2\n",
        // Past the last section written to, the rest is copied unread: a later
        // section of the same name and the same keys elsewhere stay as they are.
        "[Settings]\r\nTTimer=1\r\n[Notes]\r\nTTimer=7\r\n[Settings]\r\nMinimize=Faux\r\n" + pad +
            "\r\n",
        "[Settings]\r\nTTimer=1\r\n[Notes]\r\nk=1",  // no last line end after it
        "[Notes]\r\n" + pad +
            "\r\n[Settings]\r\nTTimer=5\r\n[Tail]\r\n[FTP]\r\nLogin=x\r\n"
            "[Settings]\r\nTTimer=9\r\n",
    };
    const std::vector<ProfileEntry> exit = {
        {"Settings", "TTimer", "2"},       {"Settings", "PositionH", "1440"},
        {"Settings", "PositionV", "-300"}, {"Settings", "Start Auto", "Vrai"},
        {"Settings", "Save Log", "Faux"},  {"Settings", "Minimize", "Vrai"}};
    // Touches three sections and ends with a TTimer that has a leading blank. In the table below
    // it goes together with the removal of Password from [FTP], a section it also writes to.
    const std::vector<ProfileEntry> connection = {{"HTTP", "Remote file", "http://a/b"},
                                                  {"FTP", "Domain Name", "h"},
                                                  {"FTP", "Login", "l"},
                                                  {"FTP", "FTP directory", "/"},
                                                  {"FTP", "Keyring", "Vrai"},
                                                  {"Settings", "TTimer", " 10"}};
    const struct {
        const char* name;
        std::vector<ProfileEntry> entries;
        std::vector<ProfileKey> removed;
    } writes[] = {
        {"the exit's", exit, {}},
        {"the settings window's, the password removed", connection, {{"FTP", "Password"}}},
        {"a key twice, spelled two ways, and a new section",
         {{"Settings", "TTimer", "1"},
          {"New", "a", "1"},
          {"settings", "ttimer", "5"},
          {"NEW", "b", "2"}},
         {}},
        {"values with blanks and quotes, and one cut at a line end",
         {{"Settings", "TTimer", " \"x\" "}, {"Settings", "Minimize", "a\r\n[Evil]\r\nb=c"}},
         {}},
        {"names the stream leaves to the whole file",
         {{"Settings", " TTimer", "1"}, {"Settings", "a=b", "c"}, {"[S]", "k", "v"}},
         {}},
        {"a key written and removed", {{"FTP", "Password", "x"}}, {{"FTP", "Password"}}},
        {"only removals", {}, {{"FTP", "Password"}, {"Settings", "TTimer"}, {"None", "k"}}},
        {"nothing", {}, {}},
    };
    for (const std::string& file : files) {
        for (const auto& write : writes) {
            // Names the failing pair in the output; the cut at 60 bytes keeps the padded files
            // from filling it.
            SCOPED_TRACE(std::string(write.name) + " on " + file.substr(0, 60));
            std::string expected = file;
            // The reference result: all entries in order, then the removals. A key in both lists
            // is therefore gone at the end, as the row with Password x needs.
            for (const ProfileEntry& e : write.entries) {
                expected = WriteProfileValue(expected, e.section, e.key, e.value);
            }
            for (const ProfileKey& k : write.removed) {
                expected = RemoveProfileValue(expected, k.section, k.key);
            }
            // Puts the original bytes back for each set of writes, so no result builds on the one
            // before.
            WriteFileBytes(path(), file);
            ASSERT_TRUE(EcrireINI(where, write.entries, write.removed));
            EXPECT_EQ(ReadFileOrEmpty(path()), expected);
        }
    }
    // No file yet: it is created with the writes.
    std::filesystem::remove(path());
    ASSERT_TRUE(EcrireINI(where, exit));
    std::string created;
    for (const ProfileEntry& e : exit) {
        created = WriteProfileValue(created, e.section, e.key, e.value);
    }
    EXPECT_EQ(ReadFileOrEmpty(path()), created);
}

// A save that changes no byte leaves the file as it is: not replaced, so
// neither rewritten nor flushed to disk again.
TEST_F(SettingsFileTest, ASaveThatChangesNothingLeavesTheFileAlone) {
    const std::string before = "; mine\r\n[Settings]\r\nTTimer=2\r\nMinimize=Vrai\r\n\r\n[x]\r\n";
    WriteFileBytes(path(), before);
    struct stat was {};
    ASSERT_EQ(::stat(path().c_str(), &was), 0);
    // The section is given in another case, but its header is not rewritten; the keys are spelled
    // as in the file, since another spelling would change their lines and so the bytes.
    ASSERT_TRUE(EcrireINI(where, {{"Settings", "TTimer", "2"}, {"settings", "Minimize", "Vrai"}}));
    struct stat now {};
    ASSERT_EQ(::stat(path().c_str(), &now), 0);
    // A new file renamed into place would have another inode number, as the old file still holds
    // its own while the new one is made. Equal bytes alone could not show the difference.
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(ReadFileOrEmpty(path()), before);
    // A save with a real change must still go through, so the shortcut does not depend on the keys
    // alone.
    ASSERT_TRUE(EcrireINI(where, {{"Settings", "Minimize", "Faux"}}));
    EXPECT_EQ(ReadFileOrEmpty(path()),
              "; mine\r\n[Settings]\r\nTTimer=2\r\nMinimize=Faux\r\n\r\n[x]\r\n");
}

// --- Every key in one reading of the file -----------------------------------

TEST_F(SettingsFileTest, OneReadingGivesWhatEachReadOfAKeyGives) {
    // Mixes what a single reading could treat differently from a read of one key: a byte order
    // mark, names in other cases, both kinds of quotes, a second [ftp], a key without "=" and a
    // last line without an end.
    WriteFileBytes(path(),
                   "\xEF\xBB\xBF; kept\r\n[http]\r\nREMOTE FILE = \"http://127.0.0.1:8/x\" \r\n"
                   "Private addresses='oui'\r\nTemporary IPv6=Vrai\r\n"
                   "[FTP]\nLogin=l\nPassive=Faux\n[ftp]\nLogin=second\n"
                   "[Settings]\r\nTTimer= 10\r\nMinimize\r\nNotify=faux\r\npositionH=12.5");
    // Made after the file is written and before ReadSettings, so that only the opens of that one
    // call are counted.
    OpenCounter opens(path());
    // If the watch could not be set up, the count below would say nothing, so the test stops here.
    ASSERT_TRUE(opens.watching());
    const Settings settings = ReadSettings(where);
    // Has to be taken before the loop below, as LireINI reads the file again for each key.
    EXPECT_EQ(opens.take(), 1);
    const struct {
        const char* section;
        const char* key;
        std::string read;
    } keys[] = {
        {"HTTP", "Remote file", settings.connection.checkPageUrl},
        {"HTTP", "Private addresses", settings.connection.privateAddresses.word()},
        {"HTTP", "Temporary IPv6", settings.temporaryIpv6.word()},
        {"ftp", "LOGIN", settings.connection.login},
        {"FTP", "Passive", settings.connection.passive.word()},
        {"FTP", "Domain Name", settings.connection.ftpHost},
        {"Settings", "TTimer", settings.interval},
        {"Settings", "Minimize", settings.minimize.word()},
        {"Settings", "Notify", settings.notify.word()},
        {"Settings", "Save Log", settings.saveLog.word()},
    };
    for (const auto& key : keys) {
        // Both ways of reading must agree on each key, also on those the file lacks, such as
        // Domain Name and Save Log, and on Minimize, which has no "=".
        EXPECT_EQ(key.read, LireINI(where, key.section, key.key)) << key.key;
    }
    EXPECT_EQ(settings.connection.checkPageUrl, "http://127.0.0.1:8/x");
    // The first [FTP] wins; "second" stands in a later section of the same name.
    EXPECT_EQ(settings.connection.login, "l");
    EXPECT_EQ(settings.connection.intervalMinutes, 10);
    // The optional tells a chosen "no" from no choice at all: Faux gives false and not an empty
    // optional.
    EXPECT_EQ(settings.connection.passive.chosen(), std::optional<bool>(false));
    EXPECT_FALSE(settings.connection.privateAddresses.yes()) << "only Vrai is yes";
    EXPECT_TRUE(settings.temporaryIpv6.yes());
    // The value is "faux" in small letters: names are matched without regard to case, values are
    // not.
    EXPECT_FALSE(settings.notify.no()) << "only Faux is no";
    // positionH on the unfinished last line lands in top, and 12.5 is exact in a float, so a plain
    // comparison is enough.
    EXPECT_EQ(settings.top, 12.5f);
}

}  // namespace
