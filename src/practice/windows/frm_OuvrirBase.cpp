/*
 * Lets the user pick a doctor configuration file of one of two Pravena editions and publishes the
 * pick through the globals PravenaConfigFile, PravenaPatientsDb and PravenaCRDb. Form_Load checks
 * which edition folders are configured, sets the radio buttons and lists one edition through
 * listEdition. listEdition fills List1 with one line per *.pra or *.cfg file and puts the first
 * file's path in Label1. OK reads the Base/Patients entry of that file and derives the database
 * paths from it; cancel clears all three globals. A missing installation or an empty folder found
 * during Form_Load sets closedWhileLoading_, and Show then returns without running the dialog.
 */
#include "practice/windows/frm_OuvrirBase.h"

#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/paths/Paths.h"
#include "platform/profile/Profile.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace zelto::dialogs;

namespace {

bool configured(const QString &folder)
{
    return !zelto::paths::isNotConfigured(folder);
}

// "C:/Pravena" becomes "C:/Pravena/"; a folder already ending in a slash is kept as it is.
QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

int frm_OuvrirBase::Show()
{
    frm_OuvrirBase w;
    w.Form_Load();
    // Form_Load runs before exec, so a close it asked for is only recorded, then honoured here by
    // returning Rejected without showing the window.
    if (w.closedWhileLoading())
        return QDialog::Rejected;
    return execDialog(&w);
}

frm_OuvrirBase::frm_OuvrirBase()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frm_OuvrirBase"));
    setWindowTitle(QStringLiteral("Choisir un utilisateur"));
    setModal(true);

    LabelPR = new QLabel(QStringLiteral("Pravena :"), this);
    LabelPR->setObjectName(QStringLiteral("LabelPR"));
    Option2 = new QRadioButton(QStringLiteral("3.16"), this);
    Option2->setObjectName(QStringLiteral("Option2"));
    Option1 = new QRadioButton(QStringLiteral("3.32"), this);
    Option1->setObjectName(QStringLiteral("Option1"));
    connect(Option1, &QRadioButton::clicked, this, &frm_OuvrirBase::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &frm_OuvrirBase::Option2_Click);

    auto *listFrame = new QGroupBox(QStringLiteral("Sélectionner un utilisateur"), this);
    List1 = new QListWidget(listFrame);
    List1->setObjectName(QStringLiteral("List1"));
    // A fixed-pitch font keeps DoctorLine's 8-character padded names in one column.
    List1->setFont(QFont(QStringLiteral("Courier New"), 9));
    // The filter turns Return or Enter in the list into a confirm; see eventFilter.
    List1->installEventFilter(this);
    connect(List1, &QListWidget::itemClicked, this, [this] { List1_Click(); });
    // A double click selects the line and confirms it in one step.
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] {
        List1_Click();
        Btn_Ok_Click();
    });
    (new QVBoxLayout(listFrame))->addWidget(List1);

    auto *chosenFrame = new QGroupBox(QStringLiteral("Utilisateur sélectionné"), this);
    Label1 = new QLabel(chosenFrame);
    Label1->setObjectName(QStringLiteral("Label1"));
    (new QVBoxLayout(chosenFrame))->addWidget(Label1);

    Btn_Ok = new QPushButton(QStringLiteral("&OK"), this);
    Btn_Ok->setObjectName(QStringLiteral("Btn_Ok"));
    btn_Annuler = new QPushButton(QStringLiteral("&Annuler"), this);
    btn_Annuler->setObjectName(QStringLiteral("btn_Annuler"));
    connect(Btn_Ok, &QPushButton::clicked, this, &frm_OuvrirBase::Btn_Ok_Click);
    connect(btn_Annuler, &QPushButton::clicked, this, &frm_OuvrirBase::btn_Annuler_Click);

    auto *v = new QVBoxLayout(this);
    auto *editions = new QHBoxLayout;
    editions->addWidget(LabelPR);
    editions->addWidget(Option2);
    editions->addWidget(Option1);
    editions->addStretch();
    v->addLayout(editions);
    v->addWidget(listFrame, 1);
    v->addWidget(chosenFrame);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Ok);
    buttons->addWidget(btn_Annuler);
    v->addLayout(buttons);
    resize(520, 360);
}

// Lists plain files only, sorted by name without regard to case. A missing folder gives an empty
// list.
QStringList frm_OuvrirBase::DoctorFiles(const QString &folder, const QString &pattern)
{
    QDir dir(folder);
    dir.setNameFilters({pattern});
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

QString frm_OuvrirBase::DoctorLine(const QString &folder, const QString &fileName)
{
    const QString file = withSlash(folder) + fileName;
    auto medecin = [&file](const char *key) {
        return zelto::profile::getPrivateProfileString(QStringLiteral("Medecin"), QLatin1String(key), QString(), file);
    };
    // Takes the name up to its first dot, padded or cut to 8 characters, so "dupont.cfg" gives
    // "dupont   : " and "verylongname.pra" gives "verylong : ". Title, name and first name follow
    // from the Medecin section, and missing keys leave empty text between the spaces.
    return fileName.section(QLatin1Char('.'), 0, 0).leftJustified(8, QLatin1Char(' '), true) + QStringLiteral(" : ") +
           medecin("Titre") + QLatin1Char(' ') + medecin("Nom") + QLatin1Char(' ') + medecin("Prenom");
}

// While Form_Load runs, only the flag is set. Otherwise done() closes at once without going
// through reject(); its callers have already cleared the globals.
void frm_OuvrirBase::closeNow()
{
    if (loading_)
        closedWhileLoading_ = true;
    else
        done(QDialog::Rejected);
}

void frm_OuvrirBase::Form_Load()
{
    loading_ = true;
    PravenaConfigFile.clear();
    PravenaPatientsDb.clear();
    PravenaCRDb.clear();
    const bool standard = configured(PravenaFolder), thirtyTwo = configured(PravenaFolder32);
    // Neither folder configured: reports it and asks to close.
    if (!standard && !thirtyTwo) {
        msgBox(QStringLiteral("Pravena ne semble pas être installé sur cette machine."), vbInformation,
               QStringLiteral("Pravena"));
        closeNow();
    } else if (!thirtyTwo) {
        Option1->setEnabled(false);
        // setChecked does not emit clicked, so the matching handler is called by hand to list that
        // edition.
        Option2->setChecked(true);
        Option2_Click();
    } else {
        if (!standard)
            Option2->setEnabled(false);
        Option1->setChecked(true);
        Option1_Click();
    }
    // From here on, closeNow closes the window directly, as when a later radio click finds no
    // file.
    loading_ = false;
}

void frm_OuvrirBase::Option1_Click()
{
    listEdition(true);
}

void frm_OuvrirBase::Option2_Click()
{
    listEdition(false);
}

QString frm_OuvrirBase::listedFolder() const
{
    return withSlash(thirtyTwoBit_ ? PravenaFolder32 : PravenaFolder);
}

void frm_OuvrirBase::listEdition(bool thirtyTwoBit)
{
    thirtyTwoBit_ = thirtyTwoBit;
    // Clearing here means a change of edition drops any earlier pick.
    PravenaConfigFile.clear();
    PravenaPatientsDb.clear();
    PravenaCRDb.clear();
    const QStringList files =
        DoctorFiles(listedFolder(), thirtyTwoBit ? QStringLiteral("*.pra") : QStringLiteral("*.cfg"));
    if (files.isEmpty()) {
        msgBox(QStringLiteral("Aucune base n'a été trouvée."), vbInformation, QStringLiteral("Pravena"));
        closeNow();
        return;
    }
    // List_Base stays parallel to the list lines, so List1_Click maps a row back to its file name.
    List_Base = files;
    Label1->clear();
    List1->clear();
    for (const QString &f : files)
        List1->addItem(DoctorLine(listedFolder(), f));
    List1->setCurrentRow(0);
    List1_Click();
}

void frm_OuvrirBase::List1_Click()
{
    const int row = List1->currentRow();
    // Ignores row -1, which occurs when the list has no current line.
    if (row >= 0 && row < List_Base.size())
        Label1->setText(listedFolder() + List_Base[row]);
}

bool frm_OuvrirBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == List1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            List1_Click();
            Btn_Ok_Click();
            // The key is consumed so it goes no further than this confirm.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frm_OuvrirBase::Btn_Ok_Click()
{
    PravenaConfigFile = Label1->text();
    // The Patients entry of the Base section is read from the chosen file and converted from
    // Windows path form.
    const QString patients = zelto::paths::fromWindowsPath(
        zelto::profile::getPrivateProfileString(QStringLiteral("Base"), QStringLiteral("Patients"), QString(),
                                                PravenaConfigFile));
    // An empty entry leaves both database globals cleared, but the dialog is still accepted with
    // the configuration file set.
    if (!patients.isEmpty()) {
        if (thirtyTwoBit_) {
            QString folder = patients;
            // For this edition the entry names a folder; AddBackslash prepares it so that
            // Patients.mdb and CR.mdb can be appended.
            OperationFichier::AddBackslash(folder);
            PravenaPatientsDb = folder + QStringLiteral("Patients.mdb");
            PravenaCRDb = folder + QStringLiteral("CR.mdb");
        } else {
            // The standard edition names its patient base only: a report base beside it is
            // proposed when there is one, for the user to confirm in the user window. A
            // missing one would make every export of that user fail.
            PravenaPatientsDb = patients;
            // Looks up CR.mdb in the patient base's folder without regard to case, and keeps the
            // result only if it is an existing file.
            const QString reports = zelto::paths::findCaseInsensitive(QFileInfo(patients).path(), QStringLiteral("CR.mdb"));
            if (QFileInfo(reports).isFile())
                PravenaCRDb = reports;
        }
    }
    accept();
}

void frm_OuvrirBase::btn_Annuler_Click()
{
    reject();
}

void frm_OuvrirBase::reject()
{
    // Any cancel, including Escape and the close box, leaves all three globals empty.
    PravenaConfigFile.clear();
    PravenaPatientsDb.clear();
    PravenaCRDb.clear();
    QDialog::reject();
}
