#pragma once
// A message rule: its stored text (column Regles.Rule), the statement text stored beside it
// (column Regles.RuleSql, kept for older readers and never executed), and the statement
// that actually files mail, built here with fixed column names and bound values.
//
// Rule text: for each condition "connector°label°value#", then "¤folder".
//   Si°Expéditeur°labo#Et°Sujet du message°bilan#¤Labo
// Nothing is escaped in it; a value holding "°", "#" or "¤" does not read back as written.
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariantList>

#include <optional>

namespace Rules {

// The five field labels and the column of Mails each one searches.
inline constexpr char16_t LabelAccount[] = u"Nom du compte";
inline constexpr char16_t LabelSender[] = u"Expéditeur";
inline constexpr char16_t LabelRecipient[] = u"Destinataire";
inline constexpr char16_t LabelSubject[] = u"Sujet du message";
inline constexpr char16_t LabelBody[] = u"Corps du message";

struct Condition {
    QString connector; // "Si" for the first condition, "Et" or "Ou" for later ones
    QString label;     // one of the five labels
    QString value;     // text the field must contain
    bool operator==(const Condition &) const = default;
};

struct Rule {
    QList<Condition> conditions;
    QString folder;
    bool operator==(const Rule &) const = default;
};

// "[From]" for "Expéditeur" and so on; empty for any other label.
QString ColumnOfLabel(QStringView label);

QString BuildRuleText(const Rule &rule);
// Never fails: missing pieces read as empty texts.
Rule ParseRuleText(QStringView text);

// The statement text the rule editor stores in RuleSql, as older readers expect it:
//   UPDATE Mails SET Box = 'Labo' WHERE ([From] LIKE '%labo%' AND [Subject] LIKE '%bilan%')
QString BuildRuleSql(const Rule &rule);

struct BoundStatement {
    QString sql;
    QVariantList values;
};

// The statement that moves the mails of folder marker `fromBox` matched by the rule into its
// folder. Each value matches literally, in any case (quotes and the wildcards "%" and "_"
// included); connectors join with SQL precedence (AND before OR) as the stored form does.
// No statement (nullopt) for a rule that the stored form could not run either (no condition,
// a label outside the five, "Et"/"Ou" on the first condition, a later condition joined by
// anything else), nor for a rule without a folder, which would hide the mail it moves.
std::optional<BoundStatement> RuleStatement(const Rule &rule, const QString &fromBox);

} // namespace Rules
