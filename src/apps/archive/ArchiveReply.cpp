#include "apps/archive/ArchiveReply.h"

#include "common/compose/ComposeRequest.h"
#include "common/procedures/ProgramProcedures.h"
#include "mainwindow/display/DisplayPlan.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"

#include <QDir>
#include <QFile>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <sys/stat.h>

using Format = zelto::TextControl::Format;

namespace ArchiveClient {

QString ReplyFields(const QString &from, const QString &subject)
{
    return ComposeRequest::Reply(BareAddress(from), QString(), subject);
}

void ReplyToResult(zelto::db::Database &resultat, qint64 compteur)
{
    const zelto::db::Rows rows = resultat.query(QStringLiteral("SELECT * FROM RESULTAT WHERE Compteur = ?"), {compteur});
    if (rows.isEmpty())
        throw zelto::VbError(3021, QStringLiteral("Aucun enregistrement en cours."), QStringLiteral("ConnResultat"));
    const QSqlRecord &row = rows.first();
    const auto text = [&row](const char *name) { return row.value(QLatin1String(name)).toString(); };

    // What the text view shows of it, read whole: a view's reading of a large one would
    // give its beginning.
    const DisplayPlan::Plan plan = DisplayPlan::OfResult(text("TEXTE"), text("HtmlMessage"), text("RtfMessage"), false);
    const std::unique_ptr<QTextDocument> quoted = zelto::WholeDocument(plan.shown);

    zelto::TextControl body;
    QTextCursor caret(body.document());
    caret.insertText(QStringLiteral("\n\n-----Message Original--------:\n"));
    caret.insertFragment(QTextDocumentFragment(quoted.get()));

    // The composer's hand-over folder, the user's own.
    const QString folder = ComposeRequest::HandOverFolder();
    if (folder.isEmpty())
        throw zelto::vbErrorFromErrnoValue(errno, QStringLiteral("ReplyToResult"));
    const QString path = folder + QStringLiteral("/Temp.rtf");
    QFile::remove(path);
    if (!zelto::paths::replaceFile(path, body.SaveToMemory(Format::Rtf), QFile::ReadOwner | QFile::WriteOwner))
        throw zelto::vbErrorFromErrnoValue(errno ? errno : EACCES, QStringLiteral("ReplyToResult"));
    ComposeRequest::Start(ReplyFields(text("From"), text("Sujet")));
}

} // namespace ArchiveClient
