// Answering the result on display.
#include "apps/archive/ArchiveMain.h"

#include "apps/archive/ArchiveReply.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

using zelto::VbError;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

void frmMain::cmdReplyMessage_Click()
{
    if (CurrentTable != QLatin1String("Mails"))
        return;
    try {
        if (CurrentMessageId.isEmpty())
            throw VbError(3021, QStringLiteral("Aucun enregistrement en cours."), QStringLiteral("ConnResultat"));
        ReplyToResult(ConnResultat, CurrentMessageId.toLongLong());
    } catch (const VbError &e) {
        dialogs::msgBox(e.description(), dialogs::vbCritical, QStringLiteral("Erreur..."));
    }
}

void frmMain::cmgReplyAll_Click()
{
    // A result keeps no recipient list: answering all its recipients is answering its sender.
    cmdReplyMessage_Click();
}

} // namespace ArchiveClient
