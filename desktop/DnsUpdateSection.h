// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/DnsUpdateSettings.h"
#include "net/Keyring.h"
#include "ports/TransferTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings window's DNS update section: the [DNS update] keys and a Test
// of their own, with its own verdict. The test is the check that changes
// nothing (CheckDnsUpdate): it runs through the runner, off the GUI thread,
// and its answer may come later from the event loop; an answer that comes
// after the values changed, the test started again or the section went is
// dropped. The secret is shown as dots and never in a verdict.
class DnsUpdateSection : public QGroupBox {
    Q_OBJECT
  public:
    // Runs work off the GUI thread; done gets its result later, from the
    // event loop (or before the call returns, in a test).
    using Runner = std::function<void(std::function<UploadResult()> work,
                                      std::function<void(UploadResult)> done)>;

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
    // The controls in the order the keyboard takes them.
    std::vector<QWidget*> focusChain() const;
    // Whether the keyring's secret may be looked up with its unlock prompt.
    void setKeyringUnlock(KeyringUnlock unlock) { unlock_ = unlock; }

    // What the test found: the words, and whether it worked (none: not tested
    // or under way).
    QString verdict() const;
    std::optional<bool> worked() const { return worked_; }
    bool testRunning() const { return running_; }

    // The controls, for the keyboard and for tests.
    QLineEdit* serverEdit() const { return server_; }
    QLineEdit* zoneEdit() const { return zone_; }
    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* ttlEdit() const { return ttl_; }
    QLineEdit* keyNameEdit() const { return keyName_; }
    QComboBox* algorithmBox() const { return algorithm_; }
    QLineEdit* secretEdit() const { return secret_; }
    QCheckBox* keyringBox() const { return keyring_; }
    QPushButton* testButton() const { return test_; }

  signals:
    // The test has shown its verdict.
    void testFinished();

  private:
    void runTest();
    void show(std::optional<bool> worked, const QString& words);
    void valuesChanged();

    Runner runner_;
    DnsUpdateSettings original_;  // what setValues gave
    KeyringUnlock unlock_ = KeyringUnlock::Never;
    QLineEdit* server_;
    QLineEdit* zone_;
    QLineEdit* name_;
    QLineEdit* ttl_;
    QLineEdit* keyName_;
    QComboBox* algorithm_;
    QLineEdit* secret_;
    QCheckBox* keyring_;
    QPushButton* test_;
    QLabel* mark_;
    QLabel* verdict_;
    std::optional<bool> worked_;
    unsigned round_ = 0;  // answers of an older round are dropped
    bool running_ = false;
};
