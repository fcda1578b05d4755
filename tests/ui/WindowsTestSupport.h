// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared set-up of the log, help and About window tests.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "desktop/Contrast.h"
#include "desktop/SecondaryWindowsQt.h"
#include "desktop/Translations.h"
#include "desktop/UrlOpener.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

// Fails the running test on any Qt warning it did not expect. The notices the
// offscreen platform prints about features it lacks, and the one about a
// session without a runtime directory, are not faults of the code under test.
inline void FailOnUnexpectedQtWarning(QtMsgType type, const QMessageLogContext&,
                                      const QString& message) {
    static const QRegularExpression expected(
        "^(This plugin does not support|QStandardPaths: XDG_RUNTIME_DIR not set)");
    if (type == QtDebugMsg || type == QtInfoMsg || expected.match(message).hasMatch()) {
        return;
    }
    ADD_FAILURE() << "unexpected Qt warning: " << message.toStdString();
}

// Every widget test starts here: one application for the whole run, and the
// warning check above for every test from then on.
inline void EnsureApplication() {
    if (QApplication::instance() == nullptr) {
        qInstallMessageHandler(&FailOnUnexpectedQtWarning);
        // Run by hand, the tests still need no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        // Lives until the process ends; speaks the language the run asks for.
        InstallTranslations(*new QApplication(argc, argv));
    }
}

// Lets events run until condition holds or timeoutMs has passed.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// Answers the next question box the program shows (the application's modal
// QMessageBox) with one of its buttons, as a user would click it. It watches
// for as long as it lives, so a question shown in its lifetime never waits
// on a user who is not there; a question shown outside it is not answered.
class QuestionAnswerer {
  public:
    explicit QuestionAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
        watch_.setInterval(5);
        QObject::connect(&watch_, &QTimer::timeout, [this] { answerShownQuestion(); });
        watch_.start();
    }
    QuestionAnswerer(const QuestionAnswerer&) = delete;
    QuestionAnswerer& operator=(const QuestionAnswerer&) = delete;

    // The question it answered, if one was shown.
    bool answered() const { return !question_.isNull(); }
    const QString& question() const { return question_; }

  private:
    void answerShownQuestion() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        watch_.stop();
        question_ = box->text();
        QAbstractButton* button = box->button(answer_);
        if (button == nullptr) {
            ADD_FAILURE() << "the question has no such button: " << question_.toStdString();
            box->reject();
            return;
        }
        button->click();
    }

    QMessageBox::StandardButton answer_;
    QTimer watch_;
    QString question_;
};

// The window's control of that name (a failure of the test when there is none).
template <typename T>
T* Child(const QWidget& window, const char* name) {
    auto* child = window.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}
inline QLabel* FindLabel(const QWidget& window, const char* name) {
    return Child<QLabel>(window, name);
}
inline QString LabelText(const QWidget& window, const char* name) {
    const QLabel* label = FindLabel(window, name);
    return label != nullptr ? label->text() : QString();
}
// The same, empty while the label is hidden: a line not shown says nothing.
inline QString ShownText(const QWidget& window, const char* name) {
    const QLabel* label = FindLabel(window, name);
    return label != nullptr && !label->isHidden() ? label->text() : QString();
}

// Runs the deletions that closed windows asked for.
inline void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Records what the About window would open.
struct RecordingOpener : UrlOpener {
    struct Call {
        std::string verb;
        std::string url;
    };
    std::vector<Call> calls;
    void openUrl(const std::string& verb, const std::string& url) override {
        calls.push_back({verb, url});
    }
};

// What the text box holds for these bytes: one character per byte, NUL as
// U+FFFD, and each line end (CR LF, a lone CR or a lone LF) a paragraph break.
inline QString ExpectedRawText(const std::string& bytes) {
    QString out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += QChar(QChar::ParagraphSeparator);
            ++i;
        } else if (byte == '\r' || byte == '\n') {
            out += QChar(QChar::ParagraphSeparator);
        } else if (byte == 0) {
            out += QChar(0xFFFD);
        } else {
            out += QChar(byte);
        }
    }
    return out;
}

// The log, help and About windows of a console in a temp program directory,
// with the URL opener recorded.
class SecondaryWindowsFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override { windows.setUrlOpener(&opener); }
    void TearDown() override { windows.unloadAll(); }

    TempDir dir;
    ConsoleRig rig{dir.path()};
    RecordingOpener opener;
    SecondaryWindowsQt windows{rig.console.location()};
};

// --- Themes -------------------------------------------------------------------

// A dark palette: light text on window (the usual dark grey by default).
inline QPalette DarkPalette(const QColor& window = QColor(0x35, 0x35, 0x35)) {
    QPalette dark;
    const QColor text(0xF0, 0xF0, 0xF0);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, window.darker(125));
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    return dark;
}

// Text colour against what lies behind it: the label's own background when it
// paints one, else its parent's.
inline double LabelContrast(const QLabel* label) {
    const QWidget* painter = label;
    while (!painter->autoFillBackground() && painter->parentWidget() != nullptr) {
        painter = painter->parentWidget();
    }
    return ContrastRatio(label->palette().color(QPalette::WindowText),
                         painter->palette().color(QPalette::Window));
}

// The application's palette for as long as it lives.
class PaletteGuard {
  public:
    explicit PaletteGuard(const QPalette& palette) : saved_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~PaletteGuard() { QApplication::setPalette(saved_); }

  private:
    QPalette saved_;
};
