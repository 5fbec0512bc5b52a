#include "practice/export/frmImportFiles.h"

#include "common/misc/OperationFichier.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/TextControl.h"
#include "practice/hprim/HprimText.h"
#include "practice/hprim/MessageResults.h"
#include "practice/windows/frmUserSelect.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QScopeGuard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>

using namespace zelto::dialogs;

namespace {

const QString App = QStringLiteral("Zelto_Mail");
const QString Section = QStringLiteral("FileSurvey");
const QString CheckEntries = QStringLiteral("Vérifiez la saisie du répertoire et de l'extension des fichiers");
const QString NoMoreFiles = QStringLiteral("Il n'y a plus de fichier à importer");

// A file as it stands: its path, size and time of change. A file that changes is new.
QString fileKey(const QString &path)
{
    const QFileInfo info(path);
    return info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

// The files passed over for the rest of the run, as they stood: an empty file, and a file
// imported that could not be put away (filing it again would file its results twice).
QSet<QString> &passedOver()
{
    static QSet<QString> files;
    return files;
}

} // namespace

frmImportFiles::frmImportFiles(practice::ExportEnvironment env, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      env_(std::move(env))
{
    setObjectName(QStringLiteral("frmImportFiles"));
    setWindowTitle(QStringLiteral("Importation de fichiers dans Pravena"));
    setModal(true);

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    auto *top = new QHBoxLayout(Picture1);
    top->addWidget(new QLabel(QStringLiteral("Répertoire à surveiller : "), Picture1));
    Text1[0] = new QLineEdit(Picture1);
    Text1[0]->setObjectName(QStringLiteral("Text1_0"));
    top->addWidget(Text1[0], 1);
    ReyCommand1 = new QPushButton(QStringLiteral("..."), Picture1);
    ReyCommand1->setObjectName(QStringLiteral("ReyCommand1"));
    top->addWidget(ReyCommand1);
    top->addWidget(new QLabel(QStringLiteral("Extension des fichiers à importer : "), Picture1));
    Text1[1] = new QLineEdit(QStringLiteral(".txt"), Picture1);
    Text1[1]->setObjectName(QStringLiteral("Text1_1"));
    Text1[1]->setMaximumWidth(80);
    top->addWidget(Text1[1]);
    btn_Enregistrer = new QPushButton(QStringLiteral("Enregistrer"), Picture1);
    btn_Enregistrer->setObjectName(QStringLiteral("btn_Enregistrer"));
    top->addWidget(btn_Enregistrer);
    btn_Archive = new QPushButton(QStringLiteral("Vider les archives"), Picture1);
    btn_Archive->setObjectName(QStringLiteral("btn_Archive"));
    btn_Archive->hide();
    top->addWidget(btn_Archive);

    RtfMail = new zelto::TextControl(this);
    RtfMail->setObjectName(QStringLiteral("RtfMail"));
    RtfMail->setReadOnly(true);
    RtfMail->setFont(QFont(QStringLiteral("Courier New"), 10));
    RtfMail->setText(QStringLiteral("Il n'y a pas de fichier à importer"));

    Picture2 = new QWidget(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    auto *bottom = new QHBoxLayout(Picture2);
    bottom->addStretch();
    btn_Import = new QPushButton(QStringLiteral("Importer"), Picture2);
    btn_Import->setObjectName(QStringLiteral("btn_Import"));
    btn_Import->hide();
    bottom->addWidget(btn_Import);
    btn_Quit = new QPushButton(QStringLiteral("Fermer"), Picture2);
    btn_Quit->setObjectName(QStringLiteral("btn_Quit"));
    bottom->addWidget(btn_Quit);

    auto *v = new QVBoxLayout(this);
    v->addWidget(Picture1);
    v->addWidget(RtfMail, 1);
    v->addWidget(Picture2);

    connect(ReyCommand1, &QPushButton::clicked, this, &frmImportFiles::ReyCommand1_Click);
    connect(btn_Enregistrer, &QPushButton::clicked, this, &frmImportFiles::btn_Enregistrer_Click);
    connect(btn_Import, &QPushButton::clicked, this, &frmImportFiles::btn_Import_Click);
    connect(btn_Archive, &QPushButton::clicked, this, &frmImportFiles::btn_Archive_Click);
    connect(btn_Quit, &QPushButton::clicked, this, &frmImportFiles::btn_Quit_Click);
    for (QLineEdit *e : Text1)
        connect(e, &QLineEdit::textEdited, btn_Enregistrer, &QWidget::show);
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &frmImportFiles::folderChanged);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &frmImportFiles::folderChanged);
    resize(900, 600);
}

QString frmImportFiles::Folder() const
{
    const QString folder = zelto::paths::fromWindowsPath(Text1[0]->text().trimmed());
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString frmImportFiles::ArchiveFolder() const
{
    return Folder() + QStringLiteral("Archives/");
}

bool frmImportFiles::EntriesValid() const
{
    const QString ext = Text1[1]->text();
    return !zelto::paths::isNotConfigured(Folder()) && QFileInfo(Folder()).isDir() && !ext.isEmpty() &&
           ext.startsWith(QLatin1Char('.'));
}

void frmImportFiles::showNextFile(const QString &notice)
{
    notice_ = notice;
    CurrentImportFile.clear();
    QDir dir(Folder());
    dir.setNameFilters({QStringLiteral("*") + Text1[1]->text()});
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    QStringList files = EntriesValid() ? dir.entryList() : QStringList();
    files.removeIf([this](const QString &name) {
        const QString key = fileKey(Folder() + name);
        return passedOver().contains(key) || keptForNow_.contains(key);
    });
    if (!files.isEmpty()) {
        CurrentImportFile = Folder() + files.first();
        // Shown as it is imported: UTF-8 when valid, else Windows-1252.
        QFile f(CurrentImportFile);
        RtfMail->Show(zelto::PageContent::of(
            f.open(QIODevice::ReadOnly) ? HprimText::ResultFileText(f.readAll()) : QString(), false));
        btn_Import->show();
    } else {
        RtfMail->setText(notice);
        btn_Import->hide();
    }
    // What is watched: the folder as the entries stand, saved or not, and the file on show.
    const QStringList watched = watcher_->directories() + watcher_->files();
    if (!watched.isEmpty())
        watcher_->removePaths(watched);
    if (EntriesValid())
        watcher_->addPath(Folder());
    if (!CurrentImportFile.isEmpty())
        watcher_->addPath(CurrentImportFile);
}

void frmImportFiles::folderChanged()
{
    // An import under way keeps the file it imports on show; it shows the next one itself.
    if (importing_)
        return;
    showNextFile(notice_.isEmpty() ? QStringLiteral("Il n'y a pas de fichier à importer") : notice_);
}

void frmImportFiles::Form_Load()
{
    Text1[0]->setText(zelto::settings::getSetting(App, Section, QStringLiteral("Path")));
    Text1[1]->setText(zelto::settings::getSetting(App, Section, QStringLiteral("Ext"), QStringLiteral(".txt")));
    btn_Enregistrer->hide();
    if (EntriesValid()) {
        OperationFichier::MakePath(ArchiveFolder());
        btn_Archive->setVisible(!QDir(ArchiveFolder()).entryList(QDir::Files).isEmpty());
        showNextFile(QStringLiteral("Il n'y a pas de fichier à importer"));
    } else {
        RtfMail->setText(CheckEntries);
    }
}

void frmImportFiles::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    setWindowState(windowState() | Qt::WindowMaximized);
}

void frmImportFiles::btn_Enregistrer_Click()
{
    if (!EntriesValid()) {
        RtfMail->setText(CheckEntries);
        return;
    }
    zelto::settings::saveSetting(App, Section, QStringLiteral("Path"), Text1[0]->text());
    zelto::settings::saveSetting(App, Section, QStringLiteral("Ext"), Text1[1]->text());
    OperationFichier::MakePath(ArchiveFolder());
    showNextFile(QStringLiteral("Il n'y a pas de fichier à importer"));
    btn_Enregistrer->hide();
}

void frmImportFiles::ReyCommand1_Click()
{
    FileDialogRequest r;
    r.kind = FileDialogKind::Folder;
    r.title = QStringLiteral("Choisir le répertoire à surveiller");
    r.directory = Folder();
    const QStringList chosen = fileDialog(r, this);
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return;
    QString folder = chosen.first();
    if (!QFileInfo(folder).isDir())
        folder = QFileInfo(folder).path(); // a file chosen: its folder
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    Text1[0]->setText(folder);
    btn_Enregistrer->show();
}

void frmImportFiles::btn_Import_Click()
{
    importing_ = true;
    const auto done = qScopeGuard([this] { importing_ = false; });
    LastOutcome = {};
    const QString file = CurrentImportFile;
    if (file.isEmpty())
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        // Gone since it was shown: say so and go on with the next one.
        const zelto::VbError e(f.exists() ? zelto::vberr::PermissionDenied : zelto::vberr::FileNotFound,
                               zelto::vbErrorDescription(f.exists() ? zelto::vberr::PermissionDenied
                                                                    : zelto::vberr::FileNotFound));
        msgBox(e.userText(), vbExclamation, QStringLiteral("Erreur"));
        showNextFile(NoMoreFiles);
        return;
    }
    // Read as the message road reads a result file.
    const QString text = HprimText::ResultFileText(f.readAll());
    f.close();
    if (text.isEmpty()) {
        // Perhaps still being written: it stays where it is, and is offered again once it
        // has changed.
        msgBox(QStringLiteral("Le fichier « %1 » est vide : il n'est pas importé et reste dans le dossier.")
                   .arg(QFileInfo(file).fileName()),
               vbInformation, windowTitle());
        passedOver().insert(fileKey(file));
        showNextFile(NoMoreFiles);
        return;
    }
    practice::ExportMessage message;
    practice::ExportRoad road(env_, message);
    const QPoint place = geometry().bottomRight() - QPoint(560, 260);
    if (!road.ImportFolderReady(QFileInfo(file).fileName())) {
        LastOutcome = road.Outcome();
        keptForNow_.insert(fileKey(file));
        showNextFile(NoMoreFiles);
        return;
    }
    if (!road.ChooseUser(false, &place))
        return;
    message.date = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    // A file's lines, whatever system wrote it.
    message.lines = HprimText::CutLines(text);
    const int first = HprimText::FirstHeader(message.lines);
    const bool hprim = first >= 0;
    if (hprim) {
        message.date = message.lines[first + 9];
        message.body = HprimText::BodyText(message.lines, first + 12);
        message.body.replace(QStringLiteral("Õ"), QStringLiteral("'"));
        message.body.replace(QStringLiteral("Ô"), QStringLiteral("'"));
    }
    // The file's whole text as it is, as every row's page is made: not the view's document,
    // whose long lines a large file's layout cuts.
    std::tie(message.html, message.rtf) = practice::PageOfText(text);
    if (!hprim) {
        if (msgBox(QStringLiteral("Ce fichier ne contient pas d'entête HPRIM. Voulez vous l'archiver ? "),
                   vbYesNo | vbExclamation, QStringLiteral("Identification impossible")) == vbYes)
            putAway(file, false);
        else
            keptForNow_.insert(fileKey(file));
    } else {
        LastOutcome = road.ExportImportedText(QFileInfo(file).fileName(), [&] { return putAway(file, true); });
        if (LastOutcome.kept)
            keptForNow_.insert(fileKey(file));
    }
    showNextFile(NoMoreFiles);
}

bool frmImportFiles::putAway(const QString &file, bool filed)
{
    OperationFichier::MakePath(ArchiveFolder());
    if (OperationFichier::MoveFiles(file, ArchiveFolder(), true))
        return true;
    passedOver().insert(fileKey(file));
    msgBox((filed ? QStringLiteral("Les résultats du fichier « %1 » ont été importés, mais le fichier n'a pas pu être "
                                   "déplacé dans le dossier d'archive :")
                  : QStringLiteral("Le fichier « %1 » n'a pas pu être déplacé dans le dossier d'archive :"))
                   .arg(QFileInfo(file).fileName()) +
               QStringLiteral("\r\n") + ArchiveFolder() + QStringLiteral("\r\n\r\n") +
               QStringLiteral("Vérifiez que ce dossier existe et que vous pouvez y écrire, puis déplacez ou supprimez "
                              "ce fichier vous-même. Il ne sera plus proposé à l'importation."),
           vbExclamation, windowTitle());
    return false;
}

void frmImportFiles::btn_Archive_Click()
{
    if (msgBox(QStringLiteral("Êtes-vous sur de vouloir détruire tous les fichiers du dossier d'archive ? ") +
                   QStringLiteral("\r\n") + ArchiveFolder(),
               vbYesNo | vbQuestion, QStringLiteral("Archives...")) != vbYes)
        return;
    if (!zelto::paths::isNotConfigured(Folder()))
        OperationFichier::KillFiles(ArchiveFolder() + QStringLiteral("*"));
    btn_Archive->hide();
}

void frmImportFiles::btn_Quit_Click()
{
    accept();
}
