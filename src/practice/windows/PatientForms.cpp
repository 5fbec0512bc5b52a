#include "practice/windows/PatientForms.h"

#include "practice/archive/Pravena.h"
#include "practice/hprim/HprimText.h"

#include <QHeaderView>
#include <QSqlRecord>
#include <QTableView>

namespace practice {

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
    case IdentityProblem::None:
        break;
    }
    return {};
}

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
