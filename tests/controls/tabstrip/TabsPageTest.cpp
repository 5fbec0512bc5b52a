// The tab strip's property page, answered as a modal window.
#include "controls/tabstrip/Tabs.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "support/ScriptedDialogs.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <functional>

using zelto::testing::scriptedDialogs;
namespace dialogs = zelto::dialogs;

namespace {

// Builds a w×h pixmap filled with one colour; the tests compare only its size, so tab 1's picture
// is checked as 8×8.
QPixmap solid(int w, int h, QColor c)
{
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

// Each test gets a strip of three tabs. Tab 1 is the strip's first tab, rewritten to &Messages
// with width 80 and an 8×8 picture. Tab 2 is &Edition at 90 and tab 3 is &Outils at 100, and
// neither of them has a picture.
class TabsPageTest : public ::testing::Test {
protected:
    // Tab 1 is set through the setters rather than added, because a new strip already holds one
    // tab; the two AddTab calls then give indexes 2 and 3.
    void SetUp() override
    {
        strip.setTabCaption(1, QStringLiteral("&Messages"));
        strip.setTabWidth(1, 80);
        strip.setTabPicture(1, solid(8, 8, Qt::red));
        strip.AddTab(90, QStringLiteral("&Edition"));
        strip.AddTab(100, QStringLiteral("&Outils"));
    }

    // Shows the page for the strip; `drive` works it like a user and gives the answer.
    int showPage(std::function<int(Tabs *)> drive)
    {
        // The answer is queued before ShowPage because the page runs modally and only this script
        // can work it and close it. Whatever int the lambda returns becomes the dialog's result,
        // so Accepted stands for OK and Rejected for Cancel.
        scriptedDialogs().answerDialog(QStringLiteral("Tabs"), [drive](QDialog *d) {
            auto *page = qobject_cast<Tabs *>(d);
            EXPECT_NE(page, nullptr);
            // A dialog of another type has already failed the check above. It is closed as
            // Rejected instead of being passed to drive.
            return page ? drive(page) : int(QDialog::Rejected);
        });
        const int r = Tabs::ShowPage({&strip});
        // Checks that every queued answer was used, so a page that never opened fails the test
        // here.
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        return r;
    }

    // These helpers reach the page's fields by object name. txt_0 holds the caption, txt_1 the
    // width, txtIndex the shown tab number, and hsb is the scroll bar that picks the tab. Each
    // helper assumes the named child exists.
    static QString text(Tabs *page, const char *name) { return page->findChild<QLineEdit *>(QLatin1String(name))->text(); }
    static void type(Tabs *page, const char *name, const QString &t) { page->findChild<QLineEdit *>(QLatin1String(name))->setText(t); }
    static void press(Tabs *page, const char *name) { page->findChild<QPushButton *>(QLatin1String(name))->click(); }
    static QScrollBar *bar(Tabs *page) { return page->findChild<QScrollBar *>(QStringLiteral("hsb")); }

    // ShowPage receives this strip's address, so every apply, add or delete on the page acts on it
    // directly.
    ZeltoTab strip;
};

} // namespace

TEST_F(TabsPageTest, OpensOnTheFirstTabAndCancelChangesNothing)
{
    showPage([](Tabs *page) {
        EXPECT_EQ(page->windowTitle(), QStringLiteral("Onglets..."));
        EXPECT_EQ(text(page, "txtIndex"), QStringLiteral("1"));
        // The scroll bar covers tab numbers 1 to 3, one step per tab.
        EXPECT_EQ(bar(page)->minimum(), 1);
        EXPECT_EQ(bar(page)->maximum(), 3);
        EXPECT_EQ(bar(page)->value(), 1);
        EXPECT_EQ(text(page, "txt_0"), QStringLiteral("&Messages"));
        EXPECT_EQ(text(page, "txt_1"), QStringLiteral("80"));
        EXPECT_EQ(page->picTabPicture().size(), QSize(8, 8));
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("picTab"))->size(), QSize(8, 8));
        // Changed is already true before any edit, so OK applies even an untouched page.
        EXPECT_TRUE(page->Changed());
        // An edit followed by Rejected is discarded, as the caption check after showPage shows.
        type(page, "txt_0", QStringLiteral("Autre"));
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(strip.TabCaption(1), QStringLiteral("&Messages"));
}

TEST_F(TabsPageTest, MovingToAnotherTabAppliesTheShownOneFirst)
{
    showPage([](Tabs *page) {
        type(page, "txt_0", QStringLiteral("&Courrier"));
        // Moving the scroll bar first writes the shown fields into tab 1 and then loads tab 2. The
        // new caption therefore survives even though the page is rejected afterwards.
        bar(page)->setValue(2);
        EXPECT_EQ(text(page, "txtIndex"), QStringLiteral("2"));
        EXPECT_EQ(text(page, "txt_0"), QStringLiteral("&Edition"));
        EXPECT_EQ(text(page, "txt_1"), QStringLiteral("90"));
        EXPECT_TRUE(page->picTabPicture().isNull());
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(strip.TabCaption(1), QStringLiteral("&Courrier"));
    // The access-key string follows the new caption in tab order: c from &Courrier, then e and o.
    EXPECT_EQ(strip.AccessKeyString(), QStringLiteral("ceo"));
    EXPECT_EQ(strip.TabCaption(2), QStringLiteral("&Edition"));
}

TEST_F(TabsPageTest, OkAndApplyWriteTheFields)
{
    const struct {
        const char *width;
        int expected;
    } cases[] = {{"", 60}, {"120", 120}, {" 45 ", 45}, {"0", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // Each pass opens a fresh page on the same strip, so tab 1 already carries the previous
        // pass's caption.
        showPage([&c](Tabs *page) {
            type(page, "txt_0", QStringLiteral("Lu"));
            type(page, "txt_1", QString::fromLatin1(c.width));
            return int(QDialog::Accepted);
        });
        EXPECT_EQ(strip.TabCaption(1), QStringLiteral("Lu"));
        EXPECT_EQ(strip.TabWidth(1), c.expected);
        // Accepting writes caption and width but leaves the picture as it was.
        EXPECT_EQ(strip.TabPicture(1).size(), QSize(8, 8));
    }
    // "Appliquer" applies at once and leaves nothing pending.
    showPage([this](Tabs *page) {
        // Apply writes the shown tab (here tab 3) at once, clears Changed and disables itself. A
        // later Rejected keeps what Apply wrote.
        bar(page)->setValue(3);
        type(page, "txt_1", QStringLiteral("77"));
        EXPECT_TRUE(page->findChild<QPushButton *>(QStringLiteral("cmdApply"))->isEnabled());
        press(page, "cmdApply");
        EXPECT_EQ(strip.TabWidth(3), 77);
        EXPECT_FALSE(page->Changed());
        EXPECT_FALSE(page->findChild<QPushButton *>(QStringLiteral("cmdApply"))->isEnabled());
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(strip.TabWidth(3), 77);
}

TEST_F(TabsPageTest, AWidthThatIsNotAWholeNumberStopsTheApplyAfterTheCaption)
{
    for (const char *width : {"large", "12,5", "12.5"}) {
        SCOPED_TRACE(width);
        // The message is queued before the page opens because it appears while the scripted page
        // is being accepted.
        scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Type incompatible"));
        showPage([width](Tabs *page) {
            type(page, "txt_0", QStringLiteral("Neuf"));
            type(page, "txt_1", QString::fromLatin1(width));
            // cmdDel would clear the picture, but the apply stops at the bad width. The picture
            // check below shows the picture kept.
            page->findChild<QPushButton *>(QStringLiteral("cmdDel"))->click();
            return int(QDialog::Accepted);
        });
        EXPECT_EQ(strip.TabCaption(1), QStringLiteral("Neuf"));
        // The caption was already written before the width failed, so only the width keeps its old
        // value of 80.
        EXPECT_EQ(strip.TabWidth(1), 80);
        EXPECT_FALSE(strip.TabPicture(1).isNull());
        ASSERT_FALSE(scriptedDialogs().shown().isEmpty());
        EXPECT_EQ(scriptedDialogs().shown().last().icon(), dialogs::vbCritical);
        EXPECT_TRUE(scriptedDialogs().shown().last().text.contains(QStringLiteral("13")));
        // The caption is restored so each pass starts from &Messages; the width was never changed.
        strip.setTabCaption(1, QStringLiteral("&Messages"));
    }
}

TEST_F(TabsPageTest, AddGivesTheNewTabTheShownCaptionAndWidth)
{
    showPage([this](Tabs *page) {
        // cmdAddTab adds tab 4 named Tab4 and makes it the page's current index. The fields and
        // scroll value stay on tab 1, so accepting writes tab 1's caption and width into tab 4 but
        // no picture.
        press(page, "cmdAddTab");
        EXPECT_EQ(strip.NumberOfTabs(), 4);
        EXPECT_EQ(strip.TabCaption(4), QStringLiteral("Tab4"));
        EXPECT_EQ(page->CurrentIndex(), 4);
        EXPECT_EQ(bar(page)->maximum(), 4);
        EXPECT_EQ(bar(page)->value(), 1);
        EXPECT_EQ(text(page, "txtIndex"), QStringLiteral("1"));
        EXPECT_EQ(text(page, "txt_0"), QStringLiteral("&Messages"));
        EXPECT_TRUE(page->picTabPicture().isNull());
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(strip.TabCaption(4), QStringLiteral("&Messages"));
    EXPECT_EQ(strip.TabWidth(4), 80);
    EXPECT_TRUE(strip.TabPicture(4).isNull());
    EXPECT_EQ(strip.TabPicture(1).size(), QSize(8, 8));
}

TEST_F(TabsPageTest, DeleteMovesOffARemovedTab)
{
    showPage([this](Tabs *page) {
        // With tab 3 shown, cmdDelete drops the count to 2. The scroll bar's maximum shrinks to 2,
        // its value is clamped to 2, and tab 2's caption and width are shown.
        bar(page)->setValue(3);
        press(page, "cmdDelete");
        EXPECT_EQ(strip.NumberOfTabs(), 2);
        EXPECT_EQ(bar(page)->maximum(), 2);
        EXPECT_EQ(bar(page)->value(), 2);
        EXPECT_EQ(text(page, "txtIndex"), QStringLiteral("2"));
        EXPECT_EQ(text(page, "txt_0"), QStringLiteral("&Edition"));
        EXPECT_EQ(text(page, "txt_1"), QStringLiteral("90"));
        return int(QDialog::Rejected);
    });
}

TEST(TabsPageOneTab, DeleteOnASingleTabOnlyMarksThePageChanged)
{
    // A plain strip starts with one tab named Tab1.
    ZeltoTab strip;
    scriptedDialogs().answerDialog(QStringLiteral("Tabs"), [&strip](QDialog *d) {
        auto *page = qobject_cast<Tabs *>(d);
        // Apply first clears Changed, so the later check proves that cmdDelete, while leaving the
        // count at 1, sets Changed again.
        page->findChild<QPushButton *>(QStringLiteral("cmdApply"))->click();
        EXPECT_FALSE(page->Changed());
        page->findChild<QPushButton *>(QStringLiteral("cmdDelete"))->click();
        EXPECT_EQ(strip.NumberOfTabs(), 1);
        EXPECT_TRUE(page->Changed());
        EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("txtIndex"))->text(), QStringLiteral("1"));
        EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("txt_0"))->text(), QStringLiteral("Tab1"));
        return int(QDialog::Rejected);
    });
    // The result is not checked; the script always answers Rejected.
    Tabs::ShowPage({&strip});
    EXPECT_EQ(strip.TabCaption(1), QStringLiteral("Tab1"));
}

TEST_F(TabsPageTest, PictureButtons)
{
    const QString dir = zelto::testing::tempDir();
    const QString good = dir + QStringLiteral("/onglet.bmp");
    // Two files are prepared in the temp folder: a 10×6 BMP and a file with a .gif name whose
    // bytes are not an image.
    ASSERT_TRUE(solid(10, 6, Qt::blue).save(good, "BMP"));
    const QString bad = dir + QStringLiteral("/faux.gif");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pas une image");
    }

    // Cancelling the file dialog changes nothing.
    scriptedDialogs().answerFile({});
    showPage([](Tabs *page) {
        // Apply first makes Changed false, so any later change can only come from the picture
        // button.
        page->findChild<QPushButton *>(QStringLiteral("cmdApply"))->click();
        page->findChild<QPushButton *>(QStringLiteral("cmdOpenDlg"))->click();
        EXPECT_FALSE(page->Changed());
        EXPECT_EQ(page->picTabPicture().size(), QSize(8, 8));
        return int(QDialog::Accepted);
    });
    ASSERT_FALSE(scriptedDialogs().shown().isEmpty());
    EXPECT_EQ(scriptedDialogs().shown().last().kind, zelto::testing::ShownBox::File);
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Load Picture"));

    // A file that is no picture: the message, the old picture, nothing pending.
    scriptedDialogs().answerFile({bad});
    // Loading the file that is no picture shows a critical message titled ZeltoTabs. The old 8×8
    // picture stays and Changed stays false.
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("Format d'image incorrect !"));
    showPage([](Tabs *page) {
        page->findChild<QPushButton *>(QStringLiteral("cmdOpenDlg"))->click();
        EXPECT_FALSE(page->Changed());
        EXPECT_EQ(page->picTabPicture().size(), QSize(8, 8));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("ZeltoTabs"));
    EXPECT_EQ(scriptedDialogs().shown().last().icon(), dialogs::vbCritical);

    // A picture file, applied by OK.
    scriptedDialogs().answerFile({good});
    showPage([](Tabs *page) {
        page->findChild<QPushButton *>(QStringLiteral("cmdOpenDlg"))->click();
        EXPECT_TRUE(page->Changed());
        // The label takes the loaded picture's size, 10×6, and OK writes that picture into tab 1.
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("picTab"))->size(), QSize(10, 6));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(strip.TabPicture(1).size(), QSize(10, 6));

    // Removing the picture.
    showPage([](Tabs *page) {
        // cmdDel clears the shown picture, and OK writes the null picture into tab 1.
        page->findChild<QPushButton *>(QStringLiteral("cmdDel"))->click();
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(strip.TabPicture(1).isNull());
}
