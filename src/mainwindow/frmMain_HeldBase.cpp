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

void frmMain::whenBaseFree(const QString &key, std::function<void()> work)
{
    // Behind what already waits for the base, so that everything is done in its order.
    if (!heldWork_.isEmpty() && !retrying_) {
        keepForFreeBase(key, std::move(work));
        return;
    }
    try {
        work();
    } catch (const zelto::VbError &e) {
        if (!held(e))
            throw;
        keepForFreeBase(key, std::move(work));
    }
}

void frmMain::WhenBaseFree(const QString &key, std::function<void()> statement)
{
    whenBaseFree(key, [statement = std::move(statement)] { heldOrTold(statement); });
}

void frmMain::keepForFreeBase(const QString &key, std::function<void()> work)
{
    ++heldMisses_;
    // A later request of the same kind replaces the earlier one (the list, the count).
    auto same = std::find_if(heldWork_.begin(), heldWork_.end(),
                             [&key](const HeldWork &w) { return !key.isEmpty() && w.key == key; });
    if (same != heldWork_.end())
        heldWork_.erase(same);
    heldWork_.append({key, std::move(work)});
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
