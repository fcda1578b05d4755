// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <string>

class QFrame;
class QLabel;
class QPushButton;
class UrlOpener;

// The fixed texts of the About window, all in one place. The addresses are
// placeholders under the reserved .example domain.
namespace AboutValues {
inline constexpr const char* kVersion = "Quorvel 2.01";
inline constexpr const char* kAuthorMark = QT_TRANSLATE_NOOP("About", "Zeb - December 2026");
// The site's root URL, without a trailing "/".
inline constexpr const char* kSite = "http://www.quorvel.example";
inline constexpr const char* kShownContact = "contact@quorvel.example";
inline constexpr const char* kMailedContact = "author@quorvel.example";
inline constexpr const char* kSubject = "Quorvel";
}  // namespace AboutValues

// The About dialog: version, author's mark and three links.
class About : public QWidget {
    Q_OBJECT
  public:
    // opener receives the links the user clicks; it must outlive the window.
    explicit About(UrlOpener* opener, QWidget* parent = nullptr);

    void EnvoyerMail();
    void OuvrirSite();
    void OuvrirDon();

    QFrame* Frame1() const { return frame1_; }
    QLabel* Label3() const { return label3_; }
    QLabel* Label4() const { return label4_; }
    QLabel* Image3() const { return image3_; }
    QLabel* PictureDon() const { return pictureDon_; }
    QPushButton* Command1() const { return command1_; }
    QFrame* SiteZeb() const { return siteZeb_; }
    QLabel* Image2() const { return image2_; }
    QLabel* Label2() const { return label2_; }
    QFrame* Mail() const { return mail_; }
    QLabel* Image1() const { return image1_; }
    QLabel* Label1() const { return label1_; }

  signals:
    // "OK" or the close box: the window is going away.
    void unloaded();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QRect twipsRect(int left, int top, int width, int height) const;
    void setUnderline(QLabel* label, bool on);
    void watch(QWidget* element);
    void fitTexts();
    void applyLinkColours();

    UrlOpener* opener_;
    QFrame* frame1_;
    QLabel* label3_;
    QLabel* image3_;
    QLabel* label4_;
    QLabel* pictureDon_;
    QPushButton* command1_;
    QFrame* siteZeb_;
    QLabel* image2_;
    QLabel* label2_;
    QFrame* mail_;
    QLabel* image1_;
    QLabel* label1_;
};

// The pointing-hand cursor of the links, hot spot at the fingertip.
QCursor HandCursor();
