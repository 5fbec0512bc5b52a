#pragma once
// A message rule: its stored text (column Regles.Rule), the statement text stored beside it
// (column Regles.RuleSql, kept for older readers and never executed), and the statement
// that actually files mail, built here with fixed column names and bound values.
//
// Rule text: for each condition "connector°label°value#", then "¤folder".
//   Si°Expéditeur°labo#Et°Sujet du message°bilan#¤Labo
// Nothing is escaped in it, so a value holding "°", "#" or "¤" may not read back as
// written. The exact rule is therefore stored beside it (column Regles.RuleData, JSON);
// the text keeps its form for the programs that read only it.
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
// Never fails: missing pieces read as empty texts. A value runs to the end of its
// condition ("°" included), and a "#" ends a condition only when the next one follows
// ("connector°label°"), so that most values holding the separators still read right.
Rule ParseRuleText(QStringView text);

// The exact rule as stored in Regles.RuleData, and back; nullopt for an empty or
// unreadable text.
QString BuildRuleData(const Rule &rule);
std::optional<Rule> ParseRuleData(QStringView data);
// The rule a stored row stands for: its exact form when it has one, else its text
// (rules stored by older programs).
Rule StoredRule(QStringView text, QStringView data);

// The rule in words, as the rules window lists it:
//   Si le champ Expéditeur contient 'labo' ALORS déplacer le message vers le dossier 'Labo'.
QString Describe(const Rule &rule);

// The statement text the rule editor stores in RuleSql, as older readers expect it:
//   UPDATE Mails SET Box = 'Labo' WHERE ([From] LIKE '%labo%' AND [Subject] LIKE '%bilan%')
QString BuildRuleSql(const Rule &rule);

struct BoundStatement {
    QString sql;
    QVariantList values;
};

// The statement that moves the mails of folder marker `fromBox` matched by the rule into its
// folder. Each value matches literally, in any case (quotes and the wildcards "%" and "_"
// included); a subject value has its double quotes and "#" read as "_", as received subjects
// are stored. Connectors join with SQL precedence (AND before OR) as the stored form does.
// No statement (nullopt) for a rule that the stored form could not run either (no condition,
// a label outside the five, "Et"/"Ou" on the first condition, a later condition joined by
// anything else), nor for a rule without a folder, which would hide the mail it moves.
std::optional<BoundStatement> RuleStatement(const Rule &rule, const QString &fromBox);

} // namespace Rules
