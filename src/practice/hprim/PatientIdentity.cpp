/*
 * Checks a typed patient identity (name, first name, and a birth date in three texts) and reports
 * the first problem found, with the French message for it; dates are read by HprimText::ParseDate.
 */
#include "practice/hprim/PatientIdentity.h"

#include "practice/hprim/HprimText.h"

namespace practice {

// The number the text begins with after blanks, ASCII digits only, read until it reaches
// 100000000: " 12ab" gives 12, and no digit gives 0.
int LeadingNumber(const QString &text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    qint64 n = 0;
    bool any = false;
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128 && n < 100000000; ++i) {
        n = n * 10 + text[i].digitValue();
        any = true;
    }
    return any ? int(n) : 0;
}

// Joined as "day/month/year", so "5", "3", "24" read as 5 March 2024.
std::optional<QDate> DateOf(const QString &day, const QString &month, const QString &year)
{
    return HprimText::ParseDate(day + QLatin1Char('/') + month + QLatin1Char('/') + year);
}

IdentityProblem CheckIdentity(const QString &name, const QString &firstName, const QString &day,
                              const QString &month, const QString &year)
{
    if (name.isEmpty())
        return IdentityProblem::Name;
    if (firstName.isEmpty())
        return IdentityProblem::FirstName;
    // A date that reads is one: a year of "00" is 2000, not a missing year.
    if (DateOf(day, month, year))
        return IdentityProblem::None;
    // A part that is empty or reads as 0 ("00", "jj") is missing; three present parts that still
    // do not read, such as 31/02/2024, are invalid.
    for (const QString *part : {&day, &month, &year}) {
        if (part->isEmpty() || LeadingNumber(*part) == 0)
            return IdentityProblem::MissingDate;
    }
    if (!DateOf(day, month, year))
        return IdentityProblem::InvalidDate;
    return IdentityProblem::None;
}

QString ProblemMessage(IdentityProblem problem)
{
    switch (problem) {
    case IdentityProblem::Name:
        return QStringLiteral("Veuillez saisir le Nom du patient");
    case IdentityProblem::FirstName:
        return QStringLiteral("Veuillez saisir le Prénom du patient");
    case IdentityProblem::MissingDate:
        return QStringLiteral("Veuillez saisir la Date de naissance du patient");
    case IdentityProblem::InvalidDate:
        return QStringLiteral("Veuillez vérifier la Date de naissance du patient");
    // None has no message: an empty text.
    case IdentityProblem::None:
        break;
    }
    return {};
}

} // namespace practice
