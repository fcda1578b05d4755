// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/Dyndns2Settings.h"
#include "net/Keyring.h"
#include "ports/TransferTypes.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings window's dyndns2 section: the [Dyndns2] keys and a Test of
// their own, with its own verdict. The test is the check that changes
// nothing, the one --check makes: the server answers over verified TLS,
// without the log-in, which only the first update proves. It runs through
// the runner, off the GUI thread; an answer that comes after the values
// changed, the test started again or the section went is dropped. The
// password is shown as dots and never in a verdict.
class Dyndns2Section : public QGroupBox {
    Q_OBJECT
  public:
    // Runs work off the GUI thread; done gets its result later, from the
    // event loop (or before the call returns, in a test).
    using Runner = std::function<void(std::function<UploadResult()> work,
                                      std::function<void(UploadResult)> done)>;

    explicit Dyndns2Section(Runner runner, QWidget* parent = nullptr);

    // Fills the fields; the verdict is cleared.
    void setValues(const Dyndns2Settings& values);
    // The fields as the settings file keeps them: a field left as it was
    // gives its bytes back unchanged.
    Dyndns2Settings values() const;
    // Why values cannot make an update, as the update itself would refuse
    // them (what to change, never the password), or "" when they can or the
    // section is left empty.
    // secretMovesOut: the secret is to come out of the keyring into the file.
    std::string problem(bool secretMovesOut = false) const;
    // The field a problem of problem() is about.
    QWidget* fieldOf(const std::string& problem) const;
    // The controls in the order the keyboard takes them.
    std::vector<QWidget*> focusChain() const;

    // What the test found: the words, and whether it worked (none: not tested
    // or under way).
    QString verdict() const;
    std::optional<bool> worked() const { return worked_; }
    bool testRunning() const { return running_; }

    QLineEdit* serverEdit() const { return server_; }
    QLineEdit* hostnameEdit() const { return hostname_; }
    QLineEdit* loginEdit() const { return login_; }
    QLineEdit* passwordEdit() const { return password_; }
    QCheckBox* keyringBox() const { return keyring_; }
    QLineEdit* caFileEdit() const { return caFile_; }
    QPushButton* testButton() const { return test_; }

  signals:
    // The test has shown its verdict.
    void testFinished();

  private:
    void runTest();
    void show(std::optional<bool> worked, const QString& words);
    void valuesChanged();

    Runner runner_;
    Dyndns2Settings original_;  // what setValues gave
    QLineEdit* server_;
    QLineEdit* hostname_;
    QLineEdit* login_;
    QLineEdit* password_;
    QCheckBox* keyring_;
    QLineEdit* caFile_;
    QPushButton* caFileBrowse_;
    QPushButton* test_;
    QLabel* mark_;
    QLabel* verdict_;
    std::optional<bool> worked_;
    unsigned round_ = 0;  // answers of an older round are dropped
    bool running_ = false;
};
