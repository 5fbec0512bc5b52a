/*
 * Relays the signals of its own vbSendMail to the status list given at construction. Progress and
 * status texts become list lines, a failure is shown in a message box, and failure or success
 * hides the window.
 */
#include "mailstore/web/frmStatus.h"

#include "common/smallwindows/Forms.h"
#include "mailstore/smtp/vbSendMail.h"
#include "platform/dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>


frmStatus::frmStatus(QListWidget *lstStatus, QWidget *parent) : QDialog(parent), lstStatus_(lstStatus)
{
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QStringLiteral("Status"));
    Forms::KeepTitleWhole(this);
    poSendMail = new vbSendMail(this);
    poSendMail->setObjectName(QStringLiteral("poSendMail"));
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));

    connect(poSendMail, &vbSendMail::Progress, this, &frmStatus::poSendMail_Progress);
    connect(poSendMail, &vbSendMail::Status, this, &frmStatus::poSendMail_Status);
    connect(poSendMail, &vbSendMail::SendFailed, this, &frmStatus::poSendMail_SendFailed);
    connect(poSendMail, &vbSendMail::SendSuccesful, this, &frmStatus::poSendMail_SendSuccesful);
    hide();
}

void frmStatus::addStatusLine(const QString &line)
{
    // lstStatus_ is a QPointer, so it reads null once the list has been destroyed, and lines are
    // then dropped.
    if (!lstStatus_) return;
    lstStatus_->addItem(line);
    // Selecting the new last row and scrolling brings it into view; resetting to -1 then leaves no
    // row selected.
    lstStatus_->setCurrentRow(lstStatus_->count() - 1);
    lstStatus_->scrollToBottom();
    lstStatus_->setCurrentRow(-1);
}

// The percentage goes in as a line of its own, e.g. "40".
void frmStatus::poSendMail_Progress(int PercentComplete) { addStatusLine(QString::number(PercentComplete)); }

void frmStatus::poSendMail_Status(const QString &text) { addStatusLine(text); }

void frmStatus::poSendMail_SendFailed(const QString &Explanation)
{
    zelto::dialogs::msgBox(QStringLiteral("L'envoi de l'e-mail a échoué pour les raisons suivantes : \r\n") +
                               Explanation,
                           zelto::dialogs::vbOKOnly, QCoreApplication::applicationName());
    hide();
}

void frmStatus::poSendMail_SendSuccesful() { hide(); }

void frmStatus::closeEvent(QCloseEvent *event)
{
    // Focus goes back to the status list when this window closes.
    if (lstStatus_) lstStatus_->setFocus();
    QDialog::closeEvent(event);
}
