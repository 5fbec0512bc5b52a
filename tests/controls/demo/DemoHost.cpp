/*
 * Builds the demonstration window from three children. A property bag is filled with the strip's
 * settings and read by ZeltoTab1's UserControl_ReadProperties. A button is then placed inside the
 * strip, and the picture box is given a generated picture larger than itself. That picture comes
 * from numberedPicture, whose pixels encode their own coordinates, so a test can tell which part
 * of it is on screen.
 */
#include "DemoHost.h"

#include "controls/PropertyBag.h"
#include "controls/scrollpicture/ZeltoScrollPictBox.h"
#include "controls/tabstrip/ZeltoTab.h"

#include <QImage>
#include <QPixmap>
#include <QPushButton>

using zelto::controls::oleRgb;

DemoHost::DemoHost()
{
    setObjectName(QStringLiteral("DemoHost"));
    setWindowTitle(QStringLiteral("ZeltoTab et ZeltoScrollPictBox"));
    resize(480, 300);

    // The strip's settings come from a property bag, as from a saved window.
    zelto::controls::PropertyBag bag;
    bag.WriteProperty(QStringLiteral("Alignment"), 0);
    bag.WriteProperty(QStringLiteral("TabHeight"), 30);
    bag.WriteProperty(QStringLiteral("BackColor"), oleRgb(64, 96, 192));
    bag.WriteProperty(QStringLiteral("ForeColor"), oleRgb(192, 192, 192));
    bag.WriteProperty(QStringLiteral("TabOffset"), 38);
    bag.WriteProperty(QStringLiteral("Is3D"), true);
    bag.WriteProperty(QStringLiteral("ForeColorActive"), oleRgb(224, 224, 224));
    bag.WriteProperty(QStringLiteral("ForeColorHot"), oleRgb(255, 192, 128));
    bag.WriteProperty(QStringLiteral("FrameColor"), oleRgb(192, 192, 255));
    bag.WriteProperty(QStringLiteral("MaskColor"), oleRgb(255, 0, 255));
    bag.WriteProperty(QStringLiteral("SelectedTab"), 1);
    bag.WriteProperty(QStringLiteral("NumberOfTabs"), 3);
    const char *captions[] = {"&Messages", "&Edition", "&Outils"};
    // Tab indexes in the keys run from 1, giving TabWidth1 to TabWidth3 and TabText1 to TabText3,
    // while captions is indexed from 0.
    for (int i = 1; i <= 3; ++i) {
        bag.WriteProperty(QStringLiteral("TabWidth") + QString::number(i), 80);
        bag.WriteProperty(QStringLiteral("TabText") + QString::number(i), QString::fromLatin1(captions[i - 1]));
    }

    ZeltoTab1 = new ZeltoTab(this);
    ZeltoTab1->setObjectName(QStringLiteral("ZeltoTab1"));
    ZeltoTab1->setGeometry(0, 0, 480, 70);
    ZeltoTab1->UserControl_ReadProperties(bag);

    // The button is a child of the strip, so its geometry is in strip coordinates: y 33 is just
    // below tab rectangles that reach y 32 with this tab height.
    cmdInside = new QPushButton(QStringLiteral("B"), ZeltoTab1);
    cmdInside->setObjectName(QStringLiteral("cmdInside"));
    cmdInside->setGeometry(300, 33, 31, 31);

    Preview = new ZeltoScrollPictBox(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setGeometry(0, 80, 300, 200);
    // At 500 x 300 the picture is wider and taller than the 300 x 200 box, so both scroll bars
    // show.
    Preview->setPicture(numberedPicture(500, 300));
}

QPixmap DemoHost::numberedPicture(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb(x % 256, x / 256, y % 256));
    return QPixmap::fromImage(img);
}
