// Removing mail: one message (received mail goes to the deleted items, everything else
// is deleted outright), emptying the deleted items and the sent messages, archiving the
// read messages of a folder and sending the archives to the deleted items.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "mainwindow/display/MailBrowser.h"
#include "mainwindow/display/WorkFolder.h"
#include "mainwindow/MailMoves.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/textcontrol/TextControl.h"

#include <QItemSelectionModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidget>

namespace dlg = zelto::dialogs;

namespace {

const QString Archives = QStringLiteral("Archives");

bool confirmed(const QString &prompt, const QString &title)
{
    return dlg::msgBox(prompt, dlg::vbYesNo | dlg::vbQuestion, title) == dlg::vbYes;
}

QString folderText(const QString &box)
{
    return box == QStringLiteral("§") ? QStringLiteral("Boite de réception ") : QStringLiteral("Boite ") + box;
}

} // namespace

void frmMain::clearMessageView()
{
    lvAttachments->clear();
    HtmlMail->Navigate(QStringLiteral("about:blank"));
    HtmlMailText->setText(QString());
    // Nothing is shown any more: no command may take the gone message's values, and a
    // click on the row now at its place shows that row.
    clearShownMessage();
    passCodeMessage_.clear();
    LastItemIndex = -1;
    // Its work files (decrypted ones among them) go with it.
    WorkFolder::Clear();
}

void frmMain::cmdDelselMessage_Click()
{
    if (deferWhileBusy([this] { cmdDelselMessage_Click(); }))
        return;
    // The message on show, wherever its row is now; or the one chosen while the base was
    // held, which is deleted once it is free. A message the list does not hold is none.
    const qint64 id = ShownMessageId() ? ShownMessageId() : chosenWhileHeld();
    DeleteMessage(id && lvMessagesModel->rowOfId(id) >= 0 ? id : 0, CurrentTable);
}

void frmMain::lvMessages_KeyDown(int keyCode, int /*shift*/)
{
    if (keyCode == 46)
        cmdDelselMessage_Click();
}

void frmMain::DeleteMessage(qint64 id, const QString &table)
{
    // The message and its table are taken before the question: a receive under the box lists
    // the folder again, and the answer is for the message asked about, wherever its row is.
    if (!confirmed(QStringLiteral("Etes-vous sûr de vouloir effacer ce message ?"), QStringLiteral("Effacer le message...")))
        return;
    if (id <= 0) {
        dlg::msgBox(QStringLiteral("Impossible d'effacer le message!"));
        return;
    }
    // Found by its message: a base held elsewhere deletes it once free, wherever its row is then.
    RunConfirmed({QStringLiteral("delete"), table, QString::number(id)});
}

void frmMain::deleteMessage(qint64 id, const QString &table)
{
    try {
        bool found = false;
        {
            zelto::db::Transaction t(Conn);
            if (table == QLatin1String("Mails")) {
                // To the deleted items whole; the row goes only with its copy standing.
                found = MailMoves::MoveRow(Conn, QStringLiteral("Mails"), QStringLiteral("Trash"), id);
            } else if (table == QLatin1String("Trash")) {
                found = Conn.exec(QStringLiteral("DELETE FROM Trash WHERE id = ?"), {id}) > 0;
                // Attachments of a message that stands in Mails under that id stay.
                if (found)
                    Conn.exec(QStringLiteral("DELETE FROM attachments WHERE email = ? AND email NOT IN (SELECT id FROM Mails)"),
                              {id});
            } else {
                found = Conn.exec(QStringLiteral("DELETE FROM ") +
                                      zelto::db::quoteIdentifier(table, {QStringLiteral("Outbox"), QStringLiteral("Sent")}) +
                                      QStringLiteral(" WHERE id = ?"),
                                  {id}) > 0;
            }
            t.commit();
        }
        if (!found) {
            // Moved or deleted meanwhile (a rule, another window, another program): nothing
            // else is deleted in its place.
            dlg::msgBox(QStringLiteral("Ce message n'a pas été effacé : il n'est plus là où il était (il a été déplacé ou "
                                       "effacé entre-temps). Aucun autre message n'a été effacé."),
                        dlg::vbExclamation, QStringLiteral("Effacer le message..."));
            return;
        }
        // The list of the moment, when it is that table's.
        const int position = table == CurrentTable ? lvMessagesModel->rowOfId(id) : -1;
        if (position < 0) {
            if (ShownMessageId() == id && shownTable_ == table)
                clearMessageView();
            return;
        }
        const bool was = selectingByCode_;
        selectingByCode_ = true;
        lvMessagesModel->removeRowAt(position);
        lvMessages->selectionModel()->clear();
        selectingByCode_ = was;
        // The rows below moved up one place.
        for (int *row : {&ClickedItemIndex, &ReselectIndex}) {
            if (*row == position)
                *row = -1;
            else if (*row > position)
                --*row;
        }
        clearMessageView();
        if (table == QLatin1String("Outbox") && PravenaInstalled)
            WriteOutBoxCount(QString::number(lvMessagesModel->rowCount()));
    } catch (const zelto::VbError &e) {
        if (e.number() == zelto::vberr::JetFileInUse)
            throw;
        dlg::msgBox(QStringLiteral("Impossible d'effacer le message!"));
    } catch (const std::exception &) {
        dlg::msgBox(QStringLiteral("Impossible d'effacer le message!"));
    }
}

void frmMain::DeleteTrash_Click()
{
    if (deferWhileBusy([this] { DeleteTrash_Click(); }))
        return;
    if (!confirmed(QStringLiteral("Etes-vous sûr de vouloir effacer les messages de la corbeille ?"),
                   QStringLiteral("Vider la Corbeille...")))
        return;
    RunConfirmed({QStringLiteral("empty"), QStringLiteral("Trash")});
}

void frmMain::DeleteSent_Click()
{
    if (deferWhileBusy([this] { DeleteSent_Click(); }))
        return;
    const QString title = QStringLiteral("Vider le dossier messages envoyés...");
    if (!confirmed(QStringLiteral("Etes-vous sûr de vouloir effacer la totalité des messages envoyés ?   "), title))
        return;
    if (!confirmed(QStringLiteral("ATTENTION, vous n'aurez plus trace de la totalité des messages envoyés ?   \r\n"
                                  "Êtes-vous sur de voulir poursuivre ? "),
                   title))
        return;
    RunConfirmed({QStringLiteral("empty"), QStringLiteral("Sent")});
}

void frmMain::mnuArchiveLu_Click()
{
    if (deferWhileBusy([this] { mnuArchiveLu_Click(); }))
        return;
    // The folder named in the question, whatever is listed once it is answered.
    const QString box = CurrentBox;
    if (box == Archives) {
        dlg::msgBox(QStringLiteral("Vous-êtes dans le dossier d'archive ! "), dlg::vbExclamation, QStringLiteral("Oups !"));
        return;
    }
    if (!confirmed(QStringLiteral("Êtes-vous sûr de vouloir archiver les messages lus de la ") + folderText(box) +
                       QStringLiteral(" ? "),
                   QStringLiteral("Archiver les messages lus...")))
        return;
    RunConfirmed({QStringLiteral("archive"), box});
}

void frmMain::archiveRead(const QString &box)
{
    // The folder name is a value: quotes and pattern characters in it are plain text.
    if (heldOrTold([&box] {
            Conn.exec(QStringLiteral("UPDATE Mails SET Box = ? WHERE Box = ? AND NotRead = 0"), {Archives, box});
        }))
        listFolderAgain();
}

void frmMain::mnuArchiveDelete_Click()
{
    if (deferWhileBusy([this] { mnuArchiveDelete_Click(); }))
        return;
    if (!confirmed(QStringLiteral("ATTENTION : Êtes-vous sûr de vouloir supprimer les messages de la Boite Archives ? "),
                   QStringLiteral("Supprimer les messages archivés..."))) {
        listFolderAgain();
        return;
    }
    Forms::SetHourglass();
    // Listed again once done: a base held elsewhere does it when free.
    RunConfirmed({QStringLiteral("empty"), QStringLiteral("Archives")});
    Forms::SetArrow();
}

void frmMain::emptyTable(const QString &which)
{
    if (which == QLatin1String("Archives")) {
        Forms::SetHourglass();
        const bool done = heldOrTold([] {
            zelto::db::Transaction t(Conn);
            for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT id FROM Mails WHERE Box = ?"), {Archives})) {
                try {
                    MailMoves::MoveRow(Conn, QStringLiteral("Mails"), QStringLiteral("Trash"), r.value(0).toLongLong());
                } catch (const zelto::VbError &e) {
                    // Its copy was refused: that message stays in the archives.
                    if (e.number() == zelto::vberr::JetFileInUse)
                        throw;
                }
            }
            t.commit();
        });
        Forms::SetArrow();
        if (done)
            listFolderAgain();
        return;
    }
    // The deleted items or the sent messages, emptied whole.
    const bool trash = which == QLatin1String("Trash");
    if (!heldOrTold([trash] {
            if (trash)
                MailMoves::EmptyTrash(Conn);
            else
                Conn.exec(QStringLiteral("DELETE FROM Sent"));
        }))
        return;
    if (CurrentTable == which) {
        lvMessagesModel->clear();
        ClickedItemIndex = -1;
        clearMessageView();
    }
}
