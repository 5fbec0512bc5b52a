#pragma once
// What the two patient windows share: the check of a typed identity and the list of
// practice patients a search found.
#include "platform/db/Database.h"
#include "practice/hprim/PatientIdentity.h"

#include <QDate>
#include <QString>
#include <QStandardItemModel>
#include <optional>

class QTableView;

namespace practice {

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
