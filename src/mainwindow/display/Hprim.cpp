#include "mainwindow/display/Hprim.h"

#include "mainwindow/display/DisplaySteps.h"
#include "platform/db/Database.h"
#include "platform/error/VbError.h"
#include "practice/hprim/HprimText.h"

#include <algorithm>

namespace Hprim {

QStringList Split(const QString &text, QString &splitText)
{
    splitText = text;
    splitText.remove(QLatin1Char('\n'));
    splitText.replace(QLatin1Char('\r'), QStringLiteral("§§"));
    // The lines as the exports and the import cut them, so that a text is a result on every
    // road or on none.
    return text.isEmpty() ? QStringList{QString()} : HprimText::CutLines(text);
}

bool IsDate(const QString &text)
{
    return HprimText::IsDate(text);
}

bool IsResult(const QStringList &lines)
{
    return HprimText::IsHprimText(lines);
}

namespace {

// The first result's header, after the blank lines before it.
int first(const QStringList &lines)
{
    return std::max(HprimText::FirstHeader(lines), 0);
}

} // namespace

QString Header(const QStringList &lines)
{
    return HprimText::HeaderText(lines, first(lines));
}

void AppendBody(QString &body, const QStringList &lines, bool quoteFix)
{
    const int start = first(lines) + 12;
    body += HprimText::BodyText(lines, start);
    // Fixing once after the last line equals fixing after each one.
    if (quoteFix && lines.size() > start)
        body = DisplaySteps::QuoteFix(body);
}

QString Patient(const QStringList &lines)
{
    return HprimText::PatientOf(lines, first(lines));
}

bool PatientRecognisable(const QString &subject, const QStringList &lines)
{
    return !subject.startsWith(QLatin1String("-=>")) && !lines.value(first(lines) + 1).trimmed().isEmpty();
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
