// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Language.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

// Checks which language the program picks from the environment, and that the C library's messages
// stay English while the user's formats are taken. ChooseLanguage gets its variables through a
// lookup function, so the table runs without touching the real environment. The last test does
// change the process's environment and locale, since setlocale and strerror read nothing else, and
// resets them before its checks.
struct LanguageCase {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* expected;
};

class ChooseLanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(ChooseLanguageTest, GettextOrder) {
    const LanguageCase& row = GetParam();
    // Stands in for getenv: nullptr for an unset variable, while one set to "" comes back as an
    // empty string. The pointers point into the row, which outlives the call.
    const std::string chosen = ChooseLanguage([&row](const char* name) -> const char* {
        auto found = row.environment.find(name);
        return found == row.environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(chosen, row.expected);
}

// The locale comes from the first non-empty one of LC_ALL, LC_MESSAGES and LANG. LANGUAGE goes
// before it, but only if that locale is set and is neither C nor POSIX. Its list is read from left
// to right: in "de:fr_CA:en", de is not shipped, fr_CA counts as fr and en is not reached. If
// nothing in the list is shipped, the locale decides, and English is the last resort.
const LanguageCase kCases[] = {
    {"NothingSet", {}, "en"},
    {"LangFrench", {{"LANG", "fr_FR.UTF-8"}}, "fr"},
    {"LangFrenchNoRegion", {{"LANG", "fr"}}, "fr"},
    {"LangCanadianModifier", {{"LANG", "fr_CA.UTF-8@euro"}}, "fr"},
    {"LangGerman", {{"LANG", "de_DE.UTF-8"}}, "en"},
    {"LangEnglish", {{"LANG", "en_GB.UTF-8"}}, "en"},
    {"LcMessagesOverLang", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, "fr"},
    {"LcAllOverLcMessages", {{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, "en"},
    {"LcAllFrench", {{"LC_ALL", "fr_BE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "fr"},
    {"EmptyLcAllSkipped", {{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, "fr"},
    {"LanguageOverLocale", {{"LANGUAGE", "fr"}, {"LANG", "en_US.UTF-8"}}, "fr"},
    {"LanguageEnglishOverFrenchLocale", {{"LANGUAGE", "en"}, {"LANG", "fr_FR.UTF-8"}}, "en"},
    {"LanguageListFirstShippedWins", {{"LANGUAGE", "de:fr_CA:en"}, {"LANG", "en_US.UTF-8"}}, "fr"},
    {"LanguageListEmptyEntries", {{"LANGUAGE", "::fr"}, {"LANG", "C.UTF-8"}}, "fr"},
    {"LanguageNoneShippedFallsToLocale", {{"LANGUAGE", "de:it"}, {"LANG", "fr_FR.UTF-8"}}, "fr"},
    {"LanguageNoneShippedNorLocale", {{"LANGUAGE", "de:it"}, {"LANG", "es_ES.UTF-8"}}, "en"},
    {"LanguageIgnoredUnderC", {{"LANGUAGE", "fr"}, {"LC_ALL", "C"}}, "en"},
    {"LanguageIgnoredUnderPosix", {{"LANGUAGE", "fr"}, {"LANG", "POSIX"}}, "en"},
    {"LanguageIgnoredWithoutLocale", {{"LANGUAGE", "fr"}}, "en"},
    {"LanguageHonouredUnderCUtf8", {{"LANGUAGE", "fr"}, {"LANG", "C.UTF-8"}}, "fr"},
    {"CLocaleIsEnglish", {{"LANG", "C"}}, "en"},
    {"CUtf8IsEnglish", {{"LC_ALL", "C.UTF-8"}}, "en"},
    {"LookAlikeIsNotFrench", {{"LANG", "fry_NL.UTF-8"}}, "en"},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ChooseLanguageTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LanguageCase>& row) {
                             return std::string(row.param.name);
                         });

// A French locale of the test's own: the user's formats are taken, but the C
// library's messages (strerror's, inside causes the state file keeps) stay
// English, whatever LANGUAGE says.
TEST(SystemMessages, StayEnglishUnderAFrenchLocaleWhileItsFormatsAreTaken) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/quorvel-locale-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string made = std::string(folder) + "/fr_FR.UTF-8";
    const std::string command = "localedef -i fr_FR -f UTF-8 '" + made + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(made)) {
        // Removed by hand because no guard object owns the folder and the skip returns at once.
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "no fr_FR locale source to build (Debian's locales package)";
    }
    ::setenv("LOCPATH", folder, 1);
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    ::setenv("LANGUAGE", "fr", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LC_TIME");

    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    // Taken before the call under test, to learn whether a French message exists at all. It is
    // copied because a later strerror may reuse its buffer.
    const std::string french = std::strerror(ENOENT);
    TakeUserLocaleKeepingSystemMessagesEnglish();
    const std::string kept = std::strerror(ENOENT);
    const std::string dates = ::nl_langinfo(D_FMT);

    // Locale, variables and folder are dealt with before any check, so neither the skip nor a
    // failure below can leave them to later tests.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    ::unsetenv("LANG");
    ::unsetenv("LANGUAGE");
    std::filesystem::remove_all(folder);

    // With an English text even under the French locale, the check on kept would pass whatever the
    // function did.
    if (french == "No such file or directory") {
        GTEST_SKIP() << "the C library's French messages are not installed (libc-l10n)";
    }
    EXPECT_EQ(kept, "No such file or directory");
    EXPECT_EQ(dates, "%d/%m/%Y") << "the user's date format is still taken";
}

}  // namespace
