// Reply, reply to all and forward. ZeltoMail composes nothing itself: the quoted or
// forwarded message goes into Tmp/Temp.rtf below the program folder, recipients and
// subject travel as an escaped field list handed over beside it (to, copy, subject and
// "#": the body is that RTF file), so that no subject or address of a received mail can
// cut or steer it, whatever its length.
#include "mainwindow/frmMain.h"

#include "common/compose/ComposeRequest.h"
#include "common/misc/ProgramStart.h"
#include "common/misc/Globals.h"
#include "common/procedures/ProgramProcedures.h"
#include "mailstore/db/MailDatabase.h"
#include "mainwindow/display/DisplaySteps.h"
#include "platform/db/Database.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/process/Process.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"

#include <QDir>
#include <cerrno>
#include <QFile>
#include <QThread>
#include <QSqlRecord>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocumentFragment>

using Format = zelto::TextControl::Format;
namespace dlg = zelto::dialogs;

namespace {

enum Kind { Reply, ReplyAll, Forward };

std::function<void()> replyAllHook;

// The list control's "index out of bounds": no item at the shown position.
constexpr int NoItemError = 35600;

const QStringList ListedTables = {QStringLiteral("Mails"), QStringLiteral("Outbox"), QStringLiteral("Sent"),
                                  QStringLiteral("Trash")};

QString text(const QSqlRecord &r, const char *column)
{
    return r.value(QLatin1String(column)).toString();
}

// Tmp/Temp.rtf below the program folder, where ZeltoSendMail looks for the body. The
// folder holds medical text and decides what the composer sends: the user's alone, and
// refused when it belongs to someone else.
QString handOverFile()
{
    const QString folder = ComposeRequest::HandOverFolder();
    if (folder.isEmpty())
        throw zelto::vbErrorFromErrnoValue(errno, QStringLiteral("frmMain"));
    return folder + QStringLiteral("/Temp.rtf");
}

void saveHandOver(zelto::TextControl *control, const QString &path)
{
    // Written anew each time: a longer file left from before must not show through, and
    // a link, a pipe or a folder planted at the name is taken away.
    zelto::paths::removeEntry(path);
    if (!control->Save(path, Format::Rtf))
        throw zelto::VbError(zelto::vberr::PathFileAccess, QStringLiteral("Ecriture impossible : ") + path,
                             QStringLiteral("frmMain"));
}

// Inserts the RTF copy of the message at the control's caret, which then stands behind it.
// Taken from memory, not through a file another program could change in between, and read
// whole: a view's reading would give a large one's beginning.
void insertRtf(zelto::TextControl *control, const QString &rtf)
{
    if (!rtf.trimmed().startsWith(QLatin1String("{\\rtf")))
        return;
    const std::unique_ptr<QTextDocument> quoted = zelto::WholeDocument(zelto::PageContent::of(zelto::RtfPage(rtf), true));
    QTextCursor caret = control->textCursor();
    caret.insertFragment(QTextDocumentFragment(quoted.get()));
    control->setTextCursor(caret);
}

} // namespace

void frmMain::cmdReplyMessage_Click()
{
    if (CurrentTable == QLatin1String("Mails"))
        replyOrForward(Reply);
}

void frmMain::cmgReplyAll_Click()
{
    if (CurrentTable == QLatin1String("Mails"))
        replyOrForward(ReplyAll);
}

void frmMain::cmdTranfertMessage_Click()
{
    replyOrForward(Forward);
}

void frmMain::replyOrForward(int kind)
{
    if (deferWhileBusy([this, kind] { replyOrForward(kind); }))
        return;
    if (!RtfMail) {
        RtfMail = new zelto::TextControl(this);
        RtfMail->setObjectName(QStringLiteral("RtfMail"));
        RtfMail->hide();
    }
    try {
        const qint64 id = ShownMessageId();
        // A message chosen while the base is held cannot be read yet.
        if (id == 0 && chosenWhileHeld())
            throw zelto::VbError(zelto::vberr::JetFileInUse, BaseRefusedText, QStringLiteral("lvMessages"));
        if (id == 0)
            throw zelto::VbError(NoItemError, zelto::vbErrorDescription(NoItemError), QStringLiteral("lvMessages"));
        // A reply to all reads its recipients apart (megabytes for 100,000 people).
        const QString columns = kind == ReplyAll ? QStringLiteral("Subject, [From]") : QStringLiteral("*");
        const zelto::db::Rows rows = Conn.query(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") +
                                                    zelto::db::quoteIdentifier(CurrentTable, ListedTables) +
                                                    QStringLiteral(" WHERE id = ?"),
                                                {id});
        if (rows.isEmpty())
            throw zelto::VbError(3021, QStringLiteral("Aucun enregistrement en cours."), QStringLiteral("Conn"));
        const QSqlRecord &row = rows.first();
        const QString subject = text(row, "Subject");
        QString path = handOverFile();

        QString fields;
        if (kind == Forward) {
            RtfMail->clear();
            QTextCharFormat plain;
            plain.setFontFamilies({QStringLiteral("Arial")});
            plain.setFontPointSize(10);
            QTextCharFormat bold = plain;
            bold.setFontWeight(QFont::Bold);
            QTextCursor caret(RtfMail->document());
            caret.setCharFormat(plain);
            const auto put = [&caret](const QString &s, const QTextCharFormat &format) {
                caret.insertText(s, format);
            };
            const QString nl = QStringLiteral("\n");
            put(nl + nl, plain);
            put(QStringLiteral("--------Message Transféré--------:"), bold);
            put(nl, plain);
            put(QStringLiteral("Message de : "), bold);
            put(text(row, "From") + nl, plain);
            put(QStringLiteral("Adressé à : "), bold);
            put(text(row, "To") + nl, plain);
            put(QStringLiteral("Envoyé le  : "), bold);
            put(text(row, "Date") + nl, plain);
            put(QStringLiteral("Sujet : "), bold);
            put(subject + nl + nl, plain);
            RtfMail->setTextCursor(caret);

            insertRtf(RtfMail, ShownRtf());
            saveHandOver(RtfMail, path);
            fields = ComposeRequest::Forward(subject);
        } else {
            RtfMail->clear();
            QTextCursor caret(RtfMail->document());
            caret.insertText(QStringLiteral("\n\n-----Message Original--------:\n"));
            RtfMail->setTextCursor(caret);
            insertRtf(RtfMail, ShownRtf());
            saveHandOver(RtfMail, path);

            const QString address = BareAddress(text(row, "From"));
            if (kind == ReplyAll) {
                replyToAll({Conn.path(), id, OwnAddresses, address, subject, {}, {}, {}});
                return;
            }
            fields = ComposeRequest::Reply(address, QString(), subject);
        }
        startComposer(fields);
    } catch (const zelto::VbError &e) {
        if (tellIfRefused(e))
            return;
        if (e.number() == NoItemError)
            dlg::msgBox(QStringLiteral("Pas de message sélectionné..."), dlg::vbExclamation, QStringLiteral("Erreur..."));
        else
            dlg::msgBox(e.description(), dlg::vbCritical, QStringLiteral("Erreur..."));
    }
}

namespace {

// Everyone the received message went to, in To and in Cc, but the user and the sender, each
// once, and the composer's request replying to them. Run on a thread of its own, through a
// connection of its own: its columns are read as their stored bytes (as text, SQLite's
// conversion of megabytes would cost more than the rest).
QString replyAllRequest(const frmMain::ReplyAllRecipients &r)
{
    zelto::db::Database db(r.base);
    const zelto::db::Rows rows = db.query(QStringLiteral("SELECT CAST(ToFull AS BLOB), CAST([To] AS BLOB), "
                                                         "CAST(Header AS BLOB) FROM Mails WHERE id = ?"),
                                          {r.id});
    if (rows.isEmpty())
        throw zelto::VbError(3021, QStringLiteral("Aucun enregistrement en cours."), QStringLiteral("Conn"));
    QString recipients = QString::fromUtf8(rows.first().value(0).toByteArray());
    if (recipients.isEmpty())
        recipients = QString::fromUtf8(rows.first().value(1).toByteArray());
    recipients += QLatin1Char(',');
    recipients += MailDatabase::HeaderField(QString::fromUtf8(rows.first().value(2).toByteArray()), QLatin1StringView("cc"));
    const QString copy = ExtractAddresses(recipients, r.own + r.sender + QStringLiteral("§"));
    return ComposeRequest::Reply(r.sender, copy, r.subject);
}

} // namespace

void frmMain::replyToAll(ReplyAllRecipients recipients)
{
    // The copy list is made on a thread of its own, and the commands that follow wait for
    // the composer's start (busy()), as they wait for a display.
    auto work = std::make_shared<ReplyAllRecipients>(std::move(recipients));
    ++replying_;
    QThread *thread = QThread::create([work] {
        if (replyAllHook)
            replyAllHook();
        try {
            // The request is written to its hand-over file here too: it is as long as the list.
            QString why;
            if (const std::optional<QString> argument = ComposeRequest::Argument(replyAllRequest(*work), &why))
                work->argument = *argument;
            else
                work->notHandedOver = why;
        } catch (const zelto::VbError &e) {
            work->failure = e;
        }
    });
    connect(thread, &QThread::finished, this, [this, work] {
        --replying_;
        if (work->failure)
            dlg::msgBox(work->failure->number() == zelto::vberr::JetFileInUse ? BaseRefusedText
                                                                               : work->failure->description(),
                        work->failure->number() == zelto::vberr::JetFileInUse ? dlg::vbExclamation : dlg::vbCritical,
                        QStringLiteral("Erreur..."));
        else if (!work->notHandedOver.isEmpty())
            ProgramStart::Tell(work->notHandedOver);
        else
            ComposeRequest::StartWith(work->argument, this, [this] { refreshStaleOutbox(); });
        runDeferred();
    });
    // What it reads must not go before it: the program's end waits for it.
    zelto::AddPageWorker(thread);
    thread->start();
}

void frmMain::SetReplyAllHook(std::function<void()> hook)
{
    replyAllHook = std::move(hook);
}
