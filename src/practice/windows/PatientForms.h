#pragma once
// What the two patient windows share: the check of a typed identity and the list of
// practice patients a search found.
#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <QStandardItemModel>
#include <optional>

class QTableView;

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

// The patients of a search, shown as "Nom", "Prénom", "Date de Naissance" (dd/mm/yyyy),
// each row keeping its record.
class PatientList : public QStandardItemModel {
    Q_OBJECT
public:
    explicit PatientList(QObject *parent = nullptr);
    void setRows(const zelto::db::Rows &rows);
    const zelto::db::Rows &records() const { return records_; }
    // The record of a row; nothing outside the list.
    std::optional<QSqlRecord> record(int row) const;

private:
    zelto::db::Rows records_;
};

// A grid of one row per patient, whole rows selected.
void setUpPatientGrid(QTableView *grid, PatientList *model);

} // namespace practice
