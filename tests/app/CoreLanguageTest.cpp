// SPDX-License-Identifier: GPL-3.0-or-later
// The core's catalogue: the PO reading, the arguments, and the program's
// --help, --check and command-line errors in French (the issue's
// LANGUAGE=fr quorvel --check), English left as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_map>

#include "app/CommandLine.h"
#include "app/FirstRun.h"
#include "base/Catalogue.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(20);
const std::string kNarrowSpace = "\u202f";
const std::vector<std::string> kFrench = {"LC_ALL=C.UTF-8", "LANGUAGE=fr"};

struct PoCase {
    const char* name;
    const char* po;
    std::unordered_map<std::string, std::string> expected;
};

class ParsePoTextTest : public testing::TestWithParam<PoCase> {};

TEST_P(ParsePoTextTest, FinishedEntriesOnly) {
    EXPECT_EQ(ParsePoText(GetParam().po), GetParam().expected);
}

const PoCase kPoCases[] = {
    {"HeaderLeftOut", "msgid \"\"\nmsgstr \"\"\n\"Language: fr\\n\"\n", {}},
    {"OneEntry",
     "msgid \"settings\"\nmsgstr \"param\xC3\xA8tres\"\n",
     {{"settings", "param\xC3\xA8tres"}}},
    {"ContinuationLines",
     "msgid \"\"\n\"a\\n\"\n\"b\"\nmsgstr \"\"\n\"c\\n\"\n\"d\"\n",
     {{"a\nb", "c\nd"}}},
    {"Escapes",
     "msgid \"say \\\"x\\\" \\\\ \\t\"\nmsgstr \"dis \\\"x\\\"\"\n",
     {{"say \"x\" \\ \t", "dis \"x\""}}},
    {"UntranslatedLeftOut",
     "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\"\nmsgstr \"B\"\n",
     {{"b", "B"}}},
    {"FuzzyLeftOut",
     "#, fuzzy\nmsgid \"a\"\nmsgstr \"A\"\n\nmsgid \"b\"\nmsgstr \"B\"\n",
     {{"b", "B"}}},
    {"FuzzyAfterAnEntryWithoutABlank",
     "msgid \"a\"\nmsgstr \"A\"\n#, fuzzy\nmsgid \"b\"\nmsgstr \"B\"\n",
     {{"a", "A"}}},
    {"CommentsAndCrLf", "# note\r\n#: somewhere\r\nmsgid \"a\"\r\nmsgstr \"A\"\r\n", {{"a", "A"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, ParsePoTextTest, testing::ValuesIn(kPoCases),
                         [](const testing::TestParamInfo<PoCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CoreCatalogue, ArgumentsAndLanguages) {
    EXPECT_EQ(FillArgs("%1 over %2", {"check page", "IPv6"}), "check page over IPv6");
    EXPECT_EQ(FillArgs("%2 then %1", {"a", "b"}), "b then a");
    EXPECT_EQ(FillArgs("100% sure, %3 stays", {"a"}), "100% sure, %3 stays");
    EXPECT_EQ(FillArgs("%1", {"%2"}), "%2") << "an argument is not read again";
    EXPECT_EQ(TrIn("fr", "settings"), "param\xC3\xA8tres");
    EXPECT_EQ(TrIn("en", "settings"), "settings");
    EXPECT_EQ(TrIn("de", "settings"), "settings") << "a language not shipped: English";
    EXPECT_EQ(TrIn("fr", "a text nobody wrapped"), "a text nobody wrapped");
}

TEST(ProgramInFrench, HelpIsTheFrenchUsageAndEnglishStaysAsItWas) {
    // This process runs under the C locale: UsageText is the English one.
    const std::string english = UsageText();
    ASSERT_EQ(english.rfind("Usage: quorvel [--headless", 0), 0u);
    const std::string french = TrIn("fr", english);
    ASSERT_NE(french, english);

    ProgramProcess program;
    EXPECT_EQ(program.run({"--help"}, kPatience, kFrench), 0);
    EXPECT_EQ(program.standardOutput(), french);
    EXPECT_EQ(program.standardOutput().rfind("Usage" + kNarrowSpace + ": quorvel", 0), 0u);

    // LANGUAGE names English over a French locale (not even installed here).
    EXPECT_EQ(program.run({"--help"}, kPatience, {"LC_ALL=", "LANG=fr_FR.UTF-8", "LANGUAGE=en"}),
              0);
    EXPECT_EQ(program.standardOutput(), english);
    // The C locale ignores LANGUAGE, as gettext does.
    EXPECT_EQ(program.run({"--help"}, kPatience, {"LC_ALL=C", "LANGUAGE=fr"}), 0);
    EXPECT_EQ(program.standardOutput(), english);
    // A French locale alone is enough.
    EXPECT_EQ(program.run({"--help"}, kPatience, {"LC_ALL=", "LANG=fr_FR.UTF-8"}), 0);
    EXPECT_EQ(program.standardOutput(), french);

    EXPECT_EQ(program.run({"--bogus"}, kPatience, kFrench), kUsageExitStatus);
    EXPECT_EQ(program.standardError().rfind("quorvel: option inconnue \"--bogus\"\n", 0), 0u)
        << program.standardError();
}

TEST(ProgramInFrench, CheckSaysItsVerdictsInFrench) {
    ProgramProcess program;
    EXPECT_EQ(program.run({"--check"}, kPatience, kFrench), 1);
    const std::string missing = program.standardOutput();
    EXPECT_EQ(missing.rfind("param\xC3\xA8tres" + kNarrowSpace +
                                ": \xC3\x89"
                                "CHEC - aucun fichier "
                                "de param\xC3\xA8tres " +
                                program.file("quorvel.cfg"),
                            0),
              0u)
        << missing;
    EXPECT_NE(missing.find("page de v\xC3\xA9rification" + kNarrowSpace +
                           ": \xC3\x89"
                           "CHEC - pas "
                           "essay\xC3\xA9" +
                           kNarrowSpace + ": "),
              std::string::npos)
        << missing;
    EXPECT_NE(missing.find("connexion FTP et dossier" + kNarrowSpace +
                           ": \xC3\x89"
                           "CHEC"),
              std::string::npos)
        << missing;
    EXPECT_EQ(missing.find("FAILED"), std::string::npos) << missing;

    // The first run's placeholders: named by their keys, which stay English.
    WriteFileBytes(program.file("quorvel.cfg"),
                   SettingsText{.checkPage = kFirstRunCheckPage}.text());
    program.run({"--check"}, kPatience, kFrench);
    const std::string placeholders = program.standardOutput();
    EXPECT_NE(placeholders.find("[HTTP] Remote file contient encore la valeur provisoire"),
              std::string::npos)
        << placeholders;

    // English as it was.
    EXPECT_EQ(program.run({"--check"}, kPatience), 1);
    EXPECT_NE(program.standardOutput().find("check page: FAILED - not tried: [HTTP] Remote file "
                                            "is still the first-run placeholder"),
              std::string::npos)
        << program.standardOutput();
}

}  // namespace
