// The result on display: its text or page, the view choices, the read-mark timer, copy.
#include "apps/archive/ArchiveMain.h"

#include "apps/archive/ArchiveSettings.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "mainwindow/display/DisplayPlan.h"
#include "mainwindow/display/MailBrowser.h"
#include "mainwindow/display/ViewCommands.h"
#include "mainwindow/display/ViewSettings.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/settings/Settings.h"
#include "platform/textcontrol/TextControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>

using zelto::VbError;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

void frmMain::ShowResult(int index)
{
    TabStrip1->setCurrentIndex(0);
    QTreeWidgetItem *item = lvMessages->topLevelItem(index);
    if (!item)
        return;
    const qint64 compteur = item->data(0, Qt::UserRole).toLongLong();
    CurrentMessageId = QString::number(compteur);
    lvAttachments->clear();
    Preview->clear();
    Preview->hide();
    PreView1->clear();
    PreView1->hide();
    Check1->hide();
    try {
        shown_ = LoadResult(ConnResultat, ConnPJ, compteur);
    } catch (const VbError &) {
        shown_ = {};
    }
    CurrentSubject = shown_.sujet;
    for (const ShownAttachment &a : shown_.attachments) {
        auto *entry = new QTreeWidgetItem({OperationFichier::VisibleName(a.name), a.damaged ? QStringLiteral("endommagée") : QString::number(a.size)});
        if (a.damaged) {
            for (int column : {0, 1})
                entry->setToolTip(column, DamagedAttachmentNote);
        }
        lvAttachments->addTopLevelItem(entry);
    }
    QString folder;
    try {
        folder = ResultFolder();
    } catch (const VbError &) {
    }
    // One plan for both views: a result that came as plain text is shown as its text, blank
    // for blank (the RTF copy of it that earlier versions stored has its blanks folded), and
    // so is every result in the fixed-pitch font, set through the page road as it is read.
    const DisplayPlan::Plan plan = DisplayPlan::OfResult(shown_.texte, shown_.html, shown_.rtf, Fonte->isChecked());
    HtmlMailText->clear();
    HtmlMailText->setFixedFont(Fonte->isChecked() ? zelto::FixedFont{QStringLiteral("Courier New"), 11} : zelto::FixedFont());
    HtmlMailText->Show(plan.shown, folder);
    if (CheckHTML->isChecked() && !folder.isEmpty()) {
        HtmlMail->Show(plan.webView(), folder + QStringLiteral("Temp.html"));
        Views->setCurrentWidget(HtmlMail);
    } else {
        Views->setCurrentWidget(HtmlMailText);
    }
    TabStrip1->setTabText(1, shown_.attachments.isEmpty() ? QStringLiteral("___") : QStringLiteral("Pièces jointes"));
    CurrentAttachmentIndex = -1;
    AvailToolbar();
    Timer1.start();
}

void frmMain::CheckHTML_Click()
{
    Text1->setEnabled(!CheckHTML->isChecked());
    Slider1->setEnabled(!CheckHTML->isChecked());
    Zoom->setVisible(!CheckHTML->isChecked());
    if (CheckHTML->isChecked()) {
        if (zelto::settings::getSetting(kMessage, QStringLiteral("Account"), QStringLiteral("DisplayHTML"),
                                        QStringLiteral("1")) != QLatin1String("0")) {
            const int answer = dialogs::msgBox(
                QStringLiteral("Attention : L'affichage sous format HTML pur présente des dangers de sécurité.\r\n"
                               "Une page HTML peut contenir un script ou un objet malveillant !\r\n"
                               "Voulez vous poursuivre ?"),
                dialogs::vbOKCancel | dialogs::vbExclamation, QStringLiteral("Alerte de sécurité !"), this);
            if (answer != dialogs::vbOK) {
                CheckHTML->setChecked(false);
                CheckHTML_Click();
                return;
            }
        }
    }
    zelto::settings::saveSetting(kMessage, QStringLiteral("Account"), QStringLiteral("DisplayHTML"),
                                 CheckHTML->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (LastShownIndex >= 0)
        ShowResult(LastShownIndex);
}

void frmMain::Slider1_Change()
{
    const int zoom = ViewSettings::ZoomPercent(Slider1->value());
    HtmlMailText->setZoom(zoom);
    Zoom->setText(QString::number(zoom) + u'%');
    try {
        ViewSettings::SaveZoomSlider(Slider1->value());
    } catch (const VbError &) {
    }
}

void frmMain::TabStrip1_Click()
{
    if (TabStrip1->tabText(TabStrip1->currentIndex()) == QLatin1String("___")) {
        const QSignalBlocker quiet(TabStrip1);
        TabStrip1->setCurrentIndex(0);
        QApplication::beep();
    }
    if (TabStrip1->currentIndex() == 0)
        Views->setCurrentWidget(CheckHTML->isChecked() ? static_cast<QWidget *>(HtmlMail) : HtmlMailText);
    else
        Views->setCurrentWidget(Frame5);
}

void frmMain::Timer1_Timer()
{
    if (CheckReadOn)
        mnuLu_Click();
}

void frmMain::mnuCopy_Click()
{
    ViewCommands::Copy(CheckHTML->isChecked(), *HtmlMail, *HtmlMailText);
}

void frmMain::mnuSelectAll_Click()
{
    ViewCommands::SelectAll(CheckHTML->isChecked(), *HtmlMail, *HtmlMailText);
}

void frmMain::Fonte_Click()
{
    zelto::settings::saveSetting(kMessage, QStringLiteral("Account"), QStringLiteral("Courier"),
                                 Fonte->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (LastShownIndex >= 0)
        ShowResult(LastShownIndex);
}

} // namespace ArchiveClient
