// The table of the laboratory values of the result on display.
#include "apps/archive/ArchiveMain.h"

#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/db/MailDatabase.h"
#include "mainwindow/display/DisplayPlan.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/textcontrol/TextControl.h"
#include "practice/hprim/HprimText.h"
#include "practice/windows/frmTableur.h"


using zelto::VbError;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

bool frmMain::Tableur_Click(int index)
{
    Forms::SetHourglass();
    HtmlMailText->FinishLoading();
    QString text = HtmlMailText->Text();
    text.remove(QChar(13));
    text.replace(QChar(11), QChar(10));
    const QStringList lines = text.isEmpty() ? QStringList() : text.split(QChar(10));
    zelto::db::Database users;
    try {
        users.open(HprimFolder + QStringLiteral("User.mdb"));
    } catch (const VbError &e) {
        Forms::SetArrow();
        dialogs::msgBox(e.userText(), dialogs::vbExclamation, QStringLiteral("Erreur"));
        return false;
    }
    // The work table of the laboratory values, the mail database's own layout.
    if (!users.hasTable(QStringLiteral("HPRIM2"))) {
        for (const MailDatabase::UpgradeStep &step : MailDatabase::upgradeSteps()) {
            if (step.number != 5)
                continue;
            try {
                users.exec(step.sql);
            } catch (const VbError &) {
            }
        }
    }
    const bool hasBlock = DisplayPlan::HasLabBlock(text);
    try {
        if (hasBlock)
            HprimText::FillLaboratoryValues(users, lines);
        else
            users.exec(QStringLiteral("DELETE FROM HPRIM2"));
    } catch (const VbError &) {
    }
    Forms::SetArrow();
    if (!hasBlock)
        return false;
    frmTableur table(users, index, CurrentSubject);
    table.Form_Load();
    dialogs::execDialog(&table);
    return true;
}

} // namespace ArchiveClient
