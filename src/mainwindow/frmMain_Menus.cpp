// The window's own menu commands: new message and contact, address book, help, about and
// the entries that do nothing.
#include "mainwindow/frmMain.h"

#include "addressbook/PhoneBook.h"
#include "common/smallwindows/frmSplash.h"
#include "common/windows/About.h"
#include "common/windows/Help.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

void frmMain::cmdnewMail_Click()
{
    imgQuery_Click();
}

void frmMain::mnuFileNewMessage_Click()
{
    imgQuery_Click();
}

void frmMain::mnuFileNewContact_Click()
{
    PhoneBookMode = QStringLiteral("NEW");
    PhoneBook::Show();
}

void frmMain::mnuAdressBook_Click()
{
    PhoneBook::Show();
}

void frmMain::mnuAide_Click()
{
    // A missing page or viewer shows whatever the desktop shows. The ribbon's button opens
    // it even while the menu entry is disabled.
    Help::Open();
}

void frmMain::mnuAbout_Click()
{
    {
        About about(this);
        about.ShowModal();
    }
    frmSplash::instance().showNoWait();
}

namespace {

// The menus' look: a light gradient, the chosen entry dark blue framed in orange with
// light orange text, a dark blue border; disabled entries are never highlighted, and their
// grey is dark enough to read on the lavender.
const char *const MenuLook = R"(
QMenu {
    font-family: Tahoma; font-size: 8.25pt;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgb(170,170,255), stop:1 rgb(213,213,255));
    border: 1px solid rgb(0,0,160);
}
QMenu::item:selected { background: rgb(81,84,202); border: 1px solid rgb(255,128,0); color: rgb(254,186,118); }
QMenu::item:disabled { color: rgb(60,60,100); }
QMenu::item:disabled:selected { background: transparent; border: none; color: rgb(60,60,100); }
QMenu::indicator:checked { background: rgb(128,128,255); border: 1px solid rgb(0,0,160); }
)";

} // namespace

void frmMain::designCommandConnections()
{
    for (QMenu *root : {mnuMenu, mnuSystray, m_user})
        root->setStyleSheet(QLatin1String(MenuLook));

    const struct {
        const char *name;
        void (frmMain::*handler)();
    } entries[] = {
        {"mnuFileNewMessage", &frmMain::mnuFileNewMessage_Click},
        {"mnuFileNewContact", &frmMain::mnuFileNewContact_Click},
        {"mnuAdressBook", &frmMain::mnuAdressBook_Click},
        {"mnuArchiver", &frmMain::mnuArchiver_Click},
        {"cmdnewMail", &frmMain::cmdnewMail_Click},
        {"mnuAbout", &frmMain::mnuAbout_Click},
        {"mEnglish", &frmMain::mEnglish_Click},
        {"mGerman", &frmMain::mGerman_Click},
    };
    for (const auto &e : entries)
        if (QAction *a = action(QLatin1String(e.name)))
            connect(a, &QAction::triggered, this, e.handler);

    for (int i = 0; i <= 2; ++i)
        connect(MsgTool[i], &QToolButton::clicked, this, [this, i] { MsgTool_Click(i); });
    connect(Command2[0], &QToolButton::clicked, this, [this] { Command2_Click(0); });
}
