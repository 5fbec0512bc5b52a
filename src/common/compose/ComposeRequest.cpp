#include "common/compose/ComposeRequest.h"

#include <QByteArray>
#include <QUrl>

namespace ComposeRequest {
namespace {

constexpr char FieldSeparator = '|';

QString withoutControlChars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() >= 32 && c.unicode() != 127)
            out += c;
    }
    return out;
}

} // namespace

QString Encode(const QStringList &fields)
{
    QByteArray line = QByteArray(Prefix.data(), Prefix.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += FieldSeparator;
        line += QUrl::toPercentEncoding(withoutControlChars(fields.at(i)));
    }
    return QString::fromLatin1(line);
}

std::optional<QStringList> Decode(const QString &line)
{
    if (!line.startsWith(Prefix))
        return std::nullopt;
    QStringList fields;
    for (const QString &field : line.mid(Prefix.size()).split(QLatin1Char(FieldSeparator)))
        fields << QUrl::fromPercentEncoding(field.toLatin1());
    return fields;
}

QString Reply(const QString &to, const QString &copy, const QString &subject)
{
    return Encode({to, copy, QString(), QStringLiteral("Re: ") + subject, QStringLiteral("#")});
}

QString Forward(const QString &subject)
{
    return Encode({QString(), QString(), QString(), QStringLiteral("Tr: ") + subject, QStringLiteral("#")});
}

QString WriteTo(const QString &address)
{
    return Encode({address, QString(), QString(), QString(), QString()});
}

} // namespace ComposeRequest
