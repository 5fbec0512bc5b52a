/*
 * Walks the message list to show each unread message in turn, so that showing it triggers its
 * export. Also keeps the user menu's last choice, and provides a system beep that can be replaced.
 */
#include "practice/export/AutoExport.h"

#include "common/misc/Wait.h"

#include <QApplication>

namespace practice {

namespace {
std::function<void()> &beeper()
{
    // The default beep. It is built once and kept for the whole program, so SetBeeper can replace
    // it and later restore it.
    static std::function<void()> b = [] { QApplication::beep(); };
    return b;
}
} // namespace

void Beep()
{
    if (beeper())
        beeper()();
}

std::function<void()> SetBeeper(std::function<void()> b)
{
    std::function<void()> previous = beeper();
    // An empty function restores the system beep instead of leaving Beep silent.
    beeper() = b ? std::move(b) : [] { QApplication::beep(); };
    return previous;
}

void mnuUser_Click(const QString &caption)
{
    // A caption beginning with "-" (a separator) is stored as "-" alone.
    ExportUserName = caption.startsWith(QLatin1Char('-')) ? QStringLiteral("-") : caption;
}

void LancerExport(UnreadList &list, bool autoExportOn)
{
    if (!autoExportOn) {
        Beep();
        return;
    }
    // The count is read again at each item: the list may change while the pass waits.
    for (int i = 0; i < list.count(); ++i) {
        if (!list.isBold(i))
            continue;
        list.selectAndShow(i);
        Wait::WaitSeconds(1);
        list.markRead(list.shownMessageId());
        // The list may have shrunk during the wait, so the item is un-bolded only if it still
        // exists.
        if (i < list.count())
            list.setNotBold(i);
        Wait::PumpEvents(1);
    }
}

} // namespace practice
