/*
 * Converts a rule between five forms: the "°"/"#"/"¤" text, the JSON exact form, a French
 * sentence, the stored statement text, and a bound UPDATE statement. StoredRule reads a row by
 * trying the JSON first and falling back to the text parser, which never fails. RuleStatement is
 * the only form that runs. It takes column names only from ColumnOfLabel and binds every value as
 * an escaped LIKE pattern. It returns nullopt when the rule cannot run.
 */
#include "mailstore/rules/RuleText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Rules {

namespace {

const QString Degree = QStringLiteral("°");
const QString Hash = QStringLiteral("#");
const QString Currency = QStringLiteral("¤");

enum class Join { None, And, Or };

// "Si" and any other text give None. RuleStatement accepts None only on the first condition.
Join joinOf(QStringView connector)
{
    if (connector == u"Et")
        return Join::And;
    if (connector == u"Ou")
        return Join::Or;
    return Join::None;
}

// None adds nothing, so the first condition opens the WHERE clause directly.
const char *joinText(Join join)
{
    switch (join) {
    case Join::And:
        return " AND ";
    case Join::Or:
        return " OR ";
    case Join::None:
        break;
    }
    return "";
}

// The value as a LIKE pattern that matches it anywhere, literally, with "\" as escape.
QString containsPattern(const QString &value)
{
    // Example: "50%_a\b" becomes "%50\%\_a\\b%", which with ESCAPE '\' matches that text literally
    // anywhere in the field.
    QString out;
    out.reserve(value.size() + 8);
    out += u'%';
    for (const QChar c : value) {
        if (c == u'%' || c == u'_' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'%';
    return out;
}

} // namespace

QString ColumnOfLabel(QStringView label)
{
    // The label must match exactly; any other case or spelling gives an empty column, which
    // RuleStatement rejects.
    if (label == QStringView(LabelAccount))
        return QStringLiteral("[Owner]");
    if (label == QStringView(LabelSender))
        return QStringLiteral("[From]");
    if (label == QStringView(LabelRecipient))
        return QStringLiteral("[To]");
    if (label == QStringView(LabelSubject))
        return QStringLiteral("[Subject]");
    if (label == QStringView(LabelBody))
        return QStringLiteral("[Message]");
    return {};
}

QString BuildRuleText(const Rule &rule)
{
    QString text;
    // Example: {Si, Expéditeur, labo} with folder Labo gives "Si°Expéditeur°labo#¤Labo".
    for (const Condition &c : rule.conditions)
        text += c.connector + Degree + c.label + Degree + c.value + Hash;
    text += Currency + rule.folder;
    return text;
}

Rule ParseRuleText(QStringView text)
{
    Rule rule;
    // Split always returns at least one piece, so halves[0] exists even when "#¤" is absent.
    const QList<QStringView> halves = text.split(u"#¤");
    rule.folder = halves.size() > 1 ? halves[1].toString() : QString();
    const QStringView conditions = halves[0];
    if (conditions.isEmpty())
        return rule;
    // Pieces between "#" that begin a condition ("connector°label°") start a new one; any
    // other piece belongs to the value before it.
    QList<QString> pieces;
    for (const QStringView piece : conditions.split(u'#')) {
        const qsizetype first = piece.indexOf(u'°');
        // A piece opens a condition only if it holds two "°". Example: "Si°Sujet du message°a#b"
        // splits into "Si°Sujet du message°a" and "b"; "b" has none, so it rejoins as the value
        // "a#b".
        const bool starts = first >= 0 && piece.indexOf(u'°', first + 1) > first;
        if (pieces.isEmpty() || starts)
            pieces.append(piece.toString());
        else
            pieces.last() += u'#' + piece.toString();
    }
    for (const QString &piece : std::as_const(pieces)) {
        Condition c;
        const qsizetype first = piece.indexOf(u'°');
        const qsizetype second = first >= 0 ? piece.indexOf(u'°', first + 1) : -1;
        // A piece with no "°" is all connector. With one "°", the rest is the label and the value
        // is empty.
        c.connector = first < 0 ? piece : piece.left(first);
        c.label = first < 0 ? QString() : second < 0 ? piece.mid(first + 1) : piece.mid(first + 1, second - first - 1);
        c.value = second < 0 ? QString() : piece.mid(second + 1);
        rule.conditions.append(c);
    }
    return rule;
}

QString BuildRuleData(const Rule &rule)
{
    QJsonArray conditions;
    for (const Condition &c : rule.conditions)
        conditions.append(QJsonArray{c.connector, c.label, c.value});
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("conditions"), conditions},
                                                       {QStringLiteral("folder"), rule.folder}})
                                 .toJson(QJsonDocument::Compact));
}

std::optional<Rule> ParseRuleData(QStringView data)
{
    // Any malformed part rejects the whole data, so StoredRule falls back to the text. A condition
    // that is not an array reads as empty and fails the size check.
    if (data.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QStringLiteral("conditions")).isArray() || !o.value(QStringLiteral("folder")).isString())
        return std::nullopt;
    Rule rule;
    rule.folder = o.value(QStringLiteral("folder")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("conditions")).toArray()) {
        const QJsonArray a = v.toArray();
        if (a.size() != 3)
            return std::nullopt;
        rule.conditions.append({a[0].toString(), a[1].toString(), a[2].toString()});
    }
    return rule;
}

Rule StoredRule(QStringView text, QStringView data)
{
    if (const auto exact = ParseRuleData(data))
        return *exact;
    return ParseRuleText(text);
}

QString Describe(const Rule &rule)
{
    QString sentence;
    for (const Condition &c : rule.conditions)
        sentence += c.connector + QStringLiteral(" le champ ") + c.label + QStringLiteral(" contient '") + c.value +
                    QStringLiteral("' ");
    return sentence + QStringLiteral("ALORS déplacer le message vers le dossier '") + rule.folder +
           QStringLiteral("'.");
}

QString BuildRuleSql(const Rule &rule)
{
    QString where = QStringLiteral("(");
    for (const Condition &c : rule.conditions) {
        where += QLatin1String(joinText(joinOf(c.connector)));
        where += ColumnOfLabel(c.label);
        where += QStringLiteral(" LIKE '%") + c.value + QStringLiteral("%'");
    }
    return QStringLiteral("UPDATE Mails SET Box = '") + rule.folder + QStringLiteral("' WHERE ") + where
           + QStringLiteral(")");
}

std::optional<BoundStatement> RuleStatement(const Rule &rule, const QString &fromBox)
{
    if (rule.conditions.isEmpty() || rule.folder.isEmpty())
        return std::nullopt;
    BoundStatement st;
    // Values are bound in placeholder order: the folder first, then one pattern per condition, and
    // fromBox last.
    st.values.append(rule.folder);
    QString where;
    for (qsizetype i = 0; i < rule.conditions.size(); ++i) {
        const Condition &c = rule.conditions[i];
        const Join join = joinOf(c.connector);
        // The first condition must have no join and each later one must have one. For example,
        // [Si, Ou] passes, but [Et, …] or [Si, Si] gives nullopt.
        if ((i == 0) != (join == Join::None))
            return std::nullopt;
        const QString column = ColumnOfLabel(c.label);
        if (column.isEmpty())
            return std::nullopt;
        where += QLatin1String(joinText(join)) + column + QStringLiteral(" LIKE ? ESCAPE '\\'");
        QString value = c.value;
        // The replacement runs before containsPattern escapes "_", so the "_" then matches only a
        // literal "_".
        if (column == QLatin1String("[Subject]"))
            value.replace(u'"', u'_').replace(u'#', u'_');
        st.values.append(containsPattern(value));
    }
    // "AND Box = ?" limits the move to fromBox. FileUnsorted passes "@", so mail an earlier rule
    // already filed is not taken again.
    st.sql = QStringLiteral("UPDATE Mails SET Box = ? WHERE (") + where + QStringLiteral(") AND Box = ?");
    st.values.append(fromBox);
    return st;
}

} // namespace Rules
