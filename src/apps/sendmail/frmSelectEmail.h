#pragma once
// "Sélectionner vos correspondants": fills the composer's To box and its visible Cc box
// from the address book (or, with Apicrypt installed, the Apicrypt directory). It reads
// both boxes when it loads and writes them back on "OK".
#include "platform/db/Database.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class RecipientCombo;
class WholeLine;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

class frmSelectEmail : public QDialog {
    Q_OBJECT
public:
    // Loads the window on the two boxes, shows it modally and unloads it.
    static int Show(RecipientCombo *to, WholeLine *cc, QWidget *owner = nullptr);

    frmSelectEmail(RecipientCombo *to, WholeLine *cc, QWidget *owner = nullptr);

    QLineEdit *Rechercher = nullptr;
    QToolButton *Command3 = nullptr;
    QTableWidget *TDBGrid1 = nullptr;  // address book: Nom, Prénom, Email
    QTableWidget *TDBGrid2 = nullptr;  // directory results
    QLabel *PicLADPSearch = nullptr;
    QPushButton *Command1 = nullptr;   // "->"
    QLineEdit *Dest = nullptr;
    QPushButton *CC = nullptr;         // "CC->"
    QPlainTextEdit *TextCC = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

    // The address book the window reads: the setting AdressBook/Path when that file
    // exists, else adressbook.adr of the program folder.
    static QString AddressBookPath();

    void Form_Load();
    void TDBGrid1_DblClick();
    void CC_Click();
    void Command1_Click();
    void TDBGrid2_Pick();
    void TDBGrid2_HeadClick(int column);
    void Rechercher_Change();
    void Command3_Click();
    void OKButton_Click();
    void CancelButton_Click();

    // The copy list with CR LF between lines (the box shows them as line breaks).
    QString ccText() const;
    void setCcText(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void toggle(const QString &address, bool singlePick);
    void tidyCc();
    void searchDirectory(int pumpsBefore);
    QString email(int row) const;

    RecipientCombo *to_;
    WholeLine *cc_;
    zelto::db::Database book_;
    bool tidying_ = false;
};
