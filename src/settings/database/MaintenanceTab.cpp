#include "settings/database/MaintenanceTab.h"

#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/Startup.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "settings/database/DatabaseMaintenance.h"
#include "settings/database/frmBaseMove.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace zelto::dialogs;
namespace S = MailClientSettings;
namespace M = DatabaseMaintenance;

namespace {

const QString Database = QStringLiteral("Database");
const QString RestoreTitle = QStringLiteral("Restaurer la base de données...");

// A folder from the folder dialog, or "" when it was cancelled.
QString chooseFolder(const QString &title, const QString &start, QWidget *parent)
{
    const QStringList chosen = fileDialog({FileDialogKind::Folder, title, start, {}, {}}, parent);
    if (chosen.isEmpty() || chosen.first().trimmed().isEmpty())
        return {};
    return M::AsFolder(chosen.first());
}

bool confirmed(const QString &prompt, QWidget *parent)
{
    return msgBox(prompt, vbYesNo | vbQuestion, RestoreTitle, parent) == vbYes;
}

} // namespace

MaintenanceTab::MaintenanceTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MaintenanceTab"));
    auto *pathFrame = new QGroupBox(QStringLiteral("Chemin de la base de données de messages "));
    DataBasePathTxt = new QLineEdit;
    DataBasePathTxt->setObjectName(QStringLiteral("DataBasePathTxt"));
    DataBasePathTxt->setReadOnly(true);
    Command4 = new QPushButton(QStringLiteral("Modifier..."));
    Command4->setObjectName(QStringLiteral("Command4"));
    auto *path = new QHBoxLayout(pathFrame);
    path->addWidget(DataBasePathTxt, 1);
    path->addWidget(Command4);

    auto *backupFrame = new QGroupBox(QStringLiteral("Sauvegarde et restauration de la base de données"));
    Command5 = new QPushButton(QStringLiteral("Sauvegarder la base de données"));
    Command5->setObjectName(QStringLiteral("Command5"));
    Command6 = new QPushButton(QStringLiteral("Restaurer à partir de la dernière sauvegarde"));
    Command6->setObjectName(QStringLiteral("Command6"));
    Command7 = new QPushButton(QStringLiteral("Sélectionner l'archive à restaurer"));
    Command7->setObjectName(QStringLiteral("Command7"));
    auto *backup = new QVBoxLayout(backupFrame);
    backup->addWidget(Command5);
    backup->addWidget(Command6);
    backup->addWidget(Command7);

    auto *page = new QVBoxLayout(this);
    page->addWidget(pathFrame);
    page->addWidget(backupFrame);
    page->addStretch();

    connect(Command4, &QPushButton::clicked, this, &MaintenanceTab::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &MaintenanceTab::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &MaintenanceTab::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &MaintenanceTab::Command7_Click);
}

void MaintenanceTab::Command4_Click()
{
    const QString folder =
        chooseFolder(QStringLiteral("Choisir le répertoire de la base de données de ZeltoMail"), DataFolder, this);
    if (folder.isEmpty())
        return;
    NewDataFolder = folder;
    if (NewDataFolder.compare(M::AsFolder(DataFolder), Qt::CaseInsensitive) == 0)
        return;
    if (QFileInfo::exists(M::BaseIn(NewDataFolder))) {
        msgBox(QStringLiteral("Il existe une base de données de messagerie dans ce répertoire. \r\nCette base va "
                              "devenir la base de messages de ZeltoMail au prochain redémarrage du logiciel."),
               vbInformation, QStringLiteral("ZeltoMail"), this);
    } else {
        frmBaseMove move(this);
        // Closed without OK, or a base that could not be put there: the data folder stays.
        if (execDialog(&move) != QDialog::Accepted || move.Failed)
            return;
    }
    DataBasePathTxt->setText(NewDataFolder);
}

void MaintenanceTab::Command5_Click()
{
    const QString folder = chooseFolder(
        QStringLiteral("Choisir le répertoire de sauvegarde de la base de données de ZeltoMail"), {}, this);
    if (folder.isEmpty())
        return;
    if (QFileInfo::exists(M::ArchiveIn(folder))
        && msgBox(QStringLiteral("Il existe déjà une sauvegarde de base de données de messagerie dans ce "
                                 "répertoire. \r\nVoulez-vous la remplacer ? "),
                  vbYesNo | vbQuestion, QStringLiteral("ZeltoMail"), this) != vbYes)
        return;
    Forms::SetHourglass();
    try {
        M::Backup(folder);
    } catch (const zelto::VbError &e) {
        // The settings keep naming the last backup that was really made.
        Forms::SetArrow();
        msgBox(QStringLiteral("La sauvegarde de la base de données a échoué.\r\n") + e.userText(), vbExclamation,
               QStringLiteral("ZeltoMail"), this);
        return;
    }
    Forms::SetArrow();
    S::Save(Database, QStringLiteral("ArchivePath"), folder);
    S::Save(Database, QStringLiteral("ArchiveDate"),
            QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
}

void MaintenanceTab::Command6_Click()
{
    const QString archivePath = S::Get(Database, QStringLiteral("ArchivePath"));
    const QString archiveDate = S::Get(Database, QStringLiteral("ArchiveDate"));
    if (archivePath.isEmpty()) {
        msgBox(QStringLiteral("Vous n'avez pas encore effectué de sauvegarde de base de données ! "), vbExclamation,
               QStringLiteral("ZeltoMail"), this);
        return;
    }
    if (!confirmed(QStringLiteral("Êtes-vous sur de vouloir restaurer votre base de données par celle sauvegardée le ")
                       + archiveDate + QStringLiteral(" ? "),
                   this))
        return;
    if (!confirmed(QStringLiteral("ATTENTION : la base de données de ZeltoMail va être remplacée par celle sauvegardée "
                                  "le ")
                       + archiveDate + QStringLiteral("\r\nVoulez-vous poursuivre ? "),
                   this))
        return;
    restoreFrom(M::ArchiveIn(archivePath));
}

void MaintenanceTab::Command7_Click()
{
    const QStringList chosen = fileDialog(
        {FileDialogKind::Open, QStringLiteral("Choisir l'archive de la base de données de ZeltoMail"), {}, {},
         QStringLiteral("Base d'archive (Data.mdb.arc)")},
        this);
    const QString file = chosen.value(0);
    if (file.isEmpty() || !file.toUpper().contains(QStringLiteral("DATA.MDB.ARC")))
        return;
    if (!confirmed(QStringLiteral("Êtes-vous sur de vouloir restaurer votre base de données par celle sauvegardée "
                                  "dans le fichier \r\n")
                       + file + QStringLiteral(" ? "),
                   this))
        return;
    if (!confirmed(QStringLiteral("ATTENTION : la base de données de ZeltoMail va être remplacée par celle sauvegardée "
                                  "dans le fichier \r\n")
                       + file + QStringLiteral(". \r\nVoulez-vous poursuivre ? "),
                   this))
        return;
    restoreFrom(file);
}

void MaintenanceTab::restoreFrom(const QString &backupFile)
{
    Forms::SetHourglass();
    try {
        M::Restore(backupFile);
    } catch (const zelto::VbError &e) {
        // Nothing was replaced: the program goes on with its base.
        Forms::SetArrow();
        QString prompt = QStringLiteral("La base de données n'a pas été restaurée.\r\n");
        if (e.number() == zelto::vberr::JetFileInUse)
            prompt += QStringLiteral("Fermer les autres programmes et essayez à nouveau !");
        else
            prompt += e.userText();
        msgBox(prompt, vbExclamation, QStringLiteral("Restauration de la base de données"), this);
        return;
    }
    Forms::SetArrow();
    msgBox(QStringLiteral("Vous allez quitter ZeltoMail. \r\n\r\nLa prise en compte de la restauration de la base de "
                          "données, \r\nsera effective au prochain lancement de ZeltoMail."),
           vbExclamation, QStringLiteral("Restauration de la base de données"), this);
    DatabaseChanged = true;
    emit Restored();
    Forms::SetArrow();
}
