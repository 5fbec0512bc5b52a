// Printing and saving the result on display.
#include "apps/archive/ArchiveMain.h"

#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPrinter>
#include <QSqlRecord>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <optional>

using zelto::VbError;
namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

namespace {

struct PrintedRow {
    QString texte, html, from, addressee, sujet;
};

// The row of the result on display; nullopt when there is none.
std::optional<PrintedRow> rowOnDisplay()
{
    if (CurrentMessageId.isEmpty())
        return std::nullopt;
    const zelto::db::Rows rows = ConnResultat.query(QStringLiteral("SELECT * FROM RESULTAT WHERE Compteur = ?"),
                                                    {CurrentMessageId.toLongLong()});
    if (rows.isEmpty())
        return std::nullopt;
    const QSqlRecord &r = rows.first();
    const auto text = [&r](const char *name) { return r.value(QLatin1String(name)).toString(); };
    QString addressee = text("Owner");
    if (addressee.startsWith(u'-'))
        addressee = QStringLiteral(" - ");
    return PrintedRow{text("TEXTE"), text("HtmlMessage"), text("From"), addressee, text("Sujet")};
}

} // namespace

void frmMain::m_SaveMessage_Click()
{
    const QString failed = QStringLiteral("Désolé, impossible de sauvegarder le message!");
    std::optional<PrintedRow> row;
    try {
        row = rowOnDisplay();
    } catch (const VbError &) {
    }
    const QString texte = row ? ResultText(row->texte, row->html) : QString();
    const QString body = !row ? QString() : !texte.isEmpty() ? texte : row->html;
    if (body.isEmpty()) {
        dialogs::msgBox(failed, dialogs::vbOKOnly, QApplication::applicationName());
        return;
    }
    const QString content = QStringLiteral("From: ") + row->from + QStringLiteral("\r\nTo:") + row->addressee +
                            QStringLiteral("\r\nSubject: ") + row->sujet + QStringLiteral("\r\n\r\n") + body;
    const QString target = dialogs::getSaveFileName(QStringLiteral("Sauver le texte de l'e-mail"), QString(),
                                                    QStringLiteral("Mail.txt"),
                                                    QStringLiteral("Fichiers texte (*.txt);;Tous les fichiers (*)"), this);
    if (target.isEmpty())
        return;
    if (!zelto::paths::replaceFile(target, zelto::textFileBytes(content), QFile::ReadOwner | QFile::WriteOwner))
        dialogs::msgBox(failed, dialogs::vbOKOnly, QApplication::applicationName());
}

void frmMain::cmdPrintMessage_Click()
{
    std::optional<PrintedRow> row;
    try {
        row = rowOnDisplay();
    } catch (const VbError &) {
    }
    if (!row)
        return;
    if (CheckHTML->isChecked())
        HtmlMail->FinishLoading();
    else
        HtmlMailText->FinishLoading();
    const QTextDocument *shownDocument = CheckHTML->isChecked() ? HtmlMail->document() : HtmlMailText->document();
    // The shown page's copy takes its pictures as the view does, the header lines first.
    const std::unique_ptr<QTextDocument> copy = zelto::PageCopy(*shownDocument);
    QTextDocument &page = *copy;
    QTextCursor caret(&page);
    caret.movePosition(QTextCursor::Start);
    caret.insertText(QStringLiteral("Expéditeur   : ") + row->from + QStringLiteral("\nDestinataire : ") + row->addressee +
                     QStringLiteral("\nSujet        : ") + row->sujet + QStringLiteral("\n\n"), QTextCharFormat());
    std::unique_ptr<QPrinter> printer;
    QPagedPaintDevice *device = PrinterOverride;
    if (!device) {
        printer = std::make_unique<QPrinter>();
        device = printer.get();
    }
    // A printer that can take no job (none installed) is told, not passed over in silence.
    if (printer && !zelto::PrinterCanPrint(*printer)) {
        dialogs::msgBox(QStringLiteral("Erreur d'impression : ") + zelto::vbErrorDescription(zelto::vberr::PrinterError), dialogs::vbOKOnly,
                        QApplication::applicationName());
        return;
    }
    page.print(device);
}

} // namespace ArchiveClient
