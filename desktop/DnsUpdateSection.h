// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "config/DnsUpdateSettings.h"
#include "desktop/TargetSection.h"
#include "net/Keyring.h"

class QComboBox;
class QLineEdit;

// The settings window's DNS update section: the [DNS update] keys and a Test
// of their own, with its own verdict. The test is the check that changes
// nothing (CheckDnsUpdate), run through the runner, off the GUI thread. The
// secret is shown as dots and never in a verdict.
class DnsUpdateSection : public TargetSection {
    Q_OBJECT
  public:
    explicit DnsUpdateSection(Runner runner, QWidget* parent = nullptr);

    // Fills the fields; the verdict is cleared.
    void setValues(const DnsUpdateSettings& values);
    // The fields as the settings file keeps them (TTL and algorithm as
    // typed; empty: their defaults).
    DnsUpdateSettings values() const;
    // Why values cannot make an update, as the update itself would refuse
    // them (what to change, never the secret), or "" when they can or the
    // section names no server.
    // secretMovesOut: the secret is to come out of the keyring into the file.
    std::string problem(bool secretMovesOut = false) const;
    // The field a problem of problem() is about.
    QWidget* fieldOf(const std::string& problem) const;
    std::vector<QWidget*> focusChain() const override;
    // Whether the keyring's secret may be looked up with its unlock prompt.
    void setKeyringUnlock(KeyringUnlock unlock) { unlock_ = unlock; }

    // The controls, for the keyboard and for tests.
    QLineEdit* serverEdit() const { return server_; }
    QLineEdit* zoneEdit() const { return zone_; }
    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* ttlEdit() const { return ttl_; }
    QLineEdit* keyNameEdit() const { return keyName_; }
    QComboBox* algorithmBox() const { return algorithm_; }
    QLineEdit* secretEdit() const { return secret_; }

  private:
    void runTest() override;

    DnsUpdateSettings original_;  // what setValues gave
    KeyringUnlock unlock_ = KeyringUnlock::Never;
    QLineEdit* server_;
    QLineEdit* zone_;
    QLineEdit* name_;
    QLineEdit* ttl_;
    QLineEdit* keyName_;
    QComboBox* algorithm_;
    QLineEdit* secret_;
};
