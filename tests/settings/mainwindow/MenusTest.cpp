// The main window's menus open the settings windows and take up what they changed.
#include "mainwindow/MainWindowFixture.h"
#include "settings/folders/frmDossiers.h"
#include "settings/general/frmOptionsGeneral.h"
#include "settings/ruleswindow/FrmRules.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

using zelto::testing::scriptedDialogs;

namespace {

using Menus = MainWindow;

TEST_F(Menus, FoldersAndRulesWindowsLeaveTheInboxShown)
{
    frmMain &w = start();
    scriptedDialogs().answerDialog(QStringLiteral("frmDossiers"), [](QDialog *d) {
        auto *f = static_cast<frmDossiers *>(d);
        f->Command1->click();
        f->Text1->setText(QStringLiteral("Labo"));
        f->Command5->click();
        f->Command3->click();
        return d->result();
    });
    w.action(QStringLiteral("MnuFolder"))->trigger();
    ASSERT_NE(w.TV1_Node(QStringLiteral("Inbox-Labo")), nullptr) << "the tree is rebuilt";
    EXPECT_EQ(w.TV1->currentItem(), w.TV1_Node(QStringLiteral("Inbox1-§")));

    w.TV1->setCurrentItem(w.TV1_Node(QStringLiteral("Inbox-Labo")));
    scriptedDialogs().answerDialog(QStringLiteral("FrmRules"), [](QDialog *d) {
        static_cast<FrmRules *>(d)->Command7->click();
        return d->result();
    });
    w.action(QStringLiteral("mnuRules"))->trigger();
    EXPECT_EQ(w.TV1->currentItem(), w.TV1_Node(QStringLiteral("Inbox1-§")));
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(Menus, UsersAddedInTheOptionsReachTheUserMenu)
{
    setting("Account", "HPRIMPath", zelto::testing::tempDir() + QLatin1Char('/'));
    frmMain &w = start();
    ASSERT_TRUE(HprimDbOk);
    ASSERT_EQ(w.mnuUser.size(), 1);
    scriptedDialogs().answerDialog(QStringLiteral("frmOptionsGeneral"), [](QDialog *d) {
        scriptedDialogs().answerDialog(QStringLiteral("frmLogin"), [](QDialog *l) {
            auto *u = static_cast<frmLogin *>(l);
            u->txtUserName->setText(QStringLiteral("Dupont"));
            u->txtUserPrenom->setText(QStringLiteral("Élise"));
            u->txtPassword[0]->setText(QStringLiteral("pw"));
            u->txtPassword[1]->setText(QStringLiteral("pw"));
            u->cmdOK->click();
            return l->result();
        });
        auto *o = static_cast<frmOptionsGeneral *>(d);
        o->Command1->click();
        o->cmdCancel->click();
        return d->result();
    });
    w.action(QStringLiteral("mnuOptions"))->trigger();
    ASSERT_EQ(w.mnuUser.size(), 2);
    EXPECT_EQ(w.mnuUser[1]->text(), QStringLiteral("Dupont Élise"));
    EXPECT_EQ(w.mnuUser[1]->objectName(), QStringLiteral("mnuUser_1"));
    EXPECT_EQ(w.MsgTool[9]->isHidden(), !PravenaInstalled);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

} // namespace
