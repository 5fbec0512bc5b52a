/*
 * Tests the splash window through its singleton: how its version text is formatted, the two ways
 * it closes, its rounded mask, the cursor it sets and clears, and its status line. The global
 * MainWindowActivated picks the mode and is read when instance() builds the window, so each test
 * sets it first. Only after the main window was activated does the splash start its own timer; at
 * start-up it waits for the user. TearDown unloads the window, flushes deferred deletions and
 * resets the flag and cursor, so the next test's instance() builds a fresh window.
 */
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmSplash.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QFrame>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Splash : public ::testing::Test {
protected:
    void TearDown() override
    {
        frmSplash::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindowActivated = false;
        Forms::SetArrow();
    }
};

} // namespace

// Each dotted part becomes a plain number and missing parts count as zero: "2.00.0024" gives
// 2.0.24, and "1.0" is padded to 1.0.0.
TEST(SplashVersion, PlainNumbersWithoutLeadingZeros)
{
    const struct {
        const char *version;
        const char *text;
    } cases[] = {{"2.00.0024", "Version 2.0.24"}, {"1.0", "Version 1.0.0"}, {"", "Version 0.0.0"}, {"3.1.7", "Version 3.1.7"}};
    for (const auto &c : cases)
        EXPECT_EQ(frmSplash::VersionText(QString::fromLatin1(c.version)), QString::fromLatin1(c.text)) << c.version;
}

// At start-up the splash signals SplashDone but stops its timer, so it stays up until the user
// acts. Clicks on the logo or labels leave it loaded; only a click on the frame or a key closes
// it.
TEST_F(Splash, StartUpSplashPaintsAndOnlyTheFrameOrAKeyClosesIt)
{
    MainWindowActivated = false;
    SplashDone = false;
    frmSplash &s = frmSplash::instance();
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr) << "hourglass while the splash is loaded";
    s.showNoWait();
    EXPECT_TRUE(QTest::qWaitFor([] { return SplashDone; }, 60000));
    EXPECT_FALSE(s.Timer1.isActive());
    // Rounded corners follow the window's own size.
    EXPECT_EQ(s.mask().boundingRect(), QRect(QPoint(0, 0), s.size()));
    EXPECT_FALSE(s.mask().contains(QPoint(0, 0)));

    for (QLabel *l : {s.imgLogo_1, s.lblVersion, s.lblCopyright, s.lblCompany}) {
        QTest::mouseClick(l, Qt::LeftButton);
        EXPECT_TRUE(frmSplash::isLoaded()) << l->objectName().toStdString();
    }
    EXPECT_EQ(s.lblVersion->text().left(8), QStringLiteral("Version "));

    // The click lands on the frame itself at (2,2), not on one of the labels, which were just
    // shown not to close it.
    QTest::mouseClick(s.Frame1, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(frmSplash::isLoaded());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the arrow once the splash has closed";

    // Once unloaded, instance() builds a new window, and any key, here A, closes it too.
    frmSplash &again = frmSplash::instance();
    again.showNoWait();
    QTest::keyClick(&again, Qt::Key_A);
    EXPECT_FALSE(frmSplash::isLoaded());
}

// With the main window already activated, instance() starts a 7000 ms timer right away.
TEST_F(Splash, AfterStartUpItTimesItselfAndAnyClickClosesIt)
{
    MainWindowActivated = true;
    frmSplash &s = frmSplash::instance();
    EXPECT_TRUE(s.Timer1.isActive());
    EXPECT_EQ(s.Timer1.interval(), 7000);
    s.showNoWait();
    // Another part of the program set the hourglass: closing still leaves the arrow.
    Forms::SetHourglass();
    QTest::mouseClick(s.lblCompany, Qt::LeftButton);
    EXPECT_FALSE(frmSplash::isLoaded());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    frmSplash &timed = frmSplash::instance();
    timed.showNoWait();
    timed.Timer1.start(1); // its firing, without the wait
    EXPECT_TRUE(QTest::qWaitFor([] { return !frmSplash::isLoaded(); }, 60000));
}

// The longest lines a start puts on the splash are read whole.
TEST_F(Splash, StatusLinesFitWhole)
{
    frmSplash &s = frmSplash::instance();
    s.showNoWait();
    for (const char *text : {"Compactage de la base de données (8,3 Go) : 100 %, encore environ 59 min",
                             "Mise à jour de la base de données (1 023,9 Go), une seule fois : veuillez patienter...",
                             "Compactage de la base de données..."}) {
        // Each text is measured with the label's own font, alignment and wrap flag inside its
        // contents rectangle, so a clipped or overflowing line fails. It must also stay clear of
        // the version label.
        s.ShowStatus(QString::fromUtf8(text));
        EXPECT_TRUE(s.lblStatus->isVisible());
        const QRect room = s.lblStatus->contentsRect();
        const int flags = Qt::AlignCenter | (s.lblStatus->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = s.lblStatus->fontMetrics().boundingRect(room, flags, s.lblStatus->text());
        EXPECT_TRUE(room.contains(needed)) << text << ": needs " << needed.width() << "x" << needed.height();
        EXPECT_FALSE(s.lblStatus->geometry().intersects(s.lblVersion->geometry())) << text;
    }
    // An empty status hides the label.
    s.ShowStatus(QString());
    EXPECT_FALSE(s.lblStatus->isVisible());
}
