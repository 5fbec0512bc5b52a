// Quitting, the options and maintenance menus, and the accounts window.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/ToolStrips.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "common/smallwindows/SystemTray.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/Startup.h"
#include "mailstore/web/VBUrlPost.h"
#include "mainwindow/display/WorkFolder.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "settings/folders/frmDossiers.h"
#include "settings/general/frmOptionsGeneral.h"
#include "settings/users/PracticeUsers.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

namespace S = MailClientSettings;

void frmMain::m_Exit_Click()
{
    if (SystemTray::isLoaded())
        SystemTray::instance().RemoveTrayIcon();
    for (const char *name : {"SystemTray", "PhoneBook", "frmStatus", "frmOptions", "frmOptionsGeneral", "About",
                             "Explorer", "frmDossiers", "frmSplash", "frmStatus"})
        Forms::Unload(QLatin1String(name));
    Forms::Unload(QStringLiteral("frmMain"));
    Forms::SetArrow();
    Forms::EndProgram(0);
}

void frmMain::closeEvent(QCloseEvent *e)
{
    if (unloaded_) {
        e->accept();
        return;
    }
    if (e->spontaneous()) {
        // Closed from outside (the desktop): the same road as "Quitter".
        e->ignore();
        m_Exit_Click();
        return;
    }
    Form_QueryUnload();
    Form_Unload();
    e->accept();
}

void frmMain::Form_QueryUnload()
{
    LvMessage_Columns_Save();
    if (SystemTray::isLoaded())
        SystemTray::instance().RemoveTrayIcon();
}

void frmMain::Form_Unload()
{
    unloaded_ = true;
    if (Conn.isOpen())
        Startup::OfferToSendOutbox(Conn);
    Timer1.stop();
    Timer2.stop();
    delete Mime;
    Mime = nullptr;
    // A batch being stored is committed (or rolled back) whole before the base closes.
    delete store_;
    store_ = nullptr;
    frmOptions::Unload();
    SystemTray::Unload();
    Conn.close();
    Data1.close();
    Data2.close();
    DataUser.close();
    // The shown message's work files (decrypted data among them) do not outlive the program.
    WorkFolder::Clear();
    try {
        for (int c = 1; c <= 4; ++c)
            S::Save(QStringLiteral("Columns"), QString::number(c),
                    QString::number(qint64(Forms::toTwips(lvMessages->columnWidth(c - 1)))));
    } catch (const zelto::VbError &) {
    }
}

void frmMain::mnuOptions_Click()
{
    // The options window's user list rebuilds the user menu (entries 1 to 31) and the
    // import button.
    PracticeUsers::SetMenuHost([this](const QStringList &captions, bool showImport) {
        while (mnuUser.size() > 1) {
            QAction *a = mnuUser.takeLast();
            m_user->removeAction(a);
            delete a;
        }
        for (int i = 0; i < captions.size(); ++i) {
            QAction *a = m_user->addAction(captions[i]);
            a->setObjectName(QStringLiteral("mnuUser_%1").arg(i + 1));
            mnuUser.append(a);
        }
        MsgTool[9]->setVisible(showImport);
    });
    const auto displayHtml = [] {
        return S::WholeVal(S::Get(QStringLiteral("Account"), QStringLiteral("DisplayHTML"), QStringLiteral("1")));
    };
    const int displayHtmlBefore = displayHtml();
    {
        frmOptionsGeneral options(this);
        zelto::dialogs::execDialog(&options);
    }
    PracticeUsers::SetMenuHost(nullptr);
    // Only a changed choice changes the view: the user may have switched it since.
    const int displayHtmlNow = displayHtml();
    switch (displayHtmlNow == displayHtmlBefore ? -1 : displayHtmlNow) {
    case 0:
        CheckHTML->setEnabled(true);
        CheckHTML->setChecked(true);
        break;
    case 2:
        CheckHTML->setChecked(false);
        CheckHTML->setEnabled(false);
        break;
    default:
        break;
    }
    if (HprimDbOk)
        Startup::OpenResultat(Data2);
    Timer1.setInterval(S::CheckReadIntervalMs());
    if (CheckReadOn)
        Timer1.start();
    if (VerifMessageOn) {
        MinutesToNextCheck = S::PeriodMinutes();
        Timer2.start();
    } else {
        Timer2.stop();
    }
    Command3->setVisible(AutoExportOn);
    if (DatabaseChanged)
        m_Exit_Click();
}

void frmMain::MnuFolder_Click()
{
    {
        frmDossiers folders(this);
        zelto::dialogs::execDialog(&folders);
    }
    Wait::PumpEvents(1);
    Forms::SetHourglass();
    TV1_Set();
    if (QTreeWidgetItem *inbox = TV1_Node(QStringLiteral("Inbox1-§"))) {
        TV1->setCurrentItem(inbox);
        TV1_NodeClick(inbox);
    }
    Forms::SetArrow();
}

void frmMain::mnuMaintenance_Click()
{
    if (!Conn.isOpen() || !Startup::AskMaintenanceCompaction(Conn))
        return;
    frmAfficheMessage &m = frmAfficheMessage::instance();
    m.MessageCmd->setText(QString::fromUtf8(frmAfficheMessage::CompactionCaption));
    m.Tag = QStringLiteral("Manual");
    // Through tempbase.mdb: data.mdb is replaced only by a complete compacted copy.
    m.Compaction = [] { MailDatabase::compact(DataFolder); };
    m.showNoWait();
}

void frmMain::mnuGestionCompte_Click()
{
    frmOptions &accounts = frmOptions::instance();
    zelto::dialogs::execDialog(&accounts);
    BuildAccountMenu();
}

void frmMain::BuildAccountMenu()
{
    while (mnuEmail.size() > 1) {
        QAction *a = mnuEmail.takeLast();
        cmdCheckMailbox->removeAction(a);
        delete a;
    }
    try {
        const QList<Accounts::Account> accounts = Accounts::InTableOrder(Conn);
        for (int i = 0; i < accounts.size(); ++i) {
            const int index = i + 1;
            QAction *a = cmdCheckMailbox->addAction(accounts[i].Compte);
            a->setObjectName(QStringLiteral("mnuEmail_%1").arg(index));
            a->setCheckable(true);
            a->setChecked(accounts[i].Synchro);
            // The tick shows the account's part in the all-accounts receive; a click receives it.
            connect(a, &QAction::triggered, this, [this, a, index] {
                a->setChecked(!a->isChecked());
                mnuEmail_Click(index);
            });
            mnuEmail.append(a);
        }
    } catch (const zelto::VbError &) {
    }
}

void frmMain::OptionTool_Click(int index)
{
    static constexpr void (frmMain::*handlers[])() = {&frmMain::mnuOptions_Click, &frmMain::mnuGestionCompte_Click,
                                                      &frmMain::mnuAide_Click, &frmMain::m_Exit_Click};
    ToolStrips::Run(*this, index, handlers);
}

void frmMain::mnuIsUpdate_Click()
{
    VBUrlPost::CheckUpdate(true);
}
