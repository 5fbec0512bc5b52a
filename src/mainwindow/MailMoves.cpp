/*
 * Moves mail rows between Mails and Trash by copying them with INSERT … SELECT over a fixed column
 * list and then deleting the source row, and empties Trash together with its attachments. MoveRow
 * relies on CopyRow and deletes only after the copy inserted its row; EmptyTrash runs its two
 * deletes in a transaction of its own.
 */
#include "mainwindow/MailMoves.h"

#include <QStringList>

namespace {

const QStringList MailTables = {QStringLiteral("Mails"), QStringLiteral("Trash")};

// Every column of Mails; Trash has the same ones. Named, so the copy does not depend on
// the order in which upgrades added them.
const QString Columns = QStringLiteral(
    "[id], [Owner], [To], [From], [Date], [Subject], [Message], [HTMLMessage], [Header], [Size], [ToFull], "
    "[NotRead], [HPRIMExported], [Priority], [ReadConfirm], [Box], [RecievedDate], [Patient], [MessageKey]");

} // namespace

namespace MailMoves {

bool CopyRow(zelto::db::Database &db, const QString &from, const QString &to, qint64 id)
{
    const QString source = zelto::db::quoteIdentifier(from, MailTables);
    const QString target = zelto::db::quoteIdentifier(to, MailTables);
    // Table names cannot be bound as parameters, so they go into the text through quoteIdentifier;
    // the id is bound. Only exactly one inserted row counts as a copy.
    return db.exec(QStringLiteral("INSERT INTO ") + target + QStringLiteral(" (") + Columns + QStringLiteral(") SELECT ") +
                       Columns + QStringLiteral(" FROM ") + source + QStringLiteral(" WHERE id = ?"),
                   {id}) == 1;
}

bool MoveRow(zelto::db::Database &db, const QString &from, const QString &to, qint64 id)
{
    if (!CopyRow(db, from, to, id))
        return false;
    // The delete's result is not checked.
    db.exec(QStringLiteral("DELETE FROM ") + zelto::db::quoteIdentifier(from, MailTables) + QStringLiteral(" WHERE id = ?"),
            {id});
    return true;
}

void EmptyTrash(zelto::db::Database &db)
{
    zelto::db::Transaction t(db);
    // Attachments go before the Trash rows because the subquery needs those ids; a message id also
    // present in Mails keeps its attachments.
    db.exec(QStringLiteral(
        "DELETE FROM attachments WHERE email IN (SELECT id FROM Trash) AND email NOT IN (SELECT id FROM Mails)"));
    db.exec(QStringLiteral("DELETE FROM Trash"));
    // Reached only if neither delete threw.
    t.commit();
}

} // namespace MailMoves
