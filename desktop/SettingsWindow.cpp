// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStringEncoder>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "base/Catalogue.h"
#include "desktop/Contrast.h"
#include "desktop/DnsUpdateSection.h"
#include "desktop/Dyndns2Section.h"
#include "desktop/WindowSupport.h"
#include "net/AddressFamily.h"
#include "net/CheckPipeline.h"
#include "net/DnsUpdate.h"
#include "net/FtpFileTarget.h"
#include "ports/InternetPort.h"

namespace {

// A source's name in the program's language, as the test's lines name it.
QString SourceName(SourceKind kind) {
    switch (kind) {
        case SourceKind::Router:
            return QCoreApplication::translate("SettingsWindow", "router");
        case SourceKind::Interface:
            return QCoreApplication::translate("SettingsWindow", "interface");
        // Leaves the switch for the return below it. With no default label the compiler can still
        // warn when a new SourceKind is not handled here.
        case SourceKind::CheckPage:
            break;
    }
    return QCoreApplication::translate("SettingsWindow", "check page");
}

}  // namespace

namespace {

QLabel* WrappedLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);  // causes quote what a server sent
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString Plain(const std::string& text) {
    return ScreenText(text);
}

// How many lines each verdict has room for before the window grows.
constexpr int kVerdictLines = 3;

// The place of a verdict's mark, as wide as the widest mark.
QLabel* MarkLabel(QWidget* parent) {
    auto* mark = new QLabel(parent);
    mark->setTextFormat(Qt::PlainText);
    QFont bold = mark->font();
    bold.setBold(true);
    mark->setFont(bold);
    const QFontMetrics metrics(bold);
    // The width is fixed, and measured in the bold font the mark is drawn in, so an empty mark
    // takes as much room as a tick or a cross. The words beside it then neither shift nor wrap
    // anew when a result arrives.
    mark->setFixedWidth(std::max(metrics.horizontalAdvance(QChar(0x2713)),
                                 metrics.horizontalAdvance(QChar(0x2717))) +
                        metrics.averageCharWidth());
    return mark;
}

}  // namespace

// Adapts a saver that knows only the connection to one that takes the whole choice. An empty saver
// has to stay empty: wrapped in the lambda it would look set to the test in save(), and calling it
// would throw std::bad_function_call.
SettingsWindow::SettingsWindow(InternetPort& internet, UploadPort& uploads, Saver saver,
                               QWidget* parent)
    : SettingsWindow(
          internet, uploads,
          saver ? WholeSaver([saver](const Chosen& chosen) { return saver(chosen.connection); })
                : WholeSaver(),
          parent) {}

// The order of the steps matters. The controls come first, then addRow and addRowBelow put them in
// the form and note the tab order as they go, then the two sections add their own chains, and
// Test, OK and Cancel close it. The fields_ table is filled at the end, and setValues and values()
// work through it.
SettingsWindow::SettingsWindow(InternetPort& internet, UploadPort& uploads, WholeSaver saver,
                               QWidget* parent)
    : QDialog(parent),
      internet_(internet),
      uploads_(uploads),
      saver_(std::move(saver)),
      form_(new QFormLayout) {
    setWindowTitle(tr("Quorvel settings"));
    setWindowIcon(ProgramIcon());

    url_ = new QLineEdit(this);
    url_->setPlaceholderText(QStringLiteral("http://www.example.org/ip_check.php"));
    privateAddresses_ =
        new QCheckBox(tr("Accept pri&vate addresses (a check page inside your own network)"), this);
    secondUrl_ = new QLineEdit(this);
    secondUrl_->setPlaceholderText(tr("optional: another page that must answer the same address"));
    host_ = new QLineEdit(this);
    host_->setPlaceholderText(QStringLiteral("ftp.example.org"));
    auto* hostHint = new QLabel(this);
    hostHint->setTextFormat(Qt::PlainText);
    hostHint->setText(
        tr("name or name:port for FTP, ftpes://name for FTP with TLS,\n"
           "ftps://name for implicit TLS, sftp://name for SFTP;\n"
           "an IPv6 address in brackets: [2001:db8::1]:21"));
    QFont small = hostHint->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    hostHint->setFont(small);
    login_ = new QLineEdit(this);
    login_->setPlaceholderText(tr("the login of your FTP account"));
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(tr("its password"));
    showPassword_ = new QCheckBox(tr("Sh&ow"), this);
    connect(showPassword_, &QCheckBox::toggled, this, [this](bool shown) {
        password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    keyring_ = new QCheckBox(tr("Keep the password in the ke&yring"), this);
    keyring_->setToolTip(
        tr("The desktop's keyring keeps the password; the settings file then holds none"));
    // clicked comes only from the user's own action, while setChecked emits just toggled. So
    // neither the refill in setValues nor the tick that probeKeyring sets counts as a choice the
    // user made.
    connect(keyring_, &QCheckBox::clicked, this, [this] { keyringTouched_ = true; });
    directory_ = new QLineEdit(this);
    directory_->setPlaceholderText(QStringLiteral("/"));
    interval_ = new QComboBox(this);
    // The choices and words of the interval menu.
    interval_->addItem(tr("2 minute"), 2);
    interval_->addItem(tr("10 minute"), 10);
    interval_->addItem(tr("1 hour"), 60);
    // The secure uploads' options: most accounts need none of them.
    caFile_ = new QLineEdit(this);
    caFile_->setPlaceholderText(tr("for a TLS server with a certificate of its own (PEM)"));
    caFileBrowse_ = browseButton(tr("&Browse\u2026"), caFile_, tr("The CA file"),
                                 tr("Certificates (*.pem *.crt *.cer);;All files (*)"));
    keyFile_ = new QLineEdit(this);
    keyFile_->setPlaceholderText(tr("for an SFTP log-in by key; the password unlocks it"));
    keyFileBrowse_ =
        browseButton(tr("B&rowse\u2026"), keyFile_, tr("The key file"), tr("All files (*)"));
    passive_ = new QComboBox(this);
    // Each item's data is the word for the settings file, empty for no word at all, and values()
    // writes the data, not the caption. setValues counts on exactly three fixed items here, and
    // removes whatever stands from index 3 on; a new fixed item needs that number changed as well.
    passive_->addItem(tr("as the upload kind decides"), QByteArray());
    passive_->addItem(tr("passive"), QByteArray(YesNo::WordFor(true)));
    passive_->addItem(tr("active"), QByteArray(YesNo::WordFor(false)));
    // Over which address family the check page is asked ([HTTP] Address family).
    family_ = new QComboBox(this);
    family_->addItem(tr("whichever connects"), QByteArray());
    family_->addItem(tr("IPv4"), QByteArray("IPv4"));
    family_->addItem(tr("IPv6"), QByteArray("IPv6"));
    // The fourth and last fixed item: setValues takes items from index 4 on for words of the
    // file's own and removes them before it fills the box.
    family_->addItem(tr("both: IPv4 in IP_Actu.php, IPv6 in IP_Actu6.php"), QByteArray("Both"));
    // Where the address comes from ([HTTP] Address source); the check page,
    // where set, then confirms it.
    source_ = new QComboBox(this);
    source_->addItem(tr("the check page"), QByteArray());
    source_->addItem(tr("the router (UPnP-IGD or NAT-PMP)"), QByteArray("Router"));
    source_->addItem(tr("this machine's interface (PPPoE, a server)"), QByteArray("Interface"));
    suffix_ = new QLineEdit(this);
    suffix_->setPlaceholderText(
        tr("optional: another host's interface identifier, such as ::1234:5678:9abc:def0"));

    // The rows, top to bottom; the keyboard follows the same order.
    addRow(tr("Address so&urce:"), source_);
    addRow(tr("Check &page URL:"), url_);
    addRowBelow(privateAddresses_);
    addRow(tr("&Second check page:"), secondUrl_);
    addRow(tr("Address f&amily:"), family_);
    addRow(tr("IPv6 suffi&x:"), suffix_);
    addRow(tr("FTP &host:"), host_);
    addRowBelow(hostHint);
    addRow(tr("&Login:"), login_);
    addRow(tr("Pass&word:"), password_, {showPassword_});
    addRowBelow(keyring_);
    addRow(tr("FTP &directory:"), directory_);
    addRow(tr("CA &file:"), caFile_, {caFileBrowse_});
    addRow(tr("&Key file:"), keyFile_, {keyFileBrowse_});
    addRow(tr("FTP data connect&ion:"), passive_);
    addRow(tr("Check &every:"), interval_);

    // Each DNS target's section, with its own test; the keyboard goes through
    // them after the fields above.
    const auto runner = [this](std::function<UploadResult()> work,
                               std::function<void(UploadResult)> done) {
        // testRunner_ is looked at on each test, not when the sections are built, so a runner set
        // after the constructor is used as well. Until one is set, the window's own sectionTests_
        // runs the work.
        if (testRunner_) {
            testRunner_(std::move(work), std::move(done));
        } else {
            sectionTests_.run(std::move(work), std::move(done));
        }
    };
    dnsUpdate_ = new DnsUpdateSection(runner, this);
    dyndns2_ = new Dyndns2Section(runner, this);
    dnsUpdate_->setObjectName(QStringLiteral("dnsUpdateSection"));
    dyndns2_->setObjectName(QStringLiteral("dyndns2Section"));
    // The chains go in here, after the form's fields and before the three buttons, since the tab
    // order is simply the order in which tabOrder_ was filled.
    for (const auto& chain : {dnsUpdate_->focusChain(), dyndns2_->focusChain()}) {
        tabOrder_.insert(tabOrder_.end(), chain.begin(), chain.end());
    }
    // A section's verdict or message of several lines makes the window taller.
    connect(dnsUpdate_, &DnsUpdateSection::testFinished, this, [this] { fitHeight(); });
    connect(dyndns2_, &Dyndns2Section::testFinished, this, [this] { fitHeight(); });

    test_ = new QPushButton(tr("&Test"), this);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
    // Test rather than OK.
    test_->setAutoDefault(false);
    connect(test_, &QPushButton::clicked, this, &SettingsWindow::runTest);
    // The verdicts have their place from the start, room for a few lines
    // each, so a Test neither moves the buttons nor makes the window grow.
    pageMark_ = MarkLabel(this);
    pageVerdict_ = WrappedLabel(this);
    secondMark_ = MarkLabel(this);
    secondVerdict_ = WrappedLabel(this);
    ftpMark_ = MarkLabel(this);
    ftpVerdict_ = WrappedLabel(this);
    sourceMark_ = MarkLabel(this);
    sourceVerdict_ = WrappedLabel(this);
    suffixMark_ = MarkLabel(this);
    suffixVerdict_ = WrappedLabel(this);
    // Named, so that tools and tests find the controls and the verdicts.
    const std::pair<QWidget*, const char*> named[] = {{url_, "url"},
                                                      {secondUrl_, "secondUrl"},
                                                      {host_, "host"},
                                                      {login_, "login"},
                                                      {password_, "password"},
                                                      {directory_, "directory"},
                                                      {interval_, "interval"},
                                                      {caFile_, "caFile"},
                                                      {keyFile_, "keyFile"},
                                                      {passive_, "passive"},
                                                      {privateAddresses_, "privateAddresses"},
                                                      {family_, "family"},
                                                      {source_, "source"},
                                                      {suffix_, "suffix"},
                                                      {showPassword_, "showPassword"},
                                                      {keyring_, "keyring"},
                                                      {caFileBrowse_, "caFileBrowse"},
                                                      {keyFileBrowse_, "keyFileBrowse"},
                                                      {test_, "test"},
                                                      {pageMark_, "pageMark"},
                                                      {pageVerdict_, "pageVerdict"},
                                                      {secondVerdict_, "secondPageVerdict"},
                                                      {ftpMark_, "ftpMark"},
                                                      {ftpVerdict_, "ftpVerdict"},
                                                      {sourceVerdict_, "sourceVerdict"},
                                                      {suffixVerdict_, "suffixVerdict"}};
    for (const auto& [widget, name] : named) {
        widget->setObjectName(QLatin1String(name));
    }
    auto* verdicts = new QGridLayout;
    verdicts->setColumnStretch(1, 1);
    // In the order the test runs them.
    const std::pair<QLabel*, QLabel*> rows[] = {{sourceMark_, sourceVerdict_},
                                                {pageMark_, pageVerdict_},
                                                {suffixMark_, suffixVerdict_},
                                                {secondMark_, secondVerdict_},
                                                {ftpMark_, ftpVerdict_}};
    int row = 0;
    for (const auto& [mark, words] : rows) {
        // Holds the room for kVerdictLines lines even while the label is empty. With a line
        // spacing of 17 pixels that is 51 pixels; only a verdict that wraps to more lines makes
        // the body taller.
        words->setMinimumHeight(words->fontMetrics().lineSpacing() * kVerdictLines);
        words->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        verdicts->addWidget(mark, row, 0, Qt::AlignTop);
        verdicts->addWidget(words, row, 1);
        ++row;
    }
    // The second check page's line is there only while one is set; the
    // source's and the suffix's only while a test asked them.
    showSecondVerdict(false);
    // These calls come before body_, scroll_ and bottom_ exist. They work because fitHeight does
    // nothing while the window is hidden; measuring the content at this point would use layouts
    // that are not there yet.
    showRow(sourceMark_, sourceVerdict_, false);
    showRow(suffixMark_, suffixVerdict_, false);
    message_ = WrappedLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setAccessibleName(tr("Problem"));
    message_->hide();

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &SettingsWindow::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &SettingsWindow::reject);

    // The rows, the verdicts and the message scroll where the screen is too
    // small for them; Test, OK and Cancel stay in sight below them.
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("SettingsBody"));
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addLayout(form_);
    bodyLayout->addLayout(verdicts);
    bodyLayout->addWidget(dnsUpdate_);
    bodyLayout->addWidget(dyndns2_);
    bodyLayout->addWidget(message_);
    // Takes up the spare height when the window is taller than its content, so the rows and
    // verdicts stay together at the top.
    bodyLayout->addStretch(1);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the area, so the wrapped labels break their lines anew when
    // the window gets wider or narrower, and only the height is left to scroll.
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(body_);
    // Tab goes from field to field (the area scrolls to each), not to the area.
    scroll_->setFocusPolicy(Qt::NoFocus);
    bottom_ = new QHBoxLayout;
    bottom_->addWidget(test_);
    bottom_->addStretch(1);
    bottom_->addWidget(buttons_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll_, 1);
    layout->addLayout(bottom_);

    tabOrder_.push_back(test_);
    tabOrder_.push_back(okButton());
    tabOrder_.push_back(cancelButton());
    // Each call puts the second widget right after the first, so the chain is linked from the
    // front, pair by pair; linking the pairs in another order could break up links already made.
    for (std::size_t i = 1; i < tabOrder_.size(); ++i) {
        setTabOrder(tabOrder_[i - 1], tabOrder_[i]);
    }

    // The index is the only link between a field and its setting. The bytes and standIns tables in
    // setValues and the bytesOf calls in values() use the same order, with the second check page
    // at 7 and the suffix at 8. A new field has to be added in all of these places under the same
    // index.
    fields_[0].edit = url_;
    fields_[1].edit = host_;
    fields_[2].edit = login_;
    fields_[3].edit = password_;
    fields_[4].edit = directory_;
    fields_[5].edit = caFile_;
    fields_[6].edit = keyFile_;
    fields_[7].edit = secondUrl_;
    fields_[8].edit = suffix_;
}

void SettingsWindow::addRow(const QString& label, QWidget* field,
                            std::initializer_list<QWidget*> beside) {
    // The field goes in ahead of the widgets beside it, so Tab reaches the password before its
    // Show box, and a file name before its Browse button.
    tabOrder_.push_back(field);
    if (beside.size() == 0) {
        form_->addRow(label, field);
    } else {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        for (QWidget* other : beside) {
            row->addWidget(other);
            tabOrder_.push_back(other);
        }
        form_->addRow(label, row);
    }
    // The label's access key goes to the field itself.
    if (auto* caption = qobject_cast<QLabel*>(
            form_->itemAt(form_->rowCount() - 1, QFormLayout::LabelRole)->widget())) {
        // QFormLayout sets the buddy itself when a row is a label and a widget, but not when the
        // row is a layout. Without this, Alt with the underlined letter would do nothing for the
        // rows that have a button or a box beside the field.
        caption->setBuddy(field);
    }
}

void SettingsWindow::addRowBelow(QWidget* widget) {
    // Leaves out the hint under the host, a plain label that takes no focus, and takes in the
    // check boxes.
    if (widget->focusPolicy() != Qt::NoFocus) {
        tabOrder_.push_back(widget);
    }
    form_->addRow(QString(), widget);
}

QPushButton* SettingsWindow::browseButton(const QString& caption, QLineEdit* field,
                                          const QString& title, const QString& filter) {
    auto* button = new QPushButton(caption, this);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, field, title, filter] {
        // Opens where the file named now lies, or in the home directory; the
        // window stays usable while the dialog is open.
        const QString named = field->text();
        // For "/etc/ssl/own.pem" the dialog starts in "/etc/ssl". A relative name is taken from
        // the program's working directory.
        const QString start = named.isEmpty() ? QDir::homePath() : QFileInfo(named).absolutePath();
        auto* dialog = new QFileDialog(this, title, start, filter);
        // open() returns at once and nobody keeps the pointer, so the dialog has to delete itself
        // when it closes, whether a file was chosen or not.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!named.isEmpty()) {
            dialog->selectFile(named);
        }
        // With the field as the context object, the connection ends with the field. A cancelled
        // dialog emits no fileSelected, so the field then keeps its text.
        connect(dialog, &QFileDialog::fileSelected, field, [field](const QString& chosen) {
            field->setText(chosen);
            field->setFocus(Qt::OtherFocusReason);
        });
        dialog->open();
    });
    return button;
}

QPushButton* SettingsWindow::okButton() const {
    return buttons_->button(QDialogButtonBox::Ok);
}

QPushButton* SettingsWindow::cancelButton() const {
    return buttons_->button(QDialogButtonBox::Cancel);
}

void SettingsWindow::setValues(const ConnectionSettings& values,
                               const ConnectionSettings& placeholders) {
    const std::string* bytes[] = {
        &values.checkPageUrl, &values.ftpHost, &values.login,   &values.password,
        &values.ftpDirectory, &values.caFile,  &values.keyFile, &values.secondCheckPageUrl,
        &values.ipv6Suffix};
    const std::string* standIns[] = {&placeholders.checkPageUrl, &placeholders.ftpHost,
                                     &placeholders.login,        &placeholders.password,
                                     &placeholders.ftpDirectory, &placeholders.caFile,
                                     &placeholders.keyFile,      &placeholders.secondCheckPageUrl,
                                     &placeholders.ipv6Suffix};
    // Each field keeps two things: the bytes from the file and the text put on the screen for
    // them. bytesOf compares the field with that text later to tell whether the user changed it.
    for (std::size_t i = 0; i < std::size(fields_); ++i) {
        // A value that is still the placeholder shows as an empty field, so the grey hint appears
        // in its place. Its bytes are kept as the original all the same: a field left empty gives
        // the placeholder back, not an empty value. An empty placeholder matches nothing, so a
        // setting that is really empty is not taken for one.
        const bool standIn = !standIns[i]->empty() && *bytes[i] == *standIns[i];
        fields_[i].original = *bytes[i];
        fields_[i].shown = standIn ? QString() : Plain(*bytes[i]);
        fields_[i].edit->setText(fields_[i].shown);
    }
    privateOriginal_ = values.privateAddresses;
    privateAddresses_->setChecked(values.privateAddresses.yes());
    const int index = interval_->findData(values.intervalMinutes);
    // findData gives -1 for an interval the menu does not have. An interval of 5 minutes in the
    // values, for example, is shown as 1 hour, and values() then returns 60.
    interval_->setCurrentIndex(index >= 0 ? index : interval_->findData(60));
    // A word of the file's own for Passive stays a choice until another is made.
    while (passive_->count() > 3) {
        // Drops the extra item an earlier fill may have added, so words from different fills do
        // not pile up in the menu.
        passive_->removeItem(3);
    }
    const QByteArray passive = QByteArray::fromStdString(values.passive.word());
    // An empty word finds the first item. A word that none of the items has gets an item of its
    // own with that word as its data, so saving without touching the box writes the same word
    // back.
    if (passive_->findData(passive) < 0) {
        passive_->addItem(tr("as the settings file says: %1").arg(Plain(values.passive.word())),
                          passive);
    }
    passive_->setCurrentIndex(passive_->findData(passive));
    // The same for the address family.
    while (family_->count() > 4) {
        family_->removeItem(4);
    }
    const QByteArray family = QByteArray::fromStdString(values.addressFamily);
    if (family_->findData(family) < 0) {
        family_->addItem(tr("as the settings file says: %1").arg(Plain(values.addressFamily)),
                         family);
    }
    family_->setCurrentIndex(family_->findData(family));
    // The same for the address source; "Check page" written out is the
    // check page's item, and stays written so.
    while (source_->count() > 3) {
        source_->removeItem(3);
    }
    sourceOriginal_ = values.addressSource;
    QByteArray source = QByteArray::fromStdString(values.addressSource);
    // The written-out word and no word at all mean the same item, whose data is empty.
    // sourceOriginal_ keeps which of the two the file had, and values() puts the word back.
    if (source == SourceKindWord(SourceKind::CheckPage)) {
        source.clear();
    }
    if (source_->findData(source) < 0) {
        source_->addItem(tr("as the settings file says: %1").arg(Plain(values.addressSource)),
                         source);
    }
    source_->setCurrentIndex(source_->findData(source));
    // A window filled anew starts with the password as dots, even if it was last left with the
    // password in sight.
    showPassword_->setChecked(false);
    stopTest();
    // This has to come before the keyring fields are set and before probeKeyring is called. It
    // raises keyringRound_, so an answer from an earlier fill is dropped rather than ticking the
    // box for these values; the new probe then takes the raised number as its own.
    stopKeyring();
    // The state the window was filled with: accept compares the choice with it to see whether the
    // password changes place, and looks the stored one up under the old host and login.
    keyringWas_ = values.keyring;
    hostWas_ = values.ftpHost;
    loginWas_ = values.login;
    keyringOffered_ = false;
    keyringTouched_ = false;
    keyring_->setChecked(values.passwordInKeyring());
    password_->setPlaceholderText(values.passwordInKeyring()
                                      ? tr("kept in the keyring; type one to replace it")
                                      : tr("its password"));
    // A word in the file, yes or no, is a choice already made and is left alone. Only where there
    // is none is the keyring asked whether it answers.
    if (values.keyring.empty()) {
        probeKeyring();  // ticked by default once a keyring answers
    }
    showVerdict(pageMark_, pageVerdict_, std::nullopt, QString());
    showVerdict(secondMark_, secondVerdict_, std::nullopt, QString());
    showSecondVerdict(!values.secondCheckPageUrl.empty());
    showVerdict(sourceMark_, sourceVerdict_, std::nullopt, QString());
    showRow(sourceMark_, sourceVerdict_, false);
    showVerdict(suffixMark_, suffixVerdict_, std::nullopt, QString());
    showRow(suffixMark_, suffixVerdict_, false);
    showVerdict(ftpMark_, ftpVerdict_, std::nullopt, QString());
    showMessage(QString());
}

// The two blocks are also kept as they came, since accept needs the old server and account of each
// to find a secret that is in the keyring now.
void SettingsWindow::setPublicationValues(const DnsUpdateSettings& dnsUpdate,
                                          const Dyndns2Settings& dyndns2) {
    // (The keyring's round stays: the probe setValues began still answers.)
    dnsUpdateWas_ = dnsUpdate;
    dyndns2Was_ = dyndns2;
    dnsUpdate_->setValues(dnsUpdate);
    dyndns2_->setValues(dyndns2);
}

void SettingsWindow::setLoginPlace(const ProgramLocation& where, KeyringUnlock unlock) {
    loginPlace_ = where;
    keyringUnlock_ = unlock;
    dnsUpdate_->setKeyringUnlock(unlock);
}

void SettingsWindow::showSecondVerdict(bool shown) {
    // isVisibleTo tells whether the label would show if the window did. isVisible would be false
    // for both labels while the window is hidden, and a call to hide them would then return here
    // without doing it.
    if (secondVerdict_->isVisibleTo(this) == shown && secondMark_->isVisibleTo(this) == shown) {
        return;
    }
    secondMark_->setVisible(shown);
    secondVerdict_->setVisible(shown);
    fitHeight();
}

void SettingsWindow::showRow(QLabel* mark, QLabel* words, bool shown) {
    if (words->isVisibleTo(this) == shown && mark->isVisibleTo(this) == shown) {
        return;
    }
    mark->setVisible(shown);
    words->setVisible(shown);
    fitHeight();
}

void SettingsWindow::setPrivateAnswersAccepted(bool accepted) {
    privateAddresses_->setChecked(accepted);
}

std::string SettingsWindow::bytesOf(const Field& field) const {
    // Text the user did not change gives back the file's exact bytes. That matters for bytes the
    // screen cannot show one to one: a password holding a byte that does not decode would come
    // back altered if it were encoded again from the text. It is also how an untouched placeholder
    // survives, as its field shows empty and its original does not.
    if (field.edit->text() == field.shown) {
        return field.original;
    }
    // Changed text is written in the system's encoding.
    QStringEncoder encode(QStringConverter::System);
    const QByteArray bytes = encode(field.edit->text());
    return bytes.toStdString();
}

ConnectionSettings SettingsWindow::values() const {
    ConnectionSettings values;
    values.checkPageUrl = bytesOf(fields_[0]);
    values.ftpHost = bytesOf(fields_[1]);
    values.login = bytesOf(fields_[2]);
    values.password = bytesOf(fields_[3]);
    values.ftpDirectory = bytesOf(fields_[4]);
    values.caFile = bytesOf(fields_[5]);
    values.keyFile = bytesOf(fields_[6]);
    values.secondCheckPageUrl = bytesOf(fields_[7]);
    values.passive = passive_->currentData().toByteArray().toStdString();
    values.addressFamily = family_->currentData().toByteArray().toStdString();
    values.ipv6Suffix = bytesOf(fields_[8]);
    values.addressSource = source_->currentData().toByteArray().toStdString();
    // The first item's data is empty, so without this a file that spells out the check page as its
    // source would lose that word on the next save.
    if (values.addressSource.empty() && sourceOriginal_ == SourceKindWord(SourceKind::CheckPage)) {
        values.addressSource = sourceOriginal_;
    }
    // Unticked: "Faux" once there was a choice to make, so it stays made.
    values.keyring = keyring_->isChecked() || !keyringWas_.empty() || keyringOffered_
                         ? YesNo::Of(keyring_->isChecked())
                         : YesNo();
    // The item's data is the interval in minutes, so the caption can be translated freely.
    values.intervalMinutes = interval_->currentData().toInt();
    // The file's own word stays while the box says the same.
    values.privateAddresses = privateOriginal_.keptOr(privateAddresses_->isChecked());
    return values;
}

SettingsWindow::Chosen SettingsWindow::chosen() const {
    return Chosen{values(), dnsUpdate_->values(), dyndns2_->values()};
}

// worked has three states: true for a tick, false for a cross, and no value while a step waits or
// runs or when the row is cleared, which leaves the words without a mark.
void SettingsWindow::showVerdict(QLabel* mark, QLabel* words, std::optional<bool> worked,
                                 const QString& text) {
    words->setText(text);
    // Clearing a verdict, as setValues does, must not scroll the body, and a hidden window has
    // nothing to scroll.
    if (!text.isEmpty() && isVisible()) {
        reveal(words);
    }
    if (!worked) {
        mark->clear();
        mark->setAccessibleName(QString());
        return;
    }
    mark->setText(*worked ? QString(QChar(0x2713)) : QString(QChar(0x2717)));
    // A screen reader gets a word for the result, as the sign alone may be read out oddly or not
    // at all.
    mark->setAccessibleName(*worked ? tr("worked") : tr("failed"));
    colourMark(mark);
}

void SettingsWindow::colourMark(QLabel* mark) {
    if (mark->text().isEmpty()) {
        return;
    }
    // Green and red, as dark or as light as the window's background needs for
    // them to read well. Taken from the window's palette, never from the
    // mark, which holds the colour of the last verdict.
    const QPalette palette = this->palette();
    // The sign in the mark is the record of the result, so the colour can be worked out again
    // after a change of palette without keeping the verdict anywhere else.
    const bool worked = mark->text() == QString(QChar(0x2713));
    const QColor designed = worked ? QColor(0, 128, 0) : QColor(192, 0, 0);
    QPalette coloured = mark->palette();
    coloured.setColor(QPalette::Window, palette.color(QPalette::Window));
    coloured.setColor(QPalette::WindowText,
                      SameHueReadableOn(palette.color(QPalette::Window), designed));
    // From here the mark has colours of its own and no longer follows the window's. That is why
    // changeEvent calls this method again when the palette changes.
    mark->setPalette(coloured);
}

void SettingsWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        for (QLabel* mark : {pageMark_, secondMark_, ftpMark_}) {
            colourMark(mark);
        }
    }
}

void SettingsWindow::showMessage(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    // The window grows first and is scrolled after. reveal puts its scrolling off to the next turn
    // of the event loop, when the body has its new size.
    fitHeight();
    if (!text.isEmpty() && isVisible()) {
        reveal(message_);
    }
}

QSize SettingsWindow::contentSize() const {
    // The body whole at the width its widest row asks for (the fields at
    // least a line of text wide), the row of buttons under it.
    QLayout* body = body_->layout();
    // Brings the layout up to date first. Just after a label's text was set or a row shown, the
    // size hints could still be those of the old content.
    body->activate();
    // (Not the verdicts' width: a long one wraps rather than widen the window.)
    const int inner =
        std::max({form_->totalSizeHint().width(), dnsUpdate_->minimumSizeHint().width(),
                  dyndns2_->minimumSizeHint().width(), fontMetrics().averageCharWidth() * 60});
    // Wrapped labels get taller as they get narrower, so the height is asked for at the width
    // chosen above. The plain size hint serves only when nothing in the body depends on its width.
    const int bodyHeight = body->hasHeightForWidth() ? body->totalHeightForWidth(inner)
                                                     : body->totalSizeHint().height();
    const QMargins margins = layout()->contentsMargins();
    const QSize buttons = bottom_->sizeHint();
    // With a body 600 wide and 700 high, buttons 30 high and 300 wide, a spacing of 6 and margins
    // of 9 all round, this gives 600 + 18 = 618 by 700 + 6 + 30 + 18 = 754.
    return {std::max(inner, buttons.width()) + margins.left() + margins.right(),
            bodyHeight + layout()->spacing() + buttons.height() + margins.top() + margins.bottom()};
}

QRect SettingsWindow::room() const {
    // The screen it opens on, as the dialog chooses it for its place.
    QScreen* on = parentWidget() != nullptr ? parentWidget()->screen() : nullptr;
    // A window without a parent that is not shown yet has no place of its own, so the screen under
    // the mouse pointer counts. Once visible it uses the screen it is on, wherever the pointer has
    // gone. screenAt gives null when no screen holds the pointer, and the window's own screen is
    // then the fallback.
    if (on == nullptr && !isVisible()) {
        on = QGuiApplication::screenAt(QCursor::pos());
    }
    if (on == nullptr) {
        on = screen();
    }
    const QRect area = on->availableGeometry();
    // The frame as the window manager drew it, or before it did, the style's guess.
    QMargins frame(geometry().left() - frameGeometry().left(),
                   geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(),
                   frameGeometry().bottom() - geometry().bottom());
    // Before the window was first shown, frame and content have the same rectangle, so the four
    // margins are 0 and would leave no room for the title bar.
    if (frame.isNull()) {
        const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        frame = QMargins(border, title + border, border, border);
    }
    // What is left is the room for the content without the frame. An area of 1920 by 1040 with a
    // frame of 4 at the left, right and bottom and 28 at the top leaves 1912 by 1008.
    return area.marginsRemoved(frame);
}

// growOnly is false just before the window is shown, when it takes exactly the size its content
// wants, and true while it is on screen, when it may only get larger and is then moved back onto
// the screen if need be.
void SettingsWindow::fitToScreen(bool growOnly) {
    const QSize wanted = contentSize();
    const QRect room = this->room();
    QSize size(std::min(wanted.width(), room.width()), std::min(wanted.height(), room.height()));
    if (wanted.height() > room.height()) {
        // The body scrolls: room for the scroll bar beside it.
        size.setWidth(std::min(wanted.width() + scroll_->verticalScrollBar()->sizeHint().width(),
                               room.width()));
    }
    if (growOnly) {
        // Keeps a size the user dragged larger, but no more of it than the room allows. A window
        // of 700 by 500 whose content wants 640 by 600 becomes 700 by 600.
        size = size.expandedTo(this->size().boundedTo(room.size()));
    }
    if (size != this->size()) {
        resize(size);
    }
    if (!growOnly) {
        return;  // being shown: the dialog then places itself
    }
    // Grown past the screen's edge: back onto it.
    const QRect frame = frameGeometry();
    const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(), 0, 0);
    const QRect area = room.marginsAdded(margins);
    QPoint at = frame.topLeft();
    // The lower bound is applied last, so the left edge wins when both cannot be met. With the
    // area from 0 to 799 and a frame 900 wide, the inner step gives -100 and the outer one 0. The
    // same holds for the top edge below, which keeps the title bar in reach.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    if (at != frame.topLeft()) {
        move(at);
    }
}

void SettingsWindow::fitHeight() {
    // A verdict or message of several lines makes the window taller, never
    // smaller, as far as the screen has room; beyond that the body scrolls.
    if (isVisible()) {
        fitToScreen(true);
    }
}

void SettingsWindow::reveal(QWidget* widget) {
    // Once the body has its new size: scrolled to what was just shown.
    QTimer::singleShot(0, this, [this, widget] {
        // The widget may have been hidden again between the request and this call, for instance by
        // a message that was cleared. As the timer's context is the window, the call does not come
        // at all once the window is gone.
        if (widget->isVisible()) {
            scroll_->ensureWidgetVisible(widget, 0, 0);
        }
    });
}

void SettingsWindow::showEvent(QShowEvent* event) {
    // A spontaneous show event comes from the window system, such as when a minimised window is
    // restored. The size the user gave the window is then left alone.
    if (!event->spontaneous()) {
        // Sized to what it holds, within the screen it opens on; the dialog
        // then places it there.
        fitToScreen(false);
    }
    // Comes after the sizing, because QDialog places the window here and needs the final size to
    // do so.
    QDialog::showEvent(event);
}

void SettingsWindow::runTest() {
    // The whole round works on this copy. The callbacks below hold it too, so a field edited while
    // the test runs changes neither what is tested nor what the verdicts name.
    const ConnectionSettings tried = values();
    // Each round has its own number, and stopTest raises it as well. A round started as 5 finds
    // testRound_ at 6 after a cancel or a refill, and its reporter then answers that it is no
    // longer wanted.
    const unsigned round = ++testRound_;
    testRunning_ = true;
    test_->setEnabled(false);
    const SourceKind sourceKind = ReadSourceKind(tried.addressSource);
    const bool fromSource = sourceKind != SourceKind::CheckPage;
    // False only when another source gives the address and the page's URL is empty. With the check
    // page as the source, an empty URL still counts as set, so the row says the page is being
    // tested rather than that none is needed.
    const bool pageSet = !tried.checkPageUrl.empty() || !fromSource;
    showVerdict(sourceMark_, sourceVerdict_, std::nullopt,
                tr("Address source: asking the %1...").arg(SourceName(sourceKind)));
    showRow(sourceMark_, sourceVerdict_, fromSource);
    showVerdict(suffixMark_, suffixVerdict_, std::nullopt, QString());
    showRow(suffixMark_, suffixVerdict_, false);
    showVerdict(pageMark_, pageVerdict_, std::nullopt,
                !pageSet ? tr("Check page: none set; the %1's address is taken as it is.")
                               .arg(SourceName(sourceKind))
                : fromSource ? tr("Check page: waiting for the address source...")
                             : tr("Check page: testing..."));
    const bool second = !tried.secondCheckPageUrl.empty();
    showVerdict(secondMark_, secondVerdict_, std::nullopt,
                tr("Second check page: waiting for the check page test..."));
    showSecondVerdict(second);
    showVerdict(ftpMark_, ftpVerdict_, std::nullopt, tr("FTP: waiting for the check page test..."));

    // The answers may come after this window is gone, or after another round
    // began: they are then dropped, and the test goes no further.
    QPointer<SettingsWindow> self(this);
    CheckPlan plan;
    // Without a maker the plan's source stays as CheckPlan has it by default.
    if (makeSource_) {
        plan.source = makeSource_(sourceKind);
    }
    plan.checkPageUrl = tried.checkPageUrl;
    plan.ipv6Suffix = tried.ipv6Suffix;
    plan.secondPageUrl = tried.secondCheckPageUrl;
    // Both pages over the first family the checks ask (IPv4 for both).
    plan.family = FamiliesAsked(ReadFamilyChoice(tried.addressFamily)).front();
    // What a check would refuse is no address found.
    plan.allowPrivate = tried.privateAddresses.yes();
    // Kept in the keyring and not typed anew: the test takes it from there.
    UploadRequest login =
        LoginRequest(tried, loginPlace_.value_or(ProgramLocation{}), keyringUnlock_);
    // The request was built from an empty location in this case, so the path to the known hosts
    // that came from it names no real place and is cleared.
    if (!loginPlace_) {
        login.knownHostsPath.clear();
    }
    plan.login = std::make_shared<FtpFileTarget>(std::move(login), uploads_);
    CheckReporter reporter;
    // The pointer is checked before the round, since QPointer turns null once the window is
    // deleted and testRound_ could not be read then.
    reporter.wanted = [self, round] { return self && self->testRound_ == round; };
    reporter.started = [self](CheckStep step) {
        if (step == CheckStep::CheckPage) {
            self->showVerdict(self->pageMark_, self->pageVerdict_, std::nullopt,
                              tr("Check page: testing..."));
        } else if (step == CheckStep::SecondPage) {
            self->showVerdict(self->secondMark_, self->secondVerdict_, std::nullopt,
                              tr("Second check page: testing..."));
        } else if (step == CheckStep::Login) {
            self->showVerdict(self->ftpMark_, self->ftpVerdict_, std::nullopt,
                              tr("FTP: logging in..."));
            self->fitHeight();
        }
    };
    reporter.ended = [self, tried, sourceKind](CheckStep step, const StepVerdict& verdict) {
        switch (step) {
            case CheckStep::Source: {
                const QString name = SourceName(sourceKind);
                self->showVerdict(
                    self->sourceMark_, self->sourceVerdict_, verdict.ok,
                    verdict.ok
                        ? tr("Address source: %1: %2.").arg(name, Plain(verdict.said))
                        : tr("Address source failed: %1").arg(Plain(TrCause(verdict.cause))));
                // A failed source ends the wait of the page's row, which would otherwise go on
                // saying that it waits for an address. It gets words without a mark, as the page
                // itself was neither found good nor bad. With no page set, the row keeps the words
                // runTest gave it.
                if (!verdict.ok && !tried.checkPageUrl.empty()) {
                    self->showVerdict(self->pageMark_, self->pageVerdict_, std::nullopt,
                                      tr("Check page: not asked, the source gave no address."));
                }
                break;
            }
            case CheckStep::Suffix:
                // runTest hid this row, and it appears only now that there is a result for the
                // suffix. The row is shown before its verdict is set, so that the words are
                // visible when they are scrolled to.
                self->showRow(self->suffixMark_, self->suffixVerdict_, true);
                self->showVerdict(
                    self->suffixMark_, self->suffixVerdict_, verdict.ok,
                    verdict.ok ? tr("IPv6 suffix: %1.").arg(Plain(verdict.said))
                               : tr("IPv6 suffix failed: %1").arg(Plain(TrCause(verdict.cause))));
                break;
            case CheckStep::CheckPage:
                // A refused answer's cause names the setting that would
                // accept it.
                self->showVerdict(
                    self->pageMark_, self->pageVerdict_, verdict.ok,
                    !verdict.ok ? tr("Check page failed: %1").arg(Plain(TrCause(verdict.cause)))
                    : verdict.compared
                        ? tr("Check page: agrees, found the address %1.")
                              .arg(Plain(verdict.address))
                        : tr("Check page: found the address %1.").arg(Plain(verdict.address)));
                break;
            case CheckStep::SecondPage:
                self->showVerdict(
                    self->secondMark_, self->secondVerdict_, verdict.ok,
                    !verdict.ok
                        ? tr("Second check page failed: %1").arg(Plain(TrCause(verdict.cause)))
                    : verdict.compared ? tr("Second check page: agrees, found the address %1.")
                                             .arg(Plain(verdict.address))
                                       : tr("Second check page: found the address %1.")
                                             .arg(Plain(verdict.address)));
                break;
            case CheckStep::Login: {
                // What the server showed of uploads to come (it cannot set
                // file modes, say) follows the verdict.
                const QString note =
                    verdict.notice.empty()
                        ? QString()
                        : QLatin1Char(' ') + tr("Note: %1.").arg(Plain(verdict.notice));
                self->showVerdict(
                    self->ftpMark_, self->ftpVerdict_, verdict.ok,
                    verdict.ok ? tr("FTP: logged in to %1, changed to %2 and listed it.")
                                         .arg(Plain(tried.ftpHost), Plain(tried.ftpDirectory)) +
                                     note
                               : tr("FTP failed: %1").arg(Plain(TrCause(verdict.cause))));
                break;
            }
        }
        self->fitHeight();
    };
    RunCheckPipeline(internet_, std::move(plan), std::move(reporter),
                     [self](const CheckOutcome&) { self->finishTest(); });
}

void SettingsWindow::finishTest() {
    testRunning_ = false;
    test_->setEnabled(true);
    // Emitted last, so whoever listens finds the window ready for another test.
    emit testFinished();
}

void SettingsWindow::stopTest() {
    ++testRound_;  // a test still under way no longer speaks to this window
    testRunning_ = false;
    // Test is enabled here, not left to the end of the round that was dropped, so a new test can
    // begin at once while the old one is still under way.
    test_->setEnabled(true);
}

void SettingsWindow::refuse(const SettingsWriteOutcome& outcome) {
    showMessage(Plain(outcome.message));
    // In the order of SettingsField.
    QWidget* const at[] = {nullptr,
                           url_,
                           host_,
                           login_,
                           password_,
                           directory_,
                           interval_,
                           caFile_,
                           keyFile_,
                           passive_,
                           privateAddresses_,
                           keyring_,
                           secondUrl_,
                           family_,
                           source_,
                           suffix_,
                           dnsUpdate_->serverEdit(),
                           dnsUpdate_->zoneEdit(),
                           dnsUpdate_->nameEdit(),
                           dnsUpdate_->ttlEdit(),
                           dnsUpdate_->keyNameEdit(),
                           dnsUpdate_->algorithmBox(),
                           dnsUpdate_->secretEdit(),
                           dnsUpdate_->keyringBox(),
                           dyndns2_->serverEdit(),
                           dyndns2_->hostnameEdit(),
                           dyndns2_->loginEdit(),
                           dyndns2_->passwordEdit(),
                           dyndns2_->keyringBox(),
                           dyndns2_->caFileEdit()};
    // This checks the number of entries and not their order: two entries swapped still compile and
    // would put the focus in the wrong field. A new SettingsField needs its widget at the same
    // position in the table.
    static_assert(sizeof at / sizeof at[0] ==
                  static_cast<std::size_t>(SettingsField::Dyndns2CaFile) + 1);
    // The first entry is null, for a refusal that is about no field in particular; the message
    // then shows and the focus stays where it is.
    if (QWidget* field = at[static_cast<int>(outcome.field)]) {
        field->setFocus(Qt::OtherFocusReason);
    }
}

void SettingsWindow::refuseAt(const std::string& problem, QWidget* field) {
    showMessage(Plain(problem));
    field->setFocus(Qt::OtherFocusReason);
}

// Hands the choice to the saver. A refusal shows the message, leaves the window open and returns
// false, which acceptThroughKeyring needs to know before it removes old keyring items.
bool SettingsWindow::save(const Chosen& chosen) {
    const SettingsWriteOutcome outcome = saver_ ? saver_(chosen) : SettingsWriteOutcome{};
    if (!outcome.ok) {
        refuse(outcome);
        return false;
    }
    stopTest();
    QDialog::accept();
    // Emitted once the dialog has closed itself, so a listener that brings up another window does
    // not find this one in front of it.
    emit saved();
    return true;
}

// Which secret of the window a move is about.
enum class SecretKind { FtpPassword, DnsKeySecret, Dyndns2Password };

// One secret's way between the settings file and the keyring. toKeyring is where the user wants
// it, wasInKeyring where it was when the window was filled. Only the second set means it comes out
// into the file; both set with another account means it is stored again under the new one.
struct SettingsWindow::SecretMove {
    SecretKind kind = SecretKind::FtpPassword;
    bool toKeyring = false;
    bool wasInKeyring = false;
    bool sameAccount = true;
    // The keyring's account as the window was filled, and the one chosen.
    std::string oldServer;
    std::string oldLogin;
    std::string server;
    std::string login;
    // The secret typed in the window (empty: the keyring's).
    std::shared_ptr<SecretText> typed;
};

namespace {

// The secret's own field of chosen.
std::string& SecretOf(SettingsWindow::Chosen& chosen, SecretKind kind) {
    // A reference into chosen is returned, so wiping or assigning through it changes that very
    // copy and not a temporary.
    switch (kind) {
        case SecretKind::DnsKeySecret:
            return chosen.dnsUpdate.keySecret;
        case SecretKind::Dyndns2Password:
            return chosen.dyndns2.password;
        case SecretKind::FtpPassword:
            break;
    }
    return chosen.connection.password;
}

}  // namespace

// Goes from the checks to the file in three stages. The connection and both sections must pass
// their checks; then each secret that has to change place becomes a move; then the choice is saved
// at once if there are no moves, or handed to acceptThroughKeyring, which saves after the last
// move has worked.
void SettingsWindow::accept() {
    if (keyringBusy_) {
        return;  // the keyring's answer decides
    }
    Chosen chosen = this->chosen();
    // Clears the secrets in the local copy of the choice. Each return below this point calls it
    // first, and a new one has to do the same.
    const auto wipe = [&chosen] {
        for (SecretKind kind :
             {SecretKind::FtpPassword, SecretKind::DnsKeySecret, SecretKind::Dyndns2Password}) {
            WipeText(SecretOf(chosen, kind));
        }
    };
    const SettingsWriteOutcome outcome = CheckConnectionSettings(chosen.connection);
    if (!outcome.ok) {
        refuse(outcome);
        wipe();
        return;
    }
    // What an update would refuse, the window refuses: the same checks.
    // (A secret that comes out of the keyring is the one the updates used.)
    const std::string dnsProblem = dnsUpdate_->problem(dnsUpdateWas_.secretInKeyring());
    const std::string dyndns2Problem = dyndns2_->problem(dyndns2Was_.passwordInKeyring());
    // Both sections have been checked by now, but only one problem is shown at a time, the DNS
    // update's first, because the window has one message and one focus.
    if (!dnsProblem.empty()) {
        refuseAt(dnsProblem, dnsUpdate_->fieldOf(dnsProblem));
        wipe();
        return;
    }
    if (!dyndns2Problem.empty()) {
        refuseAt(dyndns2Problem, dyndns2_->fieldOf(dyndns2Problem));
        wipe();
        return;
    }
    const DnsUpdateSettings& dns = chosen.dnsUpdate;
    const Dyndns2Settings& dyn = chosen.dyndns2;
    // One entry for each secret, with the account the window was filled with and the one chosen
    // now. The DNS entry uses DnsKeyringServer for the server's name in the keyring, and compares
    // the names as they are written to see whether the account is the same. Each entry has its own
    // copy of what was typed.
    const SecretMove secrets[] = {
        {SecretKind::FtpPassword, chosen.connection.passwordInKeyring(), keyringWas_.yes(),
         chosen.connection.ftpHost == hostWas_ && chosen.connection.login == loginWas_, hostWas_,
         loginWas_, chosen.connection.ftpHost, chosen.connection.login,
         std::make_shared<SecretText>(chosen.connection.password)},
        {SecretKind::DnsKeySecret, dns.secretInKeyring(), dnsUpdateWas_.secretInKeyring(),
         dns.server == dnsUpdateWas_.server && dns.keyName == dnsUpdateWas_.keyName,
         DnsKeyringServer(dnsUpdateWas_.server), dnsUpdateWas_.keyName,
         DnsKeyringServer(dns.server), dns.keyName, std::make_shared<SecretText>(dns.keySecret)},
        {SecretKind::Dyndns2Password, dyn.passwordInKeyring(), dyndns2Was_.passwordInKeyring(),
         dyn.server == dyndns2Was_.server && dyn.login == dyndns2Was_.login, dyndns2Was_.server,
         dyndns2Was_.login, dyn.server, dyn.login, std::make_shared<SecretText>(dyn.password)},
    };
    std::vector<SecretMove> moves;
    for (const SecretMove& move : secrets) {
        const bool typed = !move.typed->empty();
        if (!move.toKeyring && !move.wasInKeyring) {
            continue;  // the file keeps it, as ever
        }
        if (move.toKeyring && move.wasInKeyring && move.sameAccount && !typed) {
            continue;  // the keyring keeps the one it has
        }
        // The box was ticked, but nothing was typed and the keyring held nothing before, so there
        // is no secret to store. With an item in the keyring for the old account the move goes on:
        // the secret is read from there.
        if (move.toKeyring && !typed && !move.wasInKeyring) {
            switch (move.kind) {
                case SecretKind::FtpPassword:
                    refuse({false, tr("Enter the password to keep in the keyring.").toStdString(),
                            SettingsField::Password});
                    break;
                case SecretKind::DnsKeySecret:
                    refuse({false,
                            tr("Enter the DNS update's key secret to keep in the keyring.")
                                .toStdString(),
                            SettingsField::DnsKeySecret});
                    break;
                case SecretKind::Dyndns2Password:
                    refuse({false,
                            tr("Enter the dyndns2 password to keep in the keyring.").toStdString(),
                            SettingsField::Dyndns2Password});
                    break;
            }
            wipe();
            return;
        }
        // Example: the password is in the keyring for ftp.a.example and bob, and the host becomes
        // ftp.b.example with no password typed. The move reads the old item, stores it under the
        // new host, and the old item is removed once the file is written.
        moves.push_back(move);
    }
    if (moves.empty()) {
        save(chosen);
    } else if (!keyringJobs_) {
        // The message and the focus can point to one box only, so the first move decides which one
        // is named.
        const SecretKind kind = moves.front().kind;
        refuse({false,
                (kind == SecretKind::FtpPassword
                     ? tr("The keyring cannot be reached from here. Untick \"Keep the password in "
                          "the keyring\".")
                 : kind == SecretKind::DnsKeySecret
                     ? tr("The keyring cannot be reached from here. Untick \"Keep the secret in "
                          "the keyring\" of the DNS update.")
                     : tr("The keyring cannot be reached from here. Untick \"Keep the password "
                          "in the keyring\" of the dyndns2 provider."))
                    .toStdString(),
                kind == SecretKind::FtpPassword    ? SettingsField::Keyring
                : kind == SecretKind::DnsKeySecret ? SettingsField::DnsKeyring
                                                   : SettingsField::Dyndns2Keyring});
    } else {
        for (const SecretMove& move : moves) {
            WipeText(SecretOf(chosen, move.kind));  // each move holds its own copy
        }
        acceptThroughKeyring(std::move(chosen), std::move(moves));
    }
    wipe();
}

// Runs the moves one after the other, each as a job of keyringJobs_ whose answer starts the next,
// and writes the file only after the last. If a move fails, the chain stops there, and the window
// stays open with the cause shown and the file not written.
void SettingsWindow::acceptThroughKeyring(Chosen chosen, std::vector<SecretMove> moves) {
    // What the moves share while they run one after the other: the secrets
    // that come back into the file, by move.
    struct Run {
        Chosen chosen;
        std::vector<SecretMove> moves;
        std::vector<std::shared_ptr<SecretText>> back;
    };
    auto run = std::make_shared<Run>();
    run->chosen = std::move(chosen);
    run->moves = std::move(moves);
    // One slot for each move. A slot stays null when the secret goes into the keyring, and the
    // saved choice then has no secret in that field.
    run->back.resize(run->moves.size());
    // While this is set accept returns at once, so the Enter key cannot start a second chain
    // beside this one, even though only the OK button is disabled.
    keyringBusy_ = true;
    okButton()->setEnabled(false);
    QPointer<SettingsWindow> self(this);
    const unsigned round = ++keyringRound_;
    // The move at index, then the next; after the last, the file.
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [self, round, run, weakStep = std::weak_ptr(step)](std::size_t index) {
        // Cancel or a refill has raised keyringRound_, so the chain ends here without writing the
        // file. What earlier moves stored in the keyring is not taken back.
        if (!self || self->keyringRound_ != round) {
            return;
        }
        if (index == run->moves.size()) {
            self->keyringBusy_ = false;
            self->okButton()->setEnabled(true);
            Chosen saved = run->chosen;
            // Puts the secrets that came out of the keyring into the copy that is saved. The
            // others were wiped from the choice before the chain began.
            for (std::size_t i = 0; i < run->moves.size(); ++i) {
                if (run->back[i]) {
                    SecretOf(saved, run->moves[i].kind) = run->back[i]->text();
                }
            }
            // Copied before the save, because a listener to saved may delete the window, and the
            // old items still have to be removed after that.
            KeyringJobs jobs = self->keyringJobs_;
            const bool written = self->save(saved);
            for (SecretKind kind :
                 {SecretKind::FtpPassword, SecretKind::DnsKeySecret, SecretKind::Dyndns2Password}) {
                WipeText(SecretOf(saved, kind));
            }
            for (const SecretMove& move : run->moves) {
                // Old items go only after the file was written, so a refused save leaves the
                // keyring's old secret in place. A secret stored again for the same account has no
                // old item to remove, and one that was never in the keyring has none either.
                if (written && move.wasInKeyring && (!move.toKeyring || !move.sameAccount)) {
                    // The file (or the new account's item) holds it now: the old item goes.
                    jobs(
                        [server = move.oldServer, login = move.oldLogin] {
                            return KeyringResult{ForgetKeyringPassword(server, login), nullptr};
                        },
                        [](KeyringResult) {});
                }
            }
            // Checked once more, since the window may have gone while saved was being handled.
            if (self) {
                emit self->keyringFinished();
            }
            return;
        }
        const SecretMove move = run->moves[index];
        switch (move.kind) {
            case SecretKind::FtpPassword:
                self->showMessage(move.toKeyring ? tr("Storing the password in the keyring...")
                                                 : tr("Taking the password out of the keyring..."));
                break;
            case SecretKind::DnsKeySecret:
                self->showMessage(move.toKeyring
                                      ? tr("Storing the DNS update's key secret in the keyring...")
                                      : tr("Taking the DNS update's key secret out of the "
                                           "keyring..."));
                break;
            case SecretKind::Dyndns2Password:
                self->showMessage(move.toKeyring
                                      ? tr("Storing the dyndns2 password in the keyring...")
                                      : tr("Taking the dyndns2 password out of the keyring..."));
                break;
        }
        // The secret typed, or the one the keyring keeps for the account the
        // window was filled with; then into the keyring for the account chosen.
        auto work = [move]() -> KeyringResult {
            // Works only on its copy of the move and touches no widget, since the job may run on
            // another thread. The window hears of the result in the callback below.
            KeyringResult result;
            std::shared_ptr<SecretText> secret = move.typed;
            // Nothing was typed, so the secret is read under the old server and login, the only
            // account it can be stored for. If that fails, the result goes back as it is and
            // nothing is stored.
            if (secret->empty()) {
                secret = std::make_shared<SecretText>();
                result.outcome = LookupKeyringPassword(move.oldServer, move.oldLogin,
                                                       KeyringUnlock::Prompt, *secret);
                if (!result.outcome.ok()) {
                    return result;
                }
            }
            if (move.toKeyring) {
                result.outcome = StoreKeyringPassword(move.server, move.login, secret->text(),
                                                      KeyringUnlock::Prompt);
            } else {
                // Set by hand because a typed secret reaches this point without any call to the
                // keyring, and the callback would otherwise judge the move by a status nobody had
                // set.
                result.outcome.status = KeyringStatus::Done;
                result.password = secret;
            }
            return result;
        };
        // The next step is held by the job under way, none by itself.
        self->keyringJobs_(work, [self, round, run, index, kind = move.kind,
                                  next = weakStep.lock()](KeyringResult result) {
            if (!self || self->keyringRound_ != round) {
                return;
            }
            // Gives the window back to the user, who can untick the box, type the secret or press
            // OK again. The next step is not called, so the file stays as it was.
            if (!result.outcome.ok()) {
                self->keyringBusy_ = false;
                self->okButton()->setEnabled(true);
                const QString cause = result.outcome.cause.empty()
                                          ? tr("the keyring gave no answer")
                                          : Plain(TrCause(result.outcome.cause));
                self->showMessage(kind == SecretKind::FtpPassword ? cause
                                  : kind == SecretKind::DnsKeySecret
                                      ? tr("The DNS update's key secret: %1").arg(cause)
                                      : tr("The dyndns2 password: %1").arg(cause));
                emit self->keyringFinished();
                return;
            }
            run->back[index] = result.password;
            // The step holds itself only weakly, as a strong hold would be a circle that keeps the
            // run and its secrets in memory for good. This callback holds it strongly until the
            // job answers, and when the last callback is gone the run goes with it.
            if (next) {
                (*next)(index + 1);
            }
        });
    };
    (*step)(0);
}

void SettingsWindow::probeKeyring() {
    // With no way to reach the keyring the box stays unticked and keyringOffered_ false, so
    // values() writes no word for it and the question stays open for a later run.
    if (!keyringJobs_) {
        return;
    }
    QPointer<SettingsWindow> self(this);
    // Takes the present number without raising it. Pressing OK raises it, so a probe that answers
    // while secrets are being moved no longer changes the box.
    const unsigned round = keyringRound_;
    keyringJobs_(
        [] {
            KeyringResult result;
            result.outcome.status =
                KeyringAnswers() ? KeyringStatus::Done : KeyringStatus::NoKeyring;
            return result;
        },
        [self, round](KeyringResult result) {
            if (!self || self->keyringRound_ != round) {
                return;
            }
            if (result.outcome.ok()) {
                // Noted even if the user has touched the box by now. It makes values() write an
                // unticked box as a clear no, and the next fill then leaves it alone instead of
                // asking the keyring again.
                self->keyringOffered_ = true;
                if (!self->keyringTouched_) {
                    self->keyring_->setChecked(true);
                }
            }
            emit self->keyringProbed();
        });
}

// Frees the window at once instead of waiting for the job, which may be held up by a prompt to
// unlock the keyring. The raised round makes the late answer count for nothing.
void SettingsWindow::stopKeyring() {
    ++keyringRound_;  // a keyring job still under way no longer speaks to this window
    keyringBusy_ = false;
    okButton()->setEnabled(true);
}

void SettingsWindow::reject() {
    // The window object may live on and be shown again, so both rounds are ended before it closes;
    // otherwise a late answer could write into the next use of it.
    stopTest();
    stopKeyring();
    QDialog::reject();
}
