#include "addressbook/PhoneBook.h"

#include "addressbook/BookFile.h"
#include "addressbook/ContactImport.h"
#include "addressbook/FrmLoadAnnuaireApycrypt.h"
#include "addressbook/PhoneBookData.h"
#include "common/compose/ComposeRequest.h"
#include "common/misc/API.h"
#include "common/misc/AddressBookPath.h"
#include "common/misc/OperationFichier.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/Pictures.h"
#include "common/windows/Explorer.h"
#include "common/windows/NewsTicker.h"
#include "common/windows/cmDlg.h"
#include "platform/db/JetText.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/secrets/SecretStore.h"
#include "platform/settings/Settings.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using zelto::VbError;
namespace dlg = zelto::dialogs;

// The grid's two columns over the data control's rows.
class PhoneBookGridModel : public QAbstractTableModel {
public:
    PhoneBookGridModel(PhoneBookData *data, QObject *parent) : QAbstractTableModel(parent), data_(data) {}

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : data_->RecordCount(); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= data_->RecordCount())
            return {};
        return data_->row(index.row()).value(index.column() == 0 ? QStringLiteral("LastName") : QStringLiteral("FirstName"));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        return section == 0 ? QStringLiteral("Nom") : QStringLiteral("Prénom");
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void rowChanged(int row) { emit dataChanged(index(row, 0), index(row, 1)); }

private:
    PhoneBookData *data_;
};

namespace {

QPointer<PhoneBook> loaded;

const char *const kBoxColumns[] = {"LastName", "FirstName", "Company", "Adress",  "PostalCode", "City",
                                   "Country",  "Telephone", "Cellular", "Email", "Webpage",    "Photopath",
                                   "Infos"};
constexpr int kName = 0, kFirstName = 1, kEmail = 9, kWebpage = 10, kMemo = 12;

const QString kImportTitle = QStringLiteral("Importation");
const QString kImportError = QStringLiteral(
    "Une erreur est survenue dans l'exportation. Veuillez vérifier le format du fichier importé.");
const QString kCsvFilter = QStringLiteral("Fichiers exportation Outlook (*.csv)|*.csv|Tous les fichiers|*.*");
const QString kLdifFilter = QStringLiteral("Fichiers exportation Netscapte (*.ldif)|*.ldif|Tous les fichiers|*.*");

QString settingsApp() { return QStringLiteral("Zelto_Mail"); }

QPushButton *editButton(QWidget *parent, int index, const QString &text, const QString &tip)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("cmdEdit_%1").arg(index));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    QFont bold = b->font();
    bold.setBold(true);
    b->setFont(bold);
    b->setMinimumWidth(Forms::toPixels(1200));
    return b;
}

// Shows a file dialog of the window; false when the user cancelled it.
bool showFileDialog(cmDlg *dialog, bool save)
{
    try {
        save ? dialog->ShowSave() : dialog->ShowOpen();
        return !dialog->Cancelled();
    } catch (const VbError &) {
        return false;
    }
}

} // namespace

PhoneBook &PhoneBook::instance()
{
    if (!loaded)
        loaded = new PhoneBook;
    return *loaded;
}

bool PhoneBook::isLoaded() { return !loaded.isNull(); }

void PhoneBook::Unload()
{
    if (loaded)
        Forms::Unload(QStringLiteral("PhoneBook"));
}

int PhoneBook::Show()
{
    QWidget *owner = QApplication::activeWindow();
    PhoneBook &w = instance();
    if (owner && owner != &w)
        w.move(owner->geometry().center() - QPoint(w.width() / 2, w.height() / 2));
    const int result = dlg::execDialog(&w);
    Unload();
    return result;
}

PhoneBook::PhoneBook()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("PhoneBook"));
    setWindowTitle(QStringLiteral("Contacts..."));
    setModal(true);

    // Menu "&Fichier".
    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    mnuFichier = menuBar->addMenu(QStringLiteral("&Fichier"));
    mnuFichier->setObjectName(QStringLiteral("mnuFichier"));
    auto entry = [this](QMenu *menu, const char *name, const QString &text, const QKeySequence &keys = {}) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        return a;
    };
    mnuOpenAdressRegister = entry(mnuFichier, "mnuOpenAdressRegister", QStringLiteral("&Ouvrir une base de contacts"),
                                  QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuCreateAdressRegister = entry(mnuFichier, "mnuCreateAdressRegister",
                                    QStringLiteral("&Créer une base de contacts"), QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuBackup = entry(mnuFichier, "mnuBackup", QStringLiteral("&Sauvegarder la base de contacts"),
                      QKeySequence(Qt::CTRL | Qt::Key_B));
    mnuBackup->setEnabled(false);
    mnuRestoreBackup = entry(mnuFichier, "mnuRestoreBackup", QStringLiteral("&Restaurer une base sauvegardée"),
                             QKeySequence(Qt::CTRL | Qt::Key_R));
    mnuImport = mnuFichier->addMenu(QStringLiteral("&Importer un carnet d'adresse"));
    mnuImport->setObjectName(QStringLiteral("mnuImport"));
    mnuImportOutlook = entry(mnuImport, "mnuImportOutlook", QStringLiteral("au format &Outlook"));
    mnuImportNetscape = entry(mnuImport, "mnuImportNetscape", QStringLiteral("au format &Netscape"));
    mnuImport->addSeparator();
    mnuImportApicrypt[0] = entry(mnuImport, "mnuImportApicrypt_0", QStringLiteral("au format &Apicrypt-Outlook (.csv)"));
    mnuImportApicrypt[1] = entry(mnuImport, "mnuImportApicrypt_1", QStringLiteral("Apicrypt : mise à jour automatique"));
    mnuFichier->addSeparator();
    mnuQuitter = entry(mnuFichier, "mnuQuitter", QStringLiteral("&Quitter"));
    connect(mnuOpenAdressRegister, &QAction::triggered, this, &PhoneBook::mnuOpenAdressRegister_Click);
    connect(mnuCreateAdressRegister, &QAction::triggered, this, &PhoneBook::mnuCreateAdressRegister_Click);
    connect(mnuBackup, &QAction::triggered, this, &PhoneBook::mnuBackup_Click);
    connect(mnuRestoreBackup, &QAction::triggered, this, &PhoneBook::mnuRestoreBackup_Click);
    connect(mnuImportOutlook, &QAction::triggered, this, &PhoneBook::mnuImportOutlook_Click);
    connect(mnuImportNetscape, &QAction::triggered, this, &PhoneBook::mnuImportNetscape_Click);
    for (int i = 0; i < 2; ++i)
        connect(mnuImportApicrypt[size_t(i)], &QAction::triggered, this, [this, i] { mnuImportApicrypt_Click(i); });
    connect(mnuQuitter, &QAction::triggered, this, &PhoneBook::Command1_Click);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(client);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The data control, the grid and the search box.
    Data1 = new PhoneBookData(client);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setToolTip(QStringLiteral("Déplacement de fiche en fiche"));

    DBGrid1 = new QTableView(client);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    model_ = new PhoneBookGridModel(Data1, DBGrid1);
    DBGrid1->setModel(model_);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->horizontalHeader()->setVisible(true);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);

    Label1[0] = new QLabel(QStringLiteral("Rechercher :"), client);
    Label1[0]->setObjectName(QStringLiteral("Label1_0"));
    Label1[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Rechercher = new QLineEdit(client);
    Rechercher->setObjectName(QStringLiteral("Rechercher"));

    cmdEdit[3] = editButton(client, 3, QStringLiteral("Nouveau"), QStringLiteral("Ajoute une nouvelle fiche"));
    cmdEdit[0] = editButton(client, 0, QStringLiteral("Enregistrer"), QStringLiteral("Sauvegarde la fiche du contact"));
    cmdEdit[1] = editButton(client, 1, QStringLiteral("Modifier"), QStringLiteral("Modifier la fiche..."));
    cmdEdit[2] = editButton(client, 2, QStringLiteral("Supprimer"), QStringLiteral("Efface la fiche du contact courant"));
    for (int i = 0; i < 4; ++i)
        connect(cmdEdit[size_t(i)], &QPushButton::clicked, this, [this, i] { cmdEdit_Click(i); });

    Command2 = new QToolButton(client);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setToolTip(QStringLiteral("Importer l'annuaire d'un département..."));
    Command2->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    Command2->setText(QStringLiteral("Annuaire ApiCrypt"));
    Command2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(Command2, &QToolButton::clicked, this, &PhoneBook::Command2_Click);

    Command1 = new QPushButton(QStringLiteral("&Quitter"), client);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setToolTip(QStringLiteral("Quitte le carnet d'adresse"));
    Command1->setAutoDefault(false);
    QFont bold = Command1->font();
    bold.setBold(true);
    Command1->setFont(bold);
    connect(Command1, &QPushButton::clicked, this, &PhoneBook::Command1_Click);

    // The tabs.
    SSTab1 = new QTabWidget(client);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    auto *fiche = new QWidget;
    auto *autres = new QWidget;
    auto *photo = new QWidget;
    SSTab1->addTab(fiche, QStringLiteral("Fiche"));
    SSTab1->addTab(autres, QStringLiteral("Autres infos"));
    SSTab1->addTab(photo, QStringLiteral("Photo"));

    static const char *const labels[] = {"Nom",       "Prénom",        "Spécialité, Société, ...",
                                         "Adresse",   "Code Postal",   "Ville",
                                         "Pays",      "Téléphone",     "Tel. Portable",
                                         "Email",     "Adresse page Web Perso", "Photo"};
    for (int i = 0; i < 12; ++i) {
        QWidget *page = i == 11 ? photo : fiche;
        lblPers[size_t(i)] = new QLabel(QString::fromUtf8(labels[i]), page);
        lblPers[size_t(i)]->setObjectName(QStringLiteral("lblPers_%1").arg(i));
        txtPers[size_t(i)] = new QLineEdit(page);
        txtPers[size_t(i)]->setObjectName(QStringLiteral("txtPers_%1").arg(i));
        txtPers[size_t(i)]->setMaxLength(i == kEmail ? 128 : 50);
        txtPers[size_t(i)]->installEventFilter(this);
    }
    auto *grid = new QGridLayout(fiche);
    grid->setVerticalSpacing(2);
    // Rows of (box, column, span): name and first name side by side, and so on.
    const struct { int box, row, column, span; } places[] = {
        {0, 0, 0, 1}, {1, 0, 1, 1}, {2, 1, 0, 2}, {3, 2, 0, 1},  {4, 2, 1, 1},  {5, 3, 0, 1},
        {6, 3, 1, 1}, {7, 4, 0, 1}, {8, 4, 1, 1}, {9, 5, 0, 2},  {10, 6, 0, 2},
    };
    for (const auto &p : places) {
        grid->addWidget(lblPers[size_t(p.box)], p.row * 2, p.column, 1, p.span);
        grid->addWidget(txtPers[size_t(p.box)], p.row * 2 + 1, p.column, 1, p.span);
    }
    auto *webButtons = new QHBoxLayout;
    static const char *const webTips[] = {"Envoyer un e-mail", "Aller à la page Web perso", "Envoyer un e-mail Apicrypt"};
    for (int i = 0; i < 3; ++i) {
        cmdWebEmail[size_t(i)] = new QToolButton(i == 2 ? autres : fiche);
        cmdWebEmail[size_t(i)]->setObjectName(QStringLiteral("cmdWebEmail_%1").arg(i));
        cmdWebEmail[size_t(i)]->setToolTip(QString::fromUtf8(webTips[i]));
        cmdWebEmail[size_t(i)]->setIcon(i == 1 ? style()->standardIcon(QStyle::SP_DriveNetIcon)
                                               : QIcon(Pictures::TrayPicture(1)));
        cmdWebEmail[size_t(i)]->setIconSize(QSize(24, 24));
        connect(cmdWebEmail[size_t(i)], &QToolButton::clicked, this, [this, i] { cmdWebEmail_Click(i); });
    }
    webButtons->addWidget(cmdWebEmail[0]);
    webButtons->addWidget(cmdWebEmail[1]);
    webButtons->addStretch();
    grid->addLayout(webButtons, 14, 0, 1, 2);
    grid->setRowStretch(15, 1);

    auto *other = new QGridLayout(autres);
    lblPers[12] = new QLabel(QStringLiteral("Mémo"), autres);
    lblPers[12]->setObjectName(QStringLiteral("lblPers_12"));
    auto *lblApicrypt = new QLabel(QStringLiteral("Adresse E-mail ApiCrypt"), autres);
    lblApicrypt->setObjectName(QStringLiteral("lblApicrypt"));
    Apicrypt = new QLineEdit(autres);
    Apicrypt->setObjectName(QStringLiteral("Apicrypt"));
    Apicrypt->setMaxLength(255);
    auto *lblZeltoCrypt = new QLabel(QStringLiteral("Clef ZeltoCrypt"), autres);
    lblZeltoCrypt->setObjectName(QStringLiteral("lblZeltoCrypt"));
    ZeltoCrypt = new QLineEdit(autres);
    ZeltoCrypt->setObjectName(QStringLiteral("ZeltoCrypt"));
    ZeltoCrypt->setMaxLength(255);
    ZeltoCrypt->setEchoMode(QLineEdit::Password);
    ZeltoCrypt->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // "*"
    txtPersMemo = new QPlainTextEdit(autres);
    txtPersMemo->setObjectName(QStringLiteral("txtPers_12"));
    txtPersMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtPersMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtPersMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtPersMemo->setTabChangesFocus(true);
    txtPersMemo->installEventFilter(this);
    other->addWidget(lblApicrypt, 0, 0, 1, 2);
    other->addWidget(Apicrypt, 1, 0);
    other->addWidget(cmdWebEmail[2], 1, 1);
    other->addWidget(lblZeltoCrypt, 2, 0, 1, 2);
    other->addWidget(ZeltoCrypt, 3, 0, 1, 2);
    other->addWidget(lblPers[12], 4, 0, 1, 2);
    other->addWidget(txtPersMemo, 5, 0, 1, 2);
    other->setRowStretch(5, 1);

    auto *pictureLayout = new QVBoxLayout(photo);
    Picture1 = new QLabel(photo);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setMinimumHeight(150);
    cmdBrowse = new QPushButton(QStringLiteral("Browse"), photo);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse->setAutoDefault(false);
    pictureLayout->addWidget(Picture1, 1);
    pictureLayout->addWidget(lblPers[11]);
    pictureLayout->addWidget(txtPers[11]);
    pictureLayout->addWidget(cmdBrowse);

    // The list and its search on the left, the contact's tabs on the right; the rows take
    // what their captions need, at the designed size with the usual font.
    DBGrid1->setMinimumSize(Forms::toPixels(3615), Forms::toPixels(4740));
    SSTab1->setMinimumWidth(Forms::toPixels(4095));
    auto *search = new QHBoxLayout;
    search->addWidget(Label1[0]);
    search->addWidget(Rechercher, 1);
    // Modify and save take the same place: one of them shows at a time.
    auto *edits = new QGridLayout;
    edits->addWidget(cmdEdit[3], 0, 0);
    edits->addWidget(cmdEdit[0], 0, 1);
    edits->addWidget(cmdEdit[1], 0, 1);
    edits->addWidget(cmdEdit[2], 0, 2);
    auto *left = new QVBoxLayout;
    left->addWidget(DBGrid1, 1);
    left->addLayout(search);
    left->addLayout(edits);
    left->addWidget(Command2, 0, Qt::AlignHCenter);
    Command1->setMinimumHeight(Forms::toPixels(780));
    Data1->setMinimumWidth(Forms::toPixels(1000));
    auto *moves = new QHBoxLayout;
    moves->addWidget(Data1, 1);
    moves->addWidget(Command1);
    auto *right = new QVBoxLayout;
    right->addWidget(SSTab1, 1);
    right->addLayout(moves);
    auto *columns = new QHBoxLayout(client);
    columns->setContentsMargins(Forms::toPixels(90), Forms::toPixels(135), Forms::toPixels(90), Forms::toPixels(45));
    columns->addLayout(left);
    columns->addLayout(right, 1);

    // The ticker that covers the window while an import works, parked below it otherwise.
    NewsTicker1 = new NewsTicker(client);
    NewsTicker1->setObjectName(QStringLiteral("NewsTicker1"));
    NewsTicker1->setCaption(QStringLiteral("Importation en cours"));
    NewsTicker1->setAutoFillBackground(true);
    QPalette tickerColours = NewsTicker1->palette();
    tickerColours.setColor(QPalette::Window, QColor(255, 255, 192));
    tickerColours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    NewsTicker1->setPalette(tickerColours);
    NewsTicker1->setFont(QFont(QStringLiteral("Arial"), 24));
    NewsTicker1->setCursor(Qt::ArrowCursor);
    Forms::SetTwips(NewsTicker1, 0, 50000, 7980, 6135);
    NewsTicker1->hide();

    CDCreateOpen2 = new cmDlg(this);
    CDCreateOpen2->setObjectName(QStringLiteral("CDCreateOpen2"));
    CDCreateOpen2->setHwnd(this);
    CDCreateOpen2->setCancelError(true);
    CD2 = new cmDlg(this);
    CD2->setObjectName(QStringLiteral("CD2"));
    CD2->setHwnd(this);
    CD2->setCancelError(true);

    connect(Data1, &PhoneBookData::Reposition, this, &PhoneBook::showRow);
    connect(Data1, &PhoneBookData::Validate, this, &PhoneBook::commitUnlockedBoxes);
    connect(Data1, &PhoneBookData::RowsReset, this, [this] {
        const QSignalBlocker quiet(DBGrid1->selectionModel());
        model_->reset();
    });
    connect(Data1, &PhoneBookData::RowChanged, this, [this](int row) { model_->rowChanged(row); });
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (!gridFollowing_)
            DBGrid1_RowColChange(current.row());
    });
    connect(Rechercher, &QLineEdit::textChanged, this, &PhoneBook::Rechercher_Change);

    Form_Load();
}

void PhoneBook::Form_Load()
{
    // The grid's look: no row selectors, the whole current row highlighted.
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    SSTab1->setTabVisible(2, false);

    setBrowsing();
    lockBoxes(true);

    BookPath = AddressBookPath::Setting();
    if (!PhoneBookArchiveRules)
        BookPath = AddressBookPath::PathRule(BookPath);
    OpenAddressBook();

    CDCreateOpen2->setInitDir(zelto::paths::programDir());
    CDCreateOpen2->setDialogTitle(QStringLiteral("Ouvrir la base de contacts..."));
    CDCreateOpen2->setFileName(zelto::paths::programDir() + QStringLiteral("/adressbook.adr"));
}

void PhoneBook::Form_Activate()
{
    if (PhoneBookMode == QLatin1String("NEW"))
        cmdEdit_Click(3);
    PhoneBookMode.clear();
}

void PhoneBook::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Form_Activate();
}

void PhoneBook::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void PhoneBook::OpenAddressBook()
{
    commitUnlockedBoxes();
    mnuBackup->setEnabled(true);
    if (!PhoneBookArchiveRules)
        BookPath = AddressBookPath::PathRule(BookPath);
    try {
        zelto::settings::saveSetting(settingsApp(), QStringLiteral("AdressBook"), QStringLiteral("Path"), BookPath);
    } catch (const VbError &) {
    }
    if (PhoneBookArchiveRules)
        BookPath = AddressBookPath::PathRule(BookPath);
    // A pending contact goes with the rows it belonged to.
    if (editing_) {
        setBrowsing();
        lockBoxes(true);
    }
    // A book that cannot be opened leaves the grid and the boxes empty.
    try {
        Data1->OpenBook(BookPath);
        BookFile::Upgrade(Data1->database());
        Data1->Refresh();
        Data1->MoveLast();
        Data1->MoveFirst();
    } catch (const VbError &) {
        Data1->Unbind();
    }
    setWindowTitle(QStringLiteral("Carnet d'adresses... :"));
}

QWidget *PhoneBook::box(int index) const
{
    return index == kMemo ? static_cast<QWidget *>(txtPersMemo) : txtPers[size_t(index)];
}

QString PhoneBook::boxText(int index) const
{
    return index == kMemo ? txtPersMemo->toPlainText() : txtPers[size_t(index)]->text();
}

void PhoneBook::setBoxText(int index, const QString &text)
{
    if (index == kMemo)
        txtPersMemo->setPlainText(text);
    else
        txtPers[size_t(index)]->setText(text);
}

void PhoneBook::lockBoxes(bool locked)
{
    for (QLineEdit *b : txtPers)
        b->setReadOnly(locked);
    txtPersMemo->setReadOnly(locked);
}

void PhoneBook::setBrowsing() { setMode(false); }

void PhoneBook::setEditing() { setMode(true); }

void PhoneBook::setMode(bool editing)
{
    editing_ = editing;
    cmdEdit[3]->setEnabled(!editing);
    cmdEdit[0]->setEnabled(editing);
    cmdEdit[2]->setEnabled(true);
    if (editing) {
        cmdEdit[1]->hide();
    } else {
        cmdEdit[1]->setEnabled(true);
        cmdEdit[1]->show();
    }
    Data1->setEnabled(!editing);
    DBGrid1->setEnabled(!editing);
    // The grid greys out while a contact is being edited.
    QPalette p = DBGrid1->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(editing ? QPalette::Button : QPalette::Base));
    DBGrid1->setPalette(p);
}

void PhoneBook::showRow()
{
    for (int i = 0; i <= kMemo; ++i)
        setBoxText(i, Data1->field(QLatin1String(kBoxColumns[i])).toString());
    Apicrypt->setText(Data1->field(QStringLiteral("Apicrypt")).toString());
    storedZeltocrypt_ = Data1->field(QStringLiteral("Zeltocrypt")).toString();
    // A pass code sealed by another installation shows as none.
    ZeltoCrypt->setText(zelto::SecretStore::reveal(storedZeltocrypt_).value_or(QString()));
    shownApicrypt_ = Apicrypt->text();
    shownZeltocrypt_ = ZeltoCrypt->text();
    syncGrid();
}

void PhoneBook::syncGrid()
{
    // The selection's signals still reach the grid, which repaints the row left and the row
    // chosen; only this window's own handler ignores the move it made itself.
    const QScopedValueRollback<bool> following(gridFollowing_, true);
    const int row = Data1->AbsolutePosition();
    if (row < 0 || Data1->editMode() == PhoneBookData::dbEditAdd) {
        DBGrid1->selectionModel()->clear();
        return;
    }
    DBGrid1->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DBGrid1->scrollTo(model_->index(row, 0));
}

void PhoneBook::commitUnlockedBoxes()
{
    // The Apicrypt address and the pass code can be typed while browsing: what was typed
    // is stored when the row is left, as bound boxes do.
    if (!Data1->hasCurrent() || Data1->editMode() != PhoneBookData::dbEditNone)
        return;
    const bool apicryptChanged = Apicrypt->text() != shownApicrypt_;
    const bool codeChanged = ZeltoCrypt->text() != shownZeltocrypt_;
    if (!apicryptChanged && !codeChanged)
        return;
    try {
        QMap<QString, QVariant> values;
        values.insert(QStringLiteral("Apicrypt"), Apicrypt->text());
        if (codeChanged)
            values.insert(QStringLiteral("Zeltocrypt"), zelto::SecretStore::protect(ZeltoCrypt->text()));
        Data1->Edit();
        Data1->Update(values);
    } catch (const VbError &e) {
        Data1->CancelUpdate();
        shownApicrypt_ = Apicrypt->text();
        shownZeltocrypt_ = ZeltoCrypt->text();
        dlg::msgBox(e.userText(), dlg::vbExclamation, {}, this);
    }
}

void PhoneBook::focusBox(QWidget *w)
{
    if (w->parentWidget() && SSTab1->indexOf(w->parentWidget()) >= 0)
        SSTab1->setCurrentWidget(w->parentWidget());
    w->setFocus(Qt::OtherFocusReason);
}

void PhoneBook::Rechercher_Change()
{
    // A contact being edited keeps the boxes: the search waits for the edit to end.
    if (Data1->editMode() != PhoneBookData::dbEditNone)
        return;
    const QString pattern = zelto::db::likeFromDao(Rechercher->text() + u'*');
    for (int i = 0; i < Data1->RecordCount(); ++i) {
        const QVariant name = Data1->row(i).value(QStringLiteral("LastName"));
        if (name.isNull() || !zelto::db::likeMatch(pattern, name.toString(), U'\\'))
            continue;
        if (i != Data1->AbsolutePosition()) {
            commitUnlockedBoxes();
            Data1->moveTo(i);
        }
        return;
    }
}

void PhoneBook::DBGrid1_RowColChange(int row)
{
    if (row < 0)
        return;
    if (row != Data1->AbsolutePosition()) {
        commitUnlockedBoxes();
        Data1->moveTo(row);
    }
    SSTab1->setCurrentIndex(0);
}

void PhoneBook::cmdEdit_Click(int Index)
{
    switch (Index) {
    case 3: // Nouveau
        if (!Data1->isOpen())
            return; // no book behind the window
        commitUnlockedBoxes();
        Data1->AddNew();
        setEditing();
        lockBoxes(false);
        focusBox(txtPers[kName]);
        break;

    case 1: // Modifier
        if (Data1->RecordCount() == 0)
            return;
        commitUnlockedBoxes();
        Data1->Edit();
        setEditing();
        lockBoxes(false);
        focusBox(txtPers[kName]);
        break;

    case 0: { // Enregistrer
        if (txtPers[kName]->text().isEmpty()) {
            dlg::msgBox(QStringLiteral("Veuillez entrer un Nom !"), dlg::vbOKOnly, {}, this);
            focusBox(txtPers[kName]);
            return;
        }
        if (txtPers[kFirstName]->text().isEmpty()) {
            dlg::msgBox(QStringLiteral("Veuillez entrer un Prénom !"), dlg::vbOKOnly, {}, this);
            focusBox(txtPers[kFirstName]);
            return;
        }
        if (txtPers[kEmail]->text().isEmpty()) {
            if (!PhoneBookArchiveRules && !Apicrypt->text().isEmpty()) {
                // The user sees the address taken over and saves again.
                txtPers[kEmail]->setText(Apicrypt->text());
                return;
            }
            dlg::msgBox(QStringLiteral("Veuillez entrer un e-mail !"), dlg::vbOKOnly, {}, this);
            focusBox(txtPers[kEmail]);
            return;
        }
        lockBoxes(true);
        if (!PhoneBookArchiveRules && Apicrypt->text().isEmpty() &&
            txtPers[kEmail]->text().toUpper().contains(QStringLiteral("APICRYPT.")))
            Apicrypt->setText(txtPers[kEmail]->text());
        try {
            QMap<QString, QVariant> values;
            for (int i = 0; i <= kMemo; ++i) {
                QVariant value = boxText(i);
                // The archive client stores an empty box as Null and drops the blanks around
                // a typed value; the memo is kept as typed, empty text included.
                if (PhoneBookArchiveRules && i != kMemo) {
                    const QString text = boxText(i);
                    value = text.isEmpty() ? QVariant() : QVariant(text.trimmed());
                }
                values.insert(QLatin1String(kBoxColumns[i]), value);
            }
            values.insert(QStringLiteral("Apicrypt"), Apicrypt->text());
            // An unchanged pass code keeps its stored form (also one that does not open here).
            const bool keepCode = Data1->editMode() == PhoneBookData::dbEditInProgress &&
                                  ZeltoCrypt->text() == shownZeltocrypt_ &&
                                  (zelto::SecretStore::isProtected(storedZeltocrypt_) || ZeltoCrypt->text().isEmpty());
            if (!keepCode)
                values.insert(QStringLiteral("Zeltocrypt"), zelto::SecretStore::protect(ZeltoCrypt->text()));
            Data1->Update(values);
        } catch (const VbError &e) {
            // Refused (the same name, first name and e-mail as another contact): the
            // contact stays on screen to be corrected.
            lockBoxes(false);
            dlg::msgBox(e.userText(), dlg::vbExclamation, {}, this);
            return;
        }
        setBrowsing();
        break;
    }

    case 2: // Supprimer
        if (Data1->RecordCount() == 0)
            return;
        if (Data1->editMode() == PhoneBookData::dbEditAdd) {
            Data1->CancelUpdate();
            Data1->MoveFirst();
        } else {
            // The contact named in the question, by its key, whatever is shown once answered.
            const QString named = Data1->field(QStringLiteral("LastName")).toString() + u' ' +
                                  Data1->field(QStringLiteral("FirstName")).toString();
            const QVariant key = Data1->currentKey();
            const QString prompt = QStringLiteral("voulez-vous vraiment effacer la Fiche : \r\n") + named +
                                   QStringLiteral(" ?");
            if (dlg::msgBox(prompt, dlg::vbOKCancel, {}, this) == dlg::vbOK) {
                try {
                    if (!Data1->Delete(key))
                        dlg::msgBox(QStringLiteral("La fiche de %1 n'a pas été effacée : elle a été effacée entre-temps. "
                                                   "Aucune autre fiche n'a été effacée.")
                                        .arg(named),
                                    dlg::vbExclamation, {}, this);
                    Data1->Refresh();
                } catch (const VbError &e) {
                    dlg::msgBox(e.userText(), dlg::vbExclamation, {}, this);
                }
            }
        }
        setBrowsing();
        break;

    default:
        break;
    }
}

void PhoneBook::txtPers_LostFocus(int Index)
{
    QWidget *w = box(Index);
    const bool locked = Index == kMemo ? txtPersMemo->isReadOnly() : txtPers[size_t(Index)]->isReadOnly();
    if (locked || !w)
        return;
    if (Index == kName) {
        txtPers[kName]->setText(txtPers[kName]->text().toUpper());
    } else if (Index == kFirstName) {
        QString text = txtPers[kFirstName]->text().toLower();
        if (!text.isEmpty())
            text.replace(0, 1, text.at(0).toUpper());
        txtPers[kFirstName]->setText(text);
    } else if (Index == kEmail) {
        const QString text = txtPers[kEmail]->text();
        if ((PhoneBookArchiveRules || !text.isEmpty()) && !text.contains(u'@')) {
            dlg::msgBox(QStringLiteral("L'adresse e-mail n'est pas conforme"), dlg::vbOKOnly, {}, this);
            focusBox(txtPers[kEmail]);
        }
    }
}

bool PhoneBook::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        // Leaving a box for another control of the window, not for another window.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            for (int i = 0; i <= kMemo; ++i)
                if (box(i) == watched) {
                    txtPers_LostFocus(i);
                    break;
                }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PhoneBook::startComposer(const QString &address)
{
    // A new message to that recipient alone: empty copy, subject and body.
    ComposeRequest::Start(ComposeRequest::WriteTo(address));
}

void PhoneBook::pickAddress(const QString &address)
{
    PhoneBookChoice = address == QLatin1String("-") ? QString() : address;
    Command1_Click();
}

void PhoneBook::cmdWebEmail_Click(int Index)
{
    switch (Index) {
    case 0: {
        const QString email = txtPers[kEmail]->text();
        if (PhoneBookPickMode) {
            const QString trimmed = email.trimmed();
            pickAddress(trimmed.isEmpty() ? Apicrypt->text().trimmed() : trimmed);
        } else if (email.trimmed().isEmpty() || email == QLatin1String("-")) {
            QApplication::beep();
        } else {
            startComposer(email);
        }
        break;
    }
    case 2: {
        const QString address = Apicrypt->text();
        if (PhoneBookPickMode)
            pickAddress(address.trimmed());
        else if (address.trimmed().isEmpty() || address == QLatin1String("-"))
            QApplication::beep();
        else
            startComposer(address);
        break;
    }
    case 1:
        if (txtPers[kWebpage]->text().trimmed().isEmpty()) {
            QApplication::beep();
            return;
        }
        ExplorerTarget = txtPers[kWebpage]->text();
        Explorer::instance().IsExplorer = true;
        Explorer::instance().ShowModal();
        Command1_Click();
        break;
    default:
        break;
    }
}

void PhoneBook::Command1_Click()
{
    Unload();
}

void PhoneBook::keyPressEvent(QKeyEvent *event)
{
    // The window is left through "Quitter" only.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PhoneBook::closeEvent(QCloseEvent *event)
{
    // An import works inside the window's handlers: the window stays until it ends.
    if (importing_) {
        event->ignore();
        return;
    }
    commitUnlockedBoxes();
    // A contact that was not saved is dropped.
    Data1->CancelUpdate();
    Data1->CloseBook();
    if (loaded == this)
        loaded = nullptr;
    done(QDialog::Rejected);
    event->accept();
}

// ---- File commands ----

void PhoneBook::mnuOpenAdressRegister_Click()
{
    if (importing_)
        return;
    CDCreateOpen2->setInitDir(zelto::paths::programDir());
    CDCreateOpen2->setDialogTitle(QStringLiteral("Ouvrir une base de contacts"));
    if (!showFileDialog(CDCreateOpen2, false))
        return; // cancelled: the book in use stays
    BookPath = CDCreateOpen2->fileName();
    OpenAddressBook();
}

void PhoneBook::mnuCreateAdressRegister_Click()
{
    if (importing_)
        return;
    CDCreateOpen2->setInitDir(zelto::paths::programDir());
    CDCreateOpen2->setDialogTitle(QStringLiteral("Créer une nouvelle base de contacts"));
    if (!showFileDialog(CDCreateOpen2, true) || CDCreateOpen2->fileName().isEmpty())
        return;
    const QString target = CDCreateOpen2->fileName();
    commitUnlockedBoxes();
    // The file replaced may be the book in use: it is closed first and opened again.
    Data1->CloseBook();
    try {
        BookFile::CopyBook(zelto::paths::findCaseInsensitive(zelto::paths::programDir(), QStringLiteral("AdressBook.sys")),
                           target);
        BookPath = target;
    } catch (const VbError &e) {
        dlg::msgBox(QStringLiteral("La base de contacts n'a pas pu être créée.\r\n") + e.userText(), dlg::vbExclamation,
                    {}, this);
    }
    OpenAddressBook();
}

void PhoneBook::mnuBackup_Click()
{
    if (importing_)
        return;
    CD2->setInitDir(QString());
    CD2->setDialogTitle(QStringLiteral("Ou voulez-vous faire votre sauvegarde ?"));
    CD2->setFilter(QStringLiteral("All Files|*.*"));
    CD2->setFileName(OperationFichier::FileNameOnly(BookPath));
    const bool chosen = showFileDialog(CD2, true);
    commitUnlockedBoxes();
    if (chosen && !CD2->fileName().isEmpty()) {
        try {
            BookFile::CopyBook(BookPath, CD2->fileName());
        } catch (const VbError &e) {
            dlg::msgBox(QStringLiteral("La sauvegarde de la base de contacts n'a pas pu être faite.\r\n") + e.userText(),
                        dlg::vbExclamation, {}, this);
        }
    }
    CD2->setFileName(QString());
    OpenAddressBook();
}

void PhoneBook::mnuRestoreBackup_Click()
{
    if (importing_)
        return;
    CD2->setDialogTitle(QStringLiteral("Selectionner le carnet d'adresse à restaurer"));
    CD2->setFilter(QStringLiteral("All Files|*.*"));
    CD2->setFileName(QString());
    if (showFileDialog(CD2, false) && !CD2->fileName().isEmpty()) {
        const QString chosen = CD2->fileName();
        commitUnlockedBoxes();
        Data1->CloseBook();
        try {
            const QString name = OperationFichier::FileNameOnly(chosen);
            if (!zelto::paths::isValidFileName(name))
                throw VbError(zelto::vberr::BadFileNameOrNumber,
                              zelto::vbErrorDescription(zelto::vberr::BadFileNameOrNumber));
            BookFile::CopyBook(chosen, zelto::paths::programDir() + u'/' + name);
            BookPath = chosen;
        } catch (const VbError &e) {
            // The book in use stays the book of the window and of the setting.
            dlg::msgBox(QStringLiteral("La restauration de la base de contacts n'a pas pu être faite.\r\n") +
                            e.userText(),
                        dlg::vbExclamation, {}, this);
        }
    }
    OpenAddressBook();
}

// ---- Imports ----

QString PhoneBook::chooseImportFile(const QString &filter)
{
    CD2->setInitDir(API::SpecialFolderPath(0, API::DocumentsFolder));
    CD2->setDialogTitle(QStringLiteral("Choisissez le fichier à importer"));
    CD2->setFilter(filter);
    CD2->setFileName(QString());
    return showFileDialog(CD2, false) ? CD2->fileName() : QString();
}

bool PhoneBook::ensureBookOpen(QString *error)
{
    if (Data1->isOpen())
        return true;
    try {
        Data1->OpenBook(BookPath);
        return true;
    } catch (const VbError &e) {
        *error = e.description();
        return false;
    }
}

void PhoneBook::parkTicker(bool working)
{
    // It covers the whole client, whatever size the font gave it.
    const QWidget *client = NewsTicker1->parentWidget();
    NewsTicker1->setGeometry(0, working ? 0 : Forms::toPixels(50000), client->width(), client->height());
    NewsTicker1->setVisible(working);
    if (working)
        NewsTicker1->raise();
}

void PhoneBook::runImport(const QString &path,
                          const std::function<ContactImport::Result(zelto::db::Database &book)> &import)
{
    importing_ = true;
    ContactImport::Result r;
    if (!path.isEmpty()) {
        parkTicker(true);
        QString openError;
        if (!ensureBookOpen(&openError)) {
            r.kind = ContactImport::Result::Failed;
            r.errorDescription = openError;
        } else {
            Forms::SetHourglass();
            r = import(Data1->database());
        }
        if (r.kind == ContactImport::Result::WrongFormat) {
            Forms::SetArrow();
            dlg::msgBox(QStringLiteral("Ce fichier ne semble pas au bon format !"), dlg::vbExclamation, kImportTitle, this);
            parkTicker(false);
            importing_ = false;
            return;
        }
        if (r.kind == ContactImport::Result::Failed) {
            Forms::SetArrow();
            dlg::msgBox(kImportError + QStringLiteral("\r\n") + r.errorDescription, dlg::vbExclamation, kImportTitle,
                        this);
        }
    }
    OpenAddressBook();
    parkTicker(false);
    Forms::SetArrow();
    if (!r.notices.isEmpty()) {
        // One box for them all; a long list is shortened, the window shows the contacts.
        constexpr qsizetype kShown = 15;
        QStringList lines = r.notices.mid(0, kShown);
        if (r.notices.size() > kShown)
            lines << QStringLiteral("… et %1 autre(s) remarque(s).").arg(r.notices.size() - kShown);
        dlg::msgBox(QStringLiteral("Importation terminée, avec ces remarques :\r\n") + lines.join(QStringLiteral("\r\n")),
                    dlg::vbExclamation, kImportTitle, this);
    }
    importing_ = false;
}

void PhoneBook::runCsvImport(const QString &path, bool directory)
{
    runImport(path, [&path, directory](zelto::db::Database &book) {
        return ContactImport::ImportCsv(book, path,
                                        directory ? ContactImport::CsvFormat::ApicryptDirectory
                                                  : ContactImport::CsvFormat::Outlook,
                                        [] { Wait::PumpEvents(1); });
    });
}

void PhoneBook::mnuImportOutlook_Click()
{
    if (importing_)
        return;
    runCsvImport(chooseImportFile(kCsvFilter), false);
}

void PhoneBook::mnuImportApicrypt_Click(int Index)
{
    if (importing_)
        return;
    if (Index == 0) {
        ApicryptDirectoryFile = chooseImportFile(kCsvFilter);
    } else {
        ApicryptDirectoryFile.clear();
        FrmLoadAnnuaireApycrypt::Show();
    }
    runCsvImport(ApicryptDirectoryFile, true);
}

void PhoneBook::Command2_Click()
{
    mnuImportApicrypt_Click(1);
}

void PhoneBook::mnuImportNetscape_Click()
{
    if (importing_)
        return;
    const QString path = chooseImportFile(kLdifFilter);
    runImport(path, [&path](zelto::db::Database &book) {
        return ContactImport::ImportLdif(book, path, [] { Wait::PumpEvents(1); });
    });
}
