// SPDX-License-Identifier: GPL-3.0-or-later
// Texts kept as bytes of the locale show decoded in its encoding, in every
// window alike: under a UTF-8 locale, multi-byte characters (dates of a locale
// written with %x, names in the read-me) show as themselves, and only bytes
// that are not valid UTF-8 show as one character each.
#include <clocale>
#include <cstdlib>

#include <QPlainTextEdit>
#include <QTextDocument>

#include "WindowsTestSupport.h"
#include "desktop/FormHelp.h"
#include "desktop/FormLog.h"
#include "desktop/SecondaryWindowsQt.h"
#include "desktop/WindowSupport.h"
#include "fixtures/TempDir.h"

namespace {

// Runs the test under C.UTF-8 and gives the test process its locale back.
class LocaleTextTest : public SecondaryWindowsFixture {
  protected:
    void SetUp() override {
        SecondaryWindowsFixture::SetUp();
        saved_ = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr) << "no C.UTF-8 locale";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, saved_.c_str());
        SecondaryWindowsFixture::TearDown();
    }

  private:
    std::string saved_;
};

TEST_F(LocaleTextTest, BytesDecodeAsUtf8AndOnlyInvalidOnesShowOneByOne) {
    struct Row {
        const char* name;
        std::string bytes;
        QString shown;
    };
    const Row rows[] = {
        {"ascii", "Start : ", "Start : "},
        {"a date written with %x",
         "2026\xE5\xB9\xB4"
         "12\xE6\x9C\x88"
         "22\xE6\x97\xA5",
         QString::fromUtf8("2026年12月22日")},
        {"four-byte character", "\xF0\x9F\x93\xA1", QString::fromUtf8("📡")},
        {"latin-1 byte among valid text", "caf\xE9 \xC3\xA9", QString::fromUtf8("café é")},
        {"lone continuation byte", "a\x80z", QString::fromUtf8("a\u0080z")},
        {"overlong slash", "\xC0\xAF", QString::fromUtf8("\u00C0\u00AF")},
        {"surrogate", "\xED\xA0\x80", QString::fromUtf8("\u00ED\u00A0\u0080")},
        {"cut at the end", "x\xE6\x97", QString::fromUtf8("x\u00E6\u0097")},
        {"CR LF and NUL", std::string("a\r\nb\0c", 6), QString::fromUtf8("a\nb\uFFFDc")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScreenText(row.bytes), row.shown);
    }
}

TEST_F(LocaleTextTest, TheLogAndHelpWindowsShowMultiByteText) {
    const std::string date =
        "2026\xE5\xB9\xB4"
        "12\xE6\x9C\x88"
        "22\xE6\x97\xA5";
    const std::string entry = "Start : \r\n" + date + "  09:05:07 - IP = 192.0.2.1\r\n";
    const QString shownEntry =
        QString::fromUtf8("Start : \n2026年12月22日  09:05:07 - IP = 192.0.2.1\n");
    WriteFileBytes(rig.console.location().logPath(), entry + "\xFF\r\n");
    WriteFileBytes(dir.file("Readme.txt"), "R\xC3\xA9glages \xE2\x80\x94 " + date + "\r\n");

    for (const char* saveLog : {"Vrai", "Faux"}) {
        SCOPED_TRACE(saveLog);
        rig.console.SauverLog = saveLog;
        rig.console.LogDirect = entry + "\xFF\r\n";
        windows.showLog(rig.console.logView());
        windows.logInitText(rig.console.logView());
        EXPECT_EQ(windows.logWindow()->text1()->toPlainText(), shownEntry + QChar(0xFF) + "\n");
    }
    windows.showHelp();
    ASSERT_NE(windows.helpWindow(), nullptr);
    EXPECT_EQ(windows.helpWindow()->text2()->toPlainText(),
              QString::fromUtf8("Réglages — 2026年12月22日\n"));
}

}  // namespace
