// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/TargetSection.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringEncoder>
#include <utility>

#include "base/Catalogue.h"
#include "desktop/WindowSupport.h"

TargetSection::TargetSection(const QString& title, const QString& keyringText,
                             const QString& testText, const char* prefix, Runner runner,
                             QWidget* parent)
    : QGroupBox(title, parent),
      runner_(std::move(runner)),
      keyring_(new QCheckBox(keyringText, this)),
      test_(new QPushButton(testText, this)),
      mark_(new QLabel(this)),
      verdict_(new QLabel(this)) {
    verdict_->setWordWrap(true);
    verdict_->setTextFormat(Qt::PlainText);  // causes quote what a server sent
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mark_->setTextFormat(Qt::PlainText);
    test_->setAutoDefault(false);  // Enter in a field is the window's OK
    const std::pair<QWidget*, const char*> named[] = {
        {keyring_, "Keyring"}, {test_, "Test"}, {mark_, "Mark"}, {verdict_, "Verdict"}};
    for (const auto& [widget, name] : named) {
        widget->setObjectName(QLatin1String(prefix) + QLatin1String(name));
    }
    connect(test_, &QPushButton::clicked, this, [this] { runTest(); });
    connect(keyring_, &QCheckBox::toggled, this, &TargetSection::valuesChanged);
}

void TargetSection::addTestRow(QFormLayout* form) {
    auto* row = new QHBoxLayout;
    row->addWidget(test_, 0, Qt::AlignTop);
    row->addWidget(mark_, 0, Qt::AlignTop);
    row->addWidget(verdict_, 1);
    form->addRow(row);
}

void TargetSection::orderFocus() {
    const std::vector<QWidget*> chain = focusChain();
    for (std::size_t i = 1; i < chain.size(); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }
}

void TargetSection::showSecretKept(QLineEdit* secret, bool inKeyring, const QString& otherwise) {
    secret->setPlaceholderText(inKeyring ? tr("kept in the keyring; type one to replace it")
                                         : otherwise);
}

QString TargetSection::verdict() const {
    return verdict_->text();
}

void TargetSection::valuesChanged() {
    ++round_;  // a test of the old values no longer answers for these
    running_ = false;
    test_->setEnabled(true);
    show(std::nullopt, QString());
}

void TargetSection::show(std::optional<bool> worked, const QString& words) {
    worked_ = worked;
    mark_->setText(worked ? QString(QChar(*worked ? 0x2713 : 0x2717)) : QString());
    verdict_->setText(words);
}

void TargetSection::refuse(const QString& words) {
    ++round_;
    show(false, words);
    emit testFinished();
}

std::function<void(UploadResult)> TargetSection::asking(const QString& passed) {
    const unsigned round = ++round_;
    running_ = true;
    test_->setEnabled(false);
    show(std::nullopt, tr("Asking the server..."));
    QPointer<TargetSection> self(this);
    return [self, round, passed](const UploadResult& result) {
        if (self == nullptr || self->round_ != round) {
            return;  // the section went, or its values changed
        }
        self->running_ = false;
        self->test_->setEnabled(true);
        self->show(result.ok, result.ok ? passed : ScreenText(TrCause(result.cause)));
        emit self->testFinished();
    };
}

std::string TargetSection::Bytes(const QLineEdit* edit, const std::string& original) {
    if (edit->text() == ScreenText(original)) {
        return original;
    }
    QStringEncoder encode(QStringConverter::System);
    const QByteArray bytes = encode(edit->text());
    return bytes.toStdString();
}
