// The picture buttons, the ribbon, the menus and the window's own mouse and keys.
#include "MainWindowFixture.h"
#include "addressbook/PhoneBook.h"
#include "common/smallwindows/frmSplash.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "common/windows/Help.h"
#include "mainwindow/WindowHooks.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

using namespace zelto::dialogs;
using zelto::testing::scriptedDialogs;

namespace {

// A global point of (-1, -1) means none was given, and the local point is mapped instead.
void mouse(QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::NoButton,
           QPoint global = QPoint(-1, -1))
{
    if (global == QPoint(-1, -1))
        global = target->mapToGlobal(local);
    // Only a press carries its button as held; releases and moves carry none, so a drag with the
    // button held needs its own event.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

void moveOver(QWidget *target, QPoint local = QPoint(5, 5))
{
    mouse(target, QEvent::MouseMove, local);
}

// A press and a release at the same point; no double click is sent.
void click(QWidget *target, Qt::MouseButton button = Qt::LeftButton, QPoint local = QPoint(5, 5))
{
    mouse(target, QEvent::MouseButtonPress, local, button);
    mouse(target, QEvent::MouseButtonRelease, local, button);
}

// A point of the strip that is neither a tab nor a control inside it.
QPoint besideTheTabs(ZeltoTab *strip)
{
    // Checking that no child lies under the point makes a layout change fail here instead of
    // landing on a tab or a control.
    const QPoint p(520, 12);
    EXPECT_EQ(strip->childAt(p), nullptr);
    return p;
}

// Contrast of two colours as a reader sees it (1 for equal colours, 21 for black on white).
double contrast(QRgb a, QRgb b)
{
    // Relative luminance from linearised sRGB channels, then the ratio with a 0.05 offset on each
    // side: white (1) on black (0) gives 1.05 / 0.05 = 21, and equal colours give 1.
    const auto luminance = [](QRgb c) {
        const auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How well the text of a menu entry stands out from the background behind it, column by
// column (the menu's background is a gradient).
double entryContrast(QMenu *menu, QAction *entry)
{
    // Polishing and sizing first make the grab show the menu's final style and size even though it
    // was never shown.
    menu->ensurePolished();
    menu->adjustSize();
    const QImage shot = menu->grab().toImage();
    const QRect r = menu->actionGeometry(entry);
    // Starts at 1, the lowest contrast possible, and keeps the highest one found.
    double best = 1;
    // The pixel on the entry's top row stands for the background of that column; each pixel
    // between the top and bottom rows is compared with it, so the text's most contrasting pixel
    // decides the result.
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            best = std::max(best, contrast(shot.pixel(x, y), shot.pixel(x, r.top())));
    return best;
}

QPoint centreOfTab(ZeltoTab *strip, int tab)
{
    // Integer midpoint of the tab's rectangle, in the strip's own coordinates.
    const auto r = strip->TabRect(tab);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

} // namespace

// Swaps the window-move starter and the help opener for recorders, and restores the ones it
// replaced in TearDown. moves counts move requests; moverAnswer is what the starter reports back,
// and false makes the window follow the mouse itself.
class Menus : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        previousMover = WindowHooks::SetMoveStarter([this](QWidget *) {
            ++moves;
            return moverAnswer;
        });
        previousOpener = Help::SetOpener([this](const QUrl &u) {
            opened.append(u);
            return true;
        });
    }
    void TearDown() override
    {
        // Closed before the base TearDown so no visible menu is left over for openMenus in the
        // next test.
        closePopups();
        WindowHooks::SetMoveStarter(previousMover);
        Help::SetOpener(previousOpener);
        MainWindow::TearDown();
    }

    static void closePopups()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(top); m && m->isVisible())
                m->hide();
    }
    // Every visible top-level QMenu, in the order Qt lists its top-level widgets.
    static QList<QMenu *> openMenus()
    {
        QList<QMenu *> open;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(top); m && m->isVisible())
                open.append(m);
        return open;
    }

    int moves = 0;
    bool moverAnswer = true;
    QList<QUrl> opened;
    WindowHooks::MoveStarter previousMover;
    Help::Opener previousOpener;
};

TEST_F(Menus, PictureButtonsLightUpOneAtATime)
{
    frmMain &w = start();
    const struct {
        QWidget *over;
        int lit; // Buttons index, -1 none
    } steps[] = {
        {w.imgQuery, 0},
        {w.lblRecruiters, 1}, // a caption lights its picture; the other one goes grey
        {w.Image1, 2},
        {w.Picture1, -1},
        {w.lblPreviousQuery, 3},
        {w.ZeltoTab1, -1},
        {w.Label1, 2},
        {w.TabStrip1->Tabs, -1},
        {w.imgPrevious, 3},
        {&w, -1},
        {w.lblQuery, 0},
        {w.Vista, -1},
    };
    for (const auto &s : steps) {
        // The strip is hovered away from its tabs so the step tests the strip itself; every other
        // widget is hovered at (5, 5).
        moveOver(s.over, s.over == w.ZeltoTab1 ? besideTheTabs(w.ZeltoTab1) : QPoint(5, 5));
        // After each move all four buttons are checked: only the lit one has Highlighted, an empty
        // ImageTag, its colour picture and the warm background; the others show "NB", their grey
        // picture and the blue-grey background.
        for (int i = 0; i < 4; ++i) {
            const frmMain::PictureButton &b = w.Buttons[i];
            const bool lit = i == s.lit;
            SCOPED_TRACE(s.over->objectName().toStdString() + " button " + std::to_string(i));
            EXPECT_EQ(b.Highlighted, lit);
            EXPECT_EQ(b.ImageTag, lit ? QString() : QStringLiteral("NB"));
            EXPECT_EQ(b.box->pixmap().cacheKey(), (lit ? b.colour : b.grey)->cacheKey());
            EXPECT_EQ(b.box->palette().color(QPalette::Window), lit ? QColor(255, 208, 144) : QColor(218, 223, 255));
            EXPECT_EQ(b.caption->palette().color(QPalette::WindowText), lit ? QColor(0, 0, 255) : QColor(128, 128, 128));
        }
    }

    // Within a lit button nothing is painted again.
    moveOver(w.imgQuery);
    // A red marker replaces the lit picture; moving to button 0's caption and back inside the
    // picture must leave the marker, proving that no repaint happened while the same button stayed
    // lit.
    QPixmap marker(4, 4);
    marker.fill(Qt::red);
    w.imgQuery->setPixmap(marker);
    moveOver(w.lblQuery, QPoint(8, 8));
    moveOver(w.imgQuery, QPoint(20, 20));
    EXPECT_EQ(w.imgQuery->pixmap().cacheKey(), marker.cacheKey());
}

TEST_F(Menus, RibbonFollowsTheStripSelection)
{
    frmMain &w = start();
    ZeltoTab *strip = w.ZeltoTab1;
    // Each helper returns a deferred action: a key press sent to the strip, a selection through
    // the strip's own API, or a mouse click at a tab's centre.
    auto key = [strip](Qt::Key k) {
        return [strip, k] {
            QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
            QApplication::sendEvent(strip, &e);
        };
    };
    auto select = [strip](int tab) { return [strip, tab] { strip->setSelectedTab(tab); }; };
    auto press = [strip](int tab) { return [strip, tab] { click(strip, Qt::LeftButton, centreOfTab(strip, tab)); }; };
    const struct {
        const char *what;
        std::function<void()> act;
        int shown; // the group in the row
    } steps[] = {
        {"as loaded", [] {}, 1},
        {"tab 2", select(2), 2},
        {"tab 3 pressed", press(3), 3},
        {"tab 3 again", select(3), 3},
        {"right arrow at the last tab", key(Qt::Key_Right), 3},
        {"left arrow", key(Qt::Key_Left), 2},
        {"tab 1 pressed", press(1), 1},
        {"left arrow at the first tab", key(Qt::Key_Left), 1},
    };
    // groups[g] belongs to tab g + 1, so the row shows the group whose index plus one equals the
    // selected tab.
    const std::vector<QToolButton *> groups[] = {
        {std::begin(w.MsgTool), std::end(w.MsgTool)},
        {std::begin(w.EditTools), std::end(w.EditTools)},
        {std::begin(w.OptionTool), std::end(w.OptionTool)},
    };
    for (const auto &s : steps) {
        s.act();
        EXPECT_EQ(strip->SelectedTab(), s.shown) << s.what;
        for (int g = 0; g < 3; ++g)
            for (QToolButton *b : groups[g])
                EXPECT_EQ(b->y(), g + 1 == s.shown ? 33 : 330) << s.what << " " << b->objectName().toStdString();
    }
    // Pressing tabs never drags the window; the laboratory buttons stay hidden in the row.
    EXPECT_EQ(moves, 0);
    // MsgTool 7 to 9 stay hidden whatever tab is selected.
    for (int i = 7; i <= 9; ++i)
        EXPECT_TRUE(w.MsgTool[i]->isHidden());
}

TEST_F(Menus, WindowIsDraggedByItsBandUnlessMaximized)
{
    frmMain &w = start();
    ZeltoTab *strip = w.ZeltoTab1;
    const struct {
        const char *what;
        bool maximized;
        QWidget *target;
        QPoint at;
        Qt::MouseButton button;
        int moves;
    } cases[] = {
        {"beside the tabs", false, strip, besideTheTabs(strip), Qt::LeftButton, 1},
        {"right button", false, strip, besideTheTabs(strip), Qt::RightButton, 0},
        {"on a tab", false, strip, centreOfTab(strip, 2), Qt::LeftButton, 0},
        {"title image", false, w.Image2, QPoint(10, 10), Qt::LeftButton, 1},
        {"title icon", false, w.Vista, QPoint(10, 10), Qt::LeftButton, 0},
        {"maximized, beside the tabs", true, strip, besideTheTabs(strip), Qt::LeftButton, 0},
        {"maximized, title image", true, w.Image2, QPoint(10, 10), Qt::LeftButton, 0},
    };
    for (const auto &c : cases) {
        // The window state is set for each case, since the maximized cases must refuse the drag
        // that the same press starts otherwise.
        w.setWindowState(c.maximized ? Qt::WindowMaximized : Qt::WindowNoState);
        moves = 0;
        mouse(c.target, QEvent::MouseButtonPress, c.at, c.button);
        mouse(c.target, QEvent::MouseButtonRelease, c.at, c.button);
        // A right press may open a popup; closing it keeps the next case free of it.
        closePopups();
        EXPECT_EQ(moves, c.moves) << c.what;
    }

    // Where the desktop cannot move it, the window follows the mouse until the release.
    w.setWindowState(Qt::WindowNoState);
    // With the starter reporting failure, a move with the left button held shifts the window by
    // the mouse's offset, here (30, 20), and a move after the release shifts nothing.
    moverAnswer = false;
    const QPoint before = w.pos();
    const QPoint at = besideTheTabs(strip);
    const QPoint global = strip->mapToGlobal(at);
    mouse(strip, QEvent::MouseButtonPress, at, Qt::LeftButton, global);
    // Built by hand because mouse() never marks a button as held during a move.
    QMouseEvent drag(QEvent::MouseMove, QPointF(at + QPoint(30, 20)), QPointF(global + QPoint(30, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &drag);
    EXPECT_EQ(w.pos(), before + QPoint(30, 20));
    mouse(strip, QEvent::MouseButtonRelease, at + QPoint(30, 20), Qt::LeftButton, global + QPoint(30, 20));
    QMouseEvent after(QEvent::MouseMove, QPointF(at + QPoint(60, 60)), QPointF(global + QPoint(60, 60)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &after);
    EXPECT_EQ(w.pos(), before + QPoint(30, 20)) << "the release ends the drag";
}

TEST_F(Menus, PopupsOpenWhereTheyBelong)
{
    frmMain &w = start();
    ZeltoTab *strip = w.ZeltoTab1;
    // Popups open on the button's release and on F11's key release, so those are the only events
    // sent.
    auto release = [](QWidget *target, QPoint at, Qt::MouseButton button) {
        return [=] { mouse(target, QEvent::MouseButtonRelease, at, button); };
    };
    auto keyUp = [](QWidget *target, Qt::Key k) {
        return [=] {
            QKeyEvent e(QEvent::KeyRelease, k, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
        };
    };
    const QPoint beside = besideTheTabs(strip);
    const QPoint corner = w.mapToGlobal(QPoint(2, 2));
    const struct {
        const char *what;
        std::function<void()> act;
        QMenu *menu; // nullptr: none opens
        QPoint at;
    } cases[] = {
        {"right button on the strip", release(strip, beside, Qt::RightButton), w.mnuMenu, strip->mapToGlobal(beside)},
        {"left button on the strip", release(strip, beside, Qt::LeftButton), nullptr, {}},
        {"right button on the title image", release(w.Image2, QPoint(7, 6), Qt::RightButton), w.mnuMenu,
         w.Image2->mapToGlobal(QPoint(7, 6))},
        {"right button on the title icon", release(w.Vista, QPoint(9, 4), Qt::RightButton), w.mnuMenu,
         w.Vista->mapToGlobal(QPoint(9, 4))},
        {"right button on the window", release(&w, QPoint(101, 300), Qt::RightButton), w.m_Messages,
         w.mapToGlobal(QPoint(101, 300))},
        {"left button on the window", release(&w, QPoint(101, 300), Qt::LeftButton), nullptr, {}},
        {"F11 in the list", keyUp(w.lvMessages, Qt::Key_F11), w.mnuMenu, corner},
        {"F11 in the tree", keyUp(w.TV1, Qt::Key_F11), w.mnuMenu, corner},
        {"F11 in the text view", keyUp(w.HtmlMailText, Qt::Key_F11), w.mnuMenu, corner},
        {"F10", keyUp(w.lvMessages, Qt::Key_F10), nullptr, {}},
    };
    // A case with a menu needs exactly one open menu, placed at the release point mapped to global
    // coordinates, or at the window's corner (2, 2) for F11; the left button and F10 open none.
    for (const auto &c : cases) {
        c.act();
        const QList<QMenu *> open = openMenus();
        if (!c.menu) {
            EXPECT_TRUE(open.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(open.size(), 1) << c.what;
            EXPECT_EQ(open[0], c.menu) << c.what;
            EXPECT_EQ(open[0]->pos(), c.at) << c.what;
        }
        closePopups();
    }
}

TEST_F(Menus, TitleIconDoubleClickSwapsTheSizeButtons)
{
    frmMain &w = start();
    // The first double click maximizes and the second restores; ReyCommand2[1] shows only while
    // maximized and ReyCommand2[0] only otherwise.
    for (bool maximized : {true, false}) {
        mouse(w.Vista, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isMaximized() == maximized; }, 60000));
        EXPECT_EQ(w.ReyCommand2[1]->isVisible(), maximized);
        EXPECT_EQ(w.ReyCommand2[0]->isVisible(), !maximized);
    }
}

TEST_F(Menus, ReadingPaneTabs)
{
    frmMain &w = start();
    QTabBar *tabs = w.TabStrip1->Tabs;

    // No attachments: the message stays.
    tabs->setTabText(1, QStringLiteral("___"));
    w.ExportHPRIM->show();
    tabs->setCurrentIndex(1);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(w.Frame5->isHidden());
    EXPECT_FALSE(w.ExportHPRIM->isHidden());

    tabs->setTabText(1, QStringLiteral("Pièces jointes"));
    // With attachments, tab 1 hides ExportHPRIM and shows Frame5; going back to tab 0 brings
    // ExportHPRIM back as it was before, and hides Frame5 and ExportPJ.
    for (bool exportShown : {true, false}) {
        w.ExportHPRIM->setVisible(exportShown);
        tabs->setCurrentIndex(1);
        EXPECT_TRUE(w.ExportHPRIM->isHidden());
        EXPECT_TRUE(w.Frame5->isVisible());
        w.ExportPJ->show();
        tabs->setCurrentIndex(0);
        EXPECT_EQ(w.ExportHPRIM->isHidden(), !exportShown);
        EXPECT_TRUE(w.Frame5->isHidden());
        EXPECT_TRUE(w.ExportPJ->isHidden());
    }

    // Which view comes to the front on the message tab.
    const struct {
        bool courier, html;
        QWidget *front;
    } views[] = {{true, true, w.HtmlMailText}, {false, true, w.HtmlMail}, {false, false, w.HtmlMailText},
                 {true, false, w.HtmlMailText}};
    for (const auto &v : views) {
        {
            // Blocking the checkboxes' signals keeps their own handlers from running, so only the
            // tab switch below decides which view is in front.
            const QSignalBlocker a(w.Fonte), b(w.CheckHTML);
            w.Fonte->setChecked(v.courier);
            w.CheckHTML->setChecked(v.html);
        }
        tabs->setCurrentIndex(1);
        tabs->setCurrentIndex(0);
        const QObjectList order = w.children();
        const QWidget *other = v.front == w.HtmlMail ? static_cast<QWidget *>(w.HtmlMailText) : w.HtmlMail;
        // Qt's raise() moves a widget to the end of its parent's children, so the front view comes
        // later in the list; HtmlMail is in front only with Fonte unchecked and CheckHTML checked.
        EXPECT_GT(order.indexOf(v.front), order.indexOf(other)) << v.courier << v.html;
    }
}

TEST_F(Menus, NewMessageAndPostingTheOutbox)
{
    frmMain &w = start();
    const QString noAccount = QStringLiteral("Vous n'avez pas encore créé de compte e-mail !");
    auto menuEntry = [&w](const char *name) { return [&w, name] { w.action(QLatin1String(name))->trigger(); }; };
    auto pressed = [](QAbstractButton *b) { return [b] { b->click(); }; };
    auto clicked = [](QWidget *target) { return [target] { click(target); }; };
    const struct {
        const char *what;
        bool account;
        int waiting; // rows of the outbox
        std::function<void()> act;
        const char *start; // ZeltoSendMail's argument, nullptr none
        int box;           // icon of the box shown, 0 none
    } cases[] = {
        {"picture, no account", false, 0, clicked(w.imgQuery), nullptr, vbExclamation},
        {"caption, no account", false, 0, clicked(w.lblQuery), "NEW", 0},
        {"picture", true, 0, clicked(w.imgQuery), "NEW", 0},
        {"ribbon", true, 0, pressed(w.MsgTool[0]), "NEW", 0},
        {"message button", true, 0, pressed(w.Command2[0]), "NEW", 0},
        {"menu Messages", true, 0, menuEntry("cmdnewMail"), "NEW", 0},
        {"menu Fichier", true, 0, menuEntry("mnuFileNewMessage"), "NEW", 0},
        {"menu Fichier, no account", false, 0, menuEntry("mnuFileNewMessage"), nullptr, vbExclamation},
        {"post, no account", false, 2, clicked(w.Image1), nullptr, vbExclamation},
        {"post, empty outbox", true, 0, clicked(w.Label1), nullptr, vbInformation},
        {"post", true, 2, clicked(w.Image1), "SENDALL", 0},
        {"caption of post", true, 1, clicked(w.Label1), "SENDALL", 0},
    };
    // Each case sets whether an account exists through OwnAddresses, refills OutBox with its
    // waiting rows, clears the recorded launches and the scripted dialogs, and answers OK ahead of
    // time when a box is expected.
    for (const auto &c : cases) {
        OwnAddresses = c.account ? QStringLiteral("§a@example.org§") : QStringLiteral("§");
        Conn.exec(QStringLiteral("DELETE FROM OutBox"));
        for (int i = 0; i < c.waiting; ++i)
            Conn.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject) VALUES ('d@example.org', 'S')"));
        launcher.starts.clear();
        scriptedDialogs().reset();
        if (c.box)
            scriptedDialogs().answerMessage(vbOK);
        c.act();
        // A launch must be ZeltoSendMail with the single argument NEW or SENDALL; no account gives
        // the exclamation box, and an empty outbox gives the information box titled ZeltoMail.
        if (c.start) {
            ASSERT_EQ(launcher.starts.size(), 1) << c.what;
            EXPECT_TRUE(launcher.starts[0].first.endsWith(QStringLiteral("/ZeltoSendMail"))) << c.what;
            EXPECT_EQ(launcher.starts[0].second, QStringList{QLatin1String(c.start)}) << c.what;
        } else {
            EXPECT_TRUE(launcher.starts.isEmpty()) << c.what;
        }
        const auto &shown = scriptedDialogs().shown();
        ASSERT_EQ(shown.size(), c.box ? 1 : 0) << c.what;
        if (c.box) {
            EXPECT_EQ(shown[0].icon(), c.box) << c.what;
            EXPECT_EQ(shown[0].text, c.box == vbExclamation ? noAccount : QStringLiteral("Votre boite d'envoi est vide"));
            if (c.box == vbInformation) {
                EXPECT_EQ(shown[0].title, QStringLiteral("ZeltoMail"));
            }
        }
    }
}

TEST_F(Menus, ReceiveButtonReceivesTheOnlyAccountOrOffersTheList)
{
    frmMain &w = start();
    ASSERT_EQ(w.mnuEmail.size(), 1) << "no account: only \"de tous les comptes\"";
    const struct {
        const char *what;
        int accounts; // entries after "de tous les comptes"
        QWidget *target;
        bool popup;
        bool keepSelection;
    } cases[] = {
        {"no account", 0, w.ImgRecuiter, true, true},
        {"no account, caption", 0, w.lblRecruiters, true, false},
        {"one account", 1, w.ImgRecuiter, false, true},
        {"one account, caption", 1, w.lblRecruiters, false, false},
        {"two accounts", 2, w.ImgRecuiter, true, true},
    };
    // The added accounts go into both the popup and mnuEmail, after its one starting entry, and
    // are removed and deleted again, so each case starts with no account.
    for (const auto &c : cases) {
        QList<QAction *> added;
        for (int i = 0; i < c.accounts; ++i) {
            added.append(w.cmdCheckMailbox->addAction(QStringLiteral("compte %1").arg(i + 1)));
            w.mnuEmail.append(added.last());
        }
        // The one account is received at once: with no address known the receive refuses it.
        OwnAddresses = QStringLiteral("§");
        scriptedDialogs().reset();
        // Exactly one account is received at once without the popup, and the receive, having no
        // address, shows the no-account box answered here; with zero or two accounts the
        // cmdCheckMailbox popup opens instead.
        if (!c.popup)
            scriptedDialogs().answerMessage(vbOK, QStringLiteral("Vous n'avez pas encore créé de compte e-mail"));
        w.KeepSelection = false;
        click(c.target);
        EXPECT_EQ(openMenus(), c.popup ? QList<QMenu *>{w.cmdCheckMailbox} : QList<QMenu *>{}) << c.what;
        EXPECT_EQ(scriptedDialogs().shown().size(), c.popup ? 0 : 1) << c.what;
        // The picture sets KeepSelection and the caption leaves it false, whatever the number of
        // accounts.
        EXPECT_EQ(w.KeepSelection, c.keepSelection) << c.what;
        closePopups();
        for (QAction *a : added) {
            w.mnuEmail.removeOne(a);
            delete a;
        }
    }
}

TEST_F(Menus, AddressBookCommands)
{
    frmMain &w = start();
    auto menuEntry = [&w](const char *name) { return [&w, name] { w.action(QLatin1String(name))->trigger(); }; };
    auto pressed = [](QAbstractButton *b) { return [b] { b->click(); }; };
    auto clicked = [](QWidget *target) { return [target] { click(target); }; };
    const struct {
        const char *what;
        std::function<void()> act;
        const char *mode;
    } cases[] = {
        {"picture", clicked(w.imgPrevious), ""},
        {"caption", clicked(w.lblPreviousQuery), ""},
        {"ribbon contacts", pressed(w.MsgTool[2]), ""},
        {"ribbon new contact", pressed(w.MsgTool[1]), "NEW"},
        {"menu new contact", menuEntry("mnuFileNewContact"), "NEW"},
        {"menu address book", menuEntry("mnuAdressBook"), ""},
    };
    for (const auto &c : cases) {
        PhoneBookMode.clear();
        QString modeWhenShown = QStringLiteral("<not shown>");
        // The scripted PhoneBook reads PhoneBookMode at the moment it is shown and is rejected;
        // only the new-contact commands set "NEW".
        scriptedDialogs().answerDialog(QStringLiteral("PhoneBook"), [&](QDialog *) {
            modeWhenShown = PhoneBookMode;
            return int(QDialog::Rejected);
        });
        c.act();
        EXPECT_EQ(modeWhenShown, QLatin1String(c.mode)) << c.what;
        // Deferred deletes are flushed so isLoaded reflects the closed dialog being destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(PhoneBook::isLoaded()) << c.what << ": unloaded when it closes";
    }
    PhoneBookMode.clear();
}

TEST_F(Menus, HelpAndTheEntriesThatDoNothing)
{
    const QString index = programDir() + QStringLiteral("/Aide/Index.htm");
    const QUrl help = QUrl::fromLocalFile(index);
    // Each round runs the base SetUp and TearDown itself, because Aide/Index.htm must exist or be
    // gone before start() builds the menus.
    for (bool present : {false, true}) {
        MainWindow::SetUp();
        QDir().mkpath(programDir() + QStringLiteral("/Aide"));
        if (present) {
            QFile f(index);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(index);
        }
        frmMain &w = start();
        EXPECT_EQ(w.mnuAide->isEnabled(), present);
        // Disabled or not, the entry reads well on the menu's lavender.
        EXPECT_GE(entryContrast(w.mnuHelp, w.mnuAide), 4.5) << (present ? "enabled" : "disabled");
        // The ribbon's button opens the help even while the menu entry is disabled.
        w.OptionTool[2]->click();
        // The ribbon button opens the index's file URL even with the entry disabled; triggering
        // the enabled entry opens it a second time.
        EXPECT_EQ(opened, QList<QUrl>{help});
        if (present) {
            w.mnuAide->trigger();
            EXPECT_EQ(opened.size(), 2);
        }
        opened.clear();

        const QString before = CurrentTable;
        // These three entries show no box, launch nothing and leave CurrentTable as it was.
        for (const char *name : {"mnuArchiver", "mEnglish", "mGerman"})
            w.action(QLatin1String(name))->trigger();
        EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
        EXPECT_TRUE(launcher.starts.isEmpty());
        EXPECT_EQ(CurrentTable, before);
        MainWindow::TearDown();
    }
    // The program folder is shared by the whole run, so the index is removed again here.
    QFile::remove(index);
}

TEST_F(Menus, AboutShowsTheSplashAfterwards)
{
    frmMain &w = start();
    // The splash is unloaded first so that its reappearance can only come from the about box
    // closing.
    frmSplash::Unload();
    bool shown = false;
    scriptedDialogs().answerDialog(QStringLiteral("About"), [&](QDialog *) {
        shown = true;
        EXPECT_FALSE(frmSplash::isLoaded()) << "the splash waits for the about box";
        return int(QDialog::Accepted);
    });
    w.action(QStringLiteral("mnuAbout"))->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(frmSplash::isLoaded() && frmSplash::instance().isVisible());
}

TEST_F(Menus, TrayEntriesGiveTheWindowBackInItsLastSize)
{
    frmMain &w = start();
    const struct {
        const char *what;
        bool maximized, minimize;
        const char *entry;
    } cases[] = {
        {"normal, shown", false, false, "mnuShow"},
        {"maximized, shown", true, false, "mnuShow"},
        {"minimized from normal", false, true, "mnuZeltoMail"},
        {"minimized from maximized", true, true, "mnuZeltoMail"},
    };
    for (const auto &c : cases) {
        w.setWindowState(c.maximized ? Qt::WindowMaximized : Qt::WindowNoState);
        // Events are processed after each change so the window state has taken effect before the
        // next step reads it.
        QCoreApplication::processEvents();
        // ReyCommand3_Click minimizes; the tray entry must then give the window back maximized or
        // normal, as it was before.
        if (c.minimize)
            w.ReyCommand3_Click();
        QCoreApplication::processEvents();
        w.action(QLatin1String(c.entry))->trigger();
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.isMinimized()) << c.what;
        EXPECT_EQ(w.isMaximized(), c.maximized) << c.what;
        EXPECT_TRUE(w.isVisible()) << c.what;
    }
}

TEST_F(Menus, ManagingFoldersShowsTheInboxAfterwards)
{
    frmMain &w = start();
    // Selecting Sent first makes the return to Mails afterwards observable.
    w.TV1_NodeClick(w.TV1_Node(QStringLiteral("Sent1")));
    ASSERT_EQ(CurrentTable, QStringLiteral("Sent"));
    // The scripted folder dialog adds an InBox row in box 'Labo', so a rebuilt tree must hold an
    // Inbox-Labo node.
    scriptedDialogs().answerDialog(QStringLiteral("frmDossiers"), [](QDialog *) {
        Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Labo')"));
        return int(QDialog::Accepted);
    });
    w.action(QStringLiteral("MnuFolder"))->trigger();
    EXPECT_NE(w.TV1_Node(QStringLiteral("Inbox-Labo")), nullptr) << "the tree is built again";
    EXPECT_EQ(CurrentTable, QStringLiteral("Mails"));
    // After the dialog the current node is Inbox1-§ and CurrentTable is Mails.
    EXPECT_EQ(w.TV1->currentItem(), w.TV1_Node(QStringLiteral("Inbox1-§")));
}
