#include "settings/users/frmLogin.h"

#include "common/misc/TextRoom.h"

#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "mailstore/accounts/Accounts.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "settings/users/PracticeUsers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace zelto::dialogs;

const QString frmLogin::NoAccount = QStringLiteral("- Non défini...");
std::function<void(QWidget *)> frmLogin::ShowBaseChooser;

namespace {

const QString UnkeepableNameText = QStringLiteral("Ces caractères ne peuvent pas être enregistrés dans un nom : ");

template <typename T>
T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

QString withSeparator(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

frmLogin::frmLogin(UserProcedures *owner, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      owner_(owner)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Nouvel utilisateur"));
    setModal(true);

    txtUserName = named(new QLineEdit, QStringLiteral("txtUserName"));
    txtUserPrenom = named(new QLineEdit, QStringLiteral("txtUserPrenom"));
    lblKeptName = named(new QLabel, QStringLiteral("lblKeptName"));
    lblKeptName->setWordWrap(true);
    lblKeptName->hide();
    for (int i = 0; i < 2; ++i) {
        txtPassword[i] = named(new QLineEdit, QStringLiteral("txtPassword_%1").arg(i));
        txtPassword[i]->setEchoMode(QLineEdit::Password);
    }
    for (QLineEdit *box : {txtUserName, txtUserPrenom, txtPassword[0], txtPassword[1]}) {
        box->setMaxLength(255);
        box->installEventFilter(this);
    }
    Combo1 = named(new QComboBox, QStringLiteral("Combo1"));
    TxtPath = named(new QLineEdit, QStringLiteral("TxtPath"));
    Command1 = named(new QPushButton(QStringLiteral("...")), QStringLiteral("Command1"));
    Command1->setToolTip(QStringLiteral("Parcourir..."));
    DefaultCheckBox = named(new QCheckBox, QStringLiteral("DefaultCheckBox"));
    Frame1 = named(new QGroupBox(QStringLiteral("Base patient de Pravena")), QStringLiteral("Frame1"));
    TxtPraven = named(new QLineEdit, QStringLiteral("TxtPraven"));
    TxtPraven->setContextMenuPolicy(Qt::NoContextMenu);
    TxtPraven->installEventFilter(this);
    Command2 = named(new QPushButton(QStringLiteral("...")), QStringLiteral("Command2"));
    Command2->setToolTip(QStringLiteral("Parcourir..."));
    Command3 = named(new QPushButton, QStringLiteral("Command3"));
    Command3->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    Command3->setToolTip(QStringLiteral("Recherche automatique"));
    TxtCR = named(new QLineEdit, QStringLiteral("TxtCR"));
    TxtCR->hide();
    cmdOK = named(new QPushButton(QStringLiteral("OK")), QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = named(new QPushButton(QStringLiteral("Annuler")), QStringLiteral("cmdCancel"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Nom :"), txtUserName);
    form->addRow(QStringLiteral("Prénom :"), txtUserPrenom);
    form->addRow(QString(), lblKeptName);
    form->addRow(QStringLiteral("&Mot de passe:"), txtPassword[0]);
    form->addRow(QStringLiteral("Confirmer le  mot de passe:"), txtPassword[1]);
    form->addRow(QStringLiteral("Compte email :"), Combo1);
    auto *path = new QHBoxLayout;
    path->addWidget(TxtPath);
    path->addWidget(Command1);
    form->addRow(QStringLiteral("Chemin d'export HPRIM "), path);
    // An export path reads whole, from its start.
    TextRoom::FitToText(TxtPath, QStringLiteral("/home/cabinet/Documents/HPRIM/Dupont Jean/"));
    TextRoom::FitToText(TxtPraven, QStringLiteral("/home/cabinet/Pravena/Base/Patients.mdb"));
    form->addRow(QStringLiteral("Utilisateur par défaut :"), DefaultCheckBox);
    auto *bases = new QHBoxLayout(Frame1);
    bases->addWidget(TxtPraven);
    bases->addWidget(Command2);
    bases->addWidget(Command3);
    bases->addWidget(TxtCR);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(Frame1);
    top->addLayout(buttons);

    connect(txtUserName, &QLineEdit::textChanged, this, &frmLogin::ProposeExportPath);
    connect(txtUserPrenom, &QLineEdit::textChanged, this, &frmLogin::ProposeExportPath);
    connect(Command1, &QPushButton::clicked, this, &frmLogin::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmLogin::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmLogin::Command3_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);

    Form_Load();
}

QString frmLogin::messagesFolder() const
{
    return HprimFolder + QStringLiteral("Messages/");
}

void frmLogin::Form_Load()
{
    Combo1->clear();
    Combo1->addItem(NoAccount);
    // Accounts that cannot be read leave "no account" as the only choice.
    if (Conn.isOpen()) {
        try {
            for (const Accounts::Account &a : Accounts::InTableOrder(Conn))
                Combo1->addItem(a.Compte);
        } catch (const zelto::VbError &) {
        }
    }
    Combo1->setCurrentIndex(0);
    TxtPath->setText(messagesFolder());
}

void frmLogin::ProposeExportPath()
{
    const QString nom = txtUserName->text();
    const QString prenom = txtUserPrenom->text();
    const QString kept = PracticeUsers::JoinedName(nom, prenom);
    const bool differs = kept != nom + QLatin1Char(' ') + prenom;
    // A name "OK" will refuse is said so before, not shown as the "?" it would become.
    const QString unkeepable = PracticeUsers::Unkeepable(nom + prenom);
    lblKeptName->setText(!unkeepable.isEmpty() ? UnkeepableNameText + unkeepable + QStringLiteral(" : ce nom sera refusé.")
                         : differs             ? QStringLiteral("Sera enregistré sous : ") + kept
                                               : QString());
    lblKeptName->setVisible(differs || !unkeepable.isEmpty());
    // The note takes the lines it wraps to: the window is no taller by itself.
    if (QLayout *all = layout(); all && all->hasHeightForWidth()) {
        all->activate();
        resize(width(), std::max(minimumSizeHint().height(), all->totalHeightForWidth(width())));
    }
    if (!unkeepable.isEmpty())
        return;
    if (nom.isEmpty() && prenom.isEmpty())
        TxtPath->setText(messagesFolder());
    else
        TxtPath->setText(HprimFolder + kept + QLatin1Char('/'));
}

bool frmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TxtPraven && event->type() == QEvent::KeyPress) {
        // The patient base is chosen with the buttons: Backspace or "." empties it, any other
        // character is refused with a beep.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->text() == QLatin1String(".")) {
            TxtPraven->clear();
            return true;
        }
        if (!key->text().isEmpty()) {
            QApplication::beep();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        if (auto *box = qobject_cast<QLineEdit *>(watched))
            QTimer::singleShot(0, box, [box] { box->setSelection(0, 255); });
    }
    return QDialog::eventFilter(watched, event);
}

void frmLogin::Command1_Click()
{
    const QStringList chosen =
        fileDialog({FileDialogKind::Folder, QStringLiteral("Choisir le répertoire"), TxtPath->text(), {}, {}},
                             this);
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return;
    TxtPath->setText(withSeparator(chosen.first()));
}

void frmLogin::Command2_Click()
{
    const QStringList chosen = fileDialog(
        {FileDialogKind::Open, {}, {}, QStringLiteral("Patients.mdb"), QStringLiteral("Fichiers Pravena (Patients.mdb)")},
        this);
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return;
    TxtPraven->setText(chosen.first());
}

void frmLogin::Command3_Click()
{
    if (!ShowBaseChooser)
        return;
    ShowBaseChooser(this);
    if (PravenaPatientsDb.isEmpty())
        return;
    doctorFile_ = PravenaConfigFile;
    TxtPraven->setText(PravenaPatientsDb);
    TxtCR->setText(PravenaCRDb);
}

void frmLogin::cmdOK_Click()
{
    if (txtPassword[0]->text().isEmpty() || txtPassword[1]->text().isEmpty()) {
        msgBox(QStringLiteral("Veuillez saisir un mot de passe ."), vbExclamation,
               QStringLiteral("Saisie d'un mot de passe"), this);
        txtPassword[0]->setFocus();
        return;
    }
    if (txtPassword[0]->text() != txtPassword[1]->text()) {
        msgBox(QStringLiteral("Mot de passe non confirmé, réessayez !"), vbOKOnly, QStringLiteral("Erreur de saisie"),
               this);
        txtPassword[0]->setFocus();
        return;
    }
    // What the code page of User.mdb cannot hold even in a near form would be kept as "?".
    const QString unkeepable = PracticeUsers::Unkeepable(txtUserName->text() + txtUserPrenom->text());
    if (!unkeepable.isEmpty()) {
        msgBox(UnkeepableNameText + unkeepable
                   + QStringLiteral("\r\nVeuillez les remplacer."),
               vbExclamation, QStringLiteral("Erreur de saisie"), this);
        txtUserName->setFocus();
        return;
    }
    if (!PracticeUsers::Unkeepable(txtPassword[0]->text()).isEmpty()) {
        msgBox(QStringLiteral("Le mot de passe contient des caractères qui ne peuvent pas être enregistrés "
                              "(symboles, émojis...).\r\nVeuillez en choisir un autre."),
               vbExclamation, QStringLiteral("Saisie d'un mot de passe"), this);
        txtPassword[0]->setFocus();
        return;
    }
    const QString account = Combo1->currentIndex() <= 0 ? QString() : Combo1->currentText();
    if (TxtPath->text().isEmpty())
        TxtPath->setText(messagesFolder());
    const bool folderWasThere = QFileInfo(TxtPath->text()).isDir();
    OperationFichier::MakePath(TxtPath->text());

    const bool isDefault = DefaultCheckBox->isChecked();
    const bool stored =
        EditUser ? owner_->Modif_Users(NumFich, txtUserName->text(), txtUserPrenom->text(), txtPassword[0]->text(),
                                       account, TxtPath->text(), TxtPraven->text(), isDefault, TxtCR->text())
                 : owner_->Ajout_Users(txtUserName->text(), txtUserPrenom->text(), txtPassword[0]->text(), account,
                                       TxtPath->text(), TxtPraven->text(), isDefault, TxtCR->text());
    if (!stored) {
        // A user not stored (a name already taken) leaves no folder made for them.
        if (!folderWasThere)
            QDir().rmdir(TxtPath->text());
        return;
    }

    if (!doctorFile_.isEmpty())
        OperationFichier::WriteIniValue(QStringLiteral("Parametres"), QStringLiteral("HPrim_User"),
                                        PracticeUsers::JoinedName(txtUserName->text(), txtUserPrenom->text()),
                                        doctorFile_);
    EditUser = false;
    accept();
}

void frmLogin::cmdCancel_Click()
{
    EditUser = false;
    QDialog::reject();
}

void frmLogin::reject()
{
    cmdCancel_Click();
}

void frmLogin::closeEvent(QCloseEvent *event)
{
    EditUser = false;
    QDialog::closeEvent(event);
}
