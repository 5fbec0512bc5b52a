// The picture buttons of the left panel, the ribbon's own commands and the first message
// button: new message, receive, post the outbox, contacts.
#include "mainwindow/frmMain.h"

#include "addressbook/PhoneBook.h"
#include "common/compose/ComposeRequest.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/ToolStrips.h"
#include "mailstore/startup/Startup.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>

using namespace zelto::dialogs;

namespace {

bool noAccount()
{
    return OwnAddresses == QStringLiteral("§");
}

void tellNoAccount()
{
    msgBox(QStringLiteral("Vous n'avez pas encore créé de compte e-mail !"), vbExclamation);
}

} // namespace

void frmMain::PictureButton_MouseMove(int button)
{
    PictureButton &b = Buttons[button];
    if (b.Highlighted)
        return;
    ResetButtonColor();
    QPalette caption = b.caption->palette();
    caption.setColor(QPalette::WindowText, QColor(0, 0, 255));
    b.caption->setPalette(caption);
    b.Highlighted = true;
    QPalette box = b.box->palette();
    box.setColor(QPalette::Window, QColor(255, 208, 144));
    b.box->setPalette(box);
    b.box->setPixmap(*b.colour);
    b.box->update();
    b.ImageTag.clear();
}

void frmMain::imgQuery_Click()
{
    if (noAccount()) {
        tellNoAccount();
        return;
    }
    lblQuery_Click();
}

void frmMain::lblQuery_Click()
{
    startComposer(QStringLiteral("NEW"));
}

void frmMain::Image1_Click()
{
    if (noAccount()) {
        tellNoAccount();
        return;
    }
    int count = 0;
    try {
        count = Startup::OutboxCount(Conn);
    } catch (const zelto::VbError &e) {
        if (!tellIfRefused(e))
            msgBox(e.userText(), vbExclamation);
        return;
    }
    if (count < 1) {
        msgBox(QStringLiteral("Votre boite d'envoi est vide"), vbInformation, QStringLiteral("ZeltoMail"));
        return;
    }
    startComposer(QStringLiteral("SENDALL"));
}

void frmMain::startComposer(const QString &line)
{
    // The composer sends or queues mail while this window stays open, maybe without ever
    // being activated again (no window manager): the outbox list follows when it ends.
    ComposeRequest::Start(line, this, [this] { refreshStaleOutbox(); });
}

void frmMain::ImgRecuiter_Click()
{
    // The refill after the receive keeps the message being read selected.
    KeepSelection = true;
    lblRecruiters_Click();
}

void frmMain::lblRecruiters_Click()
{
    if (mnuEmail.size() == 2)
        mnuEmail_Click(1);
    else
        cmdCheckMailbox->popup(QCursor::pos());
}

void frmMain::imgPrevious_Click()
{
    PhoneBook::Show();
}

void frmMain::MsgTool_Click(int index)
{
    // Buttons 3 to 9 are connected by the commands they run (marks, forward, archive, the
    // practice side's tables and import).
    static constexpr void (frmMain::*handlers[])() = {&frmMain::imgQuery_Click, &frmMain::mnuFileNewContact_Click,
                                                      &frmMain::imgPrevious_Click};
    ToolStrips::Run(*this, index, handlers);
}

void frmMain::Command2_Click(int index)
{
    // Buttons 1 to 4 are connected by the reply, print and delete commands.
    if (index == 0)
        imgQuery_Click();
}
