// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ConnectionSettings.h"
#include "config/DnsUpdateSettings.h"
#include "config/Dyndns2Settings.h"
#include "desktop/OffThread.h"
#include "net/AddressSource.h"
#include "net/Keyring.h"
#include "ports/TransferTypes.h"

class DnsUpdateSection;
class Dyndns2Section;
class InternetPort;
class UploadPort;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// The settings window: the check page, the FTP account and directory and the
// interval, with a live test of both ends, and a section per DNS target (an
// RFC 2136 update, a dyndns2 provider) with a test of its own. OK hands the values to the saver
// (which writes the settings file) and closes only when it accepted them;
// Cancel closes and changes nothing. The window never waits for a transfer:
// the test's answers may come later, from the event loop, and an answer that
// comes after the window was closed or the test started again is dropped.
class SettingsWindow : public QDialog {
    Q_OBJECT
  public:
    using Saver = std::function<SettingsWriteOutcome(const ConnectionSettings&)>;
    // Everything the window edits.
    struct Chosen {
        ConnectionSettings connection;
        DnsUpdateSettings dnsUpdate;
        Dyndns2Settings dyndns2;
    };
    // Writes all of it (the secrets kept in the keyring already stored).
    using WholeSaver = std::function<SettingsWriteOutcome(const Chosen&)>;
    // Runs a section's test off the GUI thread; done gets its result later,
    // from the event loop.
    using TestRunner = std::function<void(std::function<UploadResult()> work,
                                          std::function<void(UploadResult)> done)>;
    // What a keyring job gives back: its outcome, and the password it took
    // out of the keyring (to move it back into the file).
    struct KeyringResult {
        KeyringOutcome outcome;
        std::shared_ptr<SecretText> password;
    };
    // Runs a blocking keyring job off the GUI thread; done gets its result
    // later, from the event loop.
    using KeyringJobs = std::function<void(std::function<KeyringResult()> work,
                                           std::function<void(KeyringResult)> done)>;

    SettingsWindow(InternetPort& internet, UploadPort& uploads, WholeSaver saver,
                   QWidget* parent = nullptr);
    // The saver of the connection alone: the DNS sections are not written.
    SettingsWindow(InternetPort& internet, UploadPort& uploads, Saver saver,
                   QWidget* parent = nullptr);

    // Fills the fields; the test verdicts and any message are cleared. A
    // field whose value is still the placeholder given for it shows empty,
    // with its hint; left so, it gives the placeholder's bytes back.
    void setValues(const ConnectionSettings& values, const ConnectionSettings& placeholders = {});
    // Fills the DNS sections (after setValues); their verdicts are cleared.
    void setPublicationValues(const DnsUpdateSettings& dnsUpdate, const Dyndns2Settings& dyndns2);
    // The log-in test goes out as an upload of the fields' values would log
    // in (LoginRequest), with the pinned host keys beside the settings file of
    // where, and the keyring's password looked up with unlock.
    void setLoginPlace(const ProgramLocation& where, KeyringUnlock unlock);
    // Where the sections' tests run (a thread of their own unless set).
    void setTestRunner(TestRunner runner) { testRunner_ = std::move(runner); }
    // Where the keyring's calls run. Without them the keyring box is never
    // ticked by default, and a choice that needs the keyring is refused.
    void setKeyringJobs(KeyringJobs jobs) { keyringJobs_ = std::move(jobs); }
    // Where the test gets the router's or the interface's address
    // (MakeAddressSource unless set).
    using SourceMaker = std::function<std::shared_ptr<AddressSource>(SourceKind kind)>;
    void setSourceMaker(SourceMaker maker) { makeSource_ = std::move(maker); }
    // Ticks "Accept private addresses" ([HTTP] Private addresses=Vrai): the
    // test then accepts a private answer, as the check does.
    void setPrivateAnswersAccepted(bool accepted);
    // The fields as settings: a field left as it was gives its bytes back
    // unchanged, an edited one its text in the locale's encoding.
    ConnectionSettings values() const;
    // The same with the DNS sections.
    Chosen chosen() const;

    DnsUpdateSection* dnsUpdateSection() const { return dnsUpdate_; }
    Dyndns2Section* dyndns2Section() const { return dyndns2_; }

    bool testRunning() const { return testRunning_; }
    // True while OK waits for the keyring.
    bool keyringBusy() const { return keyringBusy_; }

    QPushButton* okButton() const;
    QPushButton* cancelButton() const;

  public slots:
    // Fetches the check page (and the second check page, when one is given),
    // then logs in and changes to the directory.
    void runTest();
    void accept() override;
    void reject() override;

  signals:
    // OK wrote the settings; values() holds them.
    void saved();
    // The test has shown both verdicts.
    void testFinished();
    // The look for a keyring on the session bus has answered.
    void keyringProbed();
    // An OK that waited for the keyring has ended (saved, or refused with its message).
    void keyringFinished();

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Field {
        QLineEdit* edit = nullptr;
        std::string original;  // the bytes the field was filled with
        QString shown;         // how they were shown
    };
    std::string bytesOf(const Field& field) const;
    // One row of the form: label (with its access key) for field, and beside
    // the field the row's other controls. Rows join the tab order in the
    // order they are added, each control in the order given.
    void addRow(const QString& label, QWidget* field, std::initializer_list<QWidget*> beside = {});
    // A row of a hint or a tick box under the fields above.
    void addRowBelow(QWidget* widget);
    // A Browse... button that fills field with a file chosen in a dialog.
    QPushButton* browseButton(const QString& caption, QLineEdit* field, const QString& title,
                              const QString& filter);
    void showVerdict(QLabel* mark, QLabel* words, std::optional<bool> worked, const QString& text);
    // The mark's colour for the verdict it shows, on this window's background.
    void colourMark(QLabel* mark);
    void showSecondVerdict(bool shown);
    void showRow(QLabel* mark, QLabel* words, bool shown);
    void showMessage(const QString& text);
    void refuse(const SettingsWriteOutcome& outcome);
    // Writes chosen through the saver and closes; false when it was refused.
    bool save(const Chosen& chosen);
    void probeKeyring();
    // A secret that OK moves into the keyring, takes out of it, or moves to
    // another account in it.
    struct SecretMove;
    // OK with secrets going into the keyring or coming out of it, one after
    // the other, then the file written.
    void acceptThroughKeyring(Chosen chosen, std::vector<SecretMove> moves);
    // The message of a refusal in a section, at its field.
    void refuseAt(const std::string& problem, QWidget* field);
    void stopKeyring();
    void finishTest();
    void stopTest();
    void fitHeight();
    // The size that shows everything without scrolling.
    QSize contentSize() const;
    // Where the window may lie on the screen it opens on (without its frame).
    QRect room() const;
    // Sized to its content within the room, grown only when growOnly, and
    // kept on the screen.
    void fitToScreen(bool growOnly);
    // Scrolls the body to show widget.
    void reveal(QWidget* widget);

    InternetPort& internet_;
    UploadPort& uploads_;  // the FTP file's log-in check
    WholeSaver saver_;
    QFormLayout* form_;
    std::vector<QWidget*> tabOrder_;
    QLineEdit* url_;
    QLineEdit* secondUrl_;
    QLineEdit* host_;
    QLineEdit* login_;
    QLineEdit* password_;
    QLineEdit* directory_;
    QComboBox* interval_;
    QLineEdit* caFile_;
    QLineEdit* keyFile_;
    QComboBox* passive_;
    QCheckBox* privateAddresses_;
    QComboBox* family_;
    QComboBox* source_;
    QLineEdit* suffix_;
    QCheckBox* showPassword_;
    QCheckBox* keyring_;
    QPushButton* caFileBrowse_;
    QPushButton* keyFileBrowse_;
    QPushButton* test_;
    QLabel* pageMark_;
    QLabel* pageVerdict_;
    QLabel* secondMark_;
    QLabel* secondVerdict_;
    QLabel* sourceMark_;
    QLabel* sourceVerdict_;
    QLabel* suffixMark_;
    QLabel* suffixVerdict_;
    QLabel* ftpMark_;
    QLabel* ftpVerdict_;
    QLabel* message_;
    QDialogButtonBox* buttons_;
    QWidget* body_;
    QScrollArea* scroll_;
    QHBoxLayout* bottom_;
    Field fields_[9];
    DnsUpdateSection* dnsUpdate_;
    Dyndns2Section* dyndns2_;
    // The sections as the window was filled (their keyring word and account).
    DnsUpdateSettings dnsUpdateWas_;
    Dyndns2Settings dyndns2Was_;
    TestRunner testRunner_;
    OffThread sectionTests_{this};  // where they run unless testRunner_
    YesNo privateOriginal_;         // the file's word for Private addresses
    std::string sourceOriginal_;    // the file's word for Address source
    SourceMaker makeSource_ = MakeAddressSource;
    std::optional<ProgramLocation> loginPlace_;  // none: no pinned host keys
    KeyringUnlock keyringUnlock_ = KeyringUnlock::Never;
    unsigned testRound_ = 0;  // answers of an older round are dropped
    bool testRunning_ = false;
    KeyringJobs keyringJobs_;
    // The file's Keyring word and account as the window was filled.
    YesNo keyringWas_;
    std::string hostWas_;
    std::string loginWas_;
    bool keyringOffered_ = false;  // a keyring answered the probe
    bool keyringTouched_ = false;  // the user chose; the probe no longer ticks it
    bool keyringBusy_ = false;
    unsigned keyringRound_ = 0;  // results of an older round are dropped
};
