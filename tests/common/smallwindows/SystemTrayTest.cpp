/*
 * Drives SystemTray against RecordingTray, which SetUp installs as its backend, so every add and
 * remove is recorded and no real notification area is touched. The recorder refuses an add while
 * its icon is shown, which makes a picture change possible only as a remove followed by an add.
 * Other tests check the tip's 63-character limit, that only a right-button message opens the menu,
 * and which unload reasons take down the program's windows along with the icon.
 */
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"

#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Stands in for the notification area: one icon at most, every request recorded.
class RecordingTray final : public TrayBackend {
public:
    // One entry per backend call; a removal is stored with icon 0 and an empty tip.
    struct Request {
        bool add;
        qint64 icon;
        QString tip;
    };
    // Every add is recorded, even a refused one, and a refusal leaves current at the earlier
    // icon's cache key.
    bool add(const QIcon &icon, const QString &tip) override
    {
        requests.push_back({true, icon.cacheKey(), tip});
        if (shown)
            return false;
        shown = true;
        current = icon.cacheKey();
        return true;
    }
    void remove() override
    {
        requests.push_back({false, 0, {}});
        shown = false;
    }
    bool exists() const override { return shown; }
    bool shown = false;
    qint64 current = 0;
    std::vector<Request> requests;
};

class Tray : public ::testing::Test {
protected:
    void SetUp() override { SystemTray::setBackend(&tray); }
    // The tray is unloaded before the backend is cleared, so it never keeps a pointer to this
    // fixture's recorder once the test ends.
    void TearDown() override
    {
        SystemTray::Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SystemTray::setBackend(nullptr);
    }
    RecordingTray tray;
};

} // namespace

TEST_F(Tray, AddingIsRefusedWhileTheIconExistsSoThePictureChangesOnlyThroughARemoval)
{
    SystemTray &t = SystemTray::instance();
    const qint64 normal = t.picture(1).cacheKey();
    const qint64 newMail = t.picture(0).cacheKey();
    ASSERT_NE(normal, newMail);

    t.UpdateTrayIcon(1);
    EXPECT_TRUE(tray.shown);
    EXPECT_EQ(tray.current, normal);
    EXPECT_EQ(tray.requests.back().tip, QStringLiteral("ZeltoMail..."));

    // The second add is refused because the icon is still shown, so current stays the normal
    // picture.
    t.UpdateTrayIcon(0); // a resize or a second retrieval: nothing changes
    EXPECT_EQ(tray.current, normal);

    // After a removal the add succeeds, and the new-mail picture takes its place.
    t.RemoveTrayIcon();
    t.UpdateTrayIcon(0);
    EXPECT_EQ(tray.current, newMail);
    t.RemoveTrayIcon();
    EXPECT_FALSE(tray.shown);
}

// An 80-character caption is cut to 63, while a short one is kept as it is.
TEST(TrayTip, CutToTheRecordsSixtyThreeCharacters)
{
    EXPECT_EQ(SystemTray::TipText(QStringLiteral("ZeltoMail...")), QStringLiteral("ZeltoMail..."));
    const QString longCaption(80, QLatin1Char('x'));
    EXPECT_EQ(SystemTray::TipText(longCaption).size(), 63);
}

TEST_F(Tray, OnlyTheRightButtonOpensTheMenu)
{
    QMenu menu;
    menu.addAction(QStringLiteral("ZeltoMail"));
    SystemTray &t = SystemTray::instance();
    t.setMenu(&menu);
    // The left-button messages and the two raw numbers all leave the menu hidden.
    for (int message : {SystemTray::WM_LBUTTONDOWN, SystemTray::WM_LBUTTONDBLCLK, 512, 517}) {
        t.Form_MouseMove(message);
        EXPECT_FALSE(menu.isVisible()) << message;
    }
    t.Form_MouseMove(SystemTray::WM_RBUTTONDOWN);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

TEST_F(Tray, CloseRequestUnloadsTheProgramsWindowsButTheOwnersUnloadDoesNot)
{
    struct Named {
        const char *name;
        QWidget *w;
    } windows[] = {{"frmMain", new QWidget}, {"frmOptions", new QWidget}, {"frmSplash", new QWidget}, {"Unrelated", new QWidget}};
    for (auto &n : windows) {
        n.w->setObjectName(QLatin1String(n.name));
        n.w->show();
    }
    SystemTray &t = SystemTray::instance();
    t.UpdateTrayIcon(1);

    // An unload started from code keeps the icon and frmMain; only the control-menu reason removes
    // the icon, unloads frmMain, frmOptions and frmSplash, leaves Unrelated loaded and unloads the
    // tray itself.
    t.Form_QueryUnload(SystemTray::vbFormCode);
    EXPECT_TRUE(tray.shown);
    EXPECT_TRUE(Forms::IsLoaded(QStringLiteral("frmMain")));

    t.Form_QueryUnload(SystemTray::vbFormControlMenu);
    EXPECT_FALSE(tray.shown);
    for (const char *name : {"frmMain", "frmOptions", "frmSplash"})
        EXPECT_FALSE(Forms::IsLoaded(QLatin1String(name))) << name;
    EXPECT_TRUE(Forms::IsLoaded(QStringLiteral("Unrelated")));
    EXPECT_FALSE(SystemTray::isLoaded());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Unrelated is the only window the close request left loaded, so the test frees it itself.
    delete windows[3].w;
}
