// Receiving: the receive commands (the account menu, the all-accounts item, the periodic
// check), the status list, the mail reader's events, and storing and sorting what it
// received.
//
// One account is received at a time. Its step begins when ReadBox starts the reader and
// ends with the reader's success, its failure, or the close of its connection, whichever
// comes first; the next account of an all-accounts receive starts two seconds later. A
// step that fails thus never stops the accounts after it. The closing line says that every
// account was received only when each was; otherwise it names those that were not.
//
// The handlers pump events (the folder display, the tray icon, message boxes), so the
// reader may finish its session while one of them is still running. The next step is
// therefore started only once no handler of the current step is on the stack: otherwise
// the rest of that handler (its status lines, its use of the reader) would run inside
// the next account's step.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/accounts/AccountsData.h"
#include "mailstore/accounts/frmOptions.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "mailstore/receive/RulesOnReceipt.h"
#include "mailstore/sockets/InetCheck.h"
#include "mailstore/sockets/SoundPlayer.h"
#include "mailstore/startup/MailClientSettings.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "settings/ruleswindow/FrmRules.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <limits>
#include <utility>

namespace S = MailClientSettings;
using namespace zelto::dialogs;

namespace {

const QString Account = QStringLiteral("Account");
const QString AllReceivedText = QStringLiteral("Tous les comptes sélectionnés ont été relevés");

// The status list's own events: its last line is selected when it gets the focus, and the
// tool bar's pictures go back to grey when the mouse passes over it.
class StatusListEvents : public QObject {
public:
    StatusListEvents(frmMain *window, QListWidget *list) : QObject(list), window_(window), list_(list)
    {
        list->setMouseTracking(true);
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == list_ && e->type() == QEvent::FocusIn && list_->count() > 0)
            list_->setCurrentRow(list_->count() - 1);
        else if (e->type() == QEvent::MouseMove)
            window_->ResetButtonColor();
        return false;
    }

private:
    frmMain *window_;
    QListWidget *list_;
};

// A failure as one status line.
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

} // namespace

// Marks reader code of the running step as being on the stack; the last one out starts
// the next step if the step ended meanwhile.
class frmMain::ReaderCall {
public:
    explicit ReaderCall(frmMain *window) : window_(window) { ++window_->inReader_; }
    ~ReaderCall()
    {
        if (--window_->inReader_ == 0 && std::exchange(window_->nextDue_, false))
            QTimer::singleShot(0, window_, &frmMain::nextStep);
    }
    ReaderCall(const ReaderCall &) = delete;
    ReaderCall &operator=(const ReaderCall &) = delete;

private:
    frmMain *window_;
};

void frmMain::ConnectReceiving()
{
    connect(Mime, &vbMime::Pop3Status, this, &frmMain::Mime_Pop3Status);
    connect(Mime, &vbMime::MimeFailed, this, &frmMain::Mime_MimeFailed);
    connect(Mime, &vbMime::RecordsReady, this, &frmMain::Mime_RecordsReady);
    store_ = new ReceivedMail::BackgroundStore(this);
    connect(store_, &ReceivedMail::BackgroundStore::stored, this, &frmMain::Mime_RecordsStored);
    connect(Mime, &vbMime::ReceivedSuccesful, this, &frmMain::Mime_ReceivedSuccesful);
    connect(Mime, &vbMime::StlsOffered, this, [this] { keepServerMemory(int(vbMime::ServerMemory::OffersStls)); });
    connect(Mime, &vbMime::ClearLoginQuestion, this, [this] { clearQuestionDue_ = true; });
    connect(Mime, &vbMime::StlsWithdrawn, this, [this] { stlsWithdrawn_ = true; });
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    new StatusListEvents(this, lstStatus);
}

void frmMain::Command1_Click()
{
    cmdCheckMailbox->popup(QCursor::pos());
}

// ---------------------------------------------------------------------- commands

void frmMain::mnuEmail_Click(int index)
{
    if (OwnAddresses == QStringLiteral("§")) {
        msgBox(QStringLiteral("Vous n'avez pas encore créé de compte e-mail !"), vbExclamation);
        return;
    }
    // The reader serves one session at a time: a second start would cut the running one.
    if (stepOpen_ || clearQuestionOpen_ || (store_ && store_->busy())) {
        QApplication::beep();
        return;
    }
    const bool inSequence = index < 0;
    // "0" lets the system ask the user; anything else dials unattended.
    const QString autoConnect = S::Get(Account, QStringLiteral("AutoConnect"));
    if (!InetCheck::CheckConnection(autoConnect == QLatin1String("0") ? -1 : 0)) {
        msgBox(QStringLiteral("La connection Internet n'a pas abouti..."), vbExclamation,
               QStringLiteral("Erreur de connection"));
        if (inSequence) {
            // Without a connection no further account can be received either.
            SyncAccountsLeft = 0;
            lvMessages->setEnabled(true);
        }
        return;
    }
    lvMessages->setEnabled(false);

    if (index == 0) {
        lstStatus->clear();
        unreceived_.clear();
        withdrawals_.clear();
        SyncAccounts.clear();
        int wait = ReceivedMail::BaseWaitMs();
        try {
            ReceivedMail::WhileBaseHeld(Conn, wait, [this] {
                SyncAccounts.clear();
                for (const Accounts::Account &a : Accounts::InTableOrder(Conn))
                    if (a.Synchro)
                        SyncAccounts.append(a.Compte);
            });
        } catch (const zelto::VbError &e) {
            if (e.number() == zelto::vberr::JetFileInUse) {
                msgBox(ReceivedMail::BaseInUse, vbExclamation);
                lvMessages->setEnabled(true);
                return;
            }
        }
        if (SyncAccounts.isEmpty()) {
            lvMessages->setEnabled(true);
            return;
        }
        SyncAccountsLeft = int(SyncAccounts.size());
        continuing_ = true;
        EnvoieTOUT();
        return;
    }

    const QString name = inSequence ? SyncAccounts.value(-index - 1)
                                    : (index < mnuEmail.size() ? mnuEmail[index]->text() : QString());
    Forms::SetHourglass();
    std::optional<Accounts::Account> account;
    int wait = ReceivedMail::BaseWaitMs();
    try {
        ReceivedMail::WhileBaseHeld(Conn, wait, [&] { account = Accounts::ByName(Conn, name); });
    } catch (const zelto::VbError &e) {
        // A base held elsewhere is said, not just signalled.
        if (e.number() == zelto::vberr::JetFileInUse) {
            Forms::SetArrow();
            if (inSequence)
                Mime_Pop3Status(QStringLiteral("Erreur sur le compte ") + name + QStringLiteral(" : ")
                                + oneLine(ReceivedMail::BaseInUse));
            else
                msgBox(ReceivedMail::BaseInUse, vbExclamation);
            lvMessages->setEnabled(true);
            if (inSequence) {
                noteUnreceived(name);
                QTimer::singleShot(0, this, &frmMain::nextStep);
            }
            return;
        }
    }
    if (!account) {
        QApplication::beep();
        Forms::SetArrow();
        lvMessages->setEnabled(true);
        if (inSequence) {
            noteUnreceived(name);
            QTimer::singleShot(0, this, &frmMain::nextStep);
        }
        return;
    }
    CurrentAccount = account->Compte;
    ReceiveStarted = false;
    for (const QString *text : {&account->Compte, &account->smtpserver, &account->pop3server, &account->username,
                                &account->password, &account->lastname, &account->Email}) {
        if (!text->isEmpty())
            continue;
        msgBox(QStringLiteral("Merci de vérifier la saisie des paramètres de votre compte !"));
        frmOptions &accounts = frmOptions::instance();
        try {
            accounts.Data1->FindFirst(account->Compte);
        } catch (const zelto::VbError &) {
        }
        accounts.show();
        Forms::SetArrow();
        lvMessages->setEnabled(true);
        if (inSequence) {
            noteUnreceived(name);
            QTimer::singleShot(0, this, &frmMain::nextStep);
        }
        return;
    }
    ReceiveAccount = *account;
    stepInSequence_ = inSequence;
    setReceiveControlsEnabled(false);
    cmdCheckMailbox->setEnabled(false);
    lstStatus->addItem(QStringLiteral("Connection au compte ") + name);
    lstStatus->setCurrentRow(lstStatus->count() - 1);
    Forms::SetHourglass();
    ReadBox();
    cmdCheckMailbox->setEnabled(true);
}

void frmMain::ReadBox()
{
    Forms::SetHourglass();
    Mime_Pop3Status(QStringLiteral("Connection à Internet effectuée"));
    Mime->setDelMail(ReceiveAccount.DeleteMsg);
    Mime->setServerMemory(vbMime::ServerMemory(ReceiveAccount.Pop3Tls));
    clearQuestionDue_ = false;
    stlsWithdrawn_ = false;
    int port = 0;
    stepOpen_ = true;
    stepFailed_ = false;
    stepFailure_ = QString();
    recordsHandled_ = false;
    baseWaitMs_ = ReceivedMail::BaseWaitMs();
    storeErrors_.clear();
    baseHeld_ = false;
    {
        // A session that fails while connecting ends before GetMail returns: the next step
        // starts after it has.
        const ReaderCall call(this);
        Mime->GetMail(ReceiveAccount.username, ReceiveAccount.password, ReceiveAccount.pop3server, port);
    }
    ReceiveStarted = true;
    Forms::SetArrow();
}

void frmMain::EnvoieTOUT()
{
    if (!std::exchange(continuing_, false)) {
        // The reader's connection has closed: the end of its step, if nothing ended it.
        stepEnded(false, QString());
        return;
    }
    Forms::SetHourglass();
    Wait::WaitSeconds(2);
    // A receive started during the pause goes on with the accounts when it ends.
    if (stepOpen_)
        return;
    if (SyncAccountsLeft <= 0) {
        SyncAccountsLeft = 0;
        receiveOver();
        return;
    }
    const int index = SyncAccountsLeft--;
    mnuEmail_Click(-index);
    Wait::WaitSeconds(2);
    Forms::SetArrow();
}

void frmMain::stepEnded(bool failed, const QString &failure)
{
    if (!stepOpen_)
        return;
    stepOpen_ = false;
    stepFailed_ = failed;
    stepFailure_ = failure;
    if (inReader_ > 0)
        nextDue_ = true;
    else
        QTimer::singleShot(0, this, &frmMain::nextStep);
}

void frmMain::nextStep()
{
    const QString failure = std::exchange(stepFailure_, QString());
    const bool failed = std::exchange(stepFailed_, false);
    const bool withdrawn = std::exchange(stlsWithdrawn_, false);
    if (std::exchange(clearQuestionDue_, false)) {
        // The session ended before the login for this question: its answer, not the failure.
        if (askClearLogin())
            return;
        noteUnreceived(CurrentAccount);
        setReceiveControlsEnabled(true);
        cmdCheckMailbox->setEnabled(true);
    } else if (failed) {
        noteUnreceived(CurrentAccount);
        // In an all-accounts receive the failure is a line of the status list, so that the
        // next accounts are received without waiting for the user; a server that no longer
        // offers STLS is also told in a box once they are.
        if (stepInSequence_) {
            Mime_Pop3Status(QStringLiteral("Erreur sur le compte ") + CurrentAccount + QStringLiteral(" : ")
                            + oneLine(failure));
            if (withdrawn && !withdrawals_.contains(failure))
                withdrawals_.append(failure);
        } else {
            msgBox(failure);
        }
        setReceiveControlsEnabled(true);
        cmdCheckMailbox->setEnabled(true);
    }
    continuing_ = true;
    EnvoieTOUT();
}

void frmMain::noteUnreceived(const QString &account)
{
    if (!unreceived_.contains(account))
        unreceived_.append(account);
}

void frmMain::receiveOver()
{
    // All the accounts are said to be received only when they were.
    const QStringList unreceived = std::exchange(unreceived_, {});
    if (unreceived.isEmpty()) {
        Mime_Pop3Status(AllReceivedText);
    } else {
        QStringList named;
        for (const QString &account : unreceived)
            named << QStringLiteral("« %1 »").arg(account);
        Mime_Pop3Status((unreceived.size() == 1 ? QStringLiteral("Relève incomplète : compte ")
                                                : QStringLiteral("Relève incomplète : comptes "))
                        + named.join(QStringLiteral(", ")) + QStringLiteral(" (voir ci-dessus)"));
    }
    lvMessages->setEnabled(true);
    // Said in the status list already; no box opens once the program is ending.
    const QStringList withdrawals = std::exchange(withdrawals_, {});
    if (!withdrawals.isEmpty() && !endingUnasked_ && !unloaded_)
        msgBox(withdrawals.join(QStringLiteral("\r\n\r\n")));
    tellRulesWithoutFolder();
}

void frmMain::keepServerMemory(int memory)
{
    ReceiveAccount.Pop3Tls = memory;
    // Not kept (a base held elsewhere): the next session learns it again.
    try {
        Accounts::SavePop3Tls(Conn, ReceiveAccount);
    } catch (const zelto::VbError &) {
    }
}

bool frmMain::askClearLogin()
{
    const QString question =
        QStringLiteral("Le serveur de réception (POP3) « %1 » du compte « %2 » ne propose pas de connexion sécurisée "
                       "(STLS).\r\n\r\nSi vous continuez, votre mot de passe et vos messages passeront en clair sur le "
                       "réseau : quiconque se trouve sur le chemin pourra les lire.\r\n\r\nEnvoyer quand même le mot "
                       "de passe en clair à ce serveur ?\r\nVotre réponse sera gardée pour ce compte ; un serveur qui "
                       "proposera plus tard la connexion sécurisée ne sera plus lu qu'avec elle.")
            .arg(ReceiveAccount.pop3server, ReceiveAccount.Compte);
    clearQuestionOpen_ = true;
    const int answer = msgBox(question, vbYesNo | vbExclamation | vbDefaultButton2,
                              QStringLiteral("Connexion non sécurisée"), this);
    clearQuestionOpen_ = false;
    // Closed by the program's end: no answer.
    if (endingUnasked_ || unloaded_ || answer == NoAnswer)
        return false;
    const bool accepted = answer == vbYes;
    keepServerMemory(int(accepted ? vbMime::ServerMemory::ClearAccepted : vbMime::ServerMemory::ClearRefused));
    if (!accepted) {
        Mime_Pop3Status(QStringLiteral("Mot de passe non envoyé : aucun message n'a été relevé sur le compte ")
                        + ReceiveAccount.Compte);
        return false;
    }
    ReadBox();
    return true;
}

void frmMain::Timer2_Timer()
{
    const short before = MinutesToNextCheck;
    if (MinutesToNextCheck > std::numeric_limits<short>::min())
        --MinutesToNextCheck;
    if (before != 1)
        return;
    mnuEmail_Click(0);
    MinutesToNextCheck = S::PeriodMinutes();
}

// ---------------------------------------------------------------------- the reader's events

void frmMain::Mime_Pop3Status(const QString &text)
{
    if (text.isEmpty())
        return;
    if (text.startsWith(QLatin1String("=>"))) {
        if (lstStatus->count() == 0)
            return;
        lstStatus->setCurrentRow(lstStatus->count() - 1);
        lstStatus->item(lstStatus->count() - 1)->setText(text);
        return;
    }
    lstStatus->addItem(text);
    lstStatus->setCurrentRow(lstStatus->count() - 1);
}

void frmMain::Mime_MimeFailed(const QString &text)
{
    const ReaderCall call(this);
    // The batches stored before the failure are in the base: they are filed and shown,
    // once the one being stored is in too.
    const bool handed = std::exchange(recordsHandled_, false);
    if (store_->busy())
        storedAfterFailure_ = true;
    else if (handed || !Mime->Refusals.isEmpty())
        receiveStored(handed);
    stepEnded(true, text);
}

void frmMain::Mime_RecordsReady()
{
    recordsHandled_ = true;
    // The batch is stored on the store's thread while the reader receives on. Until it is
    // stored, the step does not end: the next step, the rules and the folder wait for it.
    ++inReader_;
    store_->start(Conn.path(), std::exchange(Mime->MailRecords, {}), CurrentAccount, QDateTime::currentDateTime(),
                  baseWaitMs_, true);
}

void frmMain::Mime_RecordsStored(const ReceivedMail::StoreResult &result, int waitMs)
{
    const ReaderCall call(this);
    --inReader_; // the hold taken when the batch was handed over
    baseWaitMs_ = waitMs;
    storeErrors_ += result.errors;
    noteRulesWithoutFolder(result.rulesWithoutFolder);
    baseHeld_ = baseHeld_ || result.errors.contains(ReceivedMail::BaseInUse);
    // A failure told while this batch was stored is filed now; one told from inside the
    // answer below (an ending session hands over its last batch first) waits for that batch.
    const bool afterFailure = std::exchange(storedAfterFailure_, false);
    // Only what is stored is deleted on the server; a base that cannot take more ends the
    // session, and the rest stays there.
    Mime->RecordsStored(result.kept, !result.stop);
    if (afterFailure)
        receiveStored(true);
}

void frmMain::Mime_ReceivedSuccesful()
{
    const ReaderCall call(this);
    setReceiveControlsEnabled(true);
    cmdCheckMailbox->setEnabled(true);
    // An empty mailbox hands nothing over: the folder is shown again all the same.
    const bool handed = std::exchange(recordsHandled_, false);
    if (handed || !Mime->Refusals.isEmpty())
        receiveStored(handed);
    else
        showReceivedFolder();
    stepEnded(false, QString());
}

void frmMain::receiveStored(bool handed)
{
    setReceiveControlsEnabled(true);
    cmdCheckMailbox->setEnabled(true);
    // What could not be stored is told with the storing, before the rules' lines.
    QStringList told;
    for (const QString &error : std::as_const(storeErrors_)) {
        if (told.contains(error))
            continue;
        told.append(error);
        if (stepInSequence_)
            Mime_Pop3Status(QStringLiteral("Erreur lors de la sauvegarde des E-Mails! ") + oneLine(error));
    }
    if (!stepInSequence_ && !told.isEmpty()) {
        ReceivedMail::StoreResult failures;
        failures.errors = told;
        ReceivedMail::ReportFailures(failures);
    }
    // Messages the server would not send were named in the status list as they came.
    if (!stepInSequence_ && !Mime->Refusals.isEmpty())
        msgBox(Mime->Refusals.join(QStringLiteral("\r\n")), vbExclamation);
    // The user was told that the base is held: what waits for it is not told again.
    if (baseHeld_)
        heldTold_ = true;
    // A base that another program holds takes no moves either: the rules file the new
    // mail once it is free.
    whenBaseFree(QStringLiteral("rules"), [this] {
        // The rules tell nobody when they cannot write: the write lock is tried first.
        try {
            Conn.exec(QStringLiteral("BEGIN IMMEDIATE"));
            Conn.exec(QStringLiteral("ROLLBACK"));
        } catch (const zelto::VbError &e) {
            if (e.number() == zelto::vberr::JetFileInUse)
                throw;
            return;
        }
        noteRulesWithoutFolder(RèglesMessages(Conn, [this](const QString &text) { Mime_Pop3Status(text); }));
    });
    // In an all-accounts receive the rules are told once the last account is received.
    if (!stepInSequence_)
        tellRulesWithoutFolder();
    IsNewMsg();
    if (handed && S::Get(Account, QStringLiteral("SoundIfMessage"), QStringLiteral("0")) != QLatin1String("0"))
        zelto::soundPlayer().play(zelto::paths::programDir() + QStringLiteral("/mail.WAV"));
    showReceivedFolder();
}

void frmMain::noteRulesWithoutFolder(const QList<RuleWithoutFolder> &rules)
{
    for (const RuleWithoutFolder &rule : rules)
        if (!rulesWithoutFolder_.contains(rule))
            rulesWithoutFolder_.append(rule);
}

void frmMain::tellRulesWithoutFolder()
{
    const QString section = QStringLiteral("Regles"), key = QStringLiteral("DossierDisparu");
    const QJsonArray stored = QJsonDocument::fromJson(S::Get(section, key).toUtf8()).array();
    // A pair whose folder is there again is forgotten: gone once more, it is told again.
    QJsonArray told;
    for (const QJsonValue &pair : stored) {
        try {
            if (FolderExists(Conn, pair.toArray().at(1).toString()))
                continue;
        } catch (const zelto::VbError &) {
            // A base held elsewhere tells nothing of it: the pair stays until a later look.
        }
        told.append(pair);
    }
    bool changed = told.size() != stored.size();
    QStringList lines;
    QJsonArray telling;
    for (const RuleWithoutFolder &rule : std::exchange(rulesWithoutFolder_, {})) {
        const QJsonArray pair{rule.rule, rule.folder};
        if (told.contains(pair) || telling.contains(pair))
            continue;
        telling.append(pair);
        lines << QStringLiteral("« %1 » (dossier « %2 »)").arg(rule.rule, rule.folder);
    }
    // Told once the user has seen the box and answered it: a box closed by the program's end
    // comes again with the rule's next mail.
    if (!lines.isEmpty()
        && msgBox((lines.size() == 1
                       ? QStringLiteral("La règle %1 classe les messages dans un dossier qui n'existe plus : les messages "
                                        "qu'elle a pris sont dans la boite de réception.")
                             .arg(lines.first())
                       : QStringLiteral("Ces règles classent les messages dans des dossiers qui n'existent plus : les "
                                        "messages qu'elles ont pris sont dans la boite de réception.\r\n")
                             + lines.join(QStringLiteral("\r\n")))
                      + QStringLiteral("\r\n\r\nModifiez ou supprimez ")
                      + (lines.size() == 1 ? QStringLiteral("cette règle") : QStringLiteral("ces règles"))
                      + QStringLiteral(" dans « Règles de messages »."),
                  vbExclamation, QStringLiteral("Règles de messages"), this)
               == vbOK) {
        for (const QJsonValue &pair : std::as_const(telling))
            told.append(pair);
        changed = true;
    }
    if (!changed)
        return;
    try {
        S::Save(section, key, QString::fromUtf8(QJsonDocument(told).toJson(QJsonDocument::Compact)));
    } catch (const zelto::VbError &) {
    }
}

void frmMain::showReceivedFolder()
{
    if (deferWhileBusy([this] { showReceivedFolder(); }))
        return;
    // The message being read stays as it is when it is still listed.
    KeepSelection = true;
    if (!CurrentNode) {
        if (QTreeWidgetItem *inbox = TV1_Node(QStringLiteral("Inbox1-§")))
            TV1->setCurrentItem(inbox);
        CurrentTable = QStringLiteral("Mails");
        ShowMail(QStringLiteral("Inbox1-"));
    } else {
        CurrentTable = QStringLiteral("Mails");
        TV1_NodeClick(CurrentNode);
    }
    KeepSelection = false;
    if (lvMessages->currentIndex().isValid())
        lvMessages->scrollTo(lvMessages->currentIndex());
}

void frmMain::setReceiveControlsEnabled(bool on)
{
    for (QLabel *label : findChildren<QLabel *>())
        label->setEnabled(on);
}

void frmMain::mnuRules_Click()
{
    {
        FrmRules rules(this);
        zelto::dialogs::execDialog(&rules);
    }
    if (QTreeWidgetItem *inbox = TV1_Node(QStringLiteral("Inbox1-§"))) {
        TV1->setCurrentItem(inbox);
        TV1_NodeClick(inbox);
    }
}

// ---------------------------------------------------------------------- tray icon

void frmMain::RemoveTrayIcon()
{
    const ReaderCall call(this);
    if (SystemTray::isLoaded())
        SystemTray::instance().RemoveTrayIcon();
}

void frmMain::UpdateTrayIcon(int picture)
{
    const ReaderCall call(this);
    if (SystemTray::isLoaded())
        SystemTray::instance().UpdateTrayIcon(picture);
}
