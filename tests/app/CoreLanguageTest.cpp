// SPDX-License-Identifier: GPL-3.0-or-later
// The core's catalogue: the PO reading, the arguments, and the program's
// --help, --check and command-line errors in French (the issue's
// LANGUAGE=fr quorvel --check), English left as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <unordered_map>

#include "app/CommandLine.h"
#include "app/FirstRun.h"
#include "base/Catalogue.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

// Tests translation from the inside out: PO text parsed into a map, lookups and argument filling
// in this process, then the program itself run as a child with a chosen locale environment. Tables
// drive the parser and the translation of causes; the later tests write a settings file, run the
// program and read its streams. Several of them run an English and a French program on the same
// settings, since the language may change what is said but not what is written to the state, the
// log and the uploaded page. The limit below bounds each wait for the program.
constexpr auto kPatience = std::chrono::seconds(20);
const std::string kNarrowSpace = "\u202f";
// LANGUAGE alone picks French here. The locale must be something other than plain C, which ignores
// LANGUAGE, and C.UTF-8 spares the test from needing an installed French locale.
const std::vector<std::string> kFrench = {"LC_ALL=C.UTF-8", "LANGUAGE=fr"};

// expected is the whole map, so an entry too many fails a case just as a missing one does.
struct PoCase {
    const char* name;
    const char* po;
    std::unordered_map<std::string, std::string> expected;
};

class ParsePoTextTest : public testing::TestWithParam<PoCase> {};

// ParsePoText can also collect cause patterns through a second argument; it is optional and left
// out here.
TEST_P(ParsePoTextTest, FinishedEntriesOnly) {
    EXPECT_EQ(ParsePoText(GetParam().po), GetParam().expected);
}

// In these literals \n ends a line of the PO text, while \\n is an escape the parser has to
// decode. An empty msgid is the header only if no continuation lines follow: in ContinuationLines
// the pieces "a\n" and "b" join into one key. In FuzzyAfterAnEntryWithoutABlank the fuzzy mark
// closes entry a and counts for b, so a is kept and b is dropped.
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

// The row's name becomes part of the test's name. GoogleTest wants such names unique and made of
// letters, digits and underscores, so a new row needs one of its own.
INSTANTIATE_TEST_SUITE_P(Table, ParsePoTextTest, testing::ValuesIn(kPoCases),
                         [](const testing::TestParamInfo<PoCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CoreCatalogue, CausePatternsAreTheMarkedEntriesFinishedOrNot) {
    std::vector<std::string> causes;
    // The "#. cause" mark and the state of the translation are judged separately. "Check %1" is
    // fuzzy and the login text is empty, yet both count as causes; "settings" is translated but
    // unmarked, so it is only in the table.
    const auto table = ParsePoText(
        "#. cause\nmsgid \"the server\"\nmsgstr \"le serveur\"\n\n"
        "msgid \"settings\"\nmsgstr \"param\"\n\n"
        "#. cause\n#, fuzzy\nmsgid \"Check %1\"\nmsgstr \"V %1\"\n\n"
        "#. cause\nmsgid \"Login refused by %1. %2.\"\nmsgstr \"\"\n",
        &causes);
    // The patterns come in the order of the PO text.
    EXPECT_EQ(causes,
              (std::vector<std::string>{"the server", "Check %1", "Login refused by %1. %2."}));
    // The two are "the server" and "settings".
    EXPECT_EQ(table.size(), 2u) << "fuzzy and untranslated entries have no translation";
}

TEST(CoreCatalogue, ArgumentsAndLanguages) {
    EXPECT_EQ(FillArgs("%1 over %2", {"check page", "IPv6"}), "check page over IPv6");
    // The number picks the argument, not the place in the text, so a translation may reorder them:
    // %2 takes "b" although it comes first.
    EXPECT_EQ(FillArgs("%2 then %1", {"a", "b"}), "b then a");
    // A percent sign without a number, and a number with no argument behind it, stay as written.
    EXPECT_EQ(FillArgs("100% sure, %3 stays", {"a"}), "100% sure, %3 stays");
    EXPECT_EQ(FillArgs("%1", {"%2"}), "%2") << "an argument is not read again";
    EXPECT_EQ(TrIn("fr", "settings"), "param\xC3\xA8tres");
    EXPECT_EQ(TrIn("en", "settings"), "settings");
    EXPECT_EQ(TrIn("de", "settings"), "settings") << "a language not shipped: English";
    // A text missing from the catalogue comes back unchanged, so a forgotten entry shows up as
    // English and not as an empty string.
    EXPECT_EQ(TrIn("fr", "a text nobody wrapped"), "a text nobody wrapped");
}

// Causes are English data; TrCause says them in French where they are shown.
struct CauseCase {
    const char* name;
    std::string english;
    std::string french;
};

class TrCauseTest : public testing::TestWithParam<CauseCase> {};

// The English half guards the other direction: asked for English, a cause must come back byte for
// byte.
TEST_P(TrCauseTest, SaysTheEnglishCauseInFrench) {
    EXPECT_EQ(TrCauseIn("fr", GetParam().english), GetParam().french);
    EXPECT_EQ(TrCauseIn("en", GetParam().english), GetParam().english);
}

// The same character as kNarrowSpace, under a name short enough for the table. Both this and
// kApostrophe must stay above kCauseCases: the table is built from them at start-up, and objects
// in one source file are initialised in the order they are defined.
const std::string kN = "\u202f";  // the narrow no-break space before : and ;
// The typographic apostrophe. A plain ' in an expected text would not match.
const std::string kApostrophe = "\u2019";

// Causes nest, and the parts are translated in their turn: "the server" becomes "le serveur" by
// itself and also inside "Cannot connect to the server", where it goes in as it is, giving "à le
// serveur". Quoted text is data from elsewhere and stays, so "530 the server" keeps its English
// words while the advice after it is translated. Details in no known pattern, such as libcurl's or
// "connection refused", stay too. The last rows show that colons and semicolons alone make no
// cause, and that empty stays empty.
const CauseCase kCauseCases[] = {
    {"LiteralFragment", "the server", "le serveur"},
    {"ArgumentsOutsideTextKept",
     "Connection refused by 203.0.113.7:21: no server listens there. Check the port in the FTP "
     "host and that the server runs.",
     "Connexion refus\u00e9e par 203.0.113.7:21" + kN + ": aucun serveur n" + kApostrophe +
         "y \u00e9coute. V\u00e9rifiez le port dans l" + kApostrophe +
         "h\u00f4te FTP et que le serveur tourne."},
    {"NestedFixAndPlace",
     "Cannot connect to the server. Check the network and the address in the check page URL.",
     "Connexion impossible \u00e0 le serveur. V\u00e9rifiez le r\u00e9seau et l" + kApostrophe +
         "adresse dans l" + kApostrophe + "URL de la page de v\u00e9rification."},
    {"ServerReplyNeverTranslated",
     "Login refused by ftp.example.org:21: \"530 the server\". Check Login and Password.",
     "Connexion refus\u00e9e par ftp.example.org:21" + kN +
         ": \"530 the server\". V\u00e9rifiez Identifiant et Mot de passe."},
    {"QuotedNameNeverTranslated",
     "Name not found: \"the server\" is not a known host. Check the server name in the FTP host.",
     "Nom introuvable" + kN + ": \"the server\" n" + kApostrophe +
         "est pas un h\u00f4te connu. V\u00e9rifiez le nom du serveur dans l" + kApostrophe +
         "h\u00f4te FTP."},
    {"LibcurlDetailKeptAfterTheCause",
     "Certificate not trusted for 198.51.100.4:990. Give the server a certificate from a trusted "
     "authority for this name. Detail: SSL certificate problem: self-signed certificate.",
     "Certificat non reconnu pour 198.51.100.4:990. Donnez au serveur un certificat d" +
         kApostrophe + "une autorit\u00e9 reconnue pour ce nom. D\u00e9tail" + kN +
         ": SSL certificate problem: self-signed certificate."},
    {"UploadCauseTwoLevelsDeep",
     "the directory \"/www\" does not exist on the server: \"550 No such directory.\"; check "
     "FTP directory",
     "le dossier \"/www\" n" + kApostrophe + "existe pas sur le serveur" + kN +
         ": \"550 No such directory.\"" + kN + "; v\u00e9rifiez Dossier FTP"},
    {"PrivateAnswer",
     "the check page answered a private address 192.168.1.2: it must run outside your network, or "
     "tick Accept private addresses in the settings (Private addresses=Vrai) for a check page "
     "inside it",
     "la page de v\u00e9rification a r\u00e9pondu une adresse priv\u00e9e, 192.168.1.2" + kN +
         ": elle doit tourner hors de votre r\u00e9seau, ou cochez Accepter les adresses "
         "priv\u00e9es dans les param\u00e8tres (Private addresses=Vrai) pour une page de "
         "v\u00e9rification \u00e0 l" +
         kApostrophe + "int\u00e9rieur"},
    {"HttpStatus",
     "HTTP status 404 from the check page. No page at this address: check the path in the check "
     "page URL.",
     "Statut HTTP 404 de la page de v\u00e9rification. Aucune page \u00e0 cette adresse" + kN +
         ": v\u00e9rifiez le chemin dans l" + kApostrophe + "URL de la page de v\u00e9rification."},
    {"ServerReplyThatReadsLikeACauseKeptWhole",
     "Login refused by ftp.example.org:21: \"530 Timed out: the server; bye\". Check Login and "
     "Password.",
     "Connexion refus\u00e9e par ftp.example.org:21" + kN +
         ": \"530 Timed out: the server; bye\". V\u00e9rifiez Identifiant et Mot de passe."},
    {"DnsClockDifferenceKept",
     "Time of the signature refused by the DNS server \"192.0.2.53\" (BADTIME): this machine's "
     "clock is 400 s ahead of the server's. Set this machine's clock right (automatic time).",
     "Heure de la signature refus\u00e9e par le serveur DNS \"192.0.2.53\" (BADTIME)" + kN + ": l" +
         kApostrophe +
         "horloge de cette machine avance de 400 s sur celle du serveur. "
         "Mettez l" +
         kApostrophe + "horloge de cette machine \u00e0 l" + kApostrophe +
         "heure (heure automatique)."},
    {"SecondCheckPageReworded",
     "the second check page answered a private address 192.168.1.2: it must run outside your "
     "network, or tick Accept private addresses in the settings (Private addresses=Vrai) for a "
     "check page inside it",
     "la seconde page de v\u00e9rification a r\u00e9pondu une adresse priv\u00e9e, 192.168.1.2" +
         kN +
         ": elle doit tourner hors de votre r\u00e9seau, ou cochez Accepter les adresses "
         "priv\u00e9es dans les param\u00e8tres (Private addresses=Vrai) pour une page de "
         "v\u00e9rification \u00e0 l" +
         kApostrophe + "int\u00e9rieur"},
    {"KeyringDetailKept",
     "the keyring did not answer in time (no reply in 25 s); check that it runs and answer its "
     "unlock prompt, if one shows",
     "le trousseau de cl\u00e9s n" + kApostrophe +
         "a pas r\u00e9pondu \u00e0 temps (no reply in "
         "25 s)" +
         kN + "; v\u00e9rifiez qu" + kApostrophe +
         "il tourne et r\u00e9pondez \u00e0 sa demande de d\u00e9verrouillage, s" + kApostrophe +
         "il en affiche une"},
    {"RunOnChangeFirstLineKept", "\"notify.sh\" exited with status 3: disk full",
     "\"notify.sh\" s" + kApostrophe + "est termin\u00e9 avec le statut 3" + kN + ": disk full"},
    {"SftpPinFileThreeLevels",
     "the file of trusted SFTP servers \"/home/u/.ssh/known_hosts\" cannot be read: it is a "
     "directory; the server's key cannot be checked (nothing was sent)",
     "le fichier des serveurs SFTP de confiance \"/home/u/.ssh/known_hosts\" ne peut pas "
     "\u00eatre lu" +
         kN + ": it is a directory" + kN +
         "; la cl\u00e9 du serveur ne peut pas "
         "\u00eatre v\u00e9rifi\u00e9e (rien n" +
         kApostrophe + "a \u00e9t\u00e9 envoy\u00e9)"},
    {"Dyndns2HttpStatus",
     "HTTP status 503 from the dyndns2 server: it failed. Nothing to change "
     "here: it is asked again later.",
     "Statut HTTP 503 du serveur dyndns2" + kN +
         ": il a \u00e9chou\u00e9. Rien \u00e0 changer "
         "ici" +
         kN + ": la demande sera refaite plus tard."},
    {"BusNothingAnswers", "nothing answers at unix:path=/run/none (connection refused)",
     "rien ne r\u00e9pond \u00e0 unix:path=/run/none (connection refused)"},
    {"BusSilentWithin", "the bus at unix:path=/run/bus did not answer within 25 s",
     "le bus \u00e0 unix:path=/run/bus n" + kApostrophe + "a pas r\u00e9pondu en 25 s"},
    {"RouterWithoutEventUrl", "its description names no event URL",
     "sa description ne nomme aucune URL d" + kApostrophe + "\u00e9v\u00e8nements"},
    {"FileLargerThan", "it is larger than 64 KiB", "il d\u00e9passe 64 KiB"},
    {"FileIsADirectory", "it is a directory, not a file",
     "c" + kApostrophe + "est un dossier, pas un fichier"},
    {"UnknownTextUnchanged", "The check page said something new: see for yourself.",
     "The check page said something new: see for yourself."},
    {"PunctuationAloneLeavesOutsideText", "421 Too many users: try later; bye.",
     "421 Too many users: try later; bye."},
    {"Empty", "", ""},
};

// One case can be run by its name, as in
// Table/TrCauseTest.SaysTheEnglishCauseInFrench/PrivateAnswer.
INSTANTIATE_TEST_SUITE_P(Table, TrCauseTest, testing::ValuesIn(kCauseCases),
                         [](const testing::TestParamInfo<CauseCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(TrCause, ALongTextOfSeparatorsEndsWithinItsBoundedWork) {
    // Thousands of places where a pattern's parts could split it: the bounded
    // work ends the search (CTest's time-out would catch one that does not).
    std::string text;
    // Each round adds 30 characters with one colon and one semicolon, so the text has 60,000
    // characters and 4000 separators to try.
    for (int i = 0; i < 2000; ++i) {
        text += "Check the server: the server; ";
    }
    // Only an answer is asked for. Whether such a text comes back translated, in part or not at
    // all, is left open.
    EXPECT_FALSE(TrCauseIn("fr", text).empty());
}

TEST(ProgramInFrench, HelpIsTheFrenchUsageAndEnglishStaysAsItWas) {
    // This process runs under the C locale: UsageText is the English one.
    const std::string english = UsageText();
    // The usage text as a whole is the catalogue's key below, so it is checked first to be the
    // English one.
    ASSERT_EQ(english.rfind("Usage: quorvel [--headless", 0), 0u);
    const std::string french = TrIn("fr", english);
    // TrIn returns its input when it finds no translation. Without this stop, a usage text changed
    // without its French entry would turn the comparisons with french into comparisons with
    // English.
    ASSERT_NE(french, english);

    // The same program is run again for each environment. The exact comparisons rely on
    // standardOutput holding the latest run's text only.
    ProgramProcess program;
    EXPECT_EQ(program.run({"--help"}, kPatience, kFrench), 0);
    EXPECT_EQ(program.standardOutput(), french);
    // French sets a narrow no-break space before the colon, so the French line differs from the
    // English one even at the word Usage.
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
    // LC_ALL is passed empty in this run because a value in it would outrank LANG.
    EXPECT_EQ(program.standardOutput(), french);

    // The line break at the end of the expected text pins the whole first line. What follows it is
    // not compared here.
    EXPECT_EQ(program.run({"--bogus"}, kPatience, kFrench), kUsageExitStatus);
    EXPECT_EQ(program.standardError().rfind("quorvel: option inconnue \"--bogus\"\n", 0), 0u)
        << program.standardError();
}

TEST(ProgramInFrench, CheckSaysItsVerdictsInFrench) {
    ProgramProcess program;
    // No settings file has been written yet, so the first verdict fails, the check page is
    // reported as not tried, and the status is 1.
    EXPECT_EQ(program.run({"--check"}, kPatience, kFrench), 1);
    const std::string missing = program.standardOutput();
    // The literal is cut after \x89 on purpose: a hex escape takes in every hex digit that
    // follows, and the C of CHEC is one. Joining the pieces would change the character or fail to
    // compile. The same cut appears before other letters from a to f below.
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
    // Catches a verdict that was left in English among the translated ones.
    EXPECT_EQ(missing.find("FAILED"), std::string::npos) << missing;

    // The first run's placeholders: named by their keys, which stay English.
    WriteFileBytes(program.file("quorvel.cfg"),
                   SettingsText{.checkPage = kFirstRunCheckPage}.text());
    // The status is not looked at here; the English run on the same file below expects 1.
    program.run({"--check"}, kPatience, kFrench);
    const std::string placeholders = program.standardOutput();
    EXPECT_NE(placeholders.find("[HTTP] Remote file contient encore la valeur provisoire"),
              std::string::npos)
        << placeholders;

    // English as it was.
    EXPECT_EQ(program.run({"--check"}, kPatience), 1);
    // The key name, [HTTP] Remote file, is the same in both languages, because it is what the user
    // has to find in the settings file.
    EXPECT_NE(program.standardOutput().find("check page: FAILED - not tried: [HTTP] Remote file "
                                            "is still the first-run placeholder"),
              std::string::npos)
        << program.standardOutput();
}

// What two runs must share byte for byte once their own times and process
// ids are left out: the state file's other lines, the log's entries.
std::string WithoutTimes(const std::string& text) {
    // Matches times such as 01/02/25  10:11:12, with two spaces between date and time. A change in
    // that format would leave the times in place and make the comparisons of two runs fail.
    static const std::regex stamp(R"(\d\d/\d\d/\d\d  \d\d:\d\d:\d\d)");
    // The first group keeps the line break in front of the key and is put back with $1, so no
    // lines are joined: "\npid=412" becomes "\npid=<own>". The value stops before the next break,
    // which leaves that break for a key on the following line.
    static const std::regex own(R"((^|\n)(pid|started|last_check|next_check)=[^\n]*)");
    return std::regex_replace(std::regex_replace(text, stamp, "<time>"), own, "$1$2=<own>");
}

TEST(ProgramInFrench, StorePasswordWithNothingOnStandardInputSaysSoInFrench) {
    ProgramProcess program;
    // The file does hold a password, so the test can tell that it is neither taken in place of the
    // missing input nor shown.
    WriteFileBytes(program.file("quorvel.cfg"),
                   "[FTP]\r\nDomain Name=ftp.example.org\r\nLogin=alice\r\n"
                   "Password=in-the-file-s3cret\r\n");
    EXPECT_NE(program.run({"--store-password"}, kPatience, kFrench), 0);
    // The whole error text is compared, so nothing, not even the usage, may follow this one line.
    EXPECT_EQ(program.standardError(),
              "quorvel: l\u2019entr\u00e9e standard n\u2019a donn\u00e9 aucun mot de "
              "passe" +
                  kNarrowSpace + "; un mot de passe vide n\u2019est jamais enregistr\u00e9\n");
    // Only the tail of the password is searched for, which also catches a partly shown one.
    EXPECT_EQ(program.output().find("s3cret"), std::string::npos);
}

TEST(ProgramInFrench, OnceAndStatusSayTheCauseInFrenchTheFilesStayEnglish) {
    // Both programs use this one page and one FTP server, so addresses and ports in their texts
    // agree and the files can be compared.
    HttpTestServer page;
    page.setRootBody("203.0.113.7");
    FtpTestServer ftp;
    // A password the server refuses: the upload fails with a cause.
    const std::string settings = "[HTTP]\r\nRemote file=" + page.url("/") +
                                 "\r\n[FTP]\r\nDomain Name=" + ftp.host() +
                                 "\r\nLogin=" + ftp.user() + "\r\nPassword=not-" + ftp.password() +
                                 "\r\nFTP directory=/\r\n[Settings]\r\nSave Log=Vrai\r\n";
    // Two separate programs, each with its own directory, so that neither run reads or overwrites
    // the other's state and log.
    ProgramProcess english;
    ProgramProcess french;
    for (ProgramProcess* program : {&english, &french}) {
        WriteFileBytes(program->file("quorvel.cfg"), settings);
    }
    // A refused upload ends with 2 in both languages: the status does not depend on the locale.
    EXPECT_EQ(english.run({"--once"}, kPatience, {"LC_ALL=C.UTF-8"}), 2) << english.output();
    EXPECT_EQ(french.run({"--once"}, kPatience, kFrench), 2) << french.output();

    const std::string said = french.standardError();
    EXPECT_NE(said.find("\xC3\xA9"
                        "chec de l\u2019envoi" +
                        kNarrowSpace +
                        ": Connexion refus\xC3\xA9"
                        "e par " +
                        ftp.host()),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("V\xC3\xA9rifiez Identifiant et Mot de passe."), std::string::npos) << said;
    // The cause must be replaced, not shown in French next to the English.
    EXPECT_EQ(said.find("Login refused"), std::string::npos) << said;
    EXPECT_NE(english.standardError().find("upload failed: Login refused by " + ftp.host()),
              std::string::npos)
        << english.standardError();
    // The journal's copies of the log entries stay as the log has them.
    EXPECT_NE(said.find("Erreur transfert !"), std::string::npos) << said;

    // The content is checked to be non-empty first, since two files that are both empty or not
    // there would compare equal and prove nothing.
    for (const char* name : {"quorvel.state", "quorvel Log.txt", "IP_Actu.php"}) {
        const std::string written = ReadFileOrEmpty(english.file(name));
        EXPECT_FALSE(written.empty()) << name;
        EXPECT_EQ(WithoutTimes(ReadFileOrEmpty(french.file(name))), WithoutTimes(written)) << name;
    }
    // The state keeps the English cause, which is what lets a later --status say it in whatever
    // language it is run in. The leading line break ties the key to the start of a line.
    EXPECT_NE(ReadFileOrEmpty(french.file("quorvel.state")).find("\nlast_cause=Login refused by "),
              std::string::npos);

    // --status reads the English state and says it in French.
    ProgramProcess status(french, ProgramProcess::Share::HomeAndProgram);
    // This run depends on the state left by the --once run above, so it has to come after it. It
    // repeats the 2 of the failed upload.
    EXPECT_EQ(status.run({"--status"}, kPatience, kFrench), 2) << status.output();
    const std::string stands = status.standardOutput();
    // The pieces are looked up one by one, so their order in the answer is not checked. The
    // directory is that of the French program, whose state is being read.
    for (const std::string& text :
         std::vector<std::string>{"Quorvel ne tourne pas depuis " + french.directory() + ".",
                                  "Sa derni\xC3\xA8re ex\xC3\xA9"
                                  "cution \xC3\xA9tait une v\xC3\xA9rification "
                                  "unique (--once)",
                                  "Derni\xC3\xA8re v\xC3\xA9rification" + kNarrowSpace + ": ",
                                  "l\u2019envoi a \xC3\xA9"
                                  "chou\xC3\xA9" +
                                      kNarrowSpace +
                                      ": Connexion refus\xC3\xA9"
                                      "e par " +
                                      ftp.host(),
                                  std::string("V\xC3\xA9rifiez Identifiant et Mot de passe.")}) {
        EXPECT_NE(stands.find(text), std::string::npos) << text << "\n" << stands;
    }
    // The English program's own state gives the counterpart, with the cause as it was stored.
    ProgramProcess inEnglish(english, ProgramProcess::Share::HomeAndProgram);
    EXPECT_EQ(inEnglish.run({"--status"}, kPatience), 2);
    EXPECT_NE(inEnglish.standardOutput().find(", the upload failed: Login refused by "),
              std::string::npos)
        << inEnglish.standardOutput();
}

// The service's notes on standard error speak French; the journal's copies of
// the log entries, the lines without "quorvel: ", stay the log's bytes.
TEST(ProgramInFrench, HeadlessSaysItsBusNoteInFrenchTheEntryLinesStayEnglish) {
    HttpTestServer page;
    page.setRootBody("203.0.113.7");
    FtpTestServer ftp;
    // Unlike the --once test, the password is the right one here, so the upload succeeds and the
    // log gets its "Transfert OK" entry.
    const std::string settings = "[HTTP]\r\nRemote file=" + page.url("/") +
                                 "\r\n[FTP]\r\nDomain Name=" + ftp.host() +
                                 "\r\nLogin=" + ftp.user() + "\r\nPassword=" + ftp.password() +
                                 "\r\nFTP directory=/\r\n[Settings]\r\nSave Log=Vrai\r\n";
    ProgramProcess english;
    ProgramProcess french;
    // Keeps the lines that do not begin with "quorvel: ", which are the log entries, and blanks
    // their times: "quorvel: note\nentry\n" gives "entry\n". The notes have to go, because they
    // differ by language and by each program's home directory.
    auto entries = [](const std::string& said) {
        std::string lines;
        std::size_t at = 0;
        while (at < said.size()) {
            std::size_t end = said.find('\n', at);
            // The end is moved past the line break, so the line keeps its break and the loop
            // always advances. A last line without one is taken up to the end of the text.
            end = end == std::string::npos ? said.size() : end + 1;
            const std::string line = said.substr(at, end - at);
            if (line.rfind("quorvel: ", 0) != 0) {
                lines += line;
            }
            at = end;
        }
        return WithoutTimes(lines);
    };
    // One program is started, awaited and stopped before the other starts, so they never use the
    // servers at the same time.
    for (ProgramProcess* program : {&english, &french}) {
        WriteFileBytes(program->file("quorvel.cfg"), settings);
        std::vector<std::string> environment =
            program == &french ? kFrench : std::vector<std::string>{"LC_ALL=C.UTF-8"};
        // A system bus address where nothing listens: the note about it.
        environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + program->home() + "/no-bus");
        program->start({"--headless"}, environment);
        // The service runs until it is stopped, so the test waits for the upload's entry first.
        // Stopping earlier could cut the entries off at a different point in each language and
        // make the comparison below fail at random.
        EXPECT_TRUE(program->awaitWhileRunning(
            [&] { return program->standardError().find("Transfert OK") != std::string::npos; },
            kPatience))
            << program->output();
        // SIGTERM is the ordinary way to end the service, so it must leave with 0.
        EXPECT_EQ(program->stop(SIGTERM, kPatience), 0) << program->output();
    }
    const std::string said = french.standardError();
    // The reason in brackets is itself a cause put into French, inside a note that is translated
    // around it. The path is the French program's own.
    EXPECT_NE(said.find("quorvel: aucun bus syst\u00e8me (rien ne r\u00e9pond \u00e0 unix:path=" +
                        french.home() + "/no-bus"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(")" + kNarrowSpace +
                        "; les v\u00e9rifications suivent l\u2019intervalle "
                        "seulement"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("no system bus"), std::string::npos) << said;
    EXPECT_NE(english.standardError().find("quorvel: no system bus (nothing answers at"),
              std::string::npos)
        << english.standardError();
    // Makes sure there are entries at all; without it the equality below would also hold for two
    // empty texts.
    EXPECT_NE(entries(said).find("Transfert OK - "), std::string::npos) << said;
    EXPECT_EQ(entries(said), entries(english.standardError()));
}

}  // namespace
