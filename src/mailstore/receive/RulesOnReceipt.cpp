#include "mailstore/receive/RulesOnReceipt.h"

#include "mailstore/rules/RuleText.h"
#include "platform/db/JetText.h"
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

// The rules as stored: name, rule, and the row's key.
struct StoredRow {
    qint64 key;
    QString name;
    Rules::Rule rule;
};

QList<StoredRow> storedRules(zelto::db::Database &db)
{
    QList<StoredRow> out;
    for (const QSqlRecord &row : db.query(QStringLiteral("SELECT rowid, Nom, Rule, RuleData FROM Regles ORDER BY Ordre")))
        out.append({row.value(0).toLongLong(), row.value(1).toString(),
                    Rules::StoredRule(row.value(2).toString(), row.value(3).toString())});
    return out;
}

} // namespace

bool FolderExists(zelto::db::Database &db, const QString &folder)
{
    return folder == Inbox || db.scalar(QStringLiteral("SELECT COUNT(*) FROM InBox WHERE Box = ?"), {folder}).toInt() > 0;
}

QList<RuleWithoutFolder> FileUnsorted(zelto::db::Database &db)
{
    // Failures of the base itself end the filing; SQLite may have ended the transaction.
    const auto fatal = [&db](const zelto::VbError &e) {
        sqlite3 *handle = db.handle();
        return e.number() == zelto::vberr::DiskFull || e.number() == zelto::vberr::JetFileInUse
               || (handle && sqlite3_get_autocommit(handle));
    };
    QList<StoredRow> rules;
    try {
        rules = storedRules(db);
    } catch (const zelto::VbError &e) {
        if (fatal(e))
            throw;
        // No rule can run; the mail still goes to the inbox below.
    }
    QList<RuleWithoutFolder> withoutFolder;
    for (StoredRow &row : rules) {
        try {
            // Mail is never filed where the folder tree shows nothing: the rule still takes
            // what it matches, so that no later rule does, but into the inbox.
            const bool gone = !row.rule.folder.isEmpty() && !FolderExists(db, row.rule.folder);
            const QString folder = row.rule.folder;
            if (gone)
                row.rule.folder = Inbox;
            const auto statement = Rules::RuleStatement(row.rule, Unsorted);
            if (!statement)
                continue;
            if (db.exec(statement->sql, statement->values) > 0 && gone)
                withoutFolder.append({row.name, folder});
        } catch (const zelto::VbError &e) {
            // A rule that fails leaves the others working.
            if (fatal(e))
                throw;
        }
    }
    db.exec(QStringLiteral("UPDATE Mails SET Box = ? WHERE Box = ?"), {Inbox, Unsorted});
    return withoutFolder;
}

QList<RuleWithoutFolder> RèglesMessages(zelto::db::Database &db, const std::function<void(const QString &)> &status)
{
    say(status, QStringLiteral("Application des règles de messages..."));
    // One transaction for all the rules: the mail is written once, not once for each rule
    // that moves some of it.
    const zelto::db::BulkWrite bulk(db);
    QList<RuleWithoutFolder> withoutFolder;
    try {
        zelto::db::Transaction transaction(db);
        withoutFolder = FileUnsorted(db);
        transaction.commit();
    } catch (const zelto::VbError &) {
        // The mail left unsorted is filed at the next receive.
        withoutFolder.clear();
    }
    say(status, QStringLiteral("*****"));
    return withoutFolder;
}

void RèglesMessages2(zelto::db::Database &db, const QString &ruleText, const QString &ruleData)
{
    const Rules::Rule rule = Rules::StoredRule(ruleText, ruleData);
    const auto statement = Rules::RuleStatement(rule, Inbox);
    if (!statement)
        throw zelto::VbError(zelto::vberr::JetGeneric,
                             QStringLiteral("Cette règle ne peut pas être appliquée : une condition est incomplète."),
                             QStringLiteral("RèglesMessages2"));
    if (!FolderExists(db, rule.folder))
        throw zelto::VbError(zelto::vberr::JetGeneric,
                             QStringLiteral("Cette règle ne peut pas être appliquée : le dossier « %1 » n'existe plus.")
                                 .arg(rule.folder),
                             QStringLiteral("RèglesMessages2"));
    db.exec(statement->sql, statement->values);
}

QStringList RulesFilingInto(zelto::db::Database &db, const QString &folder)
{
    QStringList names;
    for (const StoredRow &row : storedRules(db))
        if (zelto::db::compareText(row.rule.folder, folder) == 0)
            names << row.name;
    return names;
}

void ChangeRulesFilingInto(zelto::db::Database &db, const QString &folder, const std::optional<QString> &to)
{
    for (StoredRow &row : storedRules(db)) {
        if (zelto::db::compareText(row.rule.folder, folder) != 0)
            continue;
        if (!to) {
            db.exec(QStringLiteral("DELETE FROM Regles WHERE rowid = ?"), {row.key});
            continue;
        }
        row.rule.folder = *to;
        db.exec(QStringLiteral("UPDATE Regles SET Rule = ?, RuleSql = ?, RuleData = ? WHERE rowid = ?"),
                {Rules::BuildRuleText(row.rule), Rules::BuildRuleSql(row.rule), Rules::BuildRuleData(row.rule), row.key});
    }
}
