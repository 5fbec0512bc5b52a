#pragma once
// The laboratory value table: the numeric results of the shown HPRIM result as two grids
// over HPRIM2, all of them on "Résultats" and those out of range (normality neither "N"
// nor empty) on "&Valeurs hors normes", with a warning about how far it can be trusted.
#include "platform/db/Database.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;
class QSqlQueryModel;
class QTabWidget;
class QTableView;

// A table button of the main window (0 all values, 1 the values out of range): fills
// HPRIM2 of the mail database from the lines and shows the table on that tab. A mail
// database that cannot be filled is reported and no table is shown.
void Tableur_Click(int index, zelto::db::Database &mail, const QStringList &lines, const QString &subject);

class frmTableur : public QDialog {
    Q_OBJECT
public:
    frmTableur(zelto::db::Database &mail, int tab, const QString &subject);

    void Form_Load();
    void Command2_Click(); // Mise en garde...
    void Text1_Click();    // hides the warning
    void Command1_Click(); // &Quitter

    // The normality code as the table shows it ("H" is "Elevé"; other codes unchanged).
    static QString NormalityText(const QString &code);
    static QString WarningText();

    QSqlQueryModel *Data1 = nullptr;
    QSqlQueryModel *Data2 = nullptr;
    QTabWidget *SSTab1 = nullptr;
    QTableView *TDBGrid1 = nullptr;
    QTableView *TDBGrid2 = nullptr;
    QPlainTextEdit *Text1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    zelto::db::Database &mail_;
    int tab_;
    QString subject_;
};
