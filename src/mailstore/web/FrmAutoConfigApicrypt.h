#pragma once
// Fills a mail account for the Apicrypt network from its configuration service: the user
// picks (from the key files of this year) or types an identifier, the service answers with
// the account's servers and address, and the accounts window gets them.
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class AccountsWindowFields;

class FrmAutoConfigApicrypt : public QDialog {
    Q_OBJECT
public:
    explicit FrmAutoConfigApicrypt(AccountsWindowFields &accounts, QWidget *parent = nullptr);

    // The identifiers found on this computer: names of the key files "clefs/<id>.<year - 1900>"
    // in the Apicrypt folder `apicryptFolder`, the master key left out.
    static QStringList KeyIdentifiers(const QString &apicryptFolder, int year);

    // The value following `tag` (found without regard to case) up to the next "<".
    static QString TagValue(const QString &reply, const QString &tag);

    QLabel *Image1;
    QLabel *Label1;
    QComboBox *Combo1;
    QPushButton *OKButton;
    QPushButton *CancelButton;

public slots:
    void OKButton_Click();
    void CancelButton_Click();

private:
    void Form_Load();

    AccountsWindowFields &accounts_;
};
