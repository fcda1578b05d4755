// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/FormHelp.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <filesystem>

#include "base/Language.h"
#include "desktop/WindowSupport.h"

namespace {

// The read-me in the program's language ("Readme.fr.txt" beside
// "Readme.txt") where one is there; the English one otherwise.
std::string LocalisedReadme(const std::string& readmePath) {
    const std::string& language = ProgramLanguage();
    const std::filesystem::path english(readmePath);
    if (language == kShippedLanguages.front() || english.extension() != ".txt") {
        return readmePath;
    }
    std::filesystem::path localised = english;
    localised.replace_extension("." + language + ".txt");
    std::error_code error;
    return std::filesystem::is_regular_file(localised, error) ? localised.string() : readmePath;
}

}  // namespace

FormHelp::FormHelp(const std::string& readmePath, QWidget* parent)
    : TextWindow(tr("Read me"), QSize(10575, 5685), QSize(9135, 5415), Qt::ScrollBarAlwaysOff,
                 parent) {
    // Load step: the icon is set; the read-me is read.
    text2()->setPlainText(ScreenText(ReadOrCreateFile(LocalisedReadme(readmePath), "read-me")));
    QTextCursor cursor = text2()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    text2()->setTextCursor(cursor);
}

QSize FormHelp::textBoxSize() const {
    // The box takes the window's outer size, so its right and bottom edges
    // reach past the client area by the frame's width and are cut off.
    return frameGeometry().size();
}
