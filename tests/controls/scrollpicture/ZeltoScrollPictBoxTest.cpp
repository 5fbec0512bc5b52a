// The scrolling picture box: scroll bars, the visible part, events, saved properties, page.
#include "controls/scrollpicture/ZScrollPictBoxProp.h"
#include "controls/scrollpicture/ZeltoScrollPictBox.h"
#include "platform/error/VbError.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using zelto::controls::oleRgb;
using zelto::controls::PropertyBag;
using zelto::controls::translateColor;
using zelto::testing::scriptedDialogs;

namespace {

// Every pixel tells where it is: red and green the column, blue the row.
QPixmap numbered(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, x / 256, y % 256));
    return QPixmap::fromImage(img);
}

QRgb at(const QPixmap &p, int x, int y)
{
    // The mask drops the alpha byte, so pixels compare by colour alone.
    return p.toImage().pixel(x, y) & 0xFFFFFF;
}

class PictBoxTest : public ::testing::Test {
protected:
    // 300 x 200: the viewport is 279 x 179 inside its two-pixel border, beside bars of 17.
    static constexpr int kVw = 300 - 17 - 4;
    // 200 - 17 - 4 gives 179 rows, as 300 - 17 - 4 gives 279 columns.
    static constexpr int kVh = 200 - 17 - 4;

    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        box = new ZeltoScrollPictBox(host.get());
        box->setObjectName(QStringLiteral("Preview"));
        box->setGeometry(0, 0, 300, 200);
        host->show();
    }

    // Reads picTwo's own image rather than a screen grab, so it checks what the viewport holds
    // without needing a repaint.
    QRgb shown(int x, int y) const { return box->picTwo->image().pixel(x, y) & 0xFFFFFF; }

    std::unique_ptr<QWidget> host;
    ZeltoScrollPictBox *box = nullptr;
};

} // namespace

TEST_F(PictBoxTest, ViewportLeavesRoomForBothBars)
{
    EXPECT_EQ(box->picTwo->geometry(), QRect(0, 0, 283, 183));
    EXPECT_EQ(box->picTwo->contentsRect().size(), QSize(kVw, kVh));
    EXPECT_EQ(box->vsbScroll->geometry(), QRect(283, 0, 17, 183));
    EXPECT_EQ(box->hsbScroll->geometry(), QRect(0, 183, 283, 17));
    EXPECT_TRUE(box->hsbScroll->isHidden());
    EXPECT_TRUE(box->vsbScroll->isHidden());
    EXPECT_TRUE(box->picOne->isHidden());
}

// The viewport keeps room for both bars even while they are hidden. A picture of exactly kVw x kVh
// therefore needs neither bar, and each bar's maximum is the picture's overhang in that direction.
TEST_F(PictBoxTest, BarsFollowThePictureSize)
{
    const struct {
        int w, h;
        bool hBar, vBar;
        // hLarge and hSmall are the expected page and single steps. They are taken as the table
        // gives them: 10 and 4 at a range of 100, 100 and 40 at 1000, 1 and 1 at 20, 2 and 1 at
        // 25.
        int hMax, hLarge, hSmall, vMax;
    } cases[] = {
        {100, 50, false, false, 0, 0, 0, 0},
        {kVw, kVh, false, false, 0, 0, 0, 0},
        {kVw + 100, 50, true, false, 100, 10, 4, 0},
        {kVw + 20, kVh, true, false, 20, 1, 1, 0},
        {kVw + 25, kVh, true, false, 25, 2, 1, 0},
        {50, kVh + 1, false, true, 0, 0, 0, 1},
        {kVw + 1000, kVh + 300, true, true, 1000, 100, 40, 300},
        {kVw + 40000, 10, true, false, 40000, 4000, 1600, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.w).arg(c.h).toStdString());
        box->setPicture(numbered(c.w, c.h));
        EXPECT_EQ(!box->hsbScroll->isHidden(), c.hBar);
        EXPECT_EQ(!box->vsbScroll->isHidden(), c.vBar);
        // Every new picture starts both bars at 0, whatever they held before.
        EXPECT_EQ(box->hsbScroll->value(), 0);
        EXPECT_EQ(box->vsbScroll->value(), 0);
        if (c.hBar) {
            EXPECT_EQ(box->hsbScroll->maximum(), c.hMax);
            EXPECT_EQ(box->hsbScroll->pageStep(), c.hLarge);
            EXPECT_EQ(box->hsbScroll->singleStep(), c.hSmall);
        }
        if (c.vBar) {
            EXPECT_EQ(box->vsbScroll->maximum(), c.vMax);
        }
        // The picture shows from its top left corner.
        EXPECT_EQ(shown(0, 0), at(box->Picture(), 0, 0));
        // Checks the last visible pixel, the smaller of the picture and the viewport in each
        // direction, so small pictures are tested inside their own bounds.
        EXPECT_EQ(shown(std::min(c.w, kVw) - 1, std::min(c.h, kVh) - 1),
                  at(box->Picture(), std::min(c.w, kVw) - 1, std::min(c.h, kVh) - 1));
    }
}

TEST_F(PictBoxTest, ASmallPictureLeavesTheBackgroundAroundIt)
{
    box->setBackColor(oleRgb(10, 200, 30));
    box->setPicture(numbered(100, 50));
    EXPECT_EQ(shown(99, 49), at(box->Picture(), 99, 49));
    // Column 100 and row 50 lie just outside the 100 x 50 picture, so they must show the back
    // colour.
    EXPECT_EQ(shown(100, 10), qRgb(10, 200, 30) & 0xFFFFFF);
    EXPECT_EQ(shown(10, 50), qRgb(10, 200, 30) & 0xFFFFFF);
}

TEST_F(PictBoxTest, MovingTheBarsShowsTheMatchingPart)
{
    const QPixmap pic = numbered(kVw + 100, kVh + 60);
    box->setPicture(pic);
    // 100 is the horizontal maximum here, so the viewport reaches the picture's right edge.
    box->hsbScroll->setValue(100);
    // The viewport's right edge shows the picture's last column.
    EXPECT_EQ(shown(kVw - 1, 0), at(pic, kVw + 99, 0));
    EXPECT_EQ(shown(0, 0), at(pic, 100, 0));
    box->vsbScroll->setValue(25);
    EXPECT_EQ(shown(0, 0), at(pic, 100, 25));
    EXPECT_EQ(shown(kVw - 1, kVh - 1), at(pic, kVw + 99, kVh + 24));
    // Dragging the thumb repaints as it goes, before the release.
    box->vsbScroll->setSliderDown(true);
    // 60 is the vertical maximum, so the bottom row must show picture row kVh + 59 while the
    // slider is still held down.
    box->vsbScroll->setSliderPosition(60);
    EXPECT_EQ(shown(0, kVh - 1), at(pic, 100, kVh + 59));
    box->vsbScroll->setSliderDown(false);
    // What the viewport shows is what it paints on the screen.
    const QImage screen = box->picTwo->grab().toImage();
    // The screen pixel (2, 2) is viewport pixel (0, 0) after the two-pixel border.
    EXPECT_EQ(screen.pixel(2, 2) & 0xFFFFFF, at(pic, 100, 60));
}

TEST_F(PictBoxTest, AnOnlyHorizontalBarShowsTheTopRows)
{
    const QPixmap pic = numbered(kVw + 50, 40);
    box->setBackColor(oleRgb(1, 2, 3));
    box->setPicture(pic);
    box->hsbScroll->setValue(50);
    EXPECT_EQ(shown(0, 39), at(pic, 50, 39));
    // Only the horizontal bar is needed because the picture is 40 rows high, so row 40 and below
    // show the back colour.
    EXPECT_EQ(shown(0, 40), qRgb(1, 2, 3) & 0xFFFFFF);
}

TEST_F(PictBoxTest, AnEmptyPictureHidesTheBarsAndClearsTheViewport)
{
    box->setBackColor(oleRgb(9, 9, 9));
    box->setPicture(numbered(kVw + 100, kVh + 100));
    box->hsbScroll->setValue(40);
    // The spy starts after the first picture is set, so only the change to an empty picture is
    // counted.
    QSignalSpy changed(box, &ZeltoScrollPictBox::PropertyChanged);
    box->setPicture(QPixmap());
    EXPECT_TRUE(box->hsbScroll->isHidden());
    EXPECT_TRUE(box->vsbScroll->isHidden());
    EXPECT_TRUE(box->Picture().isNull());
    EXPECT_EQ(shown(0, 0), qRgb(9, 9, 9) & 0xFFFFFF);
    EXPECT_EQ(shown(kVw - 1, kVh - 1), qRgb(9, 9, 9) & 0xFFFFFF);
    // Clearing the picture emits exactly one PropertyChanged, named Picture.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("Picture"));
}

TEST_F(PictBoxTest, ResizingLaysThePictureOutAgain)
{
    box->setPicture(numbered(400, 150));
    box->hsbScroll->setValue(30);
    box->resize(500, 200);
    // At 500 wide the viewport is 479 columns, more than the 400-column picture, so the bar hides
    // and its value returns to 0.
    EXPECT_TRUE(box->hsbScroll->isHidden());
    EXPECT_EQ(box->hsbScroll->value(), 0);
    box->resize(66, 66); // 1000 twips
    // The test expects the size to come out at 100 x 100 pixels rather than the 66 x 66 that was
    // asked for.
    EXPECT_EQ(box->size(), QSize(100, 100));
    EXPECT_FALSE(box->hsbScroll->isHidden());
    EXPECT_FALSE(box->vsbScroll->isHidden());
    // A 100-pixel box leaves a viewport of 79 columns, so the maximum is 400 - 79 = 321.
    EXPECT_EQ(box->hsbScroll->maximum(), 400 - (100 - 17 - 4));
}

TEST_F(PictBoxTest, BackColourAndBorder)
{
    const QPixmap pic = numbered(kVw + 100, 40);
    box->setPicture(pic);
    box->hsbScroll->setValue(70);
    QSignalSpy changed(box, &ZeltoScrollPictBox::PropertyChanged);
    box->setBackColor(oleRgb(200, 0, 0));
    // The viewport starts again with the new colour and shows the same part.
    EXPECT_EQ(shown(0, 0), at(pic, 70, 0));
    EXPECT_EQ(shown(0, 100), qRgb(200, 0, 0) & 0xFFFFFF);
    // A value with the high bit set is kept as given by BackColor, while the viewport gets
    // translateColor's result.
    box->setBackColor(0x80000005);
    EXPECT_EQ(box->BackColor(), 0x80000005u);
    EXPECT_EQ(box->picTwo->backColor(), translateColor(0x80000005));

    box->setBorderStyle(0);
    // With border style 0 the viewport's contents are its full 283 x 183 geometry.
    EXPECT_EQ(box->picTwo->contentsRect().size(), QSize(283, 183));
    try {
        box->setBorderStyle(2);
        ADD_FAILURE() << "no error";
    } catch (const zelto::VbError &e) {
        // An out-of-range border style throws VbError 380 and leaves the style at 0.
        EXPECT_EQ(e.number(), 380);
    }
    EXPECT_EQ(box->BorderStyle(), 0);
    QStringList names;
    for (const auto &a : changed)
        names << a.at(0).toString();
    // The rejected value 2 adds no name, so the list holds only the two colour changes and the one
    // accepted border change.
    EXPECT_EQ(names, (QStringList{"BackColor", "BackColor", "BorderStyle"}));
}

TEST_F(PictBoxTest, ViewportMouseBecomesTheControls)
{
    QSignalSpy down(box, &ZeltoScrollPictBox::MouseDown), up(box, &ZeltoScrollPictBox::MouseUp),
        moved(box, &ZeltoScrollPictBox::MouseMove), clicks(box, &ZeltoScrollPictBox::Click),
        doubles(box, &ZeltoScrollPictBox::DblClick);
    auto send = [this](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons held,
                       Qt::KeyboardModifiers m = Qt::ControlModifier) {
        // The event is sent straight to the viewport in its own coordinates, with the global point
        // mapped from the same position.
        QMouseEvent e(t, QPointF(p), QPointF(box->picTwo->mapToGlobal(p)), b, held, m);
        QApplication::sendEvent(box->picTwo, &e);
    };
    send(QEvent::MouseMove, {12, 22}, Qt::NoButton, {});
    send(QEvent::MouseButtonPress, {12, 22}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {12, 22}, Qt::LeftButton, {});
    ASSERT_EQ(down.count(), 1);
    // Viewport pixels, inside its border; Ctrl is 2.
    EXPECT_EQ(down.at(0).at(0).value<short>(), 1);
    EXPECT_EQ(down.at(0).at(1).value<short>(), 2);
    // Viewport point (12, 22) arrives as (10, 20) because the two-pixel border is subtracted.
    EXPECT_FLOAT_EQ(down.at(0).at(2).toFloat(), 10.0f);
    EXPECT_FLOAT_EQ(down.at(0).at(3).toFloat(), 20.0f);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(clicks.count(), 1);

    // A double click: one more click, then the double click, no click for its release.
    send(QEvent::MouseButtonPress, {12, 22}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {12, 22}, Qt::LeftButton, {});
    send(QEvent::MouseButtonDblClick, {12, 22}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {12, 22}, Qt::LeftButton, {});
    // The press and release before the double click give the second click. The double-click press
    // raises DblClick but not MouseDown, which leaves downs at 2. Each of the three releases so
    // far raised MouseUp.
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(doubles.count(), 1);
    EXPECT_EQ(down.count(), 2);
    EXPECT_EQ(up.count(), 3);

    // The right button, or a release off the viewport, is no click.
    send(QEvent::MouseButtonPress, {12, 22}, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {12, 22}, Qt::RightButton, {});
    send(QEvent::MouseButtonPress, {12, 22}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {400, 22}, Qt::LeftButton, {});
    // The right-button pair, and the left release at x 400 beyond the 279-column viewport, leave
    // clicks at 2.
    EXPECT_EQ(clicks.count(), 2);
    // Index 2 is the right-button press, reported as button 2.
    EXPECT_EQ(down.at(2).at(0).value<short>(), 2);
}

TEST_F(PictBoxTest, SavedPropertiesLeaveDefaultsOutAndComeBack)
{
    PropertyBag fresh;
    box->UserControl_WriteProperties(fresh);
    // A new control's viewport is white, which is not the saved default.
    EXPECT_EQ(fresh.names(), QStringList{QStringLiteral("BackColor")});

    // hDC is saved alongside the visible properties.
    box->sethDC(1234);
    box->setPicture(numbered(30, 20));
    box->setBackColor(oleRgb(1, 2, 3));
    box->setBorderStyle(0);
    PropertyBag saved;
    int writing = 0;
    // The handler's key comes first in the saved names, so WriteProperties fires once, before the
    // control writes any of its own keys.
    QObject::connect(box, &ZeltoScrollPictBox::WriteProperties, box, [&writing](PropertyBag &bag) {
        ++writing;
        bag.WriteProperty(QStringLiteral("Hote"), 7);
    });
    box->UserControl_WriteProperties(saved);
    EXPECT_EQ(writing, 1);
    EXPECT_EQ(saved.names(), (QStringList{"Hote", "hDC", "Picture", "BackColor", "BorderStyle"}));

    PropertyBag bag;
    // The round trip goes through Contents and setContents rather than reusing the bag.
    ASSERT_TRUE(bag.setContents(saved.Contents()));
    QWidget host2;
    ZeltoScrollPictBox loaded(&host2);
    loaded.resize(300, 200);
    host2.show();
    // The host reads its own keys before the control reads any of its own.
    int hostValue = 0;
    // Starts at -1 so a handler that never ran can be told apart from one that read 0.
    qint32 hdcWhenRead = -1;
    QObject::connect(&loaded, &ZeltoScrollPictBox::ReadProperties, &loaded, [&](const PropertyBag &b) {
        hostValue = b.ReadProperty(QStringLiteral("Hote")).toInt();
        hdcWhenRead = loaded.hDC();
    });
    QSignalSpy changed(&loaded, &ZeltoScrollPictBox::PropertyChanged);
    loaded.UserControl_ReadProperties(bag);
    EXPECT_EQ(hostValue, 7);
    EXPECT_EQ(hdcWhenRead, 0);
    EXPECT_EQ(loaded.hDC(), 1234);
    EXPECT_EQ(loaded.Picture().size(), QSize(30, 20));
    EXPECT_EQ(loaded.BackColor(), oleRgb(1, 2, 3));
    EXPECT_EQ(loaded.BorderStyle(), 0);
    EXPECT_EQ(loaded.picTwo->backColor(), QColor(1, 2, 3));
    EXPECT_EQ(loaded.picTwo->image().pixel(29, 19) & 0xFFFFFF, at(box->Picture(), 29, 19));

    // An empty bag: no hDC, the saved defaults.
    PropertyBag empty;
    // An empty bag sets each property back to its default rather than leaving the loaded values.
    loaded.UserControl_ReadProperties(empty);
    EXPECT_EQ(loaded.hDC(), 0);
    EXPECT_EQ(loaded.BackColor(), 0x8000000Fu);
    EXPECT_EQ(loaded.BorderStyle(), 1);
    EXPECT_TRUE(loaded.Picture().isNull());
    // Neither read emits PropertyChanged, even though the values changed.
    EXPECT_EQ(changed.count(), 0);
}

TEST(ZScrollPictBoxProp, PageDescribesTheControl)
{
    ZeltoScrollPictBox box;
    // The scripted answer checks the page's title and label, and its return value becomes
    // ShowPage's result.
    scriptedDialogs().answerDialog(QStringLiteral("ZScrollPictBoxProp"), [](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("ZeltoConcept ScrollPictureBox"));
        EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("Label1"))->text(),
                  QStringLiteral("Ce composant est un contrôle PictureBox disposant d'une gestion automatique des ascenceurs"));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(ZScrollPictBoxProp::ShowPage({&box}), int(QDialog::Accepted));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}
