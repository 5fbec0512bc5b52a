// The tool strips of the band, the message buttons and the picture buttons at the top.
#include "apps/archive/ArchiveMain.h"

#include "addressbook/PhoneBook.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/ToolStrips.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "platform/dialogs/Dialogs.h"
#include "common/compose/ComposeRequest.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <utility>

namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

void frmMain::ZeltoTab1_TabPressed(int PreviousTab)
{
    ToolStrips::Switch({MsgTool, EditTools, OptionTool}, PreviousTab, ZeltoTab1->SelectedTab(), Forms::toPixels(495),
                       Forms::toPixels(5000));
}

void frmMain::Command2_Click(int index)
{
    static constexpr void (frmMain::*handlers[])() = {&frmMain::imgQuery_Click, &frmMain::cmdReplyMessage_Click,
                                                      &frmMain::cmgReplyAll_Click, &frmMain::cmdPrintMessage_Click,
                                                      &frmMain::cmdDelselMessage_Click};
    ToolStrips::Run(*this, index, handlers);
}

void frmMain::MsgTool_Click(int index)
{
    static constexpr void (frmMain::*handlers[])() = {&frmMain::imgQuery_Click, &frmMain::mnuFileNewContact_Click,
                                                      &frmMain::imgPrevious_Click, &frmMain::mnuLu_Click,
                                                      &frmMain::mnuNonLu_Click};
    ToolStrips::Run(*this, index, handlers);
}

void frmMain::EditTools_Click(int index)
{
    static constexpr void (frmMain::*handlers[])() = {&frmMain::mnuCopy_Click, &frmMain::mnuSelectAll_Click,
                                                      &frmMain::m_SaveMessage_Click, &frmMain::DeleteTrash_Click};
    ToolStrips::Run(*this, index, handlers);
}

void frmMain::OptionTool_Click(int index)
{
    static constexpr void (frmMain::*handlers[])() = {&frmMain::mnuOptions_Click, &frmMain::mnuGestionCompte_Click,
                                                      &frmMain::mnuAide_Click, &frmMain::m_Exit_Click};
    ToolStrips::Run(*this, index, handlers);
}

void frmMain::UnavailToolbar()
{
    for (int i = 1; i <= 4; ++i)
        Command2[i]->setEnabled(false);
}

void frmMain::AvailToolbar()
{
    for (int i = 1; i <= 4; ++i)
        Command2[i]->setEnabled(true);
}

namespace {
const QColor RestingBackground(218, 223, 255);
const QColor HoverBackground(255, 208, 144);
const QColor RestingCaption(128, 128, 128);
const QColor HoverCaption(0, 0, 255);

void paintButton(QPushButton *b, const QPixmap &picture, const QColor &background, const QColor &caption)
{
    QPalette pal = b->palette();
    pal.setColor(QPalette::Button, background);
    pal.setColor(QPalette::ButtonText, caption);
    b->setPalette(pal);
    b->setIcon(QIcon(picture));
    b->update();
}
} // namespace

void frmMain::ResetButtonColor()
{
    const std::pair<QPushButton *, const QPixmap *> buttons[] = {{imgQuery, &PNG1NB}, {Image1, &PNG3NB}, {imgPrevious, &PNG4NB}};
    for (const auto &[button, grey] : buttons) {
        QPalette pal = button->palette();
        pal.setColor(QPalette::ButtonText, RestingCaption);
        button->setPalette(pal);
        // A button already at rest is not redrawn.
        if (button->property("Tag").toString() == QLatin1String("NB"))
            continue;
        paintButton(button, *grey, RestingBackground, RestingCaption);
        button->setProperty("Tag", QStringLiteral("NB"));
    }
}

void frmMain::PictureButton_MouseMove(int button)
{
    ResetButtonColor();
    QPushButton *const b = button == 0 ? imgQuery : button == 1 ? Image1 : imgPrevious;
    paintButton(b, button == 0 ? PNG1 : button == 1 ? PNG3 : PNG4, HoverBackground, HoverCaption);
    b->setProperty("Tag", QString());
}

namespace {
// The composer on a command, once the user has an account to send from.
void startComposer(const QString &command)
{
    if (OwnAddresses == QStringLiteral("§")) {
        dialogs::msgBox(QStringLiteral("Vous n'avez pas encore créé de compte e-mail !"), dialogs::vbExclamation,
                        QApplication::applicationName());
        return;
    }
    ComposeRequest::Start(command);
}
} // namespace

void frmMain::Image1_Click()
{
    startComposer(QStringLiteral("SENDALL"));
}

void frmMain::imgQuery_Click()
{
    startComposer(QStringLiteral("NEW"));
}

void frmMain::mnuFileNewContact_Click()
{
    PhoneBookMode = QStringLiteral("NEW");
    imgPrevious_Click();
}

void frmMain::imgPrevious_Click()
{
    PhoneBookArchiveRules = true;
    PhoneBook &book = PhoneBook::instance();
    // No Apicrypt directory import here.
    book.Command2->hide();
    for (QAction *a : book.mnuImportApicrypt)
        if (a)
            a->setVisible(false);
    book.lblPers[2]->setText(QStringLiteral("Société"));
    PhoneBook::Show();
}

} // namespace ArchiveClient
