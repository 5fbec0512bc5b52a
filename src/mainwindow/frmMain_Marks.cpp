// Read and unread marks: the shown received message, every message of the folder listed
// last, and the mark-read timer.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <QTableView>
#include <QTreeWidget>

namespace dlg = zelto::dialogs;

namespace {

// "Boite de réception " for the inbox, "Boite <name>" for a folder.
QString folderText(const QString &box)
{
    return box == QStringLiteral("§") ? QStringLiteral("Boite de réception ") : QStringLiteral("Boite ") + box;
}

} // namespace

void frmMain::mnulu_Click()
{
    if (deferWhileBusy([this] { mnulu_Click(); }))
        return;
    markShown(true);
}

void frmMain::mnuNonLu_Click()
{
    if (deferWhileBusy([this] { mnuNonLu_Click(); }))
        return;
    markShown(false);
}

void frmMain::markShown(bool read)
{
    // Only a received message on show has a mark, or one chosen while the base was held;
    // with none there is nothing to mark.
    const qint64 id = ShownItemIndex >= 0 ? CurrentMessageId.toLongLong()
                                          : (CurrentTable == QLatin1String("Mails") ? chosenWhileHeld() : 0);
    // Otherwise the countdown would mark the message read again.
    if (CheckReadOn)
        Timer1.stop();
    if (id != 0) {
        RunConfirmed({QStringLiteral("mark"), QString::number(id), read ? QStringLiteral("1") : QStringLiteral("0")});
    }
    IsNewMsg();
}

void frmMain::markMessage(qint64 id, bool read)
{
    Conn.exec(QStringLiteral("UPDATE Mails SET NotRead = ? WHERE id = ?"), {read ? 0 : -1, id});
    // The bold of that message's row, when the list shows it.
    if (CurrentTable == QLatin1String("Mails"))
        lvMessagesModel->refreshRow(lvMessagesModel->rowOfId(id));
    lvMessages->viewport()->update();
}

void frmMain::Timer1_Timer()
{
    // With the option off the tick does nothing and the timer stays on.
    if (!CheckReadOn)
        return;
    if (deferWhileBusy([this] { Timer1_Timer(); }))
        return;
    const qint64 id = ShownItemIndex >= 0 ? CurrentMessageId.toLongLong() : 0;
    Timer1.stop();
    if (id != 0) {
        // A mark the held base refuses is made once it is free.
        const QStringList command = {QStringLiteral("mark"), QString::number(id), QStringLiteral("1")};
        whenBaseFree(commandKey(command), [this, id] {
            try {
                markMessage(id, true);
            } catch (const zelto::VbError &e) {
                if (e.number() == zelto::vberr::JetFileInUse)
                    throw;
                // A tick tells nobody; the message stays unread.
            }
        }, command);
    }
    IsNewMsg();
}

void frmMain::mnuLuAll_Click()
{
    markAll(true);
}

void frmMain::mnuLuNotAll_Click()
{
    markAll(false);
}

void frmMain::markAll(bool read)
{
    if (deferWhileBusy([this, read] { markAll(read); }))
        return;
    // The folder named in the question, whatever is listed once it is answered.
    const QString box = CurrentBox;
    const QString folder = folderText(box);
    const QString prompt = read ? QStringLiteral("Êtes-vous sûr de vouloir marquer comme lus les messages de la ")
                                : QStringLiteral("Êtes-vous sûr de vouloir marquer comme non lus les messages de la ");
    const QString title =
        read ? QStringLiteral("Marquer les messages comme lus...") : QStringLiteral("Marquer les messages comme non lus...");
    if (dlg::msgBox(prompt + folder + QStringLiteral(" ? "), dlg::vbYesNo | dlg::vbQuestion, title) != dlg::vbYes)
        return;
    RunConfirmed({QStringLiteral("markall"), box, read ? QStringLiteral("1") : QStringLiteral("0")});
}

void frmMain::markFolder(const QString &box, bool read)
{
    // The folder name is a value: quotes and pattern characters in it are plain text.
    if (heldOrTold([&] { Conn.exec(QStringLiteral("UPDATE Mails SET NotRead = ? WHERE Box = ?"), {read ? 0 : -1, box}); }))
        listFolderAgain();
}

void frmMain::listFolderAgain()
{
    if (CurrentFolderKey.isEmpty()) {
        CurrentTable = QStringLiteral("Mails");
        ShowMail(QStringLiteral("Inbox1-"));
        return;
    }
    // A key that no longer names a node leaves the list as it is.
    if (QTreeWidgetItem *node = TV1_Node(CurrentFolderKey)) {
        setDropHighlight(node);
        TV1_NodeClick(node);
    }
}
