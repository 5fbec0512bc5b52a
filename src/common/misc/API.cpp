/*
 * Holds small system helpers: stay-on-top placement shared by SetTopMost and SetNotTopMost through
 * placeOnTop, the documents folder lookup, and single-quote doubling for fixed SQL text.
 */
#include "common/misc/API.h"

#include "common/misc/Misc.h"

#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

namespace API {
namespace {

void placeOnTop(QWidget *window, bool onTop)
{
    if (!window)
        return;
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (window->isVisible() && window->windowHandle()) {
        // Changed on the live window: recreating it would hide it, which ends a modal run.
        window->overrideWindowFlags(flags);
        window->windowHandle()->setFlags(flags);
        return;
    }
    // setWindowFlags hides the window and can lose its geometry, so both are saved first. The
    // caller's no-activate attribute is restored after the show.
    const QRect geometry = window->geometry();
    const bool noActivate = window->testAttribute(Qt::WA_ShowWithoutActivating);
    // A hidden window is shown, in place, not activated.
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->setGeometry(geometry);
    window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
}

} // namespace

void SetTopMost(QWidget *window)
{
    placeOnTop(window, true);
}

void SetNotTopMost(QWidget *window)
{
    placeOnTop(window, false);
}

QString SpecialFolderPath(int owner, int folder)
{
    // Only the documents folder is known; every other number gives "".
    if (folder != DocumentsFolder)
        return {};
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        return {};
    return path.endsWith(u'/') ? path : path + u'/';
}

QString SqlQuote(const QString &text)
{
    // "l''a" first becomes "l'a" and then "l''a", and "l'a" also gives "l''a", so doubled text is
    // not doubled again.
    const QString single = Misc::ReplaceText(text, QStringLiteral("''"), QStringLiteral("'"));
    return Misc::ReplaceText(single, QStringLiteral("'"), QStringLiteral("''"));
}

} // namespace API
