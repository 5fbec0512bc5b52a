#include "common/misc/API.h"

#include "common/misc/Misc.h"

#include <QStandardPaths>
#include <QWidget>

namespace API {
namespace {

void placeOnTop(QWidget *window, bool onTop)
{
    if (!window)
        return;
    const QRect geometry = window->geometry();
    const bool noActivate = window->testAttribute(Qt::WA_ShowWithoutActivating);
    // Changing the flags hides a shown window; it is shown again, in place, not activated.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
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
    if (folder != DocumentsFolder)
        return {};
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        return {};
    return path.endsWith(u'/') ? path : path + u'/';
}

QString SqlQuote(const QString &text)
{
    const QString single = Misc::ReplaceText(text, QStringLiteral("''"), QStringLiteral("'"));
    return Misc::ReplaceText(single, QStringLiteral("'"), QStringLiteral("''"));
}

} // namespace API
