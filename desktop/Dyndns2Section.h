// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "config/Dyndns2Settings.h"
#include "desktop/TargetSection.h"
#include "net/Keyring.h"

class QLineEdit;
class QPushButton;

// The settings window's dyndns2 section: the [Dyndns2] keys and a Test of
// their own, with its own verdict. The test is the check that changes
// nothing, the one --check makes: the server answers over verified TLS,
// without the log-in, which only the first update proves. It runs through
// the runner, off the GUI thread. The password is shown as dots and never in
// a verdict.
class Dyndns2Section : public TargetSection {
    Q_OBJECT
  public:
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
    std::vector<QWidget*> focusChain() const override;

    QLineEdit* serverEdit() const { return server_; }
    QLineEdit* hostnameEdit() const { return hostname_; }
    QLineEdit* loginEdit() const { return login_; }
    QLineEdit* passwordEdit() const { return password_; }
    QLineEdit* caFileEdit() const { return caFile_; }

  private:
    void runTest() override;

    Dyndns2Settings original_;  // what setValues gave
    QLineEdit* server_;
    QLineEdit* hostname_;
    QLineEdit* login_;
    QLineEdit* password_;
    QLineEdit* caFile_;
    QPushButton* caFileBrowse_;
};
