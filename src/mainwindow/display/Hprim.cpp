#include "mainwindow/display/Hprim.h"

#include "mainwindow/display/DisplaySteps.h"
#include "platform/db/Database.h"
#include "platform/error/VbError.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace Hprim {

bool HasLabBlock(const QString &text)
{
    return text.contains(QLatin1String("*LAB*"));
}

QStringList Split(const QString &text, QString &splitText)
{
    splitText = text;
    splitText.remove(QLatin1Char('\n'));
    splitText.replace(QLatin1Char('\r'), QStringLiteral("§§"));
    return splitText.split(QStringLiteral("§§"));
}

bool IsDate(const QString &text)
{
    static const QRegularExpression date(QStringLiteral(
        "^\\s*(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{2}|\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    const QRegularExpressionMatch m = date.match(text);
    if (!m.hasMatch())
        return false;
    int year = m.captured(4).toInt();
    if (m.captured(4).size() == 2)
        year += year < 30 ? 2000 : 1900;
    if (!QDate(year, m.captured(3).toInt(), m.captured(1).toInt()).isValid())
        return false;
    if (m.capturedLength(5) > 0)
        return QTime(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt()).isValid();
    return true;
}

bool IsResult(const QStringList &lines)
{
    return lines.size() >= 13 && IsDate(lines.at(9));
}

QString Header(const QStringList &lines)
{
    QString header;
    for (int i = 0; i < 12 && i < lines.size(); ++i)
        header += lines.at(i) + QStringLiteral("\r\n");
    return header;
}

void AppendBody(QString &body, const QStringList &lines, bool quoteFix)
{
    for (qsizetype i = 12; i < lines.size(); ++i)
        body += lines.at(i) + QStringLiteral("\r\n");
    // Fixing once after the last line equals fixing after each one.
    if (quoteFix && lines.size() > 12)
        body = DisplaySteps::QuoteFix(body);
}

QString Patient(const QStringList &lines)
{
    return lines.value(1) + QLatin1Char(' ') + lines.value(2);
}

bool PatientRecognisable(const QString &subject, const QStringList &lines)
{
    return !subject.startsWith(QLatin1String("-=>")) && !lines.value(1).trimmed().isEmpty();
}

bool RecordPatient(zelto::db::Database &db, const QString &messageId, const QString &patient)
{
    if (patient.size() > 64)
        return false;
    try {
        return db.exec(QStringLiteral("UPDATE Mails SET Patient = ? WHERE id = ?"), {patient, messageId.toLongLong()}) > 0;
    } catch (const zelto::VbError &) {
        return false;
    }
}

} // namespace Hprim
