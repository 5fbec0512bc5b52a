// The tab strip's interface: tab list, selection, mouse, keys, access keys, saved properties.
#include "StripFixture.h"

#include "platform/error/VbError.h"

#include <QPainter>
#include <QPushButton>
#include <QTest>

using namespace striptest;
using zelto::controls::oleRgb;
using zelto::controls::PropertyBag;

// A strip made in a host starts with one tab, Tab1, at width 60 and tab height 22. It counts tab 1
// as selected, yet no TabPressed has been raised.
TEST(ZeltoTabNew, HasOneTabAndSelectsItAtTheFirstDrawingWithoutAnEvent)
{
    QWidget host;
    ZeltoTab strip(&host);
    QSignalSpy pressed(&strip, &ZeltoTab::TabPressed);
    EXPECT_EQ(strip.NumberOfTabs(), 1);
    EXPECT_EQ(strip.TabCaption(1), QStringLiteral("Tab1"));
    EXPECT_EQ(strip.TabWidth(1), 60);
    EXPECT_EQ(strip.TabHeight(), 22);
    EXPECT_EQ(strip.ForeColor(), 0x80000012u);
    EXPECT_EQ(strip.ForeColorActive(), oleRgb(56, 80, 152));
    EXPECT_EQ(strip.FrameColor(), oleRgb(152, 160, 160));
    EXPECT_EQ(strip.MaskColor(), oleRgb(255, 0, 255));
    EXPECT_EQ(strip.Alignment(), int(tTop));
    EXPECT_EQ(strip.SelectedTab(), 1);
    EXPECT_EQ(pressed.count(), 0);
    // The container's background becomes the strip's.
    const QColor c = host.palette().color(host.backgroundRole());
    // BackColor is packed with oleRgb from the host palette's background colour, so the expected
    // value depends on the running style.
    EXPECT_EQ(strip.BackColor(), oleRgb(c.red(), c.green(), c.blue()));
}

TEST_F(StripTest, AddTabNamesBlankTabsAfterTheirIndex)
{
    QString text;
    // The fixture's strip holds two tabs, so the first add returns 3. An empty caption is replaced
    // by Tab plus the index and written back into the caller's variable.
    EXPECT_EQ(strip->AddTab(60, text), 3);
    EXPECT_EQ(text, QStringLiteral("Tab3")); // written back into the variable
    EXPECT_EQ(strip->TabCaption(3), QStringLiteral("Tab3"));
    EXPECT_EQ(strip->TabWidth(3), 60);
    EXPECT_EQ(strip->AddTab(), 4);
    EXPECT_EQ(strip->AddTab(70, QStringLiteral("&Outils")), 5);
    EXPECT_EQ(strip->TabCaption(5), QStringLiteral("&Outils"));
    EXPECT_EQ(strip->TabWidth(5), 70);
    // Only &Outils carries an access key, so the fixture's captions have none.
    EXPECT_EQ(strip->AccessKeyString(), QStringLiteral("o"));
    // Each of the three adds reports NumberOfTabs once.
    EXPECT_EQ(changedNames().count(QStringLiteral("NumberOfTabs")), 3);
}

TEST_F(StripTest, DeleteTabKeepsTheLastOneAndTheSelection)
{
    strip->setSelectedTab(2);
    // DeleteTab removes the last tab. The count drops to 1 while SelectedTab still reads 2.
    strip->DeleteTab();
    EXPECT_EQ(strip->NumberOfTabs(), 1);
    EXPECT_EQ(strip->SelectedTab(), 2);
    // The removed tab stays in the list until a new one takes its place.
    EXPECT_EQ(strip->TabWidth(2), 80);
    changed->clear();
    // Deleting the only tab leaves the count at 1, yet NumberOfTabs is reported again.
    strip->DeleteTab();
    EXPECT_EQ(strip->NumberOfTabs(), 1);
    EXPECT_EQ(changedNames(), QStringList{QStringLiteral("NumberOfTabs")});
    // No tab is raised for the removed one, and the mouse and keys still work.
    EXPECT_EQ(strip->TabRect(1), (ZeltoTab::Rect{2, 2, 62, 22}));
    // (100,10) lies where tab 2 was, so the press falls outside every tab and raises MouseDown.
    click(strip, {100, 10});
    EXPECT_EQ(downs->count(), 1);
    EXPECT_EQ(strip->AddTab(90), 2);
    EXPECT_EQ(strip->TabWidth(2), 90);
    EXPECT_EQ(strip->TabCaption(2), QStringLiteral("Tab2"));
    // The re-added tab 2 gets the raised rectangle (top 0, bottom 24) because the kept selection 2
    // points at it again.
    EXPECT_EQ(strip->TabRect(2), (ZeltoTab::Rect{62, 0, 156, 24}));
}

TEST_F(StripTest, PerTabPropertiesRefuseAnIndexOutsideTheList)
{
    changed->clear();
    // With two tabs, indexes 0, -1 and 3 are all outside the list. Getters and setters alike raise
    // VbError number 9, and nothing is reported as changed.
    for (int index : {0, -1, 3}) {
        SCOPED_TRACE(index);
        try {
            strip->setTabCaption(index, QStringLiteral("x"));
            ADD_FAILURE() << "no error";
        } catch (const zelto::VbError &e) {
            EXPECT_EQ(e.number(), 9);
        }
        EXPECT_THROW(strip->TabWidth(index), zelto::VbError);
        EXPECT_THROW(strip->setTabWidth(index, 5), zelto::VbError);
        EXPECT_THROW(strip->setTabPicture(index, QPixmap()), zelto::VbError);
    }
    EXPECT_TRUE(changedNames().isEmpty());
}

TEST_F(StripTest, PropertyWritesTellTheHostUnderTheirNames)
{
    changed->clear();
    strip->setTabHeight(30);
    strip->setTabWidth(2, 50);
    strip->setTabCaption(1, QStringLiteral("A"));
    strip->setForeColorHot(oleRgb(1, 2, 3));
    strip->setIs3D(true);
    // Notifications come in the order of the writes. Per-tab writes report the property name
    // without any index.
    EXPECT_EQ(changedNames(), (QStringList{QStringLiteral("TabHeight"), QStringLiteral("TabWidth"), QStringLiteral("TabCaption"),
                                           QStringLiteral("ForeColorHot"), QStringLiteral("Is3D")}));
}

TEST(ZeltoTabAccessKeys, KeyOfACaption)
{
    const struct {
        const char *caption;
        QChar key;
    } cases[] = {
        {"&Fichier", QLatin1Char('f')}, {"Aide", QChar()},           {"&&Copier &Coller", QLatin1Char('c')},
        {"A&&B", QChar()},              {"Abc&", QChar()},           {"", QChar()},
        {"x&&y&&z", QChar()},           {"&&&x", QLatin1Char('x')},  {"Mes&sages", QLatin1Char('s')},
        {"&É", QChar(0xE9)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(ZeltoTab::AccessKeyOf(QString::fromUtf8(c.caption)), c.key);
    }
}

TEST_F(StripTest, AccessKeysChooseTheirTab)
{
    strip->setTabCaption(1, QStringLiteral("&Fichier"));
    strip->setTabCaption(2, QStringLiteral("Aide"));
    strip->AddTab(60, QStringLiteral("&&Copier &Coller"));
    EXPECT_EQ(strip->AccessKeyString(), QStringLiteral("fc"));
    // Lookup uses the lowercase key, so 'F' finds nothing. "Aide" has no ampersand, so 'a' matches
    // no tab either.
    EXPECT_EQ(strip->GetTabAccessKey('c'), 3);
    EXPECT_EQ(strip->GetTabAccessKey('f'), 1);
    EXPECT_EQ(strip->GetTabAccessKey('F'), 0);
    EXPECT_EQ(strip->GetTabAccessKey('a'), 0);

    // Alt and the letter, pressed anywhere in the window.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    // Alt plus the letter reaches the strip from anywhere in the active window and selects that
    // tab.
    QTest::keyClick(host.get(), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(strip->SelectedTab(), 3);
    QTest::keyClick(host.get(), Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(strip->SelectedTab(), 1);
    ASSERT_EQ(pressed->count(), 2);
    // The second TabPressed carries the tab selected before it, 3.
    EXPECT_EQ(pressed->at(1).at(0).value<short>(), 3);

    // A caption that loses its key takes the key away.
    strip->setTabCaption(3, QStringLiteral("Copier"));
    QTest::keyClick(host.get(), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(strip->SelectedTab(), 1);
    EXPECT_EQ(pressed->count(), 2);
}

TEST_F(StripTest, PressOnATabSelectsItAndElsewhereRaisesMouseDown)
{
    const struct {
        QPoint at;
        int selected;    // 0: no selection
        int previous;
        Qt::MouseButton button;
    } cases[] = {
        {{100, 10}, 2, 0, Qt::LeftButton},  // tab 2: no selection was written before
        {{100, 10}, 2, 2, Qt::LeftButton},  // the selected tab again
        {{10, 10}, 1, 2, Qt::RightButton},  // any button selects
        {{63, 23}, 1, 1, Qt::LeftButton},   // the selected tab's enlarged rectangle
        {{100, 40}, 0, 0, Qt::LeftButton},  // the body
        {{170, 10}, 0, 0, Qt::RightButton}, // beside the last tab
        {{145, 10}, 0, 0, Qt::LeftButton},  // between tab 2's edge and the next place
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at.x());
        pressed->clear();
        downs->clear();
        ups->clear();
        click(strip, c.at, c.button, Qt::ShiftModifier);
        if (c.selected) {
            ASSERT_EQ(pressed->count(), 1);
            // TabPressed carries the previously selected tab. In the first case that is 0, because
            // no selection had been written before the press.
            EXPECT_EQ(pressed->at(0).at(0).value<short>(), c.previous);
            EXPECT_EQ(strip->SelectedTab(), c.selected);
            EXPECT_EQ(downs->count(), 0);
        } else {
            EXPECT_EQ(pressed->count(), 0);
            ASSERT_EQ(downs->count(), 1);
            const QList<QVariant> a = downs->at(0);
            // MouseDown reports the button as 1 for left and 2 for right, Shift as 1, and x and y
            // as floats in strip coordinates.
            EXPECT_EQ(a.at(0).value<short>(), c.button == Qt::LeftButton ? 1 : 2);
            EXPECT_EQ(a.at(1).value<short>(), 1);
            EXPECT_FLOAT_EQ(a.at(2).toFloat(), float(c.at.x()));
            EXPECT_FLOAT_EQ(a.at(3).toFloat(), float(c.at.y()));
        }
        // MouseUp is raised in every case, whether the press selected a tab or not.
        EXPECT_EQ(ups->count(), 1);
    }
}

TEST_F(StripTest, ArrowKeysStepThroughTheTabsAndStopAtTheEnds)
{
    strip->AddTab(60);
    const struct {
        Qt::Key key;
        int from, to;
    } cases[] = {
        {Qt::Key_Left, 1, 1}, {Qt::Key_Up, 1, 1},   {Qt::Key_Right, 1, 2}, {Qt::Key_Down, 2, 3},
        {Qt::Key_Right, 3, 3}, {Qt::Key_Down, 3, 3}, {Qt::Key_Left, 3, 2}, {Qt::Key_Up, 2, 1},
    };
    strip->setFocus();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        strip->setSelectedTab(c.from);
        pressed->clear();
        QTest::keyClick(strip, c.key);
        EXPECT_EQ(strip->SelectedTab(), c.to);
        ASSERT_EQ(pressed->count(), 1);
        EXPECT_EQ(pressed->at(0).at(0).value<short>(), c.from);
    }
    pressed->clear();
    // Keys other than the arrows raise nothing.
    QTest::keyClick(strip, Qt::Key_A);
    EXPECT_EQ(pressed->count(), 0);
}

TEST_F(StripTest, HoverEntersLeavesAndFollowsTheTabs)
{
    move(strip, {100, 10});
    EXPECT_EQ(ins->count(), 1);
    EXPECT_EQ(strip->HotTab(), 2);
    // MouseIn is raised on every move inside the strip, which gives 5 after these five moves.
    // HotTab is 0 over the body but stays on the last tab when the mouse is beside the tabs.
    move(strip, {170, 10}); // the strip beside the tabs keeps the hot tab
    EXPECT_EQ(strip->HotTab(), 2);
    move(strip, {100, 40}); // the body
    EXPECT_EQ(strip->HotTab(), 0);
    move(strip, {120, 50});
    EXPECT_EQ(strip->HotTab(), 0);
    move(strip, {20, 10});
    EXPECT_EQ(strip->HotTab(), 1);
    EXPECT_EQ(ins->count(), 5);
    EXPECT_EQ(outs->count(), 0);

    // A move outside (the mouse held) is the first one elsewhere: one MouseOut.
    move(strip, {250, 10}, Qt::LeftButton);
    ASSERT_EQ(outs->count(), 1);
    EXPECT_EQ(outs->at(0).at(0).value<short>(), 1);
    EXPECT_FLOAT_EQ(outs->at(0).at(2).toFloat(), 250.0f);
    EXPECT_EQ(strip->HotTab(), 0);
    move(strip, {260, 10}, Qt::LeftButton);
    EXPECT_EQ(outs->count(), 1);

    // Leaving without a move inside counts as well.
    move(strip, {100, 10});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip, &leave);
    EXPECT_EQ(outs->count(), 2);
    EXPECT_EQ(strip->HotTab(), 0);
    // A second Leave raises no MouseOut, because the strip already counts the mouse as out.
    QApplication::sendEvent(strip, &leave);
    EXPECT_EQ(outs->count(), 2);
}

TEST_F(StripTest, WidgetsInsideTheStripKeepTheirOwnMouse)
{
    auto *button = new QPushButton(strip);
    button->setGeometry(150, 30, 31, 25);
    button->show();
    move(strip, {100, 40});
    ins->clear();
    // Moving onto the button leaves the strip; moves over it are not the strip's.
    move(strip, {160, 40});
    EXPECT_EQ(outs->count(), 1);
    move(button, {5, 5});
    EXPECT_EQ(ins->count(), 0);
    EXPECT_EQ(outs->count(), 1);
    click(button, {5, 5});
    EXPECT_EQ(downs->count(), 0);
    EXPECT_EQ(ups->count(), 0);
}

TEST_F(StripTest, FocusIsFollowed)
{
    auto *other = new QPushButton(host.get());
    other->move(0, 100);
    other->show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    strip->setFocus();
    // HasFocus is true only while the strip itself holds the keyboard focus.
    EXPECT_TRUE(strip->HasFocus());
    other->setFocus();
    EXPECT_FALSE(strip->HasFocus());
}

namespace {

QPixmap solidPicture(int w, int h, QColor c)
{
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

} // namespace

// Every property is changed from its default, and tabs 2 and 3 get pictures, so the saved bag
// holds each key.
TEST_F(StripTest, SavedPropertiesComeBackAsTheyWere)
{
    strip->AddTab(75, QStringLiteral("&Outils"), solidPicture(16, 16, Qt::red));
    strip->setTabCaption(1, QStringLiteral("&Messages"));
    strip->setTabPicture(2, solidPicture(8, 4, Qt::blue));
    strip->setTabHeight(30);
    strip->setBackColor(oleRgb(64, 96, 192));
    strip->setForeColor(0x80000008);
    strip->setTabOffset(38);
    strip->setIs3D(true);
    strip->setForeColorActive(oleRgb(224, 224, 224));
    strip->setForeColorHot(oleRgb(255, 192, 128));
    strip->setFrameColor(oleRgb(192, 192, 255));
    strip->setMaskColor(oleRgb(0, 255, 0));
    strip->setAlignment(tLeft);
    strip->setSelectedTab(3);
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPointSize(9);
    strip->setFont(f);

    PropertyBag saved;
    strip->UserControl_WriteProperties(saved);
    // Only tabs with a picture write a TabPicture key, which is why TabPicture1 is missing.
    EXPECT_EQ(saved.names(),
              (QStringList{"Alignment", "TabHeight", "BackColor", "ForeColor", "TabOffset", "Is3D", "ForeColorActive",
                           "ForeColorHot", "FrameColor", "MaskColor", "SelectedTab", "Font", "NumberOfTabs", "TabWidth1",
                           "TabText1", "TabWidth2", "TabText2", "TabPicture2", "TabWidth3", "TabText3", "TabPicture3"}));

    // Through the bytes a host keeps.
    PropertyBag bag;
    // The strip is reloaded from the serialized bytes, not from the bag object, so the round trip
    // also covers Contents and setContents.
    ASSERT_TRUE(bag.setContents(saved.Contents()));
    QWidget host2;
    ZeltoTab loaded(&host2);
    QSignalSpy pressedOnLoad(&loaded, &ZeltoTab::TabPressed);
    loaded.UserControl_ReadProperties(bag);
    // Reading properties raises one TabPressed carrying 0 as the previous tab.
    ASSERT_EQ(pressedOnLoad.count(), 1);
    EXPECT_EQ(pressedOnLoad.at(0).at(0).value<short>(), 0);

    EXPECT_EQ(loaded.NumberOfTabs(), 3);
    EXPECT_EQ(loaded.TabHeight(), 30);
    EXPECT_EQ(loaded.BackColor(), oleRgb(64, 96, 192));
    EXPECT_EQ(loaded.ForeColor(), 0x80000008u);
    EXPECT_EQ(loaded.TabOffset(), 38);
    EXPECT_TRUE(loaded.Is3D());
    EXPECT_EQ(loaded.ForeColorActive(), oleRgb(224, 224, 224));
    EXPECT_EQ(loaded.ForeColorHot(), oleRgb(255, 192, 128));
    EXPECT_EQ(loaded.FrameColor(), oleRgb(192, 192, 255));
    EXPECT_EQ(loaded.MaskColor(), oleRgb(0, 255, 0));
    EXPECT_EQ(loaded.Alignment(), int(tLeft));
    EXPECT_EQ(loaded.SelectedTab(), 3);
    EXPECT_EQ(loaded.Font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(loaded.Font().pointSize(), 9);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded.TabCaption(i), strip->TabCaption(i));
        EXPECT_EQ(loaded.TabWidth(i), strip->TabWidth(i));
        // Both images are converted to ARGB32 so that differing pixel formats do not cause a
        // mismatch.
        EXPECT_EQ(loaded.TabPicture(i).toImage().convertToFormat(QImage::Format_ARGB32),
                  strip->TabPicture(i).toImage().convertToFormat(QImage::Format_ARGB32));
    }
    EXPECT_TRUE(loaded.TabPicture(1).isNull());
    // The keys come from &Messages and &Outils; tab 2's caption carries none.
    EXPECT_EQ(loaded.AccessKeyString(), QStringLiteral("mo"));
}

TEST(ZeltoTabLoad, MissingKeysTakeTheSavedDefaults)
{
    QWidget host;
    ZeltoTab strip(&host);
    strip.setAlignment(tLeft);
    PropertyBag bag;
    strip.UserControl_ReadProperties(bag);
    // A missing key takes its default when saved, so TabHeight becomes 25 and BackColor
    // oleRgb(240,240,224). Alignment instead keeps the value set before reading, and the tab count
    // falls to 0.
    EXPECT_EQ(strip.TabHeight(), 25);
    EXPECT_EQ(strip.BackColor(), oleRgb(240, 240, 224));
    EXPECT_EQ(strip.Alignment(), int(tLeft)); // the current value
    EXPECT_EQ(strip.NumberOfTabs(), 0);
    // An empty strip takes the mouse, the keys and drawing.
    strip.resize(100, 40);
    strip.show();
    // With no tabs, clicks, moves, arrow keys, drawing and DeleteTab must all cope. DeleteTab
    // keeps the count at 0, and the next AddTab gives index 1.
    click(&strip, {10, 10});
    move(&strip, {10, 10});
    move(&strip, {10, 30});
    QTest::keyClick(&strip, Qt::Key_Right);
    strip.DeleteTab();
    EXPECT_EQ(strip.NumberOfTabs(), 0);
    EXPECT_EQ(strip.AddTab(), 1);
    EXPECT_EQ(strip.TabCaption(1), QStringLiteral("Tab1"));
}

TEST(ZeltoTabLoad, UnreadableKeysArePassedOver)
{
    QWidget host;
    ZeltoTab strip(&host);
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("TabHeight"), QStringLiteral("haut"));
    bag.WriteProperty(QStringLiteral("BackColor"), QStringLiteral("bleu"));
    bag.WriteProperty(QStringLiteral("TabOffset"), 12);
    bag.WriteProperty(QStringLiteral("NumberOfTabs"), 2);
    bag.WriteProperty(QStringLiteral("TabWidth1"), QStringLiteral("large"));
    bag.WriteProperty(QStringLiteral("TabText1"), QStringLiteral("&Un"));
    bag.WriteProperty(QStringLiteral("TabPicture1"), 42);
    strip.UserControl_ReadProperties(bag);
    // A value that does not convert is skipped, so TabHeight keeps the current 22, not the saved
    // default of 25, and BackColor keeps the host's colour.
    EXPECT_EQ(strip.TabHeight(), 22);
    EXPECT_EQ(strip.BackColor(), oleRgb(host.palette().color(host.backgroundRole()).red(),
                                        host.palette().color(host.backgroundRole()).green(),
                                        host.palette().color(host.backgroundRole()).blue()));
    EXPECT_EQ(strip.TabOffset(), 12);
    ASSERT_EQ(strip.NumberOfTabs(), 2);
    // The unreadable width leaves tab 1 at 0, and the number 42 gives no picture.
    EXPECT_EQ(strip.TabWidth(1), 0);
    EXPECT_EQ(strip.TabCaption(1), QStringLiteral("&Un"));
    EXPECT_TRUE(strip.TabPicture(1).isNull());
    // A tab whose keys are missing is blank.
    EXPECT_EQ(strip.TabWidth(2), 0);
    EXPECT_EQ(strip.TabCaption(2), QString());
    EXPECT_EQ(strip.AccessKeyString(), QStringLiteral("u"));
}

TEST(ZeltoTabLoad, ABagThatIsNotOneIsRefused)
{
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("TabHeight"), 30);
    // A refused setContents, whether the bytes are not a bag or are cut short by three, leaves the
    // earlier contents readable.
    EXPECT_FALSE(bag.setContents(QByteArray("not a bag")));
    QByteArray cut = bag.Contents();
    cut.chop(3);
    EXPECT_FALSE(bag.setContents(cut));
    EXPECT_EQ(bag.ReadProperty(QStringLiteral("TabHeight")).toInt(), 30);
}

TEST(ZeltoTabFit, TabsWidenForTheirCaptionsAtALargerFont)
{
    QWidget host;
    ZeltoTab strip(&host);
    strip.setTabCaption(1, QStringLiteral("&Messages..."));
    strip.AddTab(80, QStringLiteral("Ed"));
    // FitTabWidths never makes a tab narrower than the given 80. Tab 1 is widened at least to its
    // caption's width without the ampersand, measured in the current font.
    strip.FitTabWidths(80);
    EXPECT_EQ(strip.TabWidth(2), 80); // never narrower than asked
    QFont large = strip.font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    strip.setFont(large);
    strip.FitTabWidths(80);
    EXPECT_GE(strip.TabWidth(1), QFontMetrics(large).horizontalAdvance(QStringLiteral("Messages...")));
    EXPECT_EQ(strip.TabWidth(2), 80);
}
