#include "apps/companions/rosterlink/frmAnnuaire.h"

#include "common/misc/ApicryptFolderSetting.h"
#include "common/misc/AddressBookPath.h"
#include "common/misc/OperationFichier.h"
#include "common/smallwindows/Forms.h"
#include "platform/db/JetText.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

using zelto::VbError;
using namespace API_Var_Config;
namespace dlg = zelto::dialogs;

namespace {

// rowid is how the tool finds "the current record" again whatever the table's key.
const QString kRowId = QStringLiteral("ZeltoRowId");

QString text(const QSqlRecord &r, const QString &field)
{
    return r.value(field).toString(); // Null and missing fields read as ""
}

// The standard edition finds a record again by its names, each used as a pattern.
bool sameName(const QSqlRecord &wanted, const QSqlRecord &row)
{
    using zelto::db::likeFromDao, zelto::db::likeMatch;
    for (const char *field : {"Nom", "Prenom"})
        if (!likeMatch(likeFromDao(text(wanted, QLatin1String(field))), text(row, QLatin1String(field)), U'\\'))
            return false;
    return true;
}

// The width a directory column declares ("TEXT(30)"), or 0 when it declares none: the
// practice software keeps no more in it.
int declaredWidth(zelto::db::Database &db, const QString &column)
{
    static const QRegularExpression width(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
    const QString type =
        db.scalar(QStringLiteral("SELECT type FROM pragma_table_info('Annuaire') WHERE name = ? COLLATE NOCASE"), {column})
            .toString();
    const QRegularExpressionMatch m = width.match(type);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// An address is never cut: one the column cannot hold is refused, and the user told.
bool addressFits(QWidget *parent, zelto::db::Database &db, const QString &column, const QString &address,
                 const QString &who)
{
    const int width = declaredWidth(db, column);
    if (width == 0 || address.size() <= width)
        return true;
    dlg::msgBox(QStringLiteral("L'adresse « %1 » de %2 compte %3 caractères, et le champ « %4 » de l'annuaire "
                               "de Pravena n'en garde que %5 : elle n'y est pas enregistrée.")
                    .arg(address, who, QString::number(address.size()), column, QString::number(width)),
                dlg::vbExclamation, QStringLiteral("Annuaire de Pravena"), parent);
    return false;
}

QFrame *redLine(QFrame::Shape shape)
{
    auto *line = new QFrame;
    line->setFrameShape(shape);
    line->setStyleSheet(QStringLiteral("color: red; background-color: red;"));
    line->setFixedSize(shape == QFrame::HLine ? QSize(QWIDGETSIZE_MAX, 2) : QSize(2, QWIDGETSIZE_MAX));
    if (shape == QFrame::HLine)
        line->setMinimumWidth(1);
    else
        line->setMinimumHeight(1);
    return line;
}

template <typename W>
W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QPushButton *button(const QString &caption, const char *name)
{
    auto *b = named(new QPushButton(caption), name);
    b->setAutoDefault(false); // Enter in a text box presses nothing
    return b;
}

} // namespace

frmAnnuaire::frmAnnuaire(const Edition &edition, QWidget *parent) : QDialog(parent), edition_(edition)
{
    setObjectName(QStringLiteral("frmAnnuaire"));
    setWindowTitle(QStringLiteral("Synchroniser les annuaires"));
    // Fixed dialog border, no control box; above all other windows while it is open. The
    // flag is set before the window exists: changing it later re-creates the window, which
    // would end its modal run.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(Forms::toPixels(14565), Forms::toPixels(8220));

    for (int i = 0; i < 5; ++i) {
        Label1[i] = new QLabel(this);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
    }
    Label1[3]->setText(QStringLiteral("Utilisateur :"));
    Label1[4]->setFrameShape(QFrame::Box);
    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setPointSizeF(14.25);
    nameFont.setBold(true);
    nameFont.setItalic(true);
    Label1[4]->setFont(nameFont);
    Label1[4]->setStyleSheet(QStringLiteral("color: #800000;"));
    Label1[2]->setText(
        QStringLiteral("Saisissez ou choisissez votre identifiant Apicrypt pour ce fichier patient de Pravena:"));
    Label1[0]->setText(QStringLiteral("Annuaire de Pravena"));
    Label1[1]->setText(QStringLiteral("Annuaire de ZeltoMail"));

    Combo1 = named(new QComboBox, "Combo1");
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Image1 = named(new QLabel, "Image1");

    const bool premium = edition_.premium;
    TDBGrid1 = named(new DataGrid({{QStringLiteral("Nom"), QStringLiteral("Nom")},
                                   {QStringLiteral("Prenom"), QStringLiteral("Prenom")},
                                   premium ? DataGrid::Column{QStringLiteral("Adresse Apicrypt"), QStringLiteral("Apicrypt")}
                                           : DataGrid::Column{QStringLiteral("Notes"), QStringLiteral("Notes")}}),
                     "TDBGrid1");
    TDBGrid2 = named(new DataGrid({{QStringLiteral("Nom"), QStringLiteral("LastName")},
                                   {QStringLiteral("Prénom"), QStringLiteral("FirstName")},
                                   {QStringLiteral("Adresse Apicrypt"), QStringLiteral("Apicrypt")}}),
                     "TDBGrid2");
    Label2 = named(new QLabel(QStringLiteral("Rechercher : ")), "Label2");
    Text1 = named(new QLineEdit, "Text1");
    Text2 = named(new QLineEdit, "Text2");
    Command3 = button(QStringLiteral("<- Créer le contact sélectionné dans la base Pravena"), "Command3");
    Command1 = button(QStringLiteral("<- Copier l'adresse Apicrypt ci dessous dans les 'Notes' de la fiche sélectionnée"),
                      "Command1");
    Command2 = button(QStringLiteral("&Quitter"), "Command2");

    auto *header = new QGridLayout;
    header->addWidget(Label1[3], 0, 0);
    header->addWidget(Label1[4], 0, 1);
    header->addWidget(Image1, 0, 2, 2, 1);
    header->addWidget(Label1[2], 1, 0, 1, 2);
    header->addWidget(Combo1, 2, 0, 1, 2);

    auto *left = new QVBoxLayout;
    left->addWidget(Label1[0]);
    left->addWidget(TDBGrid1);

    auto *search = new QHBoxLayout;
    search->addWidget(Label2);
    search->addWidget(Text1);
    auto *right = new QVBoxLayout;
    right->addWidget(Label1[1]);
    right->addLayout(search);
    right->addWidget(TDBGrid2);
    right->addWidget(Command3);
    right->addWidget(Command1);
    right->addWidget(Text2);

    auto *halves = new QHBoxLayout;
    halves->addLayout(left, 1);
    halves->addWidget(redLine(QFrame::VLine));
    halves->addLayout(right, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Command2);

    auto *all = new QVBoxLayout(this);
    all->addLayout(header);
    all->addWidget(redLine(QFrame::HLine));
    all->addLayout(halves, 1);
    all->addLayout(bottom);

    connect(TDBGrid1, &DataGrid::rowChanged, this, [this] { TDBGrid1_RowColChange(); });
    connect(TDBGrid2, &DataGrid::rowChanged, this, [this] { TDBGrid2_RowColChange(); });
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

QString frmAnnuaire::KeySuffix(int year)
{
    return u'.' + QString::number(year - 1900);
}

zelto::db::Rows frmAnnuaire::readPravena()
{
    // Jet orders text without regard to case, whatever the table's own declaration.
    return PravenaData.query(QStringLiteral("SELECT rowid AS ") + kRowId +
                             QStringLiteral(", * FROM Annuaire ORDER BY Nom COLLATE JETTEXT, Prenom COLLATE JETTEXT"));
}

bool frmAnnuaire::Form_Load()
{
    try {
        PravenaData.open(zelto::paths::resolveExisting(zelto::paths::fromWindowsPath(PravenaDirectoryDb)));
        // The search runs when the user moves in the directory, not at opening.
        TDBGrid1->setRecords(readPravena(), 0, false);
    } catch (const VbError &e) {
        dlg::msgBox(e.userText(), dlg::vbCritical, QStringLiteral("Erreur"), this);
        return false;
    }

    QString doctor = PravenaConfigName;
    for (const QString &extension : edition_.nameExtensions)
        doctor.replace(extension, QString());
    Label1[4]->setText(doctor);

    const QString book = AddressBookPath::Setting();
    if (book.isEmpty()) {
        dlg::msgBox(QStringLiteral("L'annuaire de ZeltoMail n'est pas correctement configuré"), dlg::vbCritical,
                    QStringLiteral("Erreur"), this);
        return false;
    }
    try {
        ZeltoMailData.open(book);
        TDBGrid2->setRecords(ZeltoMailData.query(QStringLiteral("SELECT rowid AS ") + kRowId +
                                                 QStringLiteral(", * FROM tblPhoneBook ORDER BY rowid")));
    } catch (const VbError &e) {
        dlg::msgBox(e.userText(), dlg::vbCritical, QStringLiteral("Erreur"), this);
        return false;
    }

    fillApicryptIdentifiers();
    return true;
}

void frmAnnuaire::fillApicryptIdentifiers()
{
    const QString suffix = KeySuffix(QDate::currentDate().year());
    QString folder = ApicryptFolderSetting::Folder();
    if (folder.isEmpty())
        folder = zelto::paths::fromWindowsPath(QStringLiteral("c:\\apicrypt"));
    OperationFichier::AddBackslash(folder);

    Combo1->clear();
    if (!zelto::paths::isNotConfigured(folder)) {
        const QString keys = zelto::paths::findCaseInsensitive(zelto::paths::resolveExisting(folder),
                                                               QStringLiteral("clefs"));
        const QStringList files =
            QDir(keys).entryList({u'*' + suffix}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (QString name : files) {
            name.replace(suffix, QString());
            if (name.toUpper() != QLatin1String("MASTER"))
                Combo1->addItem(name);
        }
    }

    const QString key =
        OperationFichier::ReadIniValue(QStringLiteral("Apicrypt"), QStringLiteral("Key"), QString(), PravenaConfigFile);
    if (!key.isEmpty())
        Combo1->setEditText(key);
    else if (Combo1->count() > 0)
        Combo1->setCurrentIndex(0);
}

void frmAnnuaire::TDBGrid1_RowColChange()
{
    const auto record = TDBGrid1->currentRecord();
    Text1->setText(record ? text(*record, QStringLiteral("Nom")) : QString());
}

void frmAnnuaire::TDBGrid2_RowColChange()
{
    Text2->clear();
    if (const auto record = TDBGrid2->currentRecord())
        Text2->setText(text(*record, QStringLiteral("Apicrypt")));
}

void frmAnnuaire::Text1_Change()
{
    if (!ZeltoMailData.isOpen())
        return;
    // The typed name and its accent-free form, each as the start of a last name. Both are
    // bound values: quotes and other signs in a name search like any letter.
    const QString typed = Text1->text();
    const QString folded = FoldAccents(typed);
    try {
        const zelto::db::Rows rows = ZeltoMailData.query(
            QStringLiteral("SELECT rowid AS ") + kRowId +
                QStringLiteral(", * FROM tblPhoneBook WHERE LastName LIKE ? ESCAPE '\\' OR LastName LIKE ? ESCAPE '\\'"
                               " ORDER BY LastName COLLATE JETTEXT, FirstName COLLATE JETTEXT"),
            {zelto::db::likeFromDao(folded + u'*'), zelto::db::likeFromDao(typed + u'*')});
        TDBGrid2->setRecords(rows);
    } catch (const VbError &) {
        // the grid keeps what it showed
    }
}

void frmAnnuaire::Command1_Click()
{
    const bool premium = edition_.premium;
    const auto record = TDBGrid1->currentRecord();
    // A contact without an Apicrypt address (empty, or the imports' placeholders " " and
    // "-") leaves what the practice directory already holds.
    const QString address = Text2->text().trimmed();
    if (address.isEmpty() || address == QLatin1String("-")) {
        TDBGrid1->setFocus();
        return;
    }
    try {
        const QString field = premium ? QStringLiteral("Apicrypt") : QStringLiteral("Notes");
        if (!record)
            return TDBGrid1->setFocus();
        const QString who = text(*record, QStringLiteral("Prenom")) + u' ' + text(*record, QStringLiteral("Nom"));
        if (!addressFits(this, PravenaData, field, address, who))
            return TDBGrid1->setFocus();
        // The notes are the practice's own text: replacing other notes is asked first.
        const QString notes = premium ? QString()
                                      : PravenaData.scalar(QStringLiteral("SELECT Notes FROM Annuaire WHERE rowid = ?"),
                                                           {record->value(kRowId)})
                                            .toString();
        if (!notes.trimmed().isEmpty() && notes != address &&
            dlg::msgBox(QStringLiteral("Les notes de la fiche de %1 contiennent :").arg(who) + QStringLiteral("\r\n") +
                            notes + QStringLiteral("\r\n\r\n") +
                            QStringLiteral("Voulez-vous les remplacer par l'adresse « %1 » ?").arg(address),
                        dlg::vbYesNo + dlg::vbQuestion + dlg::vbDefaultButton2, QStringLiteral("Copier l'adresse"),
                        this) != dlg::vbYes)
            return TDBGrid1->setFocus();
        // The record named in the question, by its key: one deleted meanwhile by the practice
        // software changes nothing, and is told.
        if (PravenaData.exec(QStringLiteral("UPDATE Annuaire SET ") + zelto::db::quoteIdentifier(field) +
                                           QStringLiteral(" = ? WHERE rowid = ?"),
                                       {address, record->value(kRowId)}) == 1) {
            const zelto::db::Rows rows = readPravena();
            int found = -1;
            for (int i = 0; i < rows.size() && found < 0; ++i) {
                if (premium) {
                    if (rows[i].value(QStringLiteral("Compteur")) == record->value(QStringLiteral("Compteur")))
                        found = i;
                } else if (sameName(*record, rows[i])) {
                    found = i;
                }
            }
            TDBGrid1->setRecords(rows, found < 0 ? 0 : found);
        } else {
            dlg::msgBox(QStringLiteral("La fiche de %1 n'est plus dans l'annuaire de Pravena (elle a été supprimée "
                                       "entre-temps) : l'adresse n'a été copiée dans aucune fiche.")
                            .arg(who),
                        dlg::vbExclamation, QStringLiteral("Copier l'adresse"), this);
        }
    } catch (const VbError &) {
        // nothing is said; the focus goes back to the directory all the same
    }
    TDBGrid1->setFocus();
}

void frmAnnuaire::Command3_Click()
{
    const auto contact = TDBGrid2->currentRecord();
    if (!contact) {
        Beep();
        return;
    }
    const bool premium = edition_.premium;
    const QString lastName = text(*contact, QStringLiteral("LastName")).left(30);
    const QString firstName = text(*contact, QStringLiteral("FirstName")).left(30);
    const QString company = text(*contact, QStringLiteral("Company")).left(30);
    const QString fullAddress = text(*contact, QStringLiteral("Adress"));
    const QString address = fullAddress.left(30);
    const QString overflow = fullAddress.size() > 30 ? fullAddress.mid(30) : QString();
    const QString postalCode = text(*contact, QStringLiteral("PostalCode")).left(30);
    const QString city = text(*contact, QStringLiteral("City")).left(30);
    const QString email = text(*contact, QStringLiteral("Email"));

    if (dlg::msgBox(QStringLiteral("Voulez-vous créer la fiche de : ") + firstName + u' ' + lastName +
                        QStringLiteral(" dans l'annuaire de Pravena ?"),
                    dlg::vbYesNo + dlg::vbQuestion, QStringLiteral("Crééer une fiche d'annuaire"), this) != dlg::vbYes)
        return;
    try {
        if (!email.isEmpty() && !addressFits(this, PravenaData, premium ? QStringLiteral("Apicrypt") : QStringLiteral("Notes"),
                                             email, firstName + u' ' + lastName))
            return;
    } catch (const VbError &e) {
        dlg::msgBox(e.userText(), dlg::vbExclamation, QStringLiteral("Erreur"), this);
        return;
    }

    QStringList columns;
    zelto::db::Values values;
    const auto set = [&](const char *column, const QString &value) {
        columns << zelto::db::quoteIdentifier(QString::fromLatin1(column));
        values << value;
    };
    set("Nom", lastName);
    set("Prenom", firstName);
    if (premium) {
        set("Profession", company.isEmpty() ? QStringLiteral("-") : company);
        set("Pro_adresse", address + u' ' + overflow);
        set("Pro_Code_postal", postalCode.isEmpty() ? QStringLiteral("-") : postalCode);
        if (!city.isEmpty())
            set("Pro_Ville", city);
        if (!email.isEmpty())
            set("Apicrypt", email);
    } else {
        set("Profession", company);
        set("Adresse 1", address);
        set("Adresse 2", overflow);
        set("Code Postal", postalCode);
        set("Ville", city);
        set("Notes", email);
    }

    try {
        PravenaData.exec(zelto::db::insertStatement(QStringLiteral("Annuaire"), columns), values);
        QVariant counter;
        if (premium)
            counter = PravenaData.scalar(QStringLiteral("SELECT Compteur FROM Annuaire WHERE rowid = ?"),
                                         {PravenaData.lastInsertId()});
        const zelto::db::Rows rows = readPravena();
        int current = 0;
        if (premium) {
            for (int i = 0; i < rows.size(); ++i) {
                if (rows[i].value(QStringLiteral("Compteur")) == counter) {
                    current = i;
                    break;
                }
            }
        }
        TDBGrid1->setRecords(rows, current);
    } catch (const VbError &e) {
        dlg::msgBox(e.userText(), dlg::vbExclamation, QStringLiteral("Erreur"), this);
    }
}

void frmAnnuaire::Command2_Click()
{
    const QString identifier = Combo1->currentText();
    if (!identifier.isEmpty())
        OperationFichier::WriteIniValue(QStringLiteral("Apicrypt"), QStringLiteral("Key"), identifier, PravenaConfigFile);
    QDialog::reject();
}

void frmAnnuaire::reject()
{
    Command2_Click();
}
