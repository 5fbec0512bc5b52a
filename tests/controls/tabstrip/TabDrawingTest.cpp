// The tab strip's drawing, read back from the rendered control.
#include "StripFixture.h"

#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace striptest;
using zelto::controls::oleRgb;
using zelto::controls::translateColor;

namespace {

// These match the colours set in SetUp, so the expected pixels can be compared directly.
const QColor kBack(100, 150, 200);
const QColor kFrame(10, 20, 30);
// The three colours of the warm lines that mark a hot or focused tab, outermost first.
const QColor kFocus1(232, 144, 40), kFocus2(255, 208, 56), kFocus3(255, 200, 56);

class DrawingTest : public StripTest {
protected:
    void SetUp() override
    {
        StripTest::SetUp();
        strip->setBackColor(oleRgb(100, 150, 200));
        strip->setFrameColor(oleRgb(10, 20, 30));
        strip->setForeColor(oleRgb(255, 0, 0));
        strip->setForeColorActive(oleRgb(255, 255, 0));
        // Empty captions keep text off the pixels checked by the drawing tests.
        strip->setTabCaption(1, QString());
        strip->setTabCaption(2, QString());
    }

    QImage rendered() const { return strip->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    struct Point {
        int x, y;
        QColor colour;
    };
    static void expectPixels(const QImage &img, std::initializer_list<Point> points)
    {
        for (const Point &p : points) {
            SCOPED_TRACE(QStringLiteral("(%1, %2)").arg(p.x).arg(p.y).toStdString());
            // Colours compare by their #rrggbb name, so alpha plays no part.
            EXPECT_EQ(img.pixelColor(p.x, p.y).name(), p.colour.name());
        }
    }

    // The columns and rows of a rectangle holding pixels that pass the test, or an empty rectangle.
    static QRect extent(const QImage &img, const QRect &area, const std::function<bool(QColor)> &test)
    {
        QRect r;
        // The area is clamped to the image, so callers may pass rectangles that reach past its
        // edges.
        for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x)
                if (test(img.pixelColor(x, y)))
                    r |= QRect(x, y, 1, 1);
        return r;
    }
    static bool red(QColor c) { return c == QColor(255, 0, 0); }
    static bool yellow(QColor c) { return c == QColor(255, 255, 0); }
};

} // namespace

TEST_F(DrawingTest, LaysTheTabsOutAndRaisesTheSelectedOne)
{
    // The selected tab grows 2 pixels on each side and 2 downward: width 60 becomes 0..64, and its
    // bottom 24 passes the body's top at 22. Tab 2 then starts at 64 and spans 80 more, to 144,
    // inset 2 from the top.
    EXPECT_EQ(strip->TabRect(1), (ZeltoTab::Rect{0, 0, 64, 24}));
    EXPECT_EQ(strip->TabRect(2), (ZeltoTab::Rect{64, 2, 144, 22}));
    EXPECT_EQ(strip->BodyRect(), (ZeltoTab::Rect{0, 22, 200, 60}));
    strip->setSelectedTab(2);
    EXPECT_EQ(strip->TabRect(1), (ZeltoTab::Rect{2, 2, 62, 22}));
    EXPECT_EQ(strip->TabRect(2), (ZeltoTab::Rect{62, 0, 146, 24}));
    strip->setTabOffset(38);
    // With offset 38, the unselected tab 1 starts at 38 + 2 = 40.
    EXPECT_EQ(strip->TabRect(1), (ZeltoTab::Rect{40, 2, 100, 22}));
}

TEST_F(DrawingTest, FlatStripPixels)
{
    // Tab 2's gradient runs from the back colour minus 15 on its bottom rows, through the back
    // colour at row 3, up to plus 3 at row 0.
    expectPixels(rendered(), {
        // the selected tab, filled with the background and joined to the body
        {30, 10, kBack}, {0, 0, kBack}, {1, 0, kBack}, {63, 0, kBack}, {30, 22, kBack}, {30, 23, kBack},
        {2, 0, kFrame}, {62, 0, kFrame}, {1, 1, kFrame}, {63, 1, kFrame},
        {0, 2, kFrame}, {0, 10, kFrame}, {0, 22, kFrame}, {0, 23, kFrame}, {0, 1, kBack},
        {64, 2, kFrame}, {64, 10, kFrame},
        // the body frame
        {170, 22, kFrame}, {150, 22, kFrame}, {100, 59, kFrame}, {0, 40, kFrame}, {199, 40, kFrame}, {100, 40, kBack},
        // tab 2: outline, then its gradient from the bottom up, above its top as well
        {100, 2, kFrame}, {66, 2, kFrame}, {142, 2, kFrame}, {65, 3, kFrame}, {143, 3, kFrame}, {144, 10, kFrame},
        {100, 21, QColor(85, 135, 185)}, {100, 20, QColor(85, 135, 185)}, {100, 19, QColor(86, 136, 186)},
        {100, 10, QColor(94, 144, 194)}, {100, 3, QColor(100, 150, 200)}, {100, 1, QColor(102, 152, 202)},
        {100, 0, QColor(103, 153, 203)}, {65, 1, QColor(102, 152, 202)},
        // the gap after the last tab
        {145, 10, kBack}, {146, 10, kBack}, {180, 10, kBack},
    });
}

TEST_F(DrawingTest, HotAndFocusedTabsShowThreeWarmLines)
{
    move(strip, {100, 10});
    expectPixels(rendered(), {
        {66, 2, kFocus1}, {142, 2, kFocus1}, {66, 3, kFocus2}, {142, 3, kFocus2},
        {65, 4, kFocus3}, {143, 4, kFocus3}, {144, 4, kFrame},
        {2, 0, kFrame}, // the selected tab is not marked without the focus
    });
    // Point (100, 40) is in the body, so moving there clears the hot marking.
    move(strip, {100, 40});
    expectPixels(rendered(), {{66, 2, kFrame}, {100, 3, QColor(100, 150, 200)}});

    host->activateWindow();
    // The window must be active for setFocus to give the strip focus, which marks the selected tab
    // instead.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    strip->setFocus();
    expectPixels(rendered(), {
        {2, 0, kFocus1}, {62, 0, kFocus1}, {2, 1, kFocus2}, {62, 1, kFocus2}, {1, 2, kFocus3}, {63, 2, kFocus3},
        {0, 2, kFrame},
    });
}

TEST_F(DrawingTest, ThreeDimensionalStripHasAStrongerGradientAndAGradientBody)
{
    strip->setIs3D(true);
    // In 3D the tab gradient starts 35 below the back colour. The body also fades, from 114 just
    // under the tabs to 65 at its bottom row.
    expectPixels(rendered(), {
        {100, 21, QColor(65, 115, 165)}, {100, 19, QColor(67, 117, 167)}, {100, 3, QColor(104, 154, 204)},
        {100, 58, QColor(65, 115, 165)}, {100, 57, QColor(65, 115, 165)}, {100, 56, QColor(66, 116, 166)},
        {100, 40, QColor(89, 139, 189)}, {100, 23, QColor(114, 164, 214)}, {30, 23, QColor(114, 164, 214)},
        {0, 40, kFrame}, {199, 40, kFrame}, {100, 59, kFrame}, {0, 23, kFrame},
    });
    // Halves round to even: 65 + 50 x 3 / 4 = 102.5 gives 102.
    strip->resize(200, 29);
    expectPixels(rendered(), {{100, 27, QColor(65, 115, 165)}, {100, 25, QColor(78, 128, 178)},
                              {100, 24, QColor(90, 140, 190)}, {100, 23, QColor(102, 152, 202)}});
    // No steps left: one band of the darker colour.
    strip->resize(200, 25);
    // At height 25 only row 23 lies inside the body, and row 24 is its frame.
    expectPixels(rendered(), {{100, 23, QColor(65, 115, 165)}, {100, 24, kFrame}});
}

TEST_F(DrawingTest, CaptionsAndPicturesArePlacedFromTheTabsLeftEdge)
{
    strip->setTabCaption(1, QStringLiteral("Ab"));
    strip->setTabCaption(2, QStringLiteral("Ab"));
    QImage img = rendered();
    const QRect active = extent(img, {0, 0, 64, 24}, yellow);
    const QRect plain = extent(img, {64, 0, 82, 22}, red);
    ASSERT_FALSE(active.isEmpty());
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_GE(active.left(), 8);
    EXPECT_LE(active.left(), 10);
    EXPECT_GE(plain.left(), 72);
    // Both captions start about 8 pixels from their tab's left edge, at 0 and 64.
    EXPECT_LE(plain.left(), 74);
    // The selected tab's caption sits 2 pixels higher, as its rectangle does.
    EXPECT_EQ(plain.top() - active.top(), 2);

    // A 16 x 16 picture at 4 pixels from the edge, its magenta corner left out; the caption after it.
    QPixmap picture(16, 16);
    picture.fill(QColor(0, 255, 0));
    {
        QPainter p(&picture);
        p.fillRect(0, 0, 4, 4, QColor(255, 0, 255));
    }
    strip->setTabPicture(2, picture);
    img = rendered();
    const QRect green = extent(img, img.rect(), [](QColor c) { return c == QColor(0, 255, 0); });
    // The picture starts at 64 + 4 = 68 and ends 15 columns later at 83. The caption moves from
    // 72..74 to 88..90, 16 pixels further on.
    EXPECT_EQ(green.left(), 68);
    EXPECT_EQ(green.right(), 83);
    EXPECT_EQ(green.height(), 16);
    // No magenta pixel reaches the screen, and the corner where magenta was is not green either.
    EXPECT_TRUE(extent(img, img.rect(), [](QColor c) { return c == QColor(255, 0, 255); }).isEmpty());
    EXPECT_NE(img.pixelColor(68, green.top()), QColor(0, 255, 0));
    const QRect after = extent(img, {64, 0, 82, 22}, red);
    EXPECT_GE(after.left(), 88);
    EXPECT_LE(after.left(), 90);
}

TEST_F(DrawingTest, HotCaptionColourShowsAtTheNextDrawing)
{
    strip->setTabCaption(2, QStringLiteral("Ab"));
    move(strip, {100, 10});
    auto white = [](QColor c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; };
    EXPECT_TRUE(extent(rendered(), {64, 0, 82, 22}, white).isEmpty());
    strip->setForeColorHot(oleRgb(255, 255, 255));
    // Setting the hot colour does not repaint; only the next DrawTab call shows it.
    EXPECT_TRUE(extent(rendered(), {64, 0, 82, 22}, white).isEmpty());
    strip->DrawTab();
    EXPECT_FALSE(extent(rendered(), {64, 0, 82, 22}, white).isEmpty());
}

TEST_F(DrawingTest, ALongCaptionWrapsAndMayLeaveItsTab)
{
    strip->setTabCaption(2, QStringLiteral("Un deux trois quatre cinq six"));
    const QRect text = extent(rendered(), {64, 0, 82, 60}, red);
    ASSERT_FALSE(text.isEmpty());
    // The wrapped text goes below the tab's bottom at 22 but not past x 146.
    EXPECT_GT(text.bottom(), 22);
    EXPECT_LE(text.right(), 146);
}

TEST_F(DrawingTest, RightAndBottomAlignmentsDrawNothing)
{
    for (int alignment : {int(tRight), int(tBottom)}) {
        SCOPED_TRACE(alignment);
        strip->setAlignment(tTop);
        const QImage before = rendered();
        strip->setAlignment(alignment);
        strip->setBackColor(oleRgb(0, 0, 0));
        strip->setTabHeight(40);
        strip->AddTab(60);
        // Under these alignments, changing the colour, the height and the number of tabs leaves
        // the rendering unchanged, and the new tab has an empty rectangle.
        EXPECT_EQ(rendered(), before);
        EXPECT_EQ(strip->TabRect(3), ZeltoTab::Rect{});
        // The mouse tests the rectangles of the last drawing.
        pressed->clear();
        // Point (180, 10) lies where tab 3 would be, but no tab there was ever drawn, so nothing
        // is pressed.
        click(strip, {180, 10});
        EXPECT_EQ(pressed->count(), 0);
        strip->DeleteTab();
        strip->setBackColor(oleRgb(100, 150, 200));
        strip->setTabHeight(22);
    }
}

TEST_F(DrawingTest, SystemBackColourStaysASystemColour)
{
    strip->setBackColor(0x8000000F);
    strip->DrawTab();
    strip->DrawTab();
    // Drawing twice keeps the system value in BackColor, while the pixels use translateColor's
    // result.
    EXPECT_EQ(strip->BackColor(), 0x8000000Fu);
    EXPECT_EQ(rendered().pixelColor(30, 10).name(), translateColor(0x8000000F).name());
}

TEST_F(DrawingTest, DegenerateSizesDrawWithoutFailing)
{
    strip->setTabHeight(0);
    strip->setIs3D(true);
    rendered();
    strip->resize(0, 0);
    strip->DrawTab();
    // At zero size the body rectangle collapses to all zeros.
    EXPECT_EQ(strip->BodyRect(), (ZeltoTab::Rect{0, 0, 0, 0}));
    strip->resize(1, 1);
    strip->setTabHeight(22);
    rendered();
    // A removed tab that was hot is no longer marked.
    strip->resize(200, 60);
    strip->AddTab(60);
    move(strip, {170, 10});
    EXPECT_EQ(strip->HotTab(), 3);
    strip->DeleteTab();
    // Once tab 3 is deleted, its old place at x 170 shows only the background, with no outline or
    // hot marking.
    EXPECT_EQ(rendered().pixelColor(170, 2).name(), kBack.name());
}

TEST_F(DrawingTest, WidgetsInsideStayAboveTheStrip)
{
    auto *button = new QPushButton(strip);
    button->setGeometry(150, 30, 31, 25);
    button->show();
    // The button's face, inside its rounded border, is the button's own drawing.
    auto onHost = [&] {
        return host->grab(QRect(0, 0, 200, 60)).toImage().convertToFormat(QImage::Format_RGB32).copy(155, 35, 21, 15);
    };
    const QImage buttonAlone = button->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(5, 5, 21, 15);
    // The crop leaves out the button's rounded border, so only its face is compared, in both flat
    // and 3D drawing.
    EXPECT_EQ(onHost(), buttonAlone);
    strip->setIs3D(true);
    EXPECT_EQ(onHost(), buttonAlone);
}
