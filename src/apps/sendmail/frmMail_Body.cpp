// The composing window: the body editor's toolbar, opening and saving the body, the
// attachment browser, and the menus.
#include "apps/sendmail/SendMailGlobals.h"
#include "apps/sendmail/SenderProcedures.h"
#include "apps/sendmail/frmMail.h"
#include "apps/sendmail/frmOptionsGeneral.h"
#include "common/misc/OperationFichier.h"
#include "common/windows/About.h"
#include "common/windows/Help.h"
#include "common/windows/cmDlg.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "platform/textcontrol/TextControl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>

namespace {

enum Style { Bold, Italic, Underline };

bool hasStyle(const QTextCharFormat &f, int style)
{
    switch (style) {
    case Bold: return f.fontWeight() >= QFont::Bold;
    case Italic: return f.fontItalic();
    default: return f.fontUnderline();
    }
}

const QString App = QStringLiteral("Zelto_Mail");
const QString Account = QStringLiteral("Account");

} // namespace

QAction *frmMail::toolButton(const QString &key) const
{
    for (QAction *a : tbToolBar->actions())
        if (a->data().toString().compare(key, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

// Whether every character of the selection (or the typing format at the caret) has it.
bool frmMail::allSelected(int style) const
{
    const QTextCursor c = rtfMail->textCursor();
    if (!c.hasSelection())
        return hasStyle(c.charFormat(), style);
    QTextCursor probe(rtfMail->document());
    for (int pos = c.selectionStart(); pos < c.selectionEnd(); ++pos) {
        probe.setPosition(pos + 1);
        // A paragraph end carries no text of its own.
        if (rtfMail->document()->characterAt(pos) == QChar(QChar::ParagraphSeparator))
            continue;
        if (!hasStyle(probe.charFormat(), style))
            return false;
    }
    return true;
}

void frmMail::toggleStyle(int style)
{
    const bool on = !allSelected(style);
    QTextCharFormat f;
    switch (style) {
    case Bold: f.setFontWeight(on ? QFont::Bold : QFont::Normal); break;
    case Italic: f.setFontItalic(on); break;
    default: f.setFontUnderline(on); break;
    }
    rtfMail->mergeCurrentCharFormat(f);
    updateStyleButtons();
}

void frmMail::updateStyleButtons()
{
    const char *keys[] = {"Bold", "Italic", "Underline"};
    for (int s = Bold; s <= Underline; ++s)
        if (QAction *a = toolButton(QLatin1String(keys[s])))
            a->setChecked(allSelected(s));
}

void frmMail::rtfMail_SelChange()
{
    updateStyleButtons();
}

void frmMail::tbToolBar_ButtonClick(const QString &key)
{
    HideGrids();
    const QString k = key.toLower();
    try {
        if (k == QLatin1String("new")) {
            cmdReset_Click();
        } else if (k == QLatin1String("open")) {
            OpenBodyFile();
        } else if (k == QLatin1String("save")) {
            SaveBodyFile();
        } else if (k == QLatin1String("print")) {
            PrintRTF(rtfMail, 720, 720, 720, 720);
        } else if (k == QLatin1String("cut")) {
            // The editor's own road, as Ctrl+X: no-break spaces kept, no character 11.
            if (rtfMail->textCursor().hasSelection())
                rtfMail->cut();
        } else if (k == QLatin1String("copy")) {
            if (rtfMail->textCursor().hasSelection())
                rtfMail->copy();
        } else if (k == QLatin1String("paste")) {
            rtfMail->textCursor().insertText(QApplication::clipboard()->text());
        } else if (k == QLatin1String("bold")) {
            toggleStyle(Bold);
        } else if (k == QLatin1String("italic")) {
            toggleStyle(Italic);
        } else if (k == QLatin1String("underline")) {
            toggleStyle(Underline);
        } else if (k == QLatin1String("align left") || k == QLatin1String("center") || k == QLatin1String("align right")) {
            rtfMail->setAlignment(k == QLatin1String("center")       ? Qt::AlignHCenter
                                  : k == QLatin1String("align left") ? Qt::AlignLeft
                                                                     : Qt::AlignRight);
            rtfMail->setFocus();
        }
    } catch (const zelto::VbError &) {
        // The body stays as it was.
    }
    // A style button shows the selection's state, not the click.
    updateStyleButtons();
}

void frmMail::OpenBodyFile()
{
    cmDialog->setDialogTitle(QStringLiteral("Ouvrir un texte"));
    cmDialog->setFilter(QStringLiteral("Importer Message (*.*)|*.*"));
    cmDialog->setCancelError(false);
    cmDialog->setFileName(QString());
    cmDialog->ShowOpen();
    if (!cmDialog->fileName().isEmpty())
        rtfMail->Load(cmDialog->fileName(), zelto::TextControl::Format::Rtf);
}

void frmMail::SaveBodyFile()
{
    try {
        cmDialog->setDialogTitle(QStringLiteral("Sauvegarder le corps du message"));
        cmDialog->setFileName(QStringLiteral("Message.msg"));
        cmDialog->setFilter(QStringLiteral("Message (*.msg)|*.msg"));
        cmDialog->setCancelError(true);
    } catch (const zelto::VbError &) {
        zelto::dialogs::msgBox(QStringLiteral("Désolé, Impossible de sauvegarder le message!"), zelto::dialogs::vbOKOnly,
                               {}, this);
        return;
    }
    try {
        cmDialog->ShowSave();
    } catch (const zelto::VbError &) {
        return; // cancelled
    }
    rtfMail->FinishLoading();
    if (!rtfMail->Save(cmDialog->fileName(), zelto::TextControl::Format::Rtf))
        zelto::dialogs::msgBox(QStringLiteral("Désolé, Impossible de sauvegarder le message!"), zelto::dialogs::vbOKOnly,
                               {}, this);
}

void frmMail::cmdBrowse_Click()
{
    cmDialog->setDialogTitle(QString());
    cmDialog->setFilter(QString());
    cmDialog->setCancelError(false);
    cmDialog->setFileName(QString());
    cmDialog->ShowOpen();
    const QString chosen = cmDialog->fileName();
    if (chosen.isEmpty())
        return;
    txtAttach->setText(txtAttach->text().isEmpty() ? chosen : txtAttach->text() + QLatin1Char(';') + chosen);
}

void frmMail::loadHandOverRtf(const QString &path)
{
    // The quoted text of a reply is medical content: once in the window it leaves the disk.
    if (rtfMail->Load(path, zelto::TextControl::Format::Rtf))
        OperationFichier::DeleteFiles(path, true);
}

// --- Menus ---------------------------------------------------------------------------------

void frmMail::mnuSendOut_Click()
{
    const bool on = mnuSendOut->isChecked();
    WriteSenderIni(Account, QStringLiteral("SendOut"), BooleanText(on));
    zelto::settings::saveSetting(App, Account, QStringLiteral("SendOut"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmMail::mnuRTFCopie_Click()
{
    const bool on = mnuRTFCopie->isChecked();
    WriteSenderIni(Account, QStringLiteral("RTFCopie"), BooleanText(on));
    zelto::settings::saveSetting(App, Account, QStringLiteral("RTFCopie"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmMail::mnuHTML_Click()
{
    SendAsHtml = mnuHTML->isChecked();
    WriteSenderIni(Account, QStringLiteral("HTML"), BooleanText(SendAsHtml));
    zelto::settings::saveSetting(App, Account, QStringLiteral("HTML"), BooleanText(SendAsHtml));
}

void frmMail::mnuQuit_Click()
{
    if (MayLeaveUnsent())
        Unload();
}

void frmMail::MnuAide_Click()
{
    Help::Open();
}

void frmMail::mnuAbout_Click()
{
    About about(this);
    about.ShowModal();
}

void frmMail::mnuOptionsGeneral_Click()
{
    sendmail::frmOptionsGeneral::Show(this);
    // The window stores the same sending options as this window's menu: the next message
    // follows what was chosen there.
    readOptionMarks();
}
