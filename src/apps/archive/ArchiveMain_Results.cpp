// The patient list and the chosen patient's results: the read filter, the search, the sort.
#include "apps/archive/ArchiveMain.h"

#include "apps/archive/ArchiveStartup.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/text/ShownLine.h"
#include "platform/textcontrol/TextControl.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>

using zelto::VbError;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

void frmMain::clearDisplay()
{
    lvMessages->clear();
    lvAttachments->clear();
    results_.clear();
    shown_ = {};
    HtmlMail->Navigate(QStringLiteral("about:blank"));
    HtmlMailText->setText(QString());
    CurrentMessageId.clear();
    CurrentSubject.clear();
    LastShownIndex = -1;
    ClearResultFolder();
}

bool frmMain::TV1_Set()
{
    try {
        patients_ = Patients(ConnResultat, ReadFilter, CurrentUser, TextSearch->text());
    } catch (const VbError &e) {
        // Resultat.mdb busy beyond the wait, or unreadable: said, and the lists kept.
        dialogs::msgBox(QStringLiteral("La liste des résultats n'a pas pu être lue :\r\n") + e.userText(),
                        dialogs::vbExclamation, QApplication::applicationName());
        return false;
    }
    filling_ = true;
    ResultatList->setRowCount(0);
    ResultatList->setRowCount(int(patients_.size()));
    for (int r = 0; r < patients_.size(); ++r) {
        const Patient &p = patients_.at(r);
        ResultatList->setItem(r, 0, new QTableWidgetItem(zelto::shownLine(p.nom)));
        ResultatList->setItem(r, 1, new QTableWidgetItem(zelto::shownLine(p.prenom)));
        ResultatList->setItem(r, 2, new QTableWidgetItem(QString::number(p.nombre)));
    }
    filling_ = false;
    if (patients_.isEmpty()) {
        clearDisplay();
        return true;
    }
    ResultatList->clearSelection();
    ResultatList->selectRow(0);
    return true;
}

void frmMain::ResultatData_Reposition()
{
    const int row = ResultatList->currentRow();
    if (patients_.isEmpty() || row < 0 || row >= patients_.size()) {
        clearDisplay();
        return;
    }
    try {
        results_ = Results(ConnResultat, ReadFilter, CurrentUser, patients_.at(row));
    } catch (const VbError &) {
        results_.clear();
    }
    CurrentTable = QStringLiteral("Mails");
    ShowMail();
}

void frmMain::ShowMail()
{
    lvMessages->setProperty("Tag", QStringLiteral("SHOWMAIL"));
    lvMessages->setEnabled(true);
    lvAttachments->clear();
    lvMessages->clear();
    LastShownIndex = -1;
    if (results_.isEmpty())
        return;
    for (const ResultEntry &e : results_) {
        // Their beginnings: Qt measures a cell's whole text at every paint of its row.
        auto *item = new QTreeWidgetItem({zelto::shownLine(e.from), zelto::shownLine(e.sujet), e.dateMail,
                                          zelto::shownLine(e.owner), QString()});
        item->setData(0, Qt::UserRole, e.compteur);
        if (e.unread) {
            QFont bold = item->font(0);
            bold.setBold(true);
            for (int c = 0; c < 4; ++c)
                item->setFont(c, bold);
        }
        lvMessages->addTopLevelItem(item);
    }
    // The sort last chosen stays on; the header shows the date's mark whatever the key.
    if (sorted_)
        lvMessages->sortItems(sortKey_, sortOrder_);
    lvMessages->header()->setSortIndicator(2, Qt::AscendingOrder);
    QTreeWidgetItem *last = lvMessages->topLevelItem(lvMessages->topLevelItemCount() - 1);
    lvMessages->setCurrentItem(last);
    lvMessages_ItemClick(last);
}

void frmMain::lvMessages_ItemClick(QTreeWidgetItem *item)
{
    if (!item || lvMessages->topLevelItemCount() == 0)
        return;
    cmdSave->setEnabled(false);
    const int index = lvMessages->indexOfTopLevelItem(item);
    if (index == LastShownIndex)
        return;
    TabStrip1->setTabText(1, QStringLiteral("Pièces Jointes"));
    ShowResult(index);
    LastShownIndex = index;
}

void frmMain::lvMessages_DblClick(QTreeWidgetItem *item)
{
    LastShownIndex = -1;
    lvMessages_ItemClick(item);
}

void frmMain::Option1_Click(int index)
{
    const QString before = ReadFilter;
    ReadFilter = ReadFilters.at(qBound(0, index, 2));
    if (TV1_Set())
        return;
    // The lists were not read again: the filter and its button stay those they show.
    ReadFilter = before;
    const int shown = int(ReadFilters.indexOf(before));
    QRadioButton *const buttons[] = {Option1_0, Option1_1, Option1_2};
    if (shown >= 0) {
        const QSignalBlocker quiet(buttons[shown]);
        buttons[shown]->setChecked(true);
    }
}

void frmMain::lvMessages_ColumnClick(int column)
{
    sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sorted_ = true;
    sortKey_ = column;
    QTreeWidgetItem *shownItem = LastShownIndex >= 0 ? lvMessages->topLevelItem(LastShownIndex) : nullptr;
    lvMessages->sortItems(column, sortOrder_);
    // The result on display keeps its place in the reordered list.
    if (shownItem)
        LastShownIndex = lvMessages->indexOfTopLevelItem(shownItem);
    if (QTreeWidgetItem *current = lvMessages->currentItem())
        lvMessages->scrollToItem(current);
    lvMessages->header()->setSortIndicator(column, sortOrder_);
}

void frmMain::Command3_Click()
{
    TV1_Set();
    ResultatList->setFocus();
}

void frmMain::Timer2_Timer()
{
    --MinutesToNextCheck;
    if (MinutesToNextCheck == 0) {
        if (Option1_0->isChecked())
            Option1_Click(0);
        else
            Option1_0->setChecked(true);
        MinutesToNextCheck = short(ColumnWidth(VerifMessagePeriod));
    }
}

} // namespace ArchiveClient
