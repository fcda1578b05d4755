#include "desktop/FormHelp.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include "desktop/WindowSupport.h"

FormHelp::FormHelp(const std::string& readmePath, QWidget* parent)
    : TextWindow("Read me", QSize(10575, 5685), QSize(9135, 5415), Qt::ScrollBarAlwaysOff, parent) {
    // Load step: the icon is set; the read-me is read.
    text2()->setPlainText(ScreenText(ReadOrCreateFile(readmePath, "read-me")));
    QTextCursor cursor = text2()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    text2()->setTextCursor(cursor);
}

QSize FormHelp::textBoxSize() const {
    // The box takes the window's outer size, so its right and bottom edges
    // reach past the client area by the frame's width and are cut off.
    return frameGeometry().size();
}
