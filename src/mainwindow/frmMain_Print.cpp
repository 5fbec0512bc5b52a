// Commands on the shown message as text: print it, save its text, show its raw header,
// copy the selection and select all of the view in front.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "common/windows/cmDlg.h"
#include "mailstore/mime/vbMime.h"
#include "mainwindow/AttachmentPanel.h"
#include "mainwindow/display/ViewCommands.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/textcontrol/TextControl.h"

#include <QAction>
#include <functional>
#include <QCheckBox>
#include <QPrinter>
#include <QSqlRecord>
#include <QToolButton>
#include <QTextDocument>

using zelto::dialogs::msgBox;

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QStringList ShownTables = {QStringLiteral("Mails"), QStringLiteral("Outbox"), QStringLiteral("Sent"),
                                 QStringLiteral("Trash")};
// The text view's page while it prints.
const QSize PrintPageTwips(11800, 15840);
constexpr int PrinterError = 482;

QString column(const QSqlRecord &r, const char *name)
{
    return r.value(QLatin1String(name)).toString();
}

// A printer that cannot take a job (no printer installed) is a failure, not a silent no-op.
std::unique_ptr<QPrinter> readyPrinter(const QString &title)
{
    std::unique_ptr<QPrinter> printer = AttachmentPanel::NewPrinter();
    if (!printer || !zelto::PrinterCanPrint(*printer))
        throw zelto::VbError(PrinterError, zelto::vbErrorDescription(PrinterError), QStringLiteral("Printer"));
    printer->setDocName(title);
    return printer;
}

} // namespace

// The row of the shown message in the list's table; throws when there is none (3045 for
// one chosen while the base is held).
static QSqlRecord shownRow(frmMain &w)
{
    const qint64 id = w.ShownMessageId();
    if (id == 0 && w.chosenWhileHeld())
        throw zelto::VbError(zelto::vberr::JetFileInUse, frmMain::BaseRefusedText, QStringLiteral("frmMain"));
    if (id == 0)
        throw zelto::VbError(zelto::vberr::JetNoCurrentRecord, zelto::vbErrorDescription(zelto::vberr::JetNoCurrentRecord), QStringLiteral("frmMain"));
    const zelto::db::Rows rows =
        Conn.query(QStringLiteral("SELECT * FROM ") + zelto::db::quoteIdentifier(CurrentTable, ShownTables) +
                       QStringLiteral(" WHERE id = ?"),
                   {id});
    if (rows.isEmpty())
        throw zelto::VbError(zelto::vberr::JetNoCurrentRecord, zelto::vbErrorDescription(zelto::vberr::JetNoCurrentRecord), QStringLiteral("frmMain"));
    return rows.first();
}

// The header lines, then the text view's pages.
static void printTextView(frmMain &w, const QString &header)
{
    w.HtmlMailText->FinishLoading();
    std::unique_ptr<QTextDocument> doc =
        AttachmentPanel::PrintDocument(header, *w.HtmlMailText->document(), PrintPageTwips);
    // The control lays its text out for the page meanwhile.
    Wait::PumpEvents(1);
    std::unique_ptr<QPrinter> printer = readyPrinter(w.HtmlMailText->documentTitle());
    doc->print(printer.get());
}

void frmMain::connectPrintCommands()
{
    const struct {
        const char *name;
        void (frmMain::*handler)();
    } entries[] = {
        {"cmdPrintMessage", &frmMain::cmdPrintMessage_Click},
        {"m_SaveMessage", &frmMain::m_SaveMessage_Click},
        {"mnuCopy", &frmMain::mnuCopy_Click},
        {"mnuSelectAll", &frmMain::mnuSelectAll_Click},
    };
    for (const auto &e : entries)
        if (QAction *a = action(QLatin1String(e.name)))
            connect(a, &QAction::triggered, this, e.handler, Qt::UniqueConnection);
    if (QAction *header = action(QStringLiteral("m_MailHeader")))
        // The entry has already turned its mark when it reports the choice; the command turns it.
        connect(header, &QAction::triggered, this, [this, header] {
            header->setChecked(!header->isChecked());
            m_MailHeader_Click();
        });
    const struct {
        QToolButton *button;
        void (frmMain::*handler)();
    } buttons[] = {
        {Command2[3], &frmMain::cmdPrintMessage_Click},
        {EditTools[0], &frmMain::mnuCopy_Click},
        {EditTools[1], &frmMain::mnuSelectAll_Click},
        {EditTools[2], &frmMain::m_SaveMessage_Click},
    };
    for (const auto &b : buttons)
        if (b.button)
            connect(b.button, &QToolButton::clicked, this, b.handler, Qt::UniqueConnection);
}

void frmMain::cmdPrintMessage_Click()
{
    if (deferWhileBusy([this] { cmdPrintMessage_Click(); }))
        return;
    try {
        const QSqlRecord r = shownRow(*this);
        const QString from = column(r, "From"), subject = column(r, "Subject");
        PrintHeader = QStringLiteral("Expéditeur   : ") + from + CrLf + QStringLiteral("Destinataire : ") +
                      column(r, "To") + CrLf + QStringLiteral("Sujet        : ") + subject + CrLf + CrLf;
        if (CheckHTML->isChecked() && HtmlMail->LocationURL().toUpper() != QLatin1String("ABOUT:BLANK")) {
            HtmlMail->document()->setMetaInformation(QTextDocument::DocumentTitle,
                                                     QStringLiteral("De: ") + from + CrLf + QStringLiteral(" Sujet: ") +
                                                         subject);
            PrintMessageView();
        } else {
            printTextView(*this, PrintHeader);
        }
    } catch (const std::exception &) {
        // The command's own failures are reported as the view printing reports its own.
        const zelto::VbError e = zelto::toVbError(std::current_exception());
        if (!tellIfRefused(e))
            msgBox(QStringLiteral("Erreur d'impression : ") + e.description());
    }
    PrintHeader.clear();
}

void frmMain::PrintMessageView()
{
    QString failure;
    auto attempt = [&failure](const std::function<void()> &step) {
        try {
            step();
        } catch (const zelto::VbError &e) {
            failure = e.description();
        } catch (const std::exception &) {
            failure = zelto::toVbError(std::current_exception()).description();
        }
    };
    // The web view can print while it shows a page.
    const bool enabled = HtmlMail->LocationURL().toUpper() != QLatin1String("ABOUT:BLANK");
    if (enabled) {
        attempt([this] {
            // A large page prints whole, not the beginning shown while it is built.
            HtmlMail->FinishLoading();
            std::unique_ptr<QPrinter> printer = readyPrinter(HtmlMail->documentTitle());
            HtmlMail->print(printer.get());
        });
    } else if (HtmlMailText->Text().isEmpty()) {
        msgBox(QStringLiteral("L'impression n'est pas active dans ce mode d'affichage."));
    } else {
        attempt([this] { printTextView(*this, PrintHeader); });
    }
    if (!failure.isNull())
        msgBox(QStringLiteral("Erreur d'impression : ") + failure);
}

void frmMain::m_SaveMessage_Click()
{
    if (deferWhileBusy([this] { m_SaveMessage_Click(); }))
        return;
    try {
        const QSqlRecord r = shownRow(*this);
        const QString html = column(r, "HTMLMessage");
        const QString text = QStringLiteral("From: ") + column(r, "From") + CrLf + QStringLiteral("To:") + column(r, "To") +
                             CrLf + QStringLiteral("Subject: ") + column(r, "Subject") + CrLf + CrLf +
                             (html.isEmpty() ? column(r, "Message") : html);
        cmDlg &dialog = SaveDialog();
        dialog.setFileName(QStringLiteral("Mail.txt"));
        dialog.setInitDir(QString());
        // What is saved is text: the text files first, every file as the other choice.
        dialog.setFilter(QStringLiteral("Fichiers texte (*.txt)|*.txt|Tous les fichiers (*.*)|*.*"));
        dialog.setFilterIndex(1);
        dialog.ShowSave();
        QString chosen = dialog.fileName();
        if (dialog.Cancelled() || chosen.isEmpty())
            return;
        vbMime::SaveStr2File(text, chosen);
    } catch (const std::exception &) {
        const zelto::VbError e = zelto::toVbError(std::current_exception());
        if (!tellIfRefused(e))
            msgBox(e.number() == zelto::vberr::JetNoCurrentRecord
                       ? QStringLiteral("Pas de message sélectionné...")
                       : QStringLiteral("Le message n'a pas été enregistré.\r\n") + e.userText(),
                   zelto::dialogs::vbExclamation);
    }
}

void frmMain::m_MailHeader_Click()
{
    if (deferWhileBusy([this] { m_MailHeader_Click(); }))
        return;
    try {
        if (!m_MailHeader)
            m_MailHeader = action(QStringLiteral("m_MailHeader"));
        if (!m_MailHeader)
            return;
        m_MailHeader->setChecked(!m_MailHeader->isChecked());
        if (ShownItemIndex < 0)
            return;
        // Only received mail carries the header on show; the other lists show their row again
        // without marking anything read.
        if (CurrentTable == QLatin1String("Mails"))
            DisplayMessage(ShownItemIndex);
        else
            afficheBox(ShownItemIndex, CurrentTable);
    } catch (const std::exception &) {
    }
    runDeferred();
}

void frmMain::mnuCopy_Click()
{
    // After the display under way: on the message it shows.
    if (deferWhileBusy([this] { mnuCopy_Click(); }))
        return;
    ViewCommands::Copy(CheckHTML->isChecked(), *HtmlMail, *HtmlMailText);
}

void frmMain::mnuSelectAll_Click()
{
    if (deferWhileBusy([this] { mnuSelectAll_Click(); }))
        return;
    ViewCommands::SelectAll(CheckHTML->isChecked(), *HtmlMail, *HtmlMailText);
}
