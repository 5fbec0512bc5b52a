#pragma once
// The check of a typed patient identity, shared by every window that asks for one (the
// practice windows and the composer's HPRIM header).
#include <QDate>
#include <QString>
#include <optional>

namespace practice {

// The number at the start of a text (blanks before it skipped), 0 when there is none.
int LeadingNumber(const QString &text);

enum class IdentityProblem { None, Name, FirstName, MissingDate, InvalidDate };

// The checks of a typed identity, in order: name, first name, each date part present and
// not 0, then day/month/year a valid date.
IdentityProblem CheckIdentity(const QString &name, const QString &firstName, const QString &day,
                              const QString &month, const QString &year);
// "Veuillez saisir le Nom du patient" and the others.
QString ProblemMessage(IdentityProblem problem);

// day/month/year as a date, when it is one.
std::optional<QDate> DateOf(const QString &day, const QString &month, const QString &year);

} // namespace practice
