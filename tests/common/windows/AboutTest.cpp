/*
 * Tests the About box and its NewsTicker: parsing of meminfo-style text into a total and a load,
 * French formatting of memory figures, the labels filled at load time, being brought topmost on
 * activation, ticker clicks, and the picture that shows the splash. Modal runs are driven through
 * scriptedDialogs: the callback given for a dialog name runs while that dialog is shown and
 * returns its result. The external browser is swapped for a recording opener, so a ticker link is
 * captured rather than opened.
 */
#include "common/misc/API.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/frmSplash.h"
#include "common/windows/About.h"
#include "common/windows/ExternalBrowser.h"
#include "common/windows/NewsTicker.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSysInfo>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using zelto::testing::scriptedDialogs;

namespace {

TEST(About, MemoryLines)
{
    // MemTotal 524288 kB times 1024 gives 536870912 bytes; MemAvailable 330301 of 524288 is 63%
    // available, so the load is 37.
    const About::MemoryStatus s =
        About::ReadMemoryStatus(QStringLiteral("MemTotal:         524288 kB\nMemFree:  100 kB\nMemAvailable:   330301 kB\n"));
    EXPECT_EQ(s.totalPhysical, 536870912);
    EXPECT_EQ(s.memoryLoad, 37);
    // French grouping even in a session whose locale is English.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 25274564608 bytes divided by 1024 gives 24682192 Ko, grouped by threes with narrow no-break
    // spaces.
    EXPECT_EQ(About::PhysicalMemoryText(25274564608), QStringLiteral("24\u202f682\u202f192 Ko"));
    QLocale::setDefault(saved);
    // The free figure is 100 minus the load: 37 gives 63.
    EXPECT_EQ(About::FreeMemoryText(37), QStringLiteral("63% Libre"));
}

TEST(About, LoadFillsTheWindow)
{
    About &a = About::instance();
    // The callback runs while the box is shown, so the labels it checks are the ones the load step
    // filled.
    scriptedDialogs().answerDialog(QStringLiteral("About"), [&](QDialog *) {
        EXPECT_EQ(a.Label1[1]->text(), QStringLiteral("ZeltoMessages"));
        EXPECT_TRUE(a.Label3->text().contains(u'.'));
        EXPECT_TRUE(a.lblAbout[0]->text().endsWith(QStringLiteral(" Ko")));
        EXPECT_TRUE(a.lblAbout[1]->text().endsWith(QStringLiteral("% Libre")));
        EXPECT_FALSE(a.lblAbout[2]->text().isEmpty());
        EXPECT_EQ(a.lblAbout[3]->text(), QSysInfo::machineHostName());
        EXPECT_FALSE(a.Thanks->isVisibleTo(&a));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(a.ShowModal(), int(QDialog::Accepted));
}

TEST(About, BroughtTopmostOnActivation)
{
    About &a = About::instance();
    // Clearing topmost first means the flag checked afterwards can only come from handling
    // WindowActivate.
    API::SetNotTopMost(&a);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&a, &activate);
    EXPECT_TRUE(a.windowFlags() & Qt::WindowStaysOnTopHint);
    a.hide();
}

TEST(About, TickerClicks)
{
    QStringList opened;
    ExternalBrowser::SetOpener([&](const QUrl &u) {
        opened << u.toString();
        return true;
    });
    About &a = About::instance();
    const auto &items = a.NewsTicker1->Items();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0].link, QString());
    EXPECT_EQ(items[5].text, QStringLiteral("Remerciements..."));
    EXPECT_EQ(items[5].link, QStringLiteral("thanks"));

    // The thanks item's click always ends with Thanks shown, even when it is clicked twice; a
    // click on an item with an empty link hides Thanks and opens nothing.
    a.NewsTicker1_Click(6, items[5].text, items[5].link);
    EXPECT_TRUE(a.Thanks->isVisibleTo(&a));
    a.NewsTicker1_Click(6, items[5].text, items[5].link);
    EXPECT_TRUE(a.Thanks->isVisibleTo(&a)); // always ends shown
    a.NewsTicker1_Click(1, items[0].text, items[0].link);
    EXPECT_FALSE(a.Thanks->isVisibleTo(&a));
    EXPECT_TRUE(opened.isEmpty());
    // Only an item with a real link reaches the opener.
    a.NewsTicker1_Click(5, items[4].text, items[4].link);
    EXPECT_EQ(opened, QStringList{items[4].link});
    ExternalBrowser::SetOpener({});
}

TEST(About, OnlyTheLargePictureShowsTheSplash)
{
    About &a = About::instance();
    MainWindowActivated = false;
    EXPECT_FALSE(a.Picture1[0]->pixmap().isNull());
    EXPECT_FALSE(a.Picture1[1]->pixmap().isNull());
    int splashes = 0;
    // Both pictures are clicked, yet the splash callback must run exactly once, so only one
    // picture shows the splash. It comes timed, with MainWindowActivated set and the About box
    // hidden, and the box shows again once the splash is gone.
    scriptedDialogs().answerDialog(QStringLiteral("About"), [&](QDialog *) {
        a.show();
        // The splash comes alone, timed, while the about box is hidden.
        scriptedDialogs().answerDialog(QStringLiteral("frmSplash"), [&](QDialog *splash) {
            ++splashes;
            EXPECT_FALSE(a.isVisible());
            EXPECT_TRUE(MainWindowActivated);
            EXPECT_TRUE(static_cast<frmSplash *>(splash)->Timer1.isActive());
            return int(QDialog::Accepted);
        });
        for (int i : {0, 1})
            QTest::mouseClick(a.Picture1[size_t(i)], Qt::LeftButton, {}, QPoint(4, 4));
        EXPECT_TRUE(a.isVisible()); // back above the others once the splash has gone
        EXPECT_FALSE(frmSplash::isLoaded());
        return int(QDialog::Accepted);
    });
    a.ShowModal();
    EXPECT_EQ(splashes, 1);
    a.hide();
    MainWindowActivated = false;
}

TEST(NewsTicker, ClickNamesTheItemUnderThePointer)
{
    NewsTicker t;
    t.resize(800, 30);
    // Speed 0 keeps the items still, so an item's rectangle is where a release will hit it.
    t.setSpeed(0);
    // Items are separated by ";" and each may carry a link after "=": "Un" has none.
    t.setCaption(QStringLiteral("Un;Deux=https://a.example;Trois=thanks"));
    ASSERT_EQ(t.Items().size(), 3);
    QList<std::tuple<int, QString, QString>> clicks;
    QObject::connect(&t, &NewsTicker::Click,
                     [&](int n, const QString &text, const QString &link) { clicks.append({n, text, link}); });
    for (int n : {2, 3}) {
        const QPointF at = t.ItemRect(n).center();
        QMouseEvent release(QEvent::MouseButtonRelease, at, t.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&t, &release);
    }
    // A release at the far right, past the items, emits no Click.
    QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(799, 15), QPointF(799, 15), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&t, &outside);
    ASSERT_EQ(clicks.size(), 2);
    EXPECT_EQ(clicks[0], std::make_tuple(2, QStringLiteral("Deux"), QStringLiteral("https://a.example")));
    EXPECT_EQ(clicks[1], std::make_tuple(3, QStringLiteral("Trois"), QStringLiteral("thanks")));
    // ItemAt maps a point back to its item's number, which counts from 1.
    EXPECT_EQ(t.ItemAt(t.ItemRect(1).center()), 1);
}

} // namespace
