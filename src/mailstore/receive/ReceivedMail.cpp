#include "mailstore/receive/ReceivedMail.h"

#include "common/misc/OperationFichier.h"
#include "common/procedures/ProgramProcedures.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/mime/vbMime.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <QSqlRecord>

namespace ReceivedMail {

namespace {

const QString DateForm = QStringLiteral("yyyy/MM/dd HH:mm:ss");

// The message's own date when it is one, else the time of storing: the column is part of
// the unique index, so it always holds this one form.
QString storedDate(const QString &date, const QString &now)
{
    if (date.isEmpty() || !QDateTime::fromString(date, DateForm).isValid())
        return now;
    return date;
}

QString plainBody(const MailRecord &r)
{
    if (!r.Message.isEmpty() || r.HTMLMessage.isEmpty())
        return r.Message;
    try {
        return DecodeHtmlEntities(r.HTMLMessage);
    } catch (...) {
        return r.HTMLMessage;
    }
}

// What tells one message from another that shares its account, addresses, date and
// subject: its Message-ID, else the digest of the whole message.
QString messageKey(const MailRecord &r)
{
    const QString id = MailDatabase::MessageIdKey(r.Header);
    if (!id.isEmpty() || r.Digest.isEmpty())
        return id;
    return QStringLiteral("raw:") + QString::fromLatin1(r.Digest);
}

// The same message is already stored for this account: the same key, or, in a row that an
// older program stored without one, the same header. The date is left out, since a
// message without one is stored under the time of its first receipt.
bool alreadyStored(zelto::db::Database &db, const MailRecord &r, const QString &account, const QString &key)
{
    const zelto::db::Rows rows = db.query(
        QStringLiteral("SELECT MessageKey, Header FROM Mails WHERE Owner = ? AND [To] = ? AND [From] = ? "
                       "AND Subject = ? AND (MessageKey = ? OR MessageKey = '')"),
        {account, r.To.left(255), r.From, r.Subject, key});
    for (const QSqlRecord &row : rows) {
        const QString stored = row.value(0).toString();
        if (stored.isEmpty() ? row.value(1).toString() == r.Header : stored == key)
            return true;
    }
    return false;
}

void storeOne(zelto::db::Database &db, const MailRecord &r, const QString &account, const QDate &today,
              const QString &now, const QString &key)
{
    // A record the parser could not fill still reaches a folder the user sees.
    const QString box = r.Box.isEmpty() ? QStringLiteral("@") : r.Box;
    db.exec(QStringLiteral("INSERT INTO Mails (Owner, RecievedDate, [To], ToFull, [From], [Date], Size, Subject, "
                           "Message, Priority, HTMLMessage, Header, Box, NotRead, MessageKey) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {account, today, r.To.left(255), r.To, r.From, storedDate(r.Date, now), r.Size, r.Subject, plainBody(r),
             int(r.Priority), r.HTMLMessage, r.Header, box, true, key});
    const qint64 id = db.lastInsertId();
    for (const MailAttachment &a : r.Attachments) {
        if (a.Name.isEmpty())
            continue;
        db.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata) VALUES (?, ?, ?)"),
                {id, OperationFichier::SafeFileName(a.Name), vbMime::DecodeAttachment(a.Lines)});
    }
}

} // namespace

StoreResult StoreRecords(zelto::db::Database &db, const QList<MailRecord> &records, const QString &account,
                         const QDateTime &now)
{
    StoreResult result;
    result.kept = QList<bool>(records.size(), false);
    if (records.isEmpty())
        return result;
    const QString nowText = now.toString(DateForm);
    const QDate today = now.date();

    // One transaction for the receive, one savepoint per message: a message is stored
    // whole or not at all, and nothing counts as kept before the commit.
    try {
        db.begin();
    } catch (const zelto::VbError &e) {
        result.errors.append(e.description());
        return result;
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
        try {
            db.exec(QStringLiteral("SAVEPOINT mail"));
        } catch (const zelto::VbError &e) {
            result.errors.append(e.description());
            continue;
        }
        try {
            const QString key = messageKey(records[i]);
            if (alreadyStored(db, records[i], account, key)) {
                ++result.duplicates;
            } else {
                storeOne(db, records[i], account, today, nowText, key);
                ++result.stored;
            }
            db.exec(QStringLiteral("RELEASE mail"));
            result.kept[i] = true;
        } catch (const zelto::VbError &e) {
            // Any refusal, the unique index's included, leaves the message on the server:
            // it is not the same message as one already stored.
            try {
                db.exec(QStringLiteral("ROLLBACK TO mail"));
                db.exec(QStringLiteral("RELEASE mail"));
            } catch (const zelto::VbError &) {
            }
            result.errors.append(e.description());
        }
    }
    try {
        db.commit();
    } catch (const zelto::VbError &e) {
        try {
            db.rollback();
        } catch (const zelto::VbError &) {
        }
        result.kept.fill(false);
        result.stored = 0;
        result.duplicates = 0;
        result.errors.append(e.description());
    }
    return result;
}

void ReportFailures(const StoreResult &result)
{
    QStringList seen;
    for (const QString &error : result.errors) {
        if (seen.contains(error))
            continue;
        seen.append(error);
        zelto::dialogs::msgBox(QStringLiteral("Erreur lors de la sauvegarde des E-Mails!\r\n") + error);
    }
}

} // namespace ReceivedMail
