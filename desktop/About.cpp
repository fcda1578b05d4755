// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/About.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "desktop/Contrast.h"
#include "desktop/UrlOpener.h"
#include "desktop/WindowSupport.h"

// Compiled in as XPM, which QtGui decodes without an image-format plugin.
#include "resources/banner.xpm"
#include "resources/donate.xpm"
#include "resources/hand.xpm"
#include "resources/letter.xpm"

namespace {

QPixmap Picture(const char* const xpm[]) {
    return QPixmap::fromImage(QImage(xpm));
}

}  // namespace

QCursor HandCursor() {
    QImage picture(hand_xpm);
    if (picture.isNull()) {
        return QCursor(Qt::PointingHandCursor);
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    // A two-colour cursor: black ink and white fill where the picture is
    // opaque, see-through elsewhere.
    QImage ink(picture.size(), QImage::Format_RGB32);
    QImage shape(picture.size(), QImage::Format_RGB32);
    ink.fill(Qt::white);
    shape.fill(Qt::white);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            QRgb pixel = picture.pixel(x, y);
            if (qAlpha(pixel) < 128) {
                continue;
            }
            shape.setPixel(x, y, qRgb(0, 0, 0));
            if (qGray(pixel) < 128) {
                ink.setPixel(x, y, qRgb(0, 0, 0));
            }
        }
    }
    return QCursor(QBitmap::fromImage(ink, Qt::MonoOnly | Qt::ThresholdDither),
                   QBitmap::fromImage(shape, Qt::MonoOnly | Qt::ThresholdDither), 5, 0);
}

About::About(UrlOpener* opener, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      opener_(opener) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("About Zeb"));
    setWindowIcon(ProgramIcon());
    setFixedSize(TwipsToPixelsX(this, 3135), TwipsToPixelsY(this, 3540));
    setMouseTracking(true);

    const QCursor hand = HandCursor();

    // Created in this order: a later element lies above an earlier one, so
    // Mail covers SiteZeb where the two overlap.
    frame1_ = new QFrame(this);
    frame1_->setGeometry(twipsRect(225, 120, 2655, 855));
    frame1_->setFrameStyle(QFrame::Box | QFrame::Sunken);

    label3_ = new QLabel(AboutValues::kVersion, frame1_);
    label3_->setGeometry(twipsRect(840, 240, 1695, 375));
    QFont title("Arial", 12);
    title.setBold(true);
    label3_->setFont(title);

    image3_ = new QLabel(frame1_);
    image3_->setGeometry(twipsRect(240, 240, 480, 480));
    image3_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image3_->setPixmap(ProgramIcon().pixmap(32, 32));

    label4_ = new QLabel(tr(AboutValues::kAuthorMark), frame1_);
    label4_->setGeometry(twipsRect(840, 585, 1695, 225));
    QFont small = label4_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label4_->setFont(small);

    pictureDon_ = new QLabel(this);
    pictureDon_->setPixmap(Picture(donate_xpm));
    // Sizes itself to its picture.
    pictureDon_->setGeometry(QRect(twipsRect(240, 3000, 855, 375).topLeft(),
                                   pictureDon_->pixmap().isNull() ? twipsRect(0, 0, 855, 375).size()
                                                                  : pictureDon_->pixmap().size()));
    pictureDon_->setCursor(hand);
    pictureDon_->setFocusPolicy(Qt::StrongFocus);

    command1_ = new QPushButton(tr("OK"), this);
    command1_->setGeometry(twipsRect(1320, 3000, 1575, 375));
    command1_->setFocusPolicy(Qt::StrongFocus);
    connect(command1_, &QPushButton::clicked, this, &QWidget::close);

    siteZeb_ = new QFrame(this);
    siteZeb_->setGeometry(twipsRect(360, 1200, 2535, 1095));
    siteZeb_->setFrameStyle(QFrame::NoFrame);
    siteZeb_->setCursor(hand);

    image2_ = new QLabel(siteZeb_);
    image2_->setGeometry(twipsRect(0, 0, 2250, 525));
    image2_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image2_->setPixmap(Picture(banner_xpm));

    label2_ = new QLabel(AboutValues::kSite, siteZeb_);
    label2_->setGeometry(twipsRect(120, 720, 2295, 255));

    mail_ = new QFrame(this);
    mail_->setGeometry(twipsRect(120, 2160, 2895, 615));
    mail_->setFrameStyle(QFrame::NoFrame);
    mail_->setCursor(hand);

    image1_ = new QLabel(mail_);
    image1_->setGeometry(twipsRect(0, 120, 480, 480));
    image1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image1_->setPixmap(Picture(letter_xpm));

    label1_ = new QLabel(AboutValues::kShownContact, mail_);
    label1_->setGeometry(twipsRect(600, 240, 2175, 255));

    for (QLabel* link : {label1_, label2_}) {
        setUnderline(link, false);
    }
    applyLinkColours();

    for (QWidget* element :
         std::initializer_list<QWidget*>{frame1_, label3_, image3_, label4_, pictureDon_, command1_,
                                         siteZeb_, image2_, label2_, mail_, image1_, label1_}) {
        watch(element);
    }

    setTabOrder(command1_, pictureDon_);
    command1_->setFocus(Qt::OtherFocusReason);
    fitTexts();
}

void About::fitTexts() {
    // The designed sizes fit the texts in the fonts they were drawn for; with a
    // wider or larger font each label grows to its text, its frame with it,
    // and the window keeps its designed margins around the frames.
    const QSize designed = size();
    QSize grown = designed;
    for (QLabel* label : {label3_, label4_, label2_, label1_}) {
        QWidget* frame = label->parentWidget();
        const QRect before = frame->geometry();
        const QSize need = label->sizeHint();
        const QRect inFrame = label->geometry();
        const int extraWidth = std::max(0, need.width() - inFrame.width());
        const int extraHeight = std::max(0, need.height() - inFrame.height());
        label->resize(inFrame.width() + extraWidth, inFrame.height() + extraHeight);
        frame->resize(std::max(frame->width(), label->geometry().right() + 1 +
                                                   (before.width() - inFrame.right() - 1)),
                      std::max(frame->height(), label->geometry().bottom() + 1));
        grown = grown.expandedTo(
            QSize(frame->geometry().right() + 1 + designed.width() - before.right() - 1,
                  frame->geometry().bottom() + 1 + designed.height() - before.bottom() - 1));
    }
    setFixedSize(grown);
}

void About::applyLinkColours() {
    // The designed green on light palettes, where it was drawn for; where the
    // background is dark, a lighter green that reads well, so the links stay
    // readable and still look like links.
    const QColor green(0, 128, 0);
    const QColor background = palette().color(QPalette::Window);
    const QColor link = RelativeLuminance(background) > RelativeLuminance(green)
                            ? green
                            : SameHueReadableOn(background, green);
    for (QLabel* label : {label1_, label2_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, link);
        label->setPalette(palette);
    }
}

void About::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyLinkColours();
    }
}

void About::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Escape act as OK, whichever element has the focus.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            close();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

QRect About::twipsRect(int left, int top, int width, int height) const {
    return {TwipsToPixelsX(this, static_cast<float>(left)),
            TwipsToPixelsY(this, static_cast<float>(top)),
            TwipsToPixelsX(this, static_cast<float>(width)),
            TwipsToPixelsY(this, static_cast<float>(height))};
}

void About::setUnderline(QLabel* label, bool on) {
    QFont font = label->font();
    if (font.underline() != on) {
        font.setUnderline(on);
        label->setFont(font);
    }
}

void About::watch(QWidget* element) {
    // Every element takes its own pointer moves, and none reaches the window's
    // surface behind it: only a move over the bare surface clears the links.
    element->setMouseTracking(true);
    element->setAttribute(Qt::WA_NoMousePropagation);
    element->installEventFilter(this);
}

bool About::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        if (watched == mail_ || watched == image1_) {
            setUnderline(label1_, true);
        } else if (watched == siteZeb_ || watched == image2_) {
            setUnderline(label2_, true);
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // A click: the left button let go over the element it was pressed on.
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* element = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            element->rect().contains(mouse->position().toPoint())) {
            if (watched == mail_ || watched == label1_ || watched == image1_) {
                EnvoyerMail();
            } else if (watched == siteZeb_ || watched == label2_ || watched == image2_) {
                OuvrirSite();
            } else if (watched == pictureDon_) {
                OuvrirDon();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void About::mouseMoveEvent(QMouseEvent* event) {
    setUnderline(label1_, false);
    setUnderline(label2_, false);
    QWidget::mouseMoveEvent(event);
}

void About::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        emit unloaded();
    }
}

void About::EnvoyerMail() {
    // Passed as built, without escaping.
    std::string url =
        std::string("mailto:") + AboutValues::kMailedContact + "?Subject=" + AboutValues::kSubject;
    if (opener_ != nullptr) {
        opener_->openUrl("Open", url);
    }
}

void About::OuvrirSite() {
    if (opener_ != nullptr) {
        opener_->openUrl("open", std::string(AboutValues::kSite) + "/");
    }
}

void About::OuvrirDon() {
    if (opener_ != nullptr) {
        opener_->openUrl("open", std::string(AboutValues::kSite) + "/" + "DON.html");
    }
}
