// The tool strips of the band, the message buttons and the picture buttons at the top.
#include "apps/archive/ArchiveMain.h"

#include "addressbook/PhoneBook.h"
#include "common/smallwindows/Forms.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "mailstore/db/Globals.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <span>
#include <utility>

namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

void frmMain::ZeltoTab1_TabPressed(int PreviousTab)
{
    const auto strip = [this](int tab) -> std::span<QToolButton *const> {
        switch (tab) {
        case 1:
            return MsgTool;
        case 2:
            return EditTools;
        case 3:
            return OptionTool;
        default:
            return {};
        }
    };
    for (QToolButton *b : strip(PreviousTab))
        b->move(b->x(), Forms::toPixels(5000));
    for (QToolButton *b : strip(ZeltoTab1->SelectedTab()))
        b->move(b->x(), Forms::toPixels(495));
}

void frmMain::Command2_Click(int index)
{
    switch (index) {
    case 0:
        imgQuery_Click();
        break;
    case 1:
        cmdReplyMessage_Click();
        break;
    case 2:
        cmgReplyAll_Click();
        break;
    case 3:
        cmdPrintMessage_Click();
        break;
    case 4:
        cmdDelselMessage_Click();
        break;
    }
}

void frmMain::MsgTool_Click(int index)
{
    switch (index) {
    case 0:
        imgQuery_Click();
        break;
    case 1:
        PhoneBookMode = QStringLiteral("NEW");
        imgPrevious_Click();
        break;
    case 2:
        imgPrevious_Click();
        break;
    case 3:
        mnuLu_Click();
        break;
    case 4:
        mnuNonLu_Click();
        break;
    }
}

void frmMain::EditTools_Click(int index)
{
    switch (index) {
    case 0:
        mnuCopy_Click();
        break;
    case 1:
        mnuSelectAll_Click();
        break;
    case 2:
        m_SaveMessage_Click();
        break;
    case 3:
        DeleteTrash_Click();
        break;
    }
}

void frmMain::OptionTool_Click(int index)
{
    switch (index) {
    case 0:
        mnuOptions_Click();
        break;
    case 1:
        mnuGestionCompte_Click();
        break;
    case 2:
        mnuAide_Click();
        break;
    case 3:
        m_Exit_Click();
        break;
    }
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

void frmMain::Image1_Click()
{
    if (OwnAddresses == QStringLiteral("§")) {
        dialogs::msgBox(QStringLiteral("Vous n'avez pas encore créé de compte e-mail !"), dialogs::vbExclamation,
                        QApplication::applicationName());
        return;
    }
    zelto::process::startProgram(QStringLiteral("ZeltoSendMail"), {QStringLiteral("SENDALL")}, true);
}

void frmMain::imgQuery_Click()
{
    if (OwnAddresses == QStringLiteral("§")) {
        dialogs::msgBox(QStringLiteral("Vous n'avez pas encore créé de compte e-mail !"), dialogs::vbExclamation,
                        QApplication::applicationName());
        return;
    }
    zelto::process::startProgram(QStringLiteral("ZeltoSendMail"), {QStringLiteral("NEW")}, true);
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
