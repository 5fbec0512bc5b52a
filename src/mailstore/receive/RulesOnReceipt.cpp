#include "mailstore/receive/RulesOnReceipt.h"

#include "mailstore/rules/RuleText.h"
#include "platform/db/Statement.h"
#include "platform/error/VbError.h"

#include <sqlite3.h>

namespace {

const QString Unsorted = QStringLiteral("@");
const QString Inbox = QStringLiteral("§");

void say(const std::function<void(const QString &)> &status, const QString &text)
{
    if (status)
        status(text);
}

} // namespace

void FileUnsorted(zelto::db::Database &db)
{
    // Failures of the base itself end the filing; SQLite may have ended the transaction.
    const auto fatal = [&db](const zelto::VbError &e) {
        sqlite3 *handle = db.handle();
        return e.number() == zelto::vberr::DiskFull || e.number() == zelto::vberr::JetFileInUse
               || (handle && sqlite3_get_autocommit(handle));
    };
    zelto::db::Rows rules;
    try {
        rules = db.query(QStringLiteral("SELECT Rule, RuleData FROM Regles ORDER BY Ordre"));
    } catch (const zelto::VbError &e) {
        if (fatal(e))
            throw;
        // No rule can run; the mail still goes to the inbox below.
    }
    for (const QSqlRecord &row : rules) {
        const auto statement =
            Rules::RuleStatement(Rules::StoredRule(row.value(0).toString(), row.value(1).toString()), Unsorted);
        if (!statement)
            continue;
        try {
            db.exec(statement->sql, statement->values);
        } catch (const zelto::VbError &e) {
            // A rule that fails leaves the others working.
            if (fatal(e))
                throw;
        }
    }
    db.exec(QStringLiteral("UPDATE Mails SET Box = ? WHERE Box = ?"), {Inbox, Unsorted});
}

void RèglesMessages(zelto::db::Database &db, const std::function<void(const QString &)> &status)
{
    say(status, QStringLiteral("Application des règles de messages..."));
    // One transaction for all the rules: the mail is written once, not once for each rule
    // that moves some of it.
    const zelto::db::BulkWrite bulk(db);
    try {
        zelto::db::Transaction transaction(db);
        FileUnsorted(db);
        transaction.commit();
    } catch (const zelto::VbError &) {
        // The mail left unsorted is filed at the next receive.
    }
    say(status, QStringLiteral("*****"));
}

void RèglesMessages2(zelto::db::Database &db, const QString &ruleText, const QString &ruleData)
{
    const auto statement = Rules::RuleStatement(Rules::StoredRule(ruleText, ruleData), Inbox);
    if (!statement)
        throw zelto::VbError(zelto::vberr::JetGeneric,
                             QStringLiteral("Cette règle ne peut pas être appliquée : une condition est incomplète."),
                             QStringLiteral("RèglesMessages2"));
    db.exec(statement->sql, statement->values);
}
