// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/TransferTypes.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// What the settings window's sections of a DNS target have in common: the
// keyring box, a Test of their own and its verdict, a mark and the words. The
// test runs through the runner, off the GUI thread, and its answer may come
// later from the event loop; an answer that comes after the values changed,
// the test started again or the section went is dropped. Each section keeps
// its fields, their check and what its test asks.
class TargetSection : public QGroupBox {
    Q_OBJECT
  public:
    // Runs work off the GUI thread; done gets its result later, from the
    // event loop (or before the call returns, in a test).
    using Runner = std::function<void(std::function<UploadResult()> work,
                                      std::function<void(UploadResult)> done)>;

    // The controls in the order the keyboard takes them.
    virtual std::vector<QWidget*> focusChain() const = 0;

    // What the test found: the words, and whether it worked (none: not tested
    // or under way).
    QString verdict() const;
    std::optional<bool> worked() const { return worked_; }
    bool testRunning() const { return running_; }

    QCheckBox* keyringBox() const { return keyring_; }
    QPushButton* testButton() const { return test_; }

  signals:
    // The test has shown its verdict.
    void testFinished();

  protected:
    // prefix names the shared controls for tools and tests (prefix + "Keyring",
    // "Test", "Mark", "Verdict").
    TargetSection(const QString& title, const QString& keyringText, const QString& testText,
                  const char* prefix, Runner runner, QWidget* parent);

    // The test's row, under the section's fields.
    void addTestRow(QFormLayout* form);
    // The keyboard goes as focusChain() says, whatever order the controls
    // were made in.
    void orderFocus();
    // The secret's field says whether the keyring keeps it.
    void showSecretKept(QLineEdit* secret, bool inKeyring, const QString& otherwise);

    // Test pressed.
    virtual void runTest() = 0;
    // The test says at once why it cannot ask.
    void refuse(const QString& words);
    // The test asks: done shows the answer (passed when it worked, the cause
    // otherwise) unless it is dropped.
    std::function<void(UploadResult)> asking(const QString& passed);
    // Any field changed: the verdict goes, a test under way no longer answers.
    void valuesChanged();
    const Runner& runner() const { return runner_; }

    // The field's bytes: those it was filled with while it still shows them
    // (so bytes that are no text in the locale go back unchanged), else its
    // text in the locale's encoding.
    static std::string Bytes(const QLineEdit* edit, const std::string& original);

  private:
    void show(std::optional<bool> worked, const QString& words);

    Runner runner_;
    QCheckBox* keyring_;
    QPushButton* test_;
    QLabel* mark_;
    QLabel* verdict_;
    std::optional<bool> worked_;
    unsigned round_ = 0;  // answers of an older round are dropped
    bool running_ = false;
};
