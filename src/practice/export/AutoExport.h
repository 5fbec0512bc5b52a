#pragma once
// The automatic export of unread messages and the hidden user menu of the main window.
#include <QString>
#include <functional>

namespace practice {

// The message list as the automatic export walks it.
class UnreadList {
public:
    virtual ~UnreadList() = default;
    virtual int count() = 0;
    // Unread items are bold.
    virtual bool isBold(int item) = 0;
    // Selects the item, scrolls it into view and shows its message through the list's
    // item-click handler (which exports an HPRIM result not exported before).
    virtual void selectAndShow(int item) = 0;
    // The id of the message shown last.
    virtual QString shownMessageId() = 0;
    // Marks that message read in the mail database: now, or once another program holding
    // the base lets it go.
    virtual void markRead(const QString &id) = 0;
    // The item and its first three sub-items not bold.
    virtual void setNotBold(int item) = 0;
};

// LancerExport: with the automatic export on, shows every bold item of the list in turn,
// waits a second after each, marks its message read and un-bolds it. Off: one beep.
void LancerExport(UnreadList &list, bool autoExportOn);

// The user menu's choice: the caption of its item, "-" for a caption beginning with "-".
// The exports choose their user themselves; this only keeps the menu's last choice.
inline QString ExportUserName;
void mnuUser_Click(const QString &caption);

// The system beep; tests replace it. Returns the previous one.
void Beep();
std::function<void()> SetBeeper(std::function<void()> beeper);

} // namespace practice
