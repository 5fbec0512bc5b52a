#pragma once
// Search of the Apicrypt network's LDAP directory (anonymous, through OpenLDAP's libldap),
// and the in-memory table of its results that the result grids show.
//
// The directory is a setting of Zelto_Mail, section Services: ApicryptDirectoryServer
// (host or host:port) and ApicryptDirectoryBase (the base DN), each with a default.
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

class QLineEdit;
class QTableWidget;
class QWidget;

namespace modLDAP {

// Rows of four texts: "Nom Prénom", "Ville", "Spécialité", "Email".
class ResultTable {
public:
    using Row = std::array<QString, 4>;
    void Clear() { rows_.clear(); }
    void ReDim(int count) { rows_ = QList<Row>(count); }
    int Count() const { return int(rows_.size()); }
    int LowerBound() const { return 0; }
    int UpperBound() const { return int(rows_.size()) - 1; }
    const QString &Value(int row, int column) const { return rows_.at(row).at(column); }
    void SetValue(int row, int column, const QString &value) { rows_[row][column] = value; }
    // Sorts all rows ascending on the column, comparing as the databases compare text;
    // rows that compare equal keep their order.
    void Sort(int column);

private:
    QList<Row> rows_;
};

// The program's one table, bound to the result grids.
ResultTable &LdapResults();

// Shows LdapResults in a result grid of four columns, the first row current.
void ShowLdapResults(QTableWidget *grid);

// Searches the directory for the field's text, the grid hidden, `searching` shown and the
// field closed to typing meanwhile (the events of `pumpsBefore` rounds are let through
// first, so that the window shows it); the grid shows what was found.
void SearchIntoGrid(QLineEdit *field, QWidget *searching, QTableWidget *grid, int pumpsBefore);

// One entry as the directory returned it: attribute name (lower case) -> its values.
struct Entry {
    QList<QPair<QString, QStringList>> attributes;
    QString First(const QString &name) const;
};

// Fills LdapResults from the entries (sorted on column 0); true when it holds them.
bool FillLdapResults(const QList<Entry> &entries);

// The text with the characters that mean something in a search filter escaped (RFC 4515).
QString EscapeFilterValue(const QString &text);
// Persons whose surname or common name begins with text or whose mail contains it.
QString SearchFilter(const QString &text);

QString DirectoryServer();
QString DirectoryBase();

// True when at least one entry was found and LdapResults now holds the entries; false
// for nothing found or any failure (LdapResults is then left as it was). The mouse
// pointer is the arrow afterwards.
bool SearchApicryptDirectory(const QString &text);

} // namespace modLDAP
