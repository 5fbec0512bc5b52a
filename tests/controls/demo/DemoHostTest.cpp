// Both controls on one host window, checked on the rendered window.
#include "DemoHost.h"

#include "controls/scrollpicture/ZScrollPictBoxProp.h"
#include "controls/scrollpicture/ZeltoScrollPictBox.h"
#include "controls/tabstrip/Tabs.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "support/ScriptedDialogs.h"

#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

using zelto::testing::scriptedDialogs;

namespace {

QImage render(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString colour(const QImage &img, int x, int y)
{
    return img.pixelColor(x, y).name();
}

} // namespace

TEST(DemoHost, RendersBothControls)
{
    DemoHost host;
    host.show();
    QImage img = render(host);

    // The strip: tab 1 (left 40, width 80) raised and filled with the strip's colour,
    // tab 2 framed from 122 to 202, the body frame under the tabs.
    EXPECT_EQ(host.ZeltoTab1->SelectedTab(), 1);
    EXPECT_EQ(host.ZeltoTab1->TabRect(1), (ZeltoTab::Rect{38, 0, 122, 32}));
    EXPECT_EQ(colour(img, 118, 28), QColor(64, 96, 192).name());
    EXPECT_EQ(colour(img, 38, 10), QColor(192, 192, 255).name());
    EXPECT_EQ(colour(img, 122, 10), QColor(192, 192, 255).name());
    EXPECT_EQ(colour(img, 202, 10), QColor(192, 192, 255).name());
    EXPECT_EQ(colour(img, 190, 2), QColor(192, 192, 255).name());
    EXPECT_EQ(colour(img, 300, 30), QColor(192, 192, 255).name());
    EXPECT_EQ(colour(img, 479, 50), QColor(192, 192, 255).name());

    // The button inside the strip is drawn over it.
    const QImage button = host.cmdInside->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.copy(305, 38, 21, 21), button.copy(5, 5, 21, 21));

    // The picture box shows the picture's top left corner inside its border, with both bars.
    const QPixmap pic = host.Preview->Picture();
    EXPECT_FALSE(host.Preview->hsbScroll->isHidden());
    EXPECT_FALSE(host.Preview->vsbScroll->isHidden());
    EXPECT_EQ(img.pixel(2, 82) & 0xFFFFFF, pic.toImage().pixel(0, 0) & 0xFFFFFF);
    host.Preview->hsbScroll->setValue(50);
    host.Preview->vsbScroll->setValue(20);
    img = render(host);
    EXPECT_EQ(img.pixel(2, 82) & 0xFFFFFF, pic.toImage().pixel(50, 20) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(280, 260) & 0xFFFFFF, pic.toImage().pixel(50 + 278, 20 + 178) & 0xFFFFFF);

    // Choosing tab 3 raises it instead.
    host.ZeltoTab1->setSelectedTab(3);
    img = render(host);
    EXPECT_NE(colour(img, 118, 28), QColor(64, 96, 192).name());
    EXPECT_EQ(host.ZeltoTab1->TabRect(3), (ZeltoTab::Rect{202, 0, 286, 32}));
    EXPECT_EQ(colour(img, 282, 28), QColor(64, 96, 192).name());
}

TEST(DemoHost, BothPropertyPagesAnswerThroughTheDialogLayer)
{
    DemoHost host;
    scriptedDialogs().answerDialog(QStringLiteral("Tabs"), [](QDialog *) { return int(QDialog::Rejected); });
    scriptedDialogs().answerDialog(QStringLiteral("ZScrollPictBoxProp"), [](QDialog *) { return int(QDialog::Rejected); });
    EXPECT_EQ(Tabs::ShowPage({host.ZeltoTab1}), int(QDialog::Rejected));
    EXPECT_EQ(ZScrollPictBoxProp::ShowPage({host.Preview}), int(QDialog::Rejected));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(scriptedDialogs().shown().size(), 2);
}
