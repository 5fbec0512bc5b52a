#pragma once
// The small window in which the user picks a French département and downloads its
// Apicrypt directory as a CSV file ("file.int" in the program folder), which the
// directory import of the address book then reads.
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

// The directory file to import: set by "&Ok" to the downloaded file, emptied by
// "&Annuler" and by the import before the window opens; the import of a chosen file
// stores its path here too.
inline QString ApicryptDirectoryFile;

class FrmLoadAnnuaireApycrypt : public QDialog {
    Q_OBJECT
public:
    static FrmLoadAnnuaireApycrypt &instance();
    static bool isLoaded();
    static void Unload();
    // Loads the window, shows it modally and unloads it when it returns.
    static int Show();

    // The export service of the Apicrypt network: the Zelto_Mail setting
    // Services/ApicryptDirectory, without a trailing "/".
    static QString ServiceAddress();
    // The address that asks the service for the directory of `departement` (escaped).
    static QString DirectoryAddress(const QString &departement);

    QLabel *Image1 = nullptr;
    QComboBox *Combo1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command1 = nullptr;

    void Form_Load();
    void Command1_Click();
    void Command2_Click();

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The note as tall as its text, the buttons under it and the window around them.
    void placeNote();
    FrmLoadAnnuaireApycrypt();
};
