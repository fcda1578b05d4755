// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: its parts, the underline on hover, the links and "OK".
// Pointer moves and clicks go through the window system, so they land on
// whatever lies on top at that point, as the user's would.

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QWindow>
#include <optional>

#include "WindowsTestSupport.h"
#include "desktop/About.h"
#include "desktop/SecondaryWindowsQt.h"
#include "desktop/WindowSupport.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"
#include "resources/hand.xpm"

namespace {

// Each test starts with About already shown and exposed. The windows and opener members come from
// the base fixture: windows creates and hands out the dialog, and opener.calls records what a
// click asked to open.
class AboutTest : public SecondaryWindowsFixture {
  protected:
    void SetUp() override {
        SecondaryWindowsFixture::SetUp();
        windows.showAbout();
        about = windows.aboutWindow();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use about
        // without checking it again.
        ASSERT_NE(about, nullptr);
        // The mouse helpers send their events to the native window behind windowHandle(), so it
        // has to be on screen before a test moves or clicks.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    }

    // A point of the window, in pixels, given in twips from its top-left.
    QPoint at(int leftTwips, int topTwips) const {
        // A twip is 1/1440 inch, so at 96 dpi 1500 twips come to 100 pixels. Positions given this
        // way follow the layout when the resolution differs.
        return {TwipsToPixelsX(about, static_cast<float>(leftTwips)),
                TwipsToPixelsY(about, static_cast<float>(topTwips))};
    }
    // mapTo needs element to lie inside about. The result is relative to the window, as moveTo and
    // clickAt expect, however deeply the element is nested.
    QPoint centreOf(QWidget* element) const {
        return element->mapTo(about, element->rect().center());
    }
    void moveTo(QPoint point) { QTest::mouseMove(about->windowHandle(), point); }
    void clickAt(QPoint point, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(about->windowHandle(), button, {}, point);
    }
    // The first value is for Label1, the mail link, and the second for Label2, the site link. The
    // expected pairs in the tests keep this order.
    std::pair<bool, bool> underlines() const {
        return {about->Label1()->font().underline(), about->Label2()->font().underline()};
    }

    // Becomes null by itself once the dialog is deleted. A test that closes the dialog has to
    // fetch the new one from windows before using about again.
    QPointer<About> about;
};

TEST_F(AboutTest, OpensWithNothingUnderlinedAndTheFocusOnOk) {
    EXPECT_EQ(about->windowTitle(), "About Zeb");
    EXPECT_EQ(underlines(), std::make_pair(false, false));
    EXPECT_EQ(about->focusWidget(), about->Command1());
    EXPECT_EQ(about->Command1()->text(), "OK");
    EXPECT_EQ(about->Label3()->text(), "Quorvel 2.01");
    EXPECT_TRUE(about->Label3()->font().bold());
    EXPECT_EQ(about->Label3()->font().pointSize(), 12);
    EXPECT_EQ(about->Label1()->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(about->Label2()->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    // A fixed dialog, of the designed client size or larger where a text needs it.
    EXPECT_EQ(about->minimumSize(), about->maximumSize());
    // expandedTo takes the larger width and the larger height, so the result equals the size only
    // if neither is below the design. At 96 dpi the design is 209 by 236: a window of 220 by 236
    // passes, while one of 200 by 236 would be expanded to 209 and fail.
    EXPECT_EQ(
        about->size().expandedTo(QSize(TwipsToPixelsX(about, 3135), TwipsToPixelsY(about, 3540))),
        about->size());
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(about->windowFlags() & Qt::WindowCloseButtonHint);
}

// Every label shows its whole text, inside its frame and the window.
void ExpectTextsWhole(About* about) {
    for (QLabel* label : {about->Label1(), about->Label2(), about->Label3(), about->Label4()}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_GE(label->height(), label->sizeHint().height());
        // geometry() is in the parent's coordinates, so it is compared with the parent's rect. The
        // mapped rectangle below covers the other case, a label that fits its frame while the
        // frame itself runs past the window's edge.
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()));
        const QRect inWindow(label->mapTo(about, QPoint(0, 0)), label->size());
        EXPECT_TRUE(about->rect().contains(inWindow));
    }
}

TEST_F(AboutTest, TheTextsShowWholeAtAnyFontSize) {
    ExpectTextsWhole(about);
    const QSize normal = about->size();
    // An open dialog would simply be kept by showAbout(). Closing it makes the loop below build
    // new ones under the larger fonts.
    about->close();

    const QFont before = QApplication::font();
    // The application font is shared by all tests in the process. The destructor puts it back even
    // when an ASSERT leaves the test early.
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{before};
    for (int points : {14, 24}) {
        SCOPED_TRACE(points);
        QFont large = before;
        large.setPointSize(points);
        QApplication::setFont(large);
        windows.showAbout();
        QPointer<About> big = windows.aboutWindow();
        ASSERT_NE(big, nullptr);
        ExpectTextsWhole(big);
        // Shows that the larger font really reached the layout; otherwise the check of the texts
        // would prove nothing new.
        EXPECT_GT(big->width(), normal.width());
        big->close();
    }
}

TEST_F(AboutTest, ReturnEnterAndEscapeActAsOk) {
    // The first round uses the dialog from SetUp, which showAbout() leaves in place. The later
    // rounds get a new one, because the key before closed theirs.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        windows.showAbout();
        QPointer<About> shown = windows.aboutWindow();
        ASSERT_NE(shown, nullptr);
        // Also with the focus on the donation picture, which takes the keys.
        if (key == Qt::Key_Return) {
            shown->PictureDon()->setFocus(Qt::TabFocusReason);
        }
        // focusWidget() is null when no window of the application is active; the key then goes to
        // the dialog itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget*>(shown),
                        key);
        // The dialog is given up at once, but the object goes only when the deferred deletes run,
        // so the two are checked in that order.
        EXPECT_EQ(windows.aboutWindow(), nullptr);
        RunDeferredDeletes();
        EXPECT_TRUE(shown.isNull());
    }
    // Return on the focused donation picture closed the dialog and did not open the donation page.
    EXPECT_TRUE(opener.calls.empty());
}

TEST_F(AboutTest, PicturesAreThereAtTheirSizes) {
    EXPECT_EQ(about->Image2()->pixmap().size(), QSize(150, 35));
    EXPECT_EQ(about->Image1()->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(about->PictureDon()->pixmap().size(), QSize(57, 25));
    // The picture box sizes itself to its picture.
    EXPECT_EQ(about->PictureDon()->size(), QSize(57, 25));
}

TEST_F(AboutTest, TheHandShowsOverTheLinksOnly) {
    for (QWidget* element : std::initializer_list<QWidget*>{
             about->Mail(), about->Label1(), about->Image1(), about->SiteZeb(), about->Label2(),
             about->Image2(), about->PictureDon()}) {
        SCOPED_TRACE(element->metaObject()->className());
        QCursor cursor = element->cursor();
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(cursor.hotSpot(), QPoint(5, 0));
        EXPECT_EQ(cursor.bitmap().size(), QSize(32, 32));
    }
    // A widget without a cursor of its own takes its parent's. A hand set on the window or on
    // Frame1 instead of on the links would show up here.
    for (QWidget* element : std::initializer_list<QWidget*>{about.data(), about->Command1(),
                                                            about->Frame1(), about->Label3()}) {
        EXPECT_EQ(element->cursor().shape(), Qt::ArrowCursor);
    }
    // The hot spot is the fingertip: ink there.
    QImage hand(hand_xpm);
    ASSERT_EQ(hand.size(), QSize(32, 32));
    EXPECT_EQ(hand.pixel(5, 0), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(hand.pixel(5, 1)), 255);
    // The corner is transparent, so the picture has a real mask and does not draw as a filled
    // square.
    EXPECT_EQ(qAlpha(hand.pixel(0, 0)), 0);
}

// The table comes down to this: entering a link's area or picture underlines its label, the bare
// surface clears both, and the labels themselves and other controls change nothing. So Label1
// reached straight from the surface stays plain, but reached from Image1 it keeps the underline.
TEST_F(AboutTest, UnderlineFollowsThePointerAsTheTableSays) {
    const QPoint surface = at(30, 30);       // bare window, above Frame1
    const QPoint mailBare = at(1500, 2720);  // Mail, below Label1
    const QPoint siteBare = at(2750, 1500);  // SiteZeb, right of the banner
    const QPoint strip = at(1500, 2200);     // where Mail covers SiteZeb
    const QPoint label1 = centreOf(about->Label1());
    const QPoint label2 = centreOf(about->Label2());
    const QPoint image1 = centreOf(about->Image1());
    const QPoint image2 = centreOf(about->Image2());
    const QPoint frame1 = centreOf(about->Frame1());
    const QPoint label3 = centreOf(about->Label3());
    const QPoint don = centreOf(about->PictureDon());
    const QPoint ok = centreOf(about->Command1());
    // These guards check that the chosen points still hit what their names say. After a change of
    // layout the walks could otherwise pass or fail over the wrong widget.
    ASSERT_EQ(about->childAt(mailBare), about->Mail());
    ASSERT_EQ(about->childAt(siteBare), about->SiteZeb());
    ASSERT_EQ(about->childAt(strip), about->Mail());
    ASSERT_EQ(about->childAt(surface), nullptr);

    // label1 and label2 are the underlines expected after the pointer has arrived at point, so
    // they include what earlier steps of the walk left behind.
    struct Step {
        const char* over;
        QPoint point;
        bool label1;
        bool label2;
    };
    const std::vector<std::vector<Step>> walks = {
        {{"Mail", mailBare, true, false}, {"surface", surface, false, false}},
        {{"Image1", image1, true, false}, {"Label1", label1, true, false}},
        {{"Label1 first", label1, false, false}, {"Label2", label2, false, false}},
        {{"SiteZeb", siteBare, false, true}, {"Image2", image2, false, true}},
        {{"Image2", image2, false, true}, {"surface", surface, false, false}},
        // Off a link onto controls without hover: the label stays underlined.
        {{"Mail", mailBare, true, false},
         {"OK", ok, true, false},
         {"PictureDon", don, true, false},
         {"Frame1", frame1, true, false},
         {"Label3", label3, true, false}},
        // The overlap belongs to Mail; from there into the site area, both.
        {{"strip", strip, true, false}, {"SiteZeb", siteBare, true, true}},
        {{"SiteZeb", siteBare, false, true},
         {"strip", strip, true, true},
         {"surface", surface, false, false}},
    };
    for (const auto& walk : walks) {
        // Start each walk from a fresh state: over the bare surface.
        moveTo(at(60, 60));
        // Also a check in itself: the walk that ends on Label3 leaves Label1 underlined, and the
        // move to the surface has to clear it.
        ASSERT_EQ(underlines(), std::make_pair(false, false));
        std::string path;
        for (const Step& step : walk) {
            // The trace grows with the walk, for example " > Mail > OK", since the result depends
            // on the route and not just on the last point.
            path += std::string(" > ") + step.over;
            SCOPED_TRACE(path);
            moveTo(step.point);
            EXPECT_EQ(underlines(), std::make_pair(step.label1, step.label2));
        }
    }
}

TEST_F(AboutTest, LeavingTheWindowWithoutCrossingItsSurfaceKeepsTheUnderline) {
    moveTo(at(1500, 2720));
    ASSERT_EQ(underlines(), std::make_pair(true, false));
    // The events are sent directly, so no move over the bare surface comes between them. Leaving
    // Mail and then the window must not clear the underline; only the surface does.
    QEvent leaveMail(QEvent::Leave);
    QEvent leaveWindow(QEvent::Leave);
    QCoreApplication::sendEvent(about->Mail(), &leaveMail);
    QCoreApplication::sendEvent(about, &leaveWindow);
    EXPECT_EQ(underlines(), std::make_pair(true, false));
}

TEST_F(AboutTest, EachLinkOpensItsAddressWithItsVerb) {
    struct Row {
        const char* name;
        QPoint point;
        Qt::MouseButton button;
        // The mail rows expect "Open" and the site and donation rows "open"; the difference in
        // case is part of what is checked.
        const char* verb;  // nullptr: nothing opened
        const char* url;
    };
    const char* mail = "mailto:author@quorvel.example?Subject=Quorvel";
    const char* site = "http://www.quorvel.example/";
    const char* donation = "http://www.quorvel.example/DON.html";
    const std::vector<Row> rows = {
        {"Mail", at(1500, 2720), Qt::LeftButton, "Open", mail},
        {"Label1", centreOf(about->Label1()), Qt::LeftButton, "Open", mail},
        {"Image1", centreOf(about->Image1()), Qt::LeftButton, "Open", mail},
        {"overlap strip", at(1500, 2200), Qt::LeftButton, "Open", mail},
        {"SiteZeb", at(2750, 1500), Qt::LeftButton, "open", site},
        {"Label2", centreOf(about->Label2()), Qt::LeftButton, "open", site},
        {"Image2", centreOf(about->Image2()), Qt::LeftButton, "open", site},
        {"PictureDon", centreOf(about->PictureDon()), Qt::LeftButton, "open", donation},
        {"right button on Mail", at(1500, 2720), Qt::RightButton, nullptr, nullptr},
        {"Frame1", centreOf(about->Frame1()), Qt::LeftButton, nullptr, nullptr},
        {"Label3", centreOf(about->Label3()), Qt::LeftButton, nullptr, nullptr},
        {"surface", at(30, 30), Qt::LeftButton, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The recorder keeps its calls from row to row, so it is emptied for each click to be
        // judged alone.
        opener.calls.clear();
        clickAt(row.point, row.button);
        if (row.verb == nullptr) {
            EXPECT_TRUE(opener.calls.empty());
            continue;
        }
        ASSERT_EQ(opener.calls.size(), 1u);
        EXPECT_EQ(opener.calls[0].verb, row.verb);
        EXPECT_EQ(opener.calls[0].url, row.url);
        // What the desktop receives is a valid URL of the same scheme.
        QUrl url(QString::fromStdString(opener.calls[0].url), QUrl::TolerantMode);
        EXPECT_TRUE(url.isValid());
        // section(':', 0, 0) is the text before the first colon, "mailto" for the mail rows.
        EXPECT_EQ(url.scheme(), QString::fromStdString(opener.calls[0].url).section(':', 0, 0));
    }
    EXPECT_TRUE(about->isVisible());
}

// Qt sends the release to the widget that took the press, so Mail gets a release at a point
// outside itself. Neither link may count that as a click.
TEST_F(AboutTest, PressOnOneLinkAndReleaseOnAnotherOpensNothing) {
    QTest::mousePress(about->windowHandle(), Qt::LeftButton, {}, at(1500, 2720));
    QTest::mouseRelease(about->windowHandle(), Qt::LeftButton, {}, at(2750, 1500));
    EXPECT_TRUE(opener.calls.empty());
}

TEST_F(AboutTest, OkDestroysTheWindowAndAboutAgainBuildsAFreshOne) {
    moveTo(at(1500, 2720));
    moveTo(at(2750, 1500));
    // Both underlines are set first, so that finding none on the new dialog proves it took over no
    // state from the old one.
    ASSERT_EQ(underlines(), std::make_pair(true, true));
    QPointer<About> first = about;
    clickAt(centreOf(about->Command1()));
    EXPECT_TRUE(opener.calls.empty());
    EXPECT_EQ(windows.aboutWindow(), nullptr);
    RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());

    windows.showAbout();
    about = windows.aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(underlines(), std::make_pair(false, false));
}

// Unlike OK, toggling only hides the dialog. The same object comes back, and its underline with
// it.
TEST_F(AboutTest, TheTrayEntryHidesAndShowsTheSameWindowWithItsUnderlines) {
    moveTo(at(1500, 2720));
    QPointer<About> first = about;
    windows.toggleAbout();
    EXPECT_FALSE(first->isVisible());
    windows.toggleAbout();
    EXPECT_EQ(windows.aboutWindow(), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(underlines(), std::make_pair(true, false));
    // The menu's About while visible keeps it as it is.
    windows.showAbout();
    EXPECT_EQ(windows.aboutWindow(), first.data());
}

TEST_F(AboutTest, TheCloseBoxDestroysItToo) {
    QPointer<About> first = about;
    ASSERT_TRUE(about->close());
    EXPECT_EQ(windows.aboutWindow(), nullptr);
    windows.toggleAbout();
    ASSERT_NE(windows.aboutWindow(), nullptr);
    // Holds whether or not the old dialog is deleted yet: if it is, first is null and the new
    // pointer is not; if it still exists, the new dialog cannot have its address.
    EXPECT_NE(windows.aboutWindow(), first.data());
}

TEST_F(AboutTest, TheLinksReadOnEveryPaletteAndStayGreen) {
    // The dialog from SetUp was built under the default palette; closing it lets each row build
    // its own.
    about->close();
    struct Row {
        const char* name;
        std::optional<QColor> window;  // none: the light default palette
    };
    const Row rows[] = {
        {"light", std::nullopt},
        {"dark grey", QColor(0x35, 0x35, 0x35)},
        {"near black", QColor(0x12, 0x12, 0x12)},
        {"dark blue", QColor(0x1E, 0x25, 0x3A)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PaletteGuard palette(row.window ? DarkPalette(*row.window) : QApplication::palette());
        windows.showAbout();
        QPointer<About> shown = windows.aboutWindow();
        ASSERT_NE(shown, nullptr);
        for (const QLabel* link : {shown->Label1(), shown->Label2()}) {
            const QColor colour = link->palette().color(QPalette::WindowText);
            if (row.window) {
                // On a dark window the exact shade is left open and only a readable contrast is
                // required; the designed green is fixed for the light palette alone.
                EXPECT_GE(LabelContrast(link), kMinimumTextContrast) << link->text().toStdString();
            } else {
                EXPECT_EQ(colour, QColor(0, 128, 0)) << "the designed green";
            }
            // Contrast alone would accept white text. With red, green and blue all at 255 this
            // comparison fails, so the link has to stay visibly green.
            EXPECT_GT(colour.green(), colour.red());
            EXPECT_GT(colour.green(), colour.blue());
        }
        // A palette changed while it is open applies at once.
        if (row.window) {
            // The dialog is still open here, so its labels must pick a new colour without being
            // rebuilt. In the near black row this sets the same window colour again.
            QApplication::setPalette(DarkPalette(QColor(0x12, 0x12, 0x12)));
            EXPECT_GE(LabelContrast(shown->Label1()), kMinimumTextContrast);
        }
        shown->close();
        RunDeferredDeletes();
    }
}

}  // namespace
