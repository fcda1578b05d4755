// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Dyndns2Section.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "desktop/WindowSupport.h"
#include "net/Dyndns2Target.h"
#include "ports/TransferWorker.h"

namespace {

// The section's runner as the worker a target runs its transfers on, so the
// test is the target's own check, as --check makes it.
class RunnerWorker : public TransferWorker {
  public:
    // Builds the form for the dyndns2 provider settings and translates between its widgets and a
    // Dyndns2Settings. setValues stores the loaded settings in original_, which values() consults
    // when it reads the fields back. problem() checks those values without starting a test, and
    // fieldOf() finds the widget its text is about. runTest() hands them to a Dyndns2Target, whose
    // transfers reach the section's runner through RunnerWorker.
    explicit RunnerWorker(const Dyndns2Section::Runner& runner) : runner_(runner) {}
    void startTransfer(Work work, Done done) override { runner_(std::move(work), std::move(done)); }
    // The worker keeps no record of what it passed on, so it has nothing to abort; work given to
    // the runner is out of its hands.
    void abortAll() override {}

  private:
    // A reference, not a copy: the runner must exist for as long as the worker can be asked to
    // start a transfer.
    const Dyndns2Section::Runner& runner_;
};

}  // namespace

Dyndns2Section::Dyndns2Section(Runner runner, QWidget* parent)
    : TargetSection(tr("Dyndns&2 provider"), tr("Keep the password in the keyring"),
                    tr("Test the dyndns2 server"), "dyndns2", std::move(runner), parent),
      server_(new QLineEdit(this)),
      hostname_(new QLineEdit(this)),
      login_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      caFile_(new QLineEdit(this)),
      caFileBrowse_(new QPushButton(tr("Browse\u2026"), this)) {
    server_->setPlaceholderText(QStringLiteral("https://dyn.example.net"));
    hostname_->setPlaceholderText(tr("home.example.org, or up to 20 names separated by commas"));
    login_->setPlaceholderText(tr("your account at the provider"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(tr("its password"));
    caFile_->setPlaceholderText(tr("for a server with a certificate of its own (PEM)"));
    // In a dialog a push button is auto-default unless told otherwise, and Enter in a field could
    // then open the file dialog.
    caFileBrowse_->setAutoDefault(false);
    const std::pair<QWidget*, const char*> named[] = {
        {server_, "dyndns2Server"}, {hostname_, "dyndns2Hostname"},
        {login_, "dyndns2Login"},   {password_, "dyndns2Password"},
        {caFile_, "dyndns2CaFile"}, {caFileBrowse_, "dyndns2CaFileBrowse"}};
    for (const auto& [widget, name] : named) {
        widget->setObjectName(QLatin1String(name));
    }

    auto* form = new QFormLayout;
    form->addRow(tr("Server:"), server_);
    form->addRow(tr("Host names:"), hostname_);
    form->addRow(tr("Login:"), login_);
    form->addRow(tr("Password:"), password_);
    form->addRow(QString(), keyringBox());
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(caFile_, 1);
    caRow->addWidget(caFileBrowse_);
    form->addRow(tr("CA file:"), caRow);
    addTestRow(form);
    setLayout(form);
    orderFocus();

    // textEdited is silent when setText fills a field, so loading settings does not fire it for
    // these four.
    for (QLineEdit* edit : {server_, hostname_, login_, password_}) {
        connect(edit, &QLineEdit::textEdited, this, &Dyndns2Section::valuesChanged);
    }
    // (Changed, not edited: Browse... fills it too.)
    connect(caFile_, &QLineEdit::textChanged, this, &Dyndns2Section::valuesChanged);
    connect(caFileBrowse_, &QPushButton::clicked, this, [this] {
        // Opens where the file named now lies, or in the home directory; the
        // window stays usable while the dialog is open.
        const QString current = caFile_->text();
        // absolutePath() gives the folder without the file name: "/etc/ssl/own.pem" opens the
        // dialog in "/etc/ssl".
        const QString start =
            current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
        auto* dialog = new QFileDialog(this, tr("The dyndns2 server's CA file"), start,
                                       tr("Certificates (*.pem *.crt *.cer);;All files (*)"));
        // open() below returns at once, so the dialog outlives this lambda and has to delete
        // itself when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        // A cancelled dialog sends no fileSelected, which leaves the field as it was. A chosen
        // path goes in by setText, and the textChanged connection above then reports it.
        connect(dialog, &QFileDialog::fileSelected, caFile_, [this](const QString& chosen) {
            caFile_->setText(chosen);
            caFile_->setFocus(Qt::OtherFocusReason);
        });
        dialog->open();
    });
}

void Dyndns2Section::setValues(const Dyndns2Settings& values) {
    original_ = values;
    server_->setText(ScreenText(values.server));
    hostname_->setText(ScreenText(values.hostname));
    login_->setText(ScreenText(values.login));
    password_->setText(ScreenText(values.password));
    keyringBox()->setChecked(values.passwordInKeyring());
    showSecretKept(password_, values.passwordInKeyring(), tr("its password"));
    caFile_->setText(ScreenText(values.caFile));
    // Needed even though caFile_ reports its own changes: textChanged stays silent when the new
    // path equals the old one, and the other fields do not report setText at all.
    valuesChanged();
}

Dyndns2Settings Dyndns2Section::values() const {
    Dyndns2Settings v;
    v.server = Bytes(server_, original_.server);
    v.hostname = Bytes(hostname_, original_.hostname);
    v.login = Bytes(login_, original_.login);
    v.password = Bytes(password_, original_.password);
    // The file's own word while the box says the same; none stays none.
    v.keyring = original_.keyring.keptOr(keyringBox()->isChecked());
    v.caFile = Bytes(caFile_, original_.caFile);
    return v;
}

std::string Dyndns2Section::problem(bool secretMovesOut) const {
    Dyndns2Settings settings = values();
    if (!settings.set()) {
        return {};
    }
    // The password field is empty here because the keyring still has the password. Marking the
    // local copy as kept there stops the check from treating it as missing; the checkbox itself is
    // not touched.
    if (secretMovesOut && settings.password.empty()) {
        settings.keyring = YesNo::Of(true);  // the keyring's, taken out on OK
    }
    // KeyringUnlock::Never asks for no unlock prompt, so checking the fields does not interrupt
    // the user. The test below passes the same value.
    return Dyndns2SettingsProblem(Dyndns2RequestOf(settings, KeyringUnlock::Never));
}

QWidget* Dyndns2Section::fieldOf(const std::string& problem) const {
    // The causes name the key they are about.
    const std::string_view said(problem);
    // Tested before the table, so a cause that opens with the server leads there even if it goes
    // on to mention another key.
    if (said.starts_with("The dyndns2 Server")) {
        return server_;
    }
    const std::pair<const char*, QWidget*> named[] = {{"Hostname", hostname_},
                                                      {"CA file", caFile_},
                                                      {"dyndns2 Login", login_},
                                                      {"dyndns2 Password", password_}};
    // The search is case-sensitive and stops at the first hit. Rewording a cause without changing
    // this table sends the focus to the server field.
    for (const auto& [words, field] : named) {
        if (said.find(words) != std::string_view::npos) {
            return field;
        }
    }
    return server_;
}

std::vector<QWidget*> Dyndns2Section::focusChain() const {
    // The order of the form's rows, with the browse button right after the field it fills; keep
    // the two in step.
    return {server_,      hostname_, login_,        password_,
            keyringBox(), caFile_,   caFileBrowse_, testButton()};
}

void Dyndns2Section::runTest() {
    Dyndns2Settings settings = values();
    // A password typed here is the one in use, the keyring's only when none is.
    if (settings.passwordInKeyring() && !settings.password.empty()) {
        settings.keyring = YesNo::Of(false);
    }
    // problem() accepts unset values as a section not in use, but a test has nothing to ask then,
    // so the user is told what to enter.
    if (!settings.set()) {
        refuse(tr("Enter the server and the host names first."));
        return;
    }
    // The worker and the target are locals of this call, whereas the work and its callback are
    // moved into the runner. Whatever runs after the return must not refer back to either of them;
    // the verdict arrives through the callback made by asking().
    RunnerWorker worker(runner());
    Dyndns2Target target(Dyndns2RequestOf(settings, KeyringUnlock::Never), worker);
    target.check(
        asking(tr("The server answers over verified TLS; the log-in is proved only by "
                  "the first update.")));
}
