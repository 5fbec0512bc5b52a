// data.mdb held by another program. The window's connection never waits for the base (a
// wait there would freeze the window): its statements fail at once with 3045, and what
// could not be done (the list, the unread count, read marks, rules, moves, deletes) is
// kept in its order, said once, and done when the base is free again.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "mailstore/db/MailDatabase.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace {

bool held(const zelto::VbError &e)
{
    return e.number() == zelto::vberr::JetFileInUse;
}

} // namespace

const QString frmMain::BaseHeldText = QStringLiteral(
    "La base des messages est utilisée par un autre programme. Ce qui ne peut pas être fait maintenant (liste des "
    "messages, marques de lecture, suppressions, déplacements, règles) sera fait dès qu'elle sera libérée.");

const QString frmMain::BaseRefusedText = MailDatabase::HeldRefusal;

bool frmMain::tellIfRefused(const zelto::VbError &e)
{
    if (!held(e))
        return false;
    // One text, one title and one icon, whichever command was refused.
    zelto::dialogs::msgBox(BaseRefusedText, zelto::dialogs::vbExclamation, QStringLiteral("ZeltoMail"));
    return true;
}

bool frmMain::heldOrTold(const std::function<void()> &statement)
{
    try {
        statement();
        return true;
    } catch (const zelto::VbError &e) {
        if (held(e))
            throw;
        zelto::dialogs::msgBox(e.userText(), zelto::dialogs::vbCritical);
        return false;
    }
}

qint64 frmMain::chosenWhileHeld() const
{
    if (ShownItemIndex >= 0)
        return 0;
    const bool waits = std::any_of(heldWork_.cbegin(), heldWork_.cend(), [](const HeldWork &w) {
        return w.key == QLatin1String("show");
    });
    return waits ? clickedId_ : 0;
}

void frmMain::whenBaseFree(const QString &key, std::function<void()> work, const QStringList &command)
{
    // Behind what already waits for the base, so that everything is done in its order.
    if (!heldWork_.isEmpty() && !retrying_) {
        keepForFreeBase(key, std::move(work), command);
        return;
    }
    try {
        work();
    } catch (const zelto::VbError &e) {
        if (!held(e))
            throw;
        keepForFreeBase(key, std::move(work), command);
    }
}

void frmMain::WhenBaseFree(const QString &key, std::function<void()> statement)
{
    whenBaseFree(key, [statement = std::move(statement)] { heldOrTold(statement); });
}

void frmMain::RunConfirmed(const QStringList &command)
{
    if (std::function<void()> work = commandWork(command))
        whenBaseFree(commandKey(command), std::move(work), command);
}

QString frmMain::commandKey(const QStringList &command)
{
    // A message's commands name its table and id; the others their folder or table.
    const QString kind = command.value(0);
    const int parts = kind == QLatin1String("delete") || kind == QLatin1String("move") ? 2 : 1;
    return kind + QLatin1Char(':') + command.mid(1, parts).join(QLatin1Char(':'));
}

std::function<void()> frmMain::commandWork(const QStringList &command)
{
    // A command read back from the settings file is checked as any outside text: only the
    // known forms, tables and ids.
    const QString kind = command.value(0);
    const auto is = [&command, &kind](const char *name, qsizetype size) {
        return kind == QLatin1String(name) && command.size() == size;
    };
    const auto number = [&command](int at) {
        bool ok = false;
        const qint64 n = command.value(at).toLongLong(&ok);
        return ok && n > 0 ? n : 0;
    };
    const QString table = command.value(1);
    const QStringList tables = {QStringLiteral("Mails"), QStringLiteral("Trash"), QStringLiteral("Outbox"),
                                QStringLiteral("Sent")};
    if (is("delete", 3) && tables.contains(table) && number(2))
        return [this, id = number(2), table] { deleteMessage(id, table); };
    if (is("move", 4) && tables.mid(0, 2).contains(table) && number(2)) {
        return [this, id = number(2), table, box = command[3], first = std::make_shared<bool>(true)] {
            const bool now = std::exchange(*first, false);
            moveMessage(table, id, box);
            // Done at once, the command lists the folder itself; kept, the move does.
            if (!now)
                relistFolder();
        };
    }
    if (is("mark", 3) && number(1))
        return [this, id = number(1), read = command[2] == QLatin1String("1")] {
            heldOrTold([&] { markMessage(id, read); });
        };
    if (is("markall", 3))
        return [this, box = command[1], read = command[2] == QLatin1String("1")] { markFolder(box, read); };
    if (is("archive", 2))
        return [this, box = command[1]] { archiveRead(box); };
    if (is("empty", 2) && QStringList({QStringLiteral("Trash"), QStringLiteral("Sent"), QStringLiteral("Archives")}).contains(table))
        return [this, table] { emptyTable(table); };
    return {};
}

void frmMain::keepForFreeBase(const QString &key, std::function<void()> work, const QStringList &command)
{
    ++heldMisses_;
    // A later request of the same kind replaces the earlier one (the list, the count).
    auto same = std::find_if(heldWork_.begin(), heldWork_.end(),
                             [&key](const HeldWork &w) { return !key.isEmpty() && w.key == key; });
    if (same != heldWork_.end())
        heldWork_.erase(same);
    heldWork_.append({key, std::move(work), command});
    // Written down before anything else can happen: even a killed program loses none of it.
    recordHeldWork();
    if (!heldRetry_.isActive())
        heldRetry_.start();
}

void frmMain::tellBaseHeld()
{
    // Said once the base is still held at a retry: a commit of this program's own receive
    // holds it for a moment only, and that is nobody's business.
    if (std::exchange(heldTold_, true))
        return;
    // From the event loop, never from inside the work that met the held base.
    QTimer::singleShot(0, this, [this] {
        if (!unloaded_)
            zelto::dialogs::msgBox(BaseHeldText, zelto::dialogs::vbExclamation, QStringLiteral("ZeltoMail"));
    });
}

void frmMain::retryHeldWork()
{
    if (busy() || unloaded_)
        return;
    // The user chose to quit once what they asked for is done: the list or the display
    // still waiting does not hold the quit.
    const auto quitAfter = qScopeGuard([this] {
        // What was done is crossed out of the record.
        recordHeldWork();
        if (quitWhenFree_)
            QTimer::singleShot(0, this, &frmMain::quitOnceDone);
    });
    while (!heldWork_.isEmpty()) {
        HeldWork work = heldWork_.takeFirst();
        const int misses = heldMisses_;
        try {
            const QScopedValueRollback<bool> retrying(retrying_, true);
            work.run();
        } catch (const zelto::VbError &e) {
            if (!held(e))
                continue; // the work tells its own failures; nothing of it is left to do
            heldWork_.prepend(std::move(work));
            tellBaseHeld();
            return;
        }
        // The work kept something of its own for later: the base is still held.
        if (heldMisses_ != misses) {
            tellBaseHeld();
            return;
        }
        // Crossed out at once: an end that comes now does not offer it again.
        if (!work.command.isEmpty())
            recordHeldWork();
    }
    heldRetry_.stop();
    // A later hold is said again.
    heldTold_ = false;
}

void frmMain::relistFolder()
{
    if (CurrentFolderKey.isEmpty()) {
        CurrentTable = QStringLiteral("Mails");
        ShowMail(QStringLiteral("Inbox1-"));
    } else if (QTreeWidgetItem *node = TV1_Node(CurrentFolderKey)) {
        TV1_NodeClick(node);
    }
}
