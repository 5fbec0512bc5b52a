#include "settings/rules/RuleText.h"

namespace Rules {

namespace {

const QString Degree = QStringLiteral("°");
const QString Hash = QStringLiteral("#");
const QString Currency = QStringLiteral("¤");

enum class Join { None, And, Or };

Join joinOf(QStringView connector)
{
    if (connector == u"Et")
        return Join::And;
    if (connector == u"Ou")
        return Join::Or;
    return Join::None;
}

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
    for (const Condition &c : rule.conditions)
        text += c.connector + Degree + c.label + Degree + c.value + Hash;
    text += Currency + rule.folder;
    return text;
}

Rule ParseRuleText(QStringView text)
{
    Rule rule;
    const QList<QStringView> halves = text.split(u"#¤");
    rule.folder = halves.size() > 1 ? halves[1].toString() : QString();
    if (halves[0].isEmpty())
        return rule;
    for (const QStringView piece : halves[0].split(u'#')) {
        const QList<QStringView> parts = piece.split(u'°');
        Condition c;
        c.connector = parts[0].toString();
        c.label = parts.size() > 1 ? parts[1].toString() : QString();
        c.value = parts.size() > 2 ? parts[2].toString() : QString();
        rule.conditions.append(c);
    }
    return rule;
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
    st.values.append(rule.folder);
    QString where;
    for (qsizetype i = 0; i < rule.conditions.size(); ++i) {
        const Condition &c = rule.conditions[i];
        const Join join = joinOf(c.connector);
        if ((i == 0) != (join == Join::None))
            return std::nullopt;
        const QString column = ColumnOfLabel(c.label);
        if (column.isEmpty())
            return std::nullopt;
        where += QLatin1String(joinText(join)) + column + QStringLiteral(" LIKE ? ESCAPE '\\'");
        st.values.append(containsPattern(c.value));
    }
    st.sql = QStringLiteral("UPDATE Mails SET Box = ? WHERE (") + where + QStringLiteral(") AND Box = ?");
    st.values.append(fromBox);
    return st;
}

} // namespace Rules
