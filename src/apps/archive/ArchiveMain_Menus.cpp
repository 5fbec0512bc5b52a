// The menus' own windows: options, accounts, rules, folders, help, and the user and account menus.
#include "apps/archive/ArchiveMain.h"

#include "apps/archive/ArchiveOptions.h"
#include "apps/archive/ArchiveSettings.h"
#include "apps/archive/ArchiveStartup.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "common/procedures/ArchiveDatabases.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/windows/Explorer.h"
#include "mailstore/accounts/AccountsData.h"
#include "mailstore/accounts/frmOptions.h"
#include "mainwindow/MailMoves.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "settings/folders/frmDossiers.h"
#include "settings/ruleswindow/FrmRules.h"

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSqlRecord>
#include <utility>

using zelto::VbError;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

void frmMain::SetUserMenu(const QStringList &names)
{
    while (mnuUser.size() > 1)
        delete mnuUser.takeLast();
    for (const QString &name : names.mid(0, MaxUsers)) {
        QAction *a = m_user->addAction(name);
        a->setObjectName(QStringLiteral("mnuUser_%1").arg(mnuUser.size()));
        mnuUser << a;
    }
}

void frmMain::SetAccountMenu()
{
    while (mnuEmail.size() > 1)
        delete mnuEmail.takeLast();
    try {
        for (const QSqlRecord &row : Conn.query(QStringLiteral("Select * from Accounts "))) {
            QAction *a = cmdCheckMailbox->addAction(row.value(QStringLiteral("Compte")).toString());
            a->setObjectName(QStringLiteral("mnuEmail_%1").arg(mnuEmail.size()));
            a->setCheckable(true);
            a->setChecked(row.value(QStringLiteral("Synchro")).toInt() != 0);
            mnuEmail << a;
        }
    } catch (const VbError &) {
    }
}

void frmMain::DeleteTrash_Click()
{
    if (dialogs::msgBox(QStringLiteral("Etes-vous sûr de vouloir effacer les messages de la corbeille ?"),
                        dialogs::vbYesNo | dialogs::vbQuestion, QStringLiteral("Vider la Corbeille...")) != dialogs::vbYes)
        return;
    try {
        MailMoves::EmptyTrash(Conn);
    } catch (const VbError &e) {
        dialogs::msgBox(e.userText(), dialogs::vbCritical);
    }
}

void frmMain::mnuRules_Click()
{
    // The rules live in this program's own data.mdb, whatever the mail client's data folder.
    const QString kept = std::exchange(DataFolder, zelto::paths::programDir() + u'/');
    {
        FrmRules rules(this);
        dialogs::execDialog(&rules);
    }
    DataFolder = kept;
}

void frmMain::MnuFolder_Click()
{
    // The folders of this program's own data.mdb; there is no folder tree to rebuild here.
    const QString kept = std::exchange(DataFolder, zelto::paths::programDir() + u'/');
    {
        frmDossiers folders(this);
        dialogs::execDialog(&folders);
    }
    DataFolder = kept;
}

void frmMain::mnuOptions_Click()
{
    {
        frmOptionsGeneral options(this);
        options.Form_Load();
        dialogs::execDialog(&options);
        if (options.ListedUsers)
            SetUserMenu(*options.ListedUsers);
    }
    const int display = ColumnWidth(zelto::settings::getSetting(kMessage, QStringLiteral("Account"),
                                                                QStringLiteral("DisplayHTML"), QStringLiteral("1")));
    if (display == 0) {
        CheckHTML->setEnabled(true);
        CheckHTML->setChecked(true);
    } else if (display == 2) {
        CheckHTML->setChecked(false);
        CheckHTML->setEnabled(false);
    }
    if (ArchiveFound) {
        try {
            zelto::db::Database resultat(HprimFolder + QStringLiteral("Resultat.mdb"));
            UpgradeResultat(resultat);
        } catch (const VbError &) {
        }
    }
    Timer1.setInterval(ReadMarkInterval(CheckReadDelay));
    if (CheckReadOn)
        Timer1.start();
    MinutesToNextCheck = short(ColumnWidth(VerifMessagePeriod));
    if (VerifMessageOn)
        Timer2.start();
    else
        Timer2.stop();
}

void frmMain::mnuAide_Click()
{
    ExplorerTarget = zelto::paths::programDir() + QStringLiteral("/Aide/Index.htm");
    Explorer &viewer = Explorer::instance();
    viewer.IsExplorer = true;
    viewer.Titre = QStringLiteral("ZeltoMail");
    viewer.ShowModal();
}

void frmMain::mnuGestionCompte_Click()
{
    frmOptions &accounts = frmOptions::instance();
    if (!accountsShown_) {
        // Accounts are made and changed in the mail client: the first display only consults
        // them; "OK" or "Retour" bring the buttons back for the rest of the window's life.
        accountsShown_ = true;
        accounts.AutoConfigOffered = false;
        accounts.ActivateRefreshOnly = true;
        accounts.AutoConfig->hide();
        accounts.Data1->setCaption(QStringLiteral("    Pour créer ou modifier, utiliser ZeltoMail "));
        for (QPushButton *b : {accounts.NewAccount, accounts.ModifAccounts, accounts.DeleteAccount})
            b->hide();
    }
    dialogs::execDialog(&accounts);
    OwnAddresses = AccountEmailList();
    SetAccountMenu();
}

} // namespace ArchiveClient
