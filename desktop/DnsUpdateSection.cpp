// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DnsUpdateSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "desktop/WindowSupport.h"
#include "net/DnsUpdate.h"

namespace {

// Builds the form for the DNS update settings and translates between its widgets and a
// DnsUpdateSettings. setValues keeps what it was given in original_, and values() reads the fields
// against that copy, so an untouched algorithm keeps the file's spelling. problem() and runTest()
// both start from values() and let DnsUpdateRequestFrom judge the result, while fieldOf() leads
// from its wording back to a widget. The first algorithm in this list is the default, shown when
// the setting is empty.
constexpr const char* kAlgorithms[] = {"hmac-sha256", "hmac-sha512", "hmac-sha1"};

QString Shown(const std::string& text) {
    return ScreenText(text);
}

}  // namespace

DnsUpdateSection::DnsUpdateSection(Runner runner, QWidget* parent)
    : TargetSection(tr("D&NS update"), tr("Keep the secret in the keyring"),
                    tr("Test the DNS update"), "dns", std::move(runner), parent),
      server_(new QLineEdit(this)),
      zone_(new QLineEdit(this)),
      name_(new QLineEdit(this)),
      ttl_(new QLineEdit(this)),
      keyName_(new QLineEdit(this)),
      algorithm_(new QComboBox(this)),
      secret_(new QLineEdit(this)) {
    server_->setPlaceholderText(tr("ns1.example.org, 192.0.2.53:5353 or [2001:db8::53]"));
    zone_->setPlaceholderText(QStringLiteral("example.org"));
    name_->setPlaceholderText(QStringLiteral("home.example.org"));
    ttl_->setPlaceholderText(QStringLiteral("60"));
    for (const char* algorithm : kAlgorithms) {
        algorithm_->addItem(QString::fromLatin1(algorithm));
    }
    secret_->setEchoMode(QLineEdit::Password);
    secret_->setPlaceholderText(tr("base64, as the server's key file gives it"));
    // Named, so that tools and tests find the controls.
    const std::pair<QWidget*, const char*> named[] = {
        {server_, "dnsServer"},   {zone_, "dnsZone"},       {name_, "dnsName"},
        {ttl_, "dnsTtl"},         {keyName_, "dnsKeyName"}, {algorithm_, "dnsKeyAlgorithm"},
        {secret_, "dnsKeySecret"}};
    for (const auto& [widget, label] : named) {
        widget->setObjectName(QLatin1String(label));
    }

    auto* form = new QFormLayout;
    form->addRow(tr("Server:"), server_);
    form->addRow(tr("Zone:"), zone_);
    form->addRow(tr("Name:"), name_);
    form->addRow(tr("TTL:"), ttl_);
    form->addRow(tr("Key name:"), keyName_);
    form->addRow(tr("Key algorithm:"), algorithm_);
    form->addRow(tr("Key secret:"), secret_);
    form->addRow(QString(), keyringBox());
    addTestRow(form);
    setLayout(form);
    orderFocus();

    // textEdited reports typing but not setText, so filling the fields from setValues does not
    // fire it; setValues calls valuesChanged itself at its end.
    for (QLineEdit* edit : {server_, zone_, name_, ttl_, keyName_, secret_}) {
        connect(edit, &QLineEdit::textEdited, this, &DnsUpdateSection::valuesChanged);
    }
    connect(algorithm_, &QComboBox::currentIndexChanged, this, &DnsUpdateSection::valuesChanged);
}

void DnsUpdateSection::setValues(const DnsUpdateSettings& values) {
    // Replaced before the widgets change, because values() compares with it and setCurrentIndex
    // below can already trigger valuesChanged.
    original_ = values;
    server_->setText(Shown(values.server));
    zone_->setText(Shown(values.zone));
    name_->setText(Shown(values.name));
    ttl_->setText(Shown(values.ttl));
    keyName_->setText(Shown(values.keyName));
    // An algorithm the list lacks stays as the file spells it, so that OK
    // writes it back unchanged (and the test says what is wrong with it).
    const QString algorithm = values.keyAlgorithm.empty() ? QString::fromLatin1(kAlgorithms[0])
                                                          : Shown(values.keyAlgorithm);
    // MatchFixedString ignores case: "HMAC-SHA512" in the file selects the entry "hmac-sha512",
    // and values() later restores the capitals from original_.
    int index = algorithm_->findText(algorithm, Qt::MatchFixedString);
    if (index < 0) {
        algorithm_->addItem(algorithm);
        index = algorithm_->count() - 1;
    }
    algorithm_->setCurrentIndex(index);
    secret_->setText(Shown(values.keySecret));
    keyringBox()->setChecked(values.secretInKeyring());
    showSecretKept(secret_, values.secretInKeyring(),
                   tr("base64, as the server's key file gives it"));
    valuesChanged();
}

DnsUpdateSettings DnsUpdateSection::values() const {
    DnsUpdateSettings v;
    v.server = Bytes(server_, original_.server);
    v.zone = Bytes(zone_, original_.zone);
    v.name = Bytes(name_, original_.name);
    v.ttl = Bytes(ttl_, original_.ttl);
    v.keyName = Bytes(keyName_, original_.keyName);
    v.keyAlgorithm = algorithm_->currentText().toStdString();
    // With no algorithm in the file, the box shows hmac-sha256 and this returns an empty value
    // again; choosing hmac-sha512 instead returns that name. A file that spells out the default
    // has a non-empty original and takes the branch below.
    if (v.keyAlgorithm == kAlgorithms[0] && original_.keyAlgorithm.empty()) {
        v.keyAlgorithm.clear();  // the default, left out as the file left it out
    } else if (!original_.keyAlgorithm.empty() &&
               algorithm_->currentText().compare(ScreenText(original_.keyAlgorithm),
                                                 Qt::CaseInsensitive) == 0) {
        v.keyAlgorithm = original_.keyAlgorithm;  // the file's spelling, as the list matched it
    }
    v.keySecret = Bytes(secret_, original_.keySecret);
    // The file's own word while the box says the same; none stays none.
    v.keyring = original_.keyring.keptOr(keyringBox()->isChecked());
    return v;
}

std::string DnsUpdateSection::problem(bool secretMovesOut) const {
    DnsUpdateSettings settings = values();
    if (!settings.configured()) {
        return {};
    }
    // With the box unticked and the field empty, the secret would count as missing although the
    // keyring still holds it. Only the local copy is changed, so the checkbox keeps the user's
    // choice.
    if (secretMovesOut && settings.keySecret.empty()) {
        settings.keyring = YesNo::Of(true);  // the keyring's, taken out on OK
    }
    return DnsUpdateRequestFrom(settings).problem;
}

QWidget* DnsUpdateSection::fieldOf(const std::string& problem) const {
    // The causes name the value they are about; the name's own first, as
    // they speak of the zone it lies outside of.
    const std::string_view said(problem);
    if (said.starts_with("The name ") || said.ends_with("lack the name.")) {
        return name_;
    }
    // The first match wins, so the order counts: a cause that mentions both "key name" and "zone"
    // leads to the key name field. The words must agree with the wording of the causes; one that
    // matches nothing falls back to the server field.
    const std::pair<const char*, QWidget*> named[] = {
        {"key secret", secret_}, {"key algorithm", algorithm_}, {"key name", keyName_},
        {"TTL", ttl_},           {"DNS server", server_},       {"zone", zone_}};
    for (const auto& [words, field] : named) {
        if (said.find(words) != std::string_view::npos) {
            return field;
        }
    }
    return server_;
}

std::vector<QWidget*> DnsUpdateSection::focusChain() const {
    // Follows the form's rows from top to bottom, so a row added or moved there needs the same
    // change here.
    return {server_, zone_, name_, ttl_, keyName_, algorithm_, secret_, keyringBox(), testButton()};
}

void DnsUpdateSection::runTest() {
    DnsUpdateSettings settings = values();
    // A secret typed here is the one to test, the keyring's only when none is.
    if (settings.secretInKeyring() && !settings.keySecret.empty()) {
        settings.keyring = YesNo::Of(false);
    }
    // Unlike problem(), the test passes unlock_ on, so the setting given to setKeyringUnlock
    // applies to this lookup.
    const DnsUpdateRequestOutcome made = DnsUpdateRequestFrom(settings, unlock_);
    if (!made.problem.empty()) {
        refuse(Shown(made.problem));
        return;
    }
    // The request is captured by value because the work may run on another thread after this
    // function, and made with it, has ended.
    runner()([request = made.request] { return CheckDnsUpdate(request); },
             asking(tr("The server takes this key's updates for the zone.")));
}
