#pragma once
// The import of HPRIM result files ("Importation de fichiers dans Pravena"): a watched
// folder and an extension (settings Zelto_Mail/FileSurvey Path and Ext); the first file
// of the folder with that extension is shown, and each import files it result by result
// (an HPRIM text) or not at all (no HPRIM header), then moves it into the folder's
// "Archives/" and shows the next one. A file is archived only when each of its results was
// filed or declined; one with a result that could not be filed (a base held by another
// program, a write error) stays where it is, as does one without a header that the user
// chose not to archive. An empty file, and a file that could not be moved there, are
// passed over for the rest of the run (the latter so its results are filed once). While the
// window is open it watches the folder: a file dropped there is shown as soon as it arrives,
// and the file on show is shown again as it is still being written. A file whose results
// were all filed before is named, and filed again only if the user says so.
#include "practice/export/ExportRoad.h"

#include <QDialog>
#include <QSet>
#include <QString>

class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zelto {
class TextControl;
}

class frmImportFiles : public QDialog {
    Q_OBJECT
public:
    explicit frmImportFiles(practice::ExportEnvironment env, QWidget *parent = nullptr);

    void Form_Load();
    void ReyCommand1_Click();     // folder chooser
    void btn_Enregistrer_Click(); // save the entries
    void btn_Import_Click();
    void btn_Archive_Click();     // empty the archive folder
    void btn_Quit_Click();

    // The entries as folder ("/" at its end) and extension, and whether they can be used.
    QString Folder() const;
    QString ArchiveFolder() const;
    bool EntriesValid() const;

    QLineEdit *Text1[2] = {};     // folder, extension
    QPushButton *ReyCommand1 = nullptr;
    QPushButton *btn_Enregistrer = nullptr;
    zelto::TextControl *RtfMail = nullptr;
    QPushButton *btn_Import = nullptr;
    QPushButton *btn_Archive = nullptr;
    QPushButton *btn_Quit = nullptr;
    QWidget *Picture1 = nullptr;
    QWidget *Picture2 = nullptr;

    // The full path of the file on show, or empty.
    QString CurrentImportFile;
    // What the last import did (tests).
    practice::ExportOutcome LastOutcome;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void showNextFile(const QString &notice);
    // The folder and the file on show changed: shown as they now stand.
    void folderChanged();
    // Moves the file into the archive folder; false after telling the user why it could not
    // (`filed`: its results were filed), the file then passed over.
    bool putAway(const QString &file, bool filed);
    practice::ExportEnvironment env_;
    // Files left in the folder on purpose (no header and not to be archived, or not filed
    // whole): passed over while this window is open, offered again at its next opening.
    QSet<QString> keptForNow_;
    QFileSystemWatcher *watcher_ = nullptr;
    QString notice_;          // what the preview says when there is no file
    bool importing_ = false;  // the file on show stays while it is imported
};
