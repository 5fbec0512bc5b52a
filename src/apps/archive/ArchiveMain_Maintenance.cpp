// Upkeep of the results: read marks, deletion, the user's HPRIM export folder.
#include "apps/archive/ArchiveMain.h"

#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/textcontrol/TextControl.h"

#include <QApplication>
#include <QTableWidget>
#include <QTreeWidget>

using zelto::VbError;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

void frmMain::reselect(const Patient &patient)
{
    if (!TV1_Set())
        return;
    for (int r = 0; r < patients_.size(); ++r) {
        const Patient &p = patients_.at(r);
        if (p.nom.compare(patient.nom, Qt::CaseInsensitive) == 0 &&
            p.prenom.compare(patient.prenom, Qt::CaseInsensitive) == 0 &&
            p.naissance.compare(patient.naissance, Qt::CaseInsensitive) == 0) {
            if (r != ResultatList->currentRow())
                ResultatList->selectRow(r);
            return;
        }
    }
}

void frmMain::setReadMark(bool read)
{
    if (CurrentMessageId.isEmpty())
        return;
    const int row = ResultatList->currentRow();
    const Patient patient = row >= 0 && row < patients_.size() ? patients_.at(row) : Patient{};
    try {
        SetReadMark(ConnResultat, CurrentMessageId.toLongLong(), read);
    } catch (const VbError &e) {
        dialogs::msgBox(e.userText(), dialogs::vbExclamation);
        return;
    }
    reselect(patient);
}

void frmMain::mnuLu_Click()
{
    setReadMark(true);
    if (CheckReadOn)
        Timer1.stop();
}

void frmMain::mnuNonLu_Click()
{
    setReadMark(false);
    if (CheckReadOn)
        Timer1.stop();
}

void frmMain::cmdDelselMessage_Click()
{
    // The result on display, never another row the keyboard or the mouse highlighted.
    if (LastShownIndex >= 0)
        DeleteResult(LastShownIndex);
}

void frmMain::DeleteResult(int position)
{
    // The result the question is about is the one at `position` as it is asked, held by its
    // number with its patient: the minute's refresh may list other results (another
    // patient's first) while the box is up, and the answer is not for them.
    const QTreeWidgetItem *asked = lvMessages->topLevelItem(position);
    const qint64 compteur = asked ? asked->data(0, Qt::UserRole).toLongLong() : 0;
    const QString subject = asked ? asked->text(1) : QString();
    const int row = ResultatList->currentRow();
    const Patient patient = row >= 0 && row < patients_.size() ? patients_.at(row) : Patient{};
    if (dialogs::msgBox(QStringLiteral("Etes-vous sûr de vouloir effacer ce message ?"),
                        dialogs::vbYesNo | dialogs::vbQuestion, QStringLiteral("Effacer le message...")) != dialogs::vbYes)
        return;
    const auto failed = [] {
        dialogs::msgBox(QStringLiteral("Impossible d'effacer le message!"), dialogs::vbOKOnly,
                        QApplication::applicationName());
    };
    if (compteur <= 0)
        return failed();
    bool deleted = false;
    try {
        deleted = DeleteResultRows(ConnResultat, ConnPJ, compteur);
    } catch (const VbError &) {
        return failed();
    }
    if (!deleted) {
        // Deleted meanwhile from another workstation: nothing else is.
        dialogs::msgBox(QStringLiteral("Le résultat « %1 » n'est plus dans la base des résultats : il a été effacé "
                                       "entre-temps, d'un autre poste. Aucun autre résultat n'a été effacé.")
                            .arg(subject),
                        dialogs::vbExclamation, QApplication::applicationName());
    }
    for (int i = 0; i < lvMessages->topLevelItemCount(); ++i) {
        if (lvMessages->topLevelItem(i)->data(0, Qt::UserRole).toLongLong() == compteur) {
            delete lvMessages->takeTopLevelItem(i);
            break;
        }
    }
    lvAttachments->clear();
    HtmlMail->Navigate(QStringLiteral("about:blank"));
    HtmlMailText->setText(QString());
    reselect(patient);
}

void frmMain::mnuViderHPRIM_Click()
{
    const int answer = dialogs::msgBox(
        QStringLiteral("Vous allez supprimer tous les fichiers d'exportation HPRIM pour l'utilisateur :  ") + CurrentUser +
            QStringLiteral("\r\n\r\nNe poursuivez pas si vous n'avez pas importé la totalité des fichiers dans votre "
                           "logiciel métier.\r\nDans le cas contraire, ou si vous n'utilisez pas ces fichiers, cette "
                           "opération va libérer de la place sur votre disque. \r\nVoulez-vous poursuivre ?"),
        dialogs::vbYesNo | dialogs::vbExclamation, QStringLiteral("Effacer les fichiers d'exportation HPRIM"));
    if (answer == dialogs::vbYes)
        EmptyUserExportFolder(HprimFolder, CurrentUser);
}

} // namespace ArchiveClient
