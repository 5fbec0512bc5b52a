#include "settings/folders/frmDossiers.h"

#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/receive/RulesOnReceipt.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "settings/ruleswindow/FrmRules.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableWidget>

using namespace zelto::dialogs;
using zelto::VbError;

namespace {

const QString Inbox = QStringLiteral("§");

// Jet refuses a text wider than its column; SQLite does not, so the width is checked here.
void checkWidth(const QString &name)
{
    if (name.size() > frmDossiers::MaxNameLength)
        throw VbError(3163,
                      QStringLiteral("Le nom du dossier est trop long : %1 caractères au plus.")
                          .arg(frmDossiers::MaxNameLength),
                      QStringLiteral("frmDossiers"));
}

// "§" is the inbox and "@" the mail not yet sorted: a folder of that name would take their mail.
bool refusedAsMarker(const QString &name, QWidget *parent)
{
    const QString trimmed = name.trimmed();
    if (trimmed != Inbox && trimmed != QLatin1String("@"))
        return false;
    msgBox(QStringLiteral("Le nom « ") + trimmed +
               QStringLiteral(" » est réservé par la messagerie : choisissez un autre nom de dossier."),
           vbExclamation, QStringLiteral("Erreur de saisie"), parent);
    return true;
}


} // namespace

frmDossiers::frmDossiers(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmDossiers"));
    setWindowTitle(QStringLiteral("Gestion des sous dossiers de la boite de réception..."));
    Forms::KeepTitleWhole(this);
    setModal(true);

    DBGrid1 = new QTableWidget(0, 1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Dossiers")});
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Text1 = new QLineEdit;
    Text1->setObjectName(QStringLiteral("Text1"));
    Command1 = Forms::Named("Command1", new QPushButton("&Ajouter"));
    Command5 = Forms::Named("Command5", new QPushButton("&Ok"));
    Command6 = Forms::Named("Command6", new QPushButton("&Annuler"));
    Command4 = Forms::Named("Command4", new QPushButton("&Modifier"));
    Command2 = Forms::Named("Command2", new QPushButton("&Supprimer"));
    Command3 = Forms::Named("Command3", new QPushButton("&Retour"));
    Command5->hide();
    Command6->hide();

    auto *grid = new QGridLayout(this);
    grid->addWidget(DBGrid1, 0, 0, 6, 1);
    grid->addWidget(Command1, 0, 1);
    grid->addWidget(Command5, 1, 1);
    grid->addWidget(Command6, 2, 1);
    grid->addWidget(Command4, 3, 1);
    grid->addWidget(Command2, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Saisir ou modifier le nom du dossier")), 6, 0);
    grid->addWidget(Text1, 7, 0);
    grid->addWidget(Command3, 7, 1);

    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this] { DBGrid1_RowColChange(); });
    connect(Command1, &QPushButton::clicked, this, &frmDossiers::Command1_Click);
    connect(Command5, &QPushButton::clicked, this, &frmDossiers::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &frmDossiers::Command6_Click);
    connect(Command4, &QPushButton::clicked, this, &frmDossiers::Command4_Click);
    connect(Command2, &QPushButton::clicked, this, &frmDossiers::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmDossiers::Command3_Click);

    Form_Load();
}

void frmDossiers::Form_Load()
{
    try {
        Data1.open(DataFolder + QStringLiteral("data.mdb"));
    } catch (const VbError &e) {
        msgBox(e.userText(), vbExclamation, QStringLiteral("Erreur !"), this);
    }
    refresh();
}

QStringList frmDossiers::Folders() const
{
    QStringList out;
    for (const Row &r : rows_)
        out << r.box;
    return out;
}

int frmDossiers::currentRow() const
{
    const int row = DBGrid1->currentRow();
    return row >= 0 && row < rows_.size() ? row : -1;
}

void frmDossiers::refresh(int current)
{
    rows_.clear();
    if (Data1.isOpen()) {
        try {
            // Table order, as the folders were made.
            for (const QSqlRecord &r : Data1.query(QStringLiteral("SELECT rowid, Box FROM InBox ORDER BY rowid")))
                rows_.append({r.value(0).toLongLong(), r.value(1).toString()});
        } catch (const VbError &) {
        }
    }
    const QSignalBlocker block(DBGrid1);
    DBGrid1->setRowCount(int(rows_.size()));
    for (int i = 0; i < rows_.size(); ++i)
        DBGrid1->setItem(i, 0, new QTableWidgetItem(rows_[i].box));
    if (!rows_.isEmpty())
        DBGrid1->setCurrentCell(std::clamp(current, 0, int(rows_.size()) - 1), 0);
    DBGrid1_RowColChange();
}

void frmDossiers::DBGrid1_RowColChange()
{
    const int row = currentRow();
    if (row < 0)
        return;
    Text1->setText(rows_[row].box);
    SelectedBox = rows_[row].box;
}

void frmDossiers::setCreating(bool on)
{
    Command5->setVisible(on);
    Command6->setVisible(on);
    Command1->setEnabled(!on);
    Command2->setEnabled(!on);
    Command4->setEnabled(!on);
}

void frmDossiers::Command1_Click()
{
    setCreating(true);
    Text1->clear();
    Text1->setFocus();
}

void frmDossiers::Command5_Click()
{
    setCreating(false);
    const QString name = Text1->text();
    if (name.isEmpty()) {
        QApplication::beep();
        Text1->setFocus();
        return;
    }
    if (refusedAsMarker(name, this)) {
        Text1->setFocus();
        return;
    }
    try {
        checkWidth(name);
        Data1.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES (?)"), {name});
    } catch (const VbError &e) {
        if (e.number() == zelto::vberr::JetDuplicateKey)
            msgBox(QStringLiteral("Ce dossier existe déjà !"), vbExclamation, QStringLiteral("Erreur de saisie"), this);
        else
            msgBox(QStringLiteral("Erreur de création du dossier : ") + e.description(), vbExclamation,
                   QStringLiteral("Erreur !"), this);
    }
    refresh();
}

void frmDossiers::Command6_Click()
{
    setCreating(false);
}

void frmDossiers::Command2_Click()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const Row folder = rows_[row];
    if (msgBox(QStringLiteral("Etes vous sûr de vouloir supprimer le dossier ") + folder.box +
                   QStringLiteral(" ?  \r\n\r\n(Les messages de ce dossier seront transférés vers la boite de "
                                  "réception)"),
               vbYesNo | vbQuestion, QStringLiteral("Supprimer un dossier..."), this) != vbYes)
        return;
    // Rules that file into the folder would file into nothing: the user removes them with it,
    // or keeps them to change them at once.
    QStringList rules;
    try {
        rules = RulesFilingInto(Data1, folder.box);
    } catch (const VbError &) {
    }
    bool removeRules = false, changeRules = false;
    if (!rules.isEmpty()) {
        QStringList named;
        for (const QString &rule : std::as_const(rules))
            named << QStringLiteral("« ") + rule + QStringLiteral(" »");
        const bool one = rules.size() == 1;
        const int answer = msgBox(
            (one ? QStringLiteral("La règle %1 classe les messages dans le dossier « %2 ».")
                 : QStringLiteral("Les règles %1 classent les messages dans le dossier « %2 »."))
                    .arg(named.join(QStringLiteral(", ")), folder.box)
                + QStringLiteral("\r\n\r\nOui : supprimer ") + (one ? QStringLiteral("cette règle") : QStringLiteral("ces règles"))
                + QStringLiteral(" avec le dossier.\r\nNon : ") + (one ? QStringLiteral("la garder pour la modifier")
                                                                    : QStringLiteral("les garder pour les modifier"))
                + QStringLiteral(" dans la fenêtre des règles, qui s'ouvre ensuite ; d'ici là, les messages ")
                + (one ? QStringLiteral("qu'elle prend") : QStringLiteral("qu'elles prennent"))
                + QStringLiteral(" restent dans la boite de réception.\r\nAnnuler : ne pas supprimer le dossier."),
            vbYesNoCancel | vbQuestion, QStringLiteral("Supprimer un dossier..."), this);
        if (answer != vbYes && answer != vbNo)
            return;
        removeRules = answer == vbYes;
        changeRules = answer == vbNo;
    }
    bool gone = false;
    try {
        // The mail goes back to the inbox with the folder's removal, or neither happens. The
        // folder is the one named in the questions, as it was then: one renamed or removed
        // meanwhile (another window, another program) is left as it is.
        zelto::db::Transaction t(Data1);
        gone = Data1.exec(QStringLiteral("DELETE FROM InBox WHERE rowid = ? AND Box = ?"), {folder.key, folder.box}) == 0;
        if (!gone) {
            Data1.exec(QStringLiteral("UPDATE Mails SET Box = ? WHERE Box = ?"), {Inbox, folder.box});
            if (removeRules)
                ChangeRulesFilingInto(Data1, folder.box, std::nullopt);
            t.commit();
        }
    } catch (const VbError &e) {
        msgBox(QStringLiteral("Le dossier n'a pas été supprimé.\r\n") + e.userText(), vbExclamation,
               QStringLiteral("Erreur !"), this);
        refresh();
        return;
    }
    if (gone) {
        msgBox(QStringLiteral("Le dossier « %1 » n'a pas été supprimé : il a été renommé ou supprimé entre-temps. "
                              "Aucun autre dossier n'a été touché.")
                   .arg(folder.box),
               vbExclamation, QStringLiteral("Supprimer un dossier..."), this);
        refresh();
        return;
    }
    refresh();
    if (changeRules) {
        FrmRules window(this);
        execDialog(&window);
    }
}

void frmDossiers::Command4_Click()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const QString newName = Text1->text();
    if (newName == SelectedBox)
        return;
    // An empty name would leave the folder's mail in no folder at all.
    if (newName.isEmpty()) {
        QApplication::beep();
        return;
    }
    if (refusedAsMarker(newName, this))
        return;
    const Row folder = rows_[row];
    try {
        zelto::db::Transaction t(Data1);
        try {
            checkWidth(newName);
            Data1.exec(QStringLiteral("UPDATE InBox SET Box = ? WHERE rowid = ?"), {newName, folder.key});
        } catch (const VbError &e) {
            if (e.number() != zelto::vberr::JetDuplicateKey)
                throw;
            // The two folders merge under the existing name.
            msgBox(QStringLiteral("La boite ") + newName + QStringLiteral(" exite déjà. \r\nLes messages de la boite ") +
                       SelectedBox + QStringLiteral(" y seront transférés."),
                   vbExclamation, QStringLiteral("Boite déjà existante..."), this);
            Data1.exec(QStringLiteral("DELETE FROM InBox WHERE rowid = ?"), {folder.key});
        }
        Data1.exec(QStringLiteral("UPDATE Mails SET Box = ? WHERE Box = ?"), {newName, SelectedBox});
        // The rules follow the folder, as its mail does.
        ChangeRulesFilingInto(Data1, SelectedBox, newName);
        t.commit();
    } catch (const VbError &e) {
        // The folder and its mail stay as they were.
        msgBox(QStringLiteral("Le dossier n'a pas été renommé.\r\n") + e.userText(), vbExclamation,
               QStringLiteral("Erreur !"), this);
        return;
    }
    refresh();
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].box.compare(newName, Qt::CaseInsensitive) == 0) {
            DBGrid1->setCurrentCell(i, 0);
            DBGrid1_RowColChange();
            break;
        }
}

void frmDossiers::Command3_Click()
{
    Data1.close();
    accept();
}

void frmDossiers::reject()
{
    Command3_Click();
}
