#include "practice/windows/PatientForms.h"

#include "practice/archive/Pravena.h"
#include "practice/hprim/HprimText.h"

#include <QHeaderView>
#include <QSqlRecord>
#include <QTableView>

namespace practice {

PatientList::PatientList(QObject *parent) : QStandardItemModel(0, 3, parent)
{
    setHorizontalHeaderLabels({QStringLiteral("Nom"), QStringLiteral("Prénom"), QStringLiteral("Date de Naissance")});
}

void PatientList::setRows(const zelto::db::Rows &rows)
{
    removeRows(0, rowCount());
    records_ = rows;
    for (const QSqlRecord &r : rows) {
        QList<QStandardItem *> cells;
        cells << new QStandardItem(r.value(QStringLiteral("Nom")).toString())
              << new QStandardItem(r.value(QStringLiteral("Prenom")).toString())
              << new QStandardItem(Pravena::FormatDay(r.value(QStringLiteral("Date de Naissance"))));
        for (QStandardItem *c : cells)
            c->setEditable(false);
        appendRow(cells);
    }
}

std::optional<QSqlRecord> PatientList::record(int row) const
{
    if (row < 0 || row >= records_.size())
        return std::nullopt;
    return records_[row];
}

void setUpPatientGrid(QTableView *grid, PatientList *model)
{
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    // Every column at least as wide as its title ("Date de Naissance"), at any font.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

} // namespace practice
