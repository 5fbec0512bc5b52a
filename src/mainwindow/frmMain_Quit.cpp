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
#include "platform/app/TerminationSignal.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/settings/Settings.h"
#include "settings/folders/frmDossiers.h"
#include "settings/general/frmOptionsGeneral.h"
#include "settings/users/PracticeUsers.h"

#include <QAction>
#include <QApplication>
#include <QSessionManager>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace S = MailClientSettings;

namespace {

// Where the confirmed work waiting for the base is written down, until it is done or the
// next start tells it: in words, and as the commands that do it.
const QString QuitSection = QStringLiteral("Quit");
const QString NotDoneKey = QStringLiteral("NotDone");
const QString NotDoneWorkKey = QStringLiteral("NotDoneWork");

// The desktop's session manager, as the window sees it.
class DesktopSessionEnd final : public frmMain::SessionEnd {
public:
    explicit DesktopSessionEnd(QSessionManager &manager) : manager_(manager) {}
    bool mayAsk() override { return manager_.allowsInteraction(); }
    void cancel() override { manager_.cancel(); }

private:
    QSessionManager &manager_;
};

// SIGTERM: the end comes whatever the program says.
class SignalledEnd final : public frmMain::SessionEnd {
public:
    bool mayAsk() override { return false; }
    void cancel() override {}
};

} // namespace

const QString frmMain::QuitWhileHeldText = QStringLiteral(
    "La base des messages est utilisée par un autre programme : ce que vous avez demandé n'y est pas encore fait "
    "(%1).\r\n\r\nAttendre qu'elle soit libérée pour le faire avant de quitter ?\r\n"
    "Oui : ZeltoMail le fera dès que la base sera libérée, puis se fermera de lui-même.\r\n"
    "Non : ZeltoMail se ferme maintenant, et cela ne sera pas fait.\r\n"
    "Annuler : ZeltoMail reste ouvert.");

const QString frmMain::NotDoneAtLastEndText = QStringLiteral(
    "ZeltoMail a été fermé alors que la base des messages était utilisée par un autre programme : ce que vous aviez "
    "demandé n'a pas été fait (%1).\r\n\r\nLe faire maintenant ?\r\n"
    "Oui : ZeltoMail le fait maintenant, ou dès que la base sera libérée.\r\n"
    "Non : cela ne sera pas fait.");

const QString frmMain::NotDoneAtSessionEndText = QStringLiteral(
    "À la dernière fin de session, la base des messages était utilisée par un autre programme : ce que vous aviez "
    "demandé n'a pas été fait (%1). Refaites-le si besoin.");

QString frmMain::confirmedHeldWork() const
{
    // The list, the unread count and the display are the window's own, and the rules file
    // what is left unsorted at the next receive: none of these is lost by quitting.
    static const struct {
        const char *key;
        const char *one;
        const char *several;
    } kinds[] = {
        {"delete:", "suppression de message", "suppressions de messages"},
        {"move:", "déplacement de message", "déplacements de messages"},
        {"mark:", "marque de lecture", "marques de lecture"},
        {"markall:", "marquage d'un dossier", "marquages de dossiers"},
        {"archive:", "archivage des messages lus", "archivages des messages lus"},
        {"empty:Trash", "vidage des messages supprimés", "vidages des messages supprimés"},
        {"empty:Sent", "vidage des messages envoyés", "vidages des messages envoyés"},
        {"empty:Archives", "suppression des archives", "suppressions des archives"},
    };
    QStringList parts;
    for (const auto &kind : kinds) {
        const auto count = std::count_if(heldWork_.cbegin(), heldWork_.cend(), [&kind](const HeldWork &w) {
            return w.key.startsWith(QLatin1String(kind.key));
        });
        if (count > 0)
            parts << QString::number(count) + QLatin1Char(' ')
                         + QString::fromUtf8(count == 1 ? kind.one : kind.several);
    }
    return parts.join(QStringLiteral(", "));
}

bool frmMain::mayQuit()
{
    const QString waiting = confirmedHeldWork();
    if (waiting.isEmpty())
        return true;
    // The band's close button and the tray hid the window: the question and the wait are
    // the window's.
    if (isHidden() || isMinimized())
        mnuShow_Click();
    Forms::SetArrow();
    switch (zelto::dialogs::msgBox(QuitWhileHeldText.arg(waiting),
                                   zelto::dialogs::vbYesNoCancel | zelto::dialogs::vbExclamation,
                                   QStringLiteral("ZeltoMail"), this)) {
    case zelto::dialogs::vbYes:
        quitWhenFree_ = true;
        return false;
    case zelto::dialogs::vbNo:
        // The question said it would not be done: the next start does not offer it.
        clearHeldRecord();
        return true;
    default:
        quitWhenFree_ = false;
        return false;
    }
}

void frmMain::quitOnceDone()
{
    if (!quitWhenFree_ || unloaded_ || !confirmedHeldWork().isEmpty())
        return;
    // Not under the user's hands: a window open over this one, or a display under way.
    if (busy() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(250, this, &frmMain::quitOnceDone);
        return;
    }
    quitWhenFree_ = false;
    m_Exit_Click();
}

void frmMain::sessionEnding(SessionEnd &end)
{
    // The base may be free by now.
    retryHeldWork();
    if (!end.mayAsk()) {
        // The session ends whatever happens: what waits is written down (it has been since
        // it was confirmed), and the next start offers it.
        recordHeldWork();
        return;
    }
    if (!confirmedHeldWork().isEmpty() && !mayQuit())
        end.cancel();
}

void frmMain::terminationRequested()
{
    endingUnasked_ = true;
    // No box opens from now on; one up is closed with no answer.
    zelto::dialogs::setProgramEnding(true);
    if (unloaded_) {
        // The window has gone and the program is on its way out (the quit, the maintenance's
        // compaction): a box that road has up is closed with no answer.
        closeBoxesUntilEnd();
        return;
    }
    SignalledEnd end;
    sessionEnding(end);
    leaveUnasked();
}

void frmMain::closeBoxesUntilEnd()
{
    Forms::CloseBoxInFront();
    // A box that road opens later (the compaction's result) goes the same way.
    QTimer::singleShot(50, this, &frmMain::closeBoxesUntilEnd);
}

void frmMain::leaveUnasked()
{
    if (unloaded_)
        return;
    // A display or the first activation under way ends first, and so does the code that
    // opened a box closed here: the quit never runs inside that box's wait, where its
    // caller would go on with an unloaded window. The rest of the quit asks nothing.
    if (Forms::CloseBoxInFront() || busy() || activating_ || QApplication::activeModalWidget()
        || QApplication::activePopupWidget()) {
        QTimer::singleShot(50, this, &frmMain::leaveUnasked);
        return;
    }
    m_Exit_Click();
}

void frmMain::recordHeldWork()
{
    if (startWorkUnanswered_)
        return;
    QJsonArray commands;
    for (const HeldWork &w : std::as_const(heldWork_))
        if (!w.command.isEmpty())
            commands.append(QJsonArray::fromStringList(w.command));
    const QString work =
        commands.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(commands).toJson(QJsonDocument::Compact));
    if (work == recordedWork_)
        return;
    if (work.isEmpty()) {
        clearHeldRecord();
        return;
    }
    try {
        // Both or neither: the settings file is replaced whole.
        zelto::settings::Batch batch;
        S::Save(QuitSection, NotDoneKey, confirmedHeldWork());
        S::Save(QuitSection, NotDoneWorkKey, work);
        batch.commit();
        recordedWork_ = work;
    } catch (const zelto::VbError &) {
    }
}

void frmMain::clearHeldRecord()
{
    try {
        zelto::settings::Batch batch;
        for (const QString &key : {NotDoneKey, NotDoneWorkKey})
            zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"), QuitSection, key);
        batch.commit();
        recordedWork_.clear();
    } catch (const zelto::VbError &) {
    }
}

void frmMain::tellNotDoneAtLastSessionEnd()
{
    QString waiting, work;
    try {
        waiting = S::Get(QuitSection, NotDoneKey);
        work = S::Get(QuitSection, NotDoneWorkKey);
    } catch (const zelto::VbError &) {
    }
    // Nothing is asked once the program ends without asking: the record stays as it is.
    if (waiting.isEmpty() || endingUnasked_)
        return;
    // The record stays until the user has answered: an end that comes while the question
    // is up (a shutdown while the user is away, the program killed) leaves it for the next
    // start, and nothing written meanwhile replaces it.
    startWorkUnanswered_ = true;
    bool unanswered = false;
    const auto answered = qScopeGuard([this, &unanswered] { startWorkUnanswered_ = endingUnasked_ || unanswered; });
    QList<QStringList> commands;
    for (const QJsonValue &c : QJsonDocument::fromJson(work.toUtf8()).array()) {
        QStringList command;
        for (const QJsonValue &part : c.toArray())
            command << part.toString();
        if (commandWork(command))
            commands << command;
    }
    if (commands.isEmpty()) {
        // Cleared once the user has seen it: a box closed by the program's end tells it again.
        if (zelto::dialogs::msgBox(NotDoneAtSessionEndText.arg(waiting), zelto::dialogs::vbExclamation,
                                   QStringLiteral("ZeltoMail"), this)
            == zelto::dialogs::vbOK)
            clearHeldRecord();
        else
            unanswered = true;
        return;
    }
    const int answer = zelto::dialogs::msgBox(NotDoneAtLastEndText.arg(waiting),
                                              zelto::dialogs::vbYesNo | zelto::dialogs::vbExclamation,
                                              QStringLiteral("ZeltoMail"), this);
    // Closed by the program's end, not answered.
    if (endingUnasked_)
        return;
    // Only "Non" drops the work; a box closed without an answer leaves the question to the
    // next start.
    if (answer == zelto::dialogs::vbNo) {
        clearHeldRecord();
        return;
    }
    if (answer != zelto::dialogs::vbYes) {
        unanswered = true;
        return;
    }
    // Kept as work confirmed in this session, in their order, behind anything already
    // waiting: each is crossed out of the record as it is done, and a base held again keeps
    // the rest.
    startWorkUnanswered_ = false;
    recordedWork_ = work;
    for (const QStringList &command : std::as_const(commands))
        heldWork_.append({commandKey(command), commandWork(command), command});
    recordHeldWork();
    heldRetry_.start();
    retryHeldWork();
    relistFolder();
}

void frmMain::watchSessionEnd()
{
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        DesktopSessionEnd end(manager);
        sessionEnding(end);
    });
    zelto::OnTerminationSignal(this, [this] { terminationRequested(); });
}

bool frmMain::ownCodeWaits() const
{
    return activating_ || displaying_ || listing_ > 0 || replying_ > 0 || ListDragging || !Wait::NoWaitRuns();
}

void frmMain::m_Exit_Click()
{
    if (unloaded_)
        return;
    // The quit unloads every window: never inside a wait (the first activation's, a
    // display's, a box's), whose code would go on with the windows unloaded and deleted
    // under it. The desktop's close, the tray and the signal come back once it is over.
    if (ownCodeWaits()) {
        if (!std::exchange(quitDeferred_, true))
            QTimer::singleShot(50, this, [this] {
                quitDeferred_ = false;
                m_Exit_Click();
            });
        return;
    }
    if (!endingUnasked_ && !mayQuit())
        return;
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
    if (Conn.isOpen() && !endingUnasked_)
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
