#pragma once
// The "Maintenance" tab of the general options: the mail database's folder (saved by the
// options window's Apply), its backup and its restoration.
#include <QWidget>

class QLineEdit;
class QPushButton;

class MaintenanceTab : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceTab(QWidget *parent = nullptr);

    QLineEdit *DataBasePathTxt = nullptr; // the data folder as Apply will save it
    QPushButton *Command4 = nullptr;      // "Modifier..."
    QPushButton *Command5 = nullptr;      // back up
    QPushButton *Command6 = nullptr;      // restore the last backup
    QPushButton *Command7 = nullptr;      // restore a chosen backup

    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();

signals:
    // The base was replaced by a backup: DatabaseChanged is set and the options window closes.
    void Restored();

private:
    // Restores from the file after the two confirmations were given.
    void restoreFrom(const QString &backupFile);
};
