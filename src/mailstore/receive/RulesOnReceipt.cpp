#include "mailstore/receive/RulesOnReceipt.h"

#include "platform/error/VbError.h"
#include "settings/rules/RuleText.h"

namespace {

const QString Unsorted = QStringLiteral("@");
const QString Inbox = QStringLiteral("§");

void say(const std::function<void(const QString &)> &status, const QString &text)
{
    if (status)
        status(text);
}

} // namespace

void RèglesMessages(zelto::db::Database &db, const std::function<void(const QString &)> &status)
{
    say(status, QStringLiteral("Application des règles de messages..."));
    zelto::db::Rows rules;
    try {
        rules = db.query(QStringLiteral("SELECT Rule, RuleData FROM Regles ORDER BY Ordre"));
    } catch (const zelto::VbError &) {
        // No rule can run; the mail still goes to the inbox below.
    }
    for (const QSqlRecord &row : rules) {
        const auto statement =
            Rules::RuleStatement(Rules::StoredRule(row.value(0).toString(), row.value(1).toString()), Unsorted);
        if (!statement)
            continue;
        try {
            db.exec(statement->sql, statement->values);
        } catch (const zelto::VbError &) {
            // A rule that fails leaves the others working.
        }
    }
    try {
        db.exec(QStringLiteral("UPDATE Mails SET Box = ? WHERE Box = ?"), {Inbox, Unsorted});
    } catch (const zelto::VbError &) {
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
