#include "mailstore/accounts/frmOptions.h"

#include "common/misc/Globals.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/accounts/AccountsData.h"
#include "mailstore/web/AccountsWindowFields.h"
#include "mailstore/web/FrmAutoConfigApicrypt.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/secrets/SecretStore.h"
#include "platform/settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace zelto::dialogs;

namespace {

QPointer<frmOptions> loaded;
const QString App = QStringLiteral("Zelto_Mail");
const QString Section = QStringLiteral("Account");

QLineEdit *textBox(QWidget *parent, const char *name)
{
    auto *t = new QLineEdit(parent);
    t->setObjectName(QLatin1String(name));
    return t;
}

QCheckBox *tickBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

const QStringList frmOptions::MirrorTexts = {
    QStringLiteral("TxtAccountName"), QStringLiteral("txtServer"),   QStringLiteral("txtPop3Server"),
    QStringLiteral("txtUserName"),    QStringLiteral("txtPassword"), QStringLiteral("txtfromname"),
    QStringLiteral("txtfromaddress")};
const QStringList frmOptions::MirrorTicks = {QStringLiteral("ChkMailSynchro"), QStringLiteral("ckLogin"),
                                             QStringLiteral("ckPopLogin"), QStringLiteral("chkDelMails"),
                                             QStringLiteral("ChkMailDefault")};

frmOptions &frmOptions::instance()
{
    if (!loaded)
        loaded = new frmOptions;
    return *loaded;
}

bool frmOptions::isLoaded()
{
    return !loaded.isNull();
}

void frmOptions::Unload()
{
    if (!loaded)
        return;
    frmOptions *w = loaded;
    loaded = nullptr;
    Forms::MarkUnloaded(w);
}

frmOptions::frmOptions()
    : QDialog(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Gestion des comptes e-mails"));
    setModal(true);
    // Laid out, so every field and caption keeps its room whatever the font; the window keeps
    // its designed size when that is enough, and stays fixed for the user.
    const QSize designed(Forms::toPixels(6765), Forms::toPixels(7110));

    tbsOptions = new QTabBar(this);
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    tbsOptions->addTab(QStringLiteral("Compte E-mail "));
    tbsOptions->setFocusPolicy(Qt::NoFocus);
    tbsOptions->setExpanding(false);
    connect(tbsOptions, &QTabBar::tabBarClicked, this, [this](int) { QTimer::singleShot(0, this, [this] { tbsOptions_Click(); }); });

    auto *window = new QVBoxLayout(this);
    window->setSizeConstraint(QLayout::SetFixedSize);
    window->addWidget(tbsOptions);
    for (int i = 0; i < 4; ++i) {
        picOptions[i] = new QFrame(this);
        picOptions[i]->setObjectName(QStringLiteral("picOptions_%1").arg(i));
        picOptions[i]->setEnabled(false);
        picOptions[i]->setVisible(i == 0);
        window->addWidget(picOptions[i]);
    }
    QFrame *p = picOptions[0];
    auto *panel = new QVBoxLayout(p);
    panel->setContentsMargins(0, 0, 0, 0);
    auto *fields = new QGridLayout;
    panel->addLayout(fields);
    auto row = [&](const QString &label, QLineEdit *edit) {
        const int r = fields->rowCount();
        fields->addWidget(new QLabel(label, p), r, 0);
        fields->addWidget(edit, r, 1);
    };
    TxtAccountName = textBox(p, "TxtAccountName");
    row(QStringLiteral("Nom du compte :"), TxtAccountName);
    txtServer = textBox(p, "txtServer");
    row(QStringLiteral("Serveur SMTP :"), txtServer);
    txtPop3Server = textBox(p, "txtPop3Server");
    row(QStringLiteral("Serveur POP3 :"), txtPop3Server);
    txtUserName = textBox(p, "txtUserName");
    row(QStringLiteral("Identifiant Utilisateur :"), txtUserName);
    txtPassword = textBox(p, "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    row(QStringLiteral("Mot de passe :"), txtPassword);
    fields->setColumnStretch(1, 1);

    fraUser = new QGroupBox(QStringLiteral("Information utilisateur "), p);
    fraUser->setObjectName(QStringLiteral("fraUser"));
    auto *user = new QGridLayout(fraUser);
    txtfromname = textBox(fraUser, "txtfromname");
    user->addWidget(new QLabel(QStringLiteral("Nom :"), fraUser), 0, 0);
    user->addWidget(txtfromname, 0, 1);
    txtfromaddress = textBox(fraUser, "txtfromaddress");
    user->addWidget(new QLabel(QStringLiteral("Adresse e-mail :"), fraUser), 1, 0);
    user->addWidget(txtfromaddress, 1, 1);
    user->setColumnStretch(1, 1);
    panel->addWidget(fraUser);

    const QString loginTip = QStringLiteral("S'identifier (login) auprès du serveur SMTP pour envoyer");
    ChkMailSynchro = tickBox(p, "ChkMailSynchro",
                             QStringLiteral("Inclure ce compte dans la reception automatiques de tous les comptes"));
    ckLogin = tickBox(p, "ckLogin", QStringLiteral("Utiliser le Login SMTP"));
    ckLogin->setToolTip(loginTip);
    ckPopLogin = tickBox(p, "ckPopLogin", QStringLiteral("Utiliser le Login POP3 avant l'envoi d'un e-mail"));
    ckPopLogin->setToolTip(loginTip);
    chkDelMails = tickBox(p, "chkDelMails", QStringLiteral("Effacer les messages reçus du serveur"));
    ChkMailDefault = tickBox(p, "ChkMailDefault", QStringLiteral("Compte par défaut"));
    for (QCheckBox *c : {ChkMailSynchro, ckLogin, ckPopLogin, chkDelMails, ChkMailDefault})
        panel->addWidget(c);

    // The navigation bar while browsing, the label in its place while editing.
    Data1 = new AccountsData(this);
    Data1->setCaption(QStringLiteral("Saisie des caractéristiques du compte"));
    Data1->setMinimumHeight(28);
    connect(Data1, &AccountsData::Reposition, this, &frmOptions::Data1_Reposition);
    px = new QLabel(QStringLiteral("Saisie des caractéristiques du compte..."), this);
    px->setObjectName(QStringLiteral("px"));
    px->setAlignment(Qt::AlignCenter);
    px->setMinimumHeight(28);
    px->hide();
    auto *bar = new QGridLayout;
    bar->addWidget(Data1, 0, 0);
    bar->addWidget(px, 0, 0);
    window->addLayout(bar);

    ModifAccounts = button(this, "ModifAccounts", QStringLiteral("Modifier"));
    NewAccount = button(this, "NewAccount", QStringLiteral("Nouveau"));
    DeleteAccount = button(this, "DeleteAccount", QStringLiteral("Supprimer"));
    cmdOK = button(this, "cmdOK", QStringLiteral("OK"));
    cmdOK->hide();
    AutoConfig = button(this, "AutoConfig", QStringLiteral("Autoconfiguration Apicrypt"));
    AutoConfig->hide();
    cmdCancel = button(this, "cmdCancel", QStringLiteral("Retour"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {ModifAccounts, NewAccount, DeleteAccount, cmdOK, AutoConfig})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    window->addLayout(buttons);
    // The designed size is the least the window takes.
    p->setMinimumSize(designed.width() - 2 * window->contentsMargins().left(), 322);

    connect(NewAccount, &QPushButton::clicked, this, &frmOptions::NewAccount_Click);
    connect(ModifAccounts, &QPushButton::clicked, this, &frmOptions::ModifAccounts_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
    connect(DeleteAccount, &QPushButton::clicked, this, &frmOptions::DeleteAccount_Click);
    connect(AutoConfig, &QPushButton::clicked, this, &frmOptions::AutoConfig_Click);

    for (QLineEdit *t : {TxtAccountName, txtfromaddress, txtfromname, txtPassword, txtPop3Server, txtServer, txtUserName})
        t->installEventFilter(this);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    Form_Load();
}

void frmOptions::Form_Load()
{
    AutoConfigOpen = false;
}

bool frmOptions::editing() const
{
    return editing_;
}

void frmOptions::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    Form_Activate();
}

void frmOptions::Form_Activate()
{
    if (AutoConfigOpen && !ActivateRefreshOnly)
        return;
    try {
        Data1->Refresh();
        if (!ActivateRefreshOnly) {
            Data1->MoveLast();
            Data1->MoveFirst();
        }
    } catch (const zelto::VbError &) {
    }
    if (TxtAccountName->text().isEmpty())
        NewAccount_Click();
}

Accounts::Account frmOptions::fieldsValue() const
{
    Accounts::Account a;
    a.Compte = TxtAccountName->text();
    a.smtpserver = txtServer->text();
    a.pop3server = txtPop3Server->text();
    a.username = txtUserName->text();
    a.password = txtPassword->text();
    a.lastname = txtfromname->text();
    a.Email = txtfromaddress->text();
    a.Synchro = ChkMailSynchro->isChecked();
    a.AuthSMTP = ckLogin->isChecked();
    a.AuthPOP = ckPopLogin->isChecked();
    a.DeleteMsg = chkDelMails->isChecked();
    a.Defaut = ChkMailDefault->isChecked();
    return a;
}

void frmOptions::showAccount(const Accounts::Account &a)
{
    TxtAccountName->setText(a.Compte);
    txtServer->setText(a.smtpserver);
    txtPop3Server->setText(a.pop3server);
    txtUserName->setText(a.username);
    txtPassword->setText(a.password);
    txtfromname->setText(a.lastname);
    txtfromaddress->setText(a.Email);
    ChkMailSynchro->setChecked(a.Synchro);
    ckLogin->setChecked(a.AuthSMTP);
    ckPopLogin->setChecked(a.AuthPOP);
    chkDelMails->setChecked(a.DeleteMsg);
    ChkMailDefault->setChecked(a.Defaut);
}

void frmOptions::Data1_Reposition()
{
    // Whatever was typed while browsing is dropped: the fields show the row as stored.
    showAccount(Data1->hasCurrent() ? Data1->current() : Accounts::Account{});
    tbsOptions->setTabText(0, QStringLiteral("Compte E-mail %1/%2").arg(Data1->AbsolutePosition() + 1).arg(Data1->RecordCount()));
}

void frmOptions::startEdit(bool isNew)
{
    if (isNew) {
        Data1->AddNew();
        showAccount(Accounts::Account{});
    } else {
        Data1->Edit();
    }
    Data1->hide();
    ModifAccounts->hide();
    cmdOK->show();
    px->show();
    NewAccount->hide();
    DeleteAccount->hide();
    picOptions[0]->setEnabled(true);
    AutoConfig->setVisible(AutoConfigOffered);
    editing_ = true;
    TxtAccountName->setFocus();
}

void frmOptions::NewAccount_Click()
{
    startEdit(true);
}

void frmOptions::ModifAccounts_Click()
{
    startEdit(false);
}

void frmOptions::leaveEditMode()
{
    editing_ = false;
    Data1->show();
    ModifAccounts->show();
    AutoConfig->hide();
    cmdOK->hide();
    px->hide();
    NewAccount->show();
    DeleteAccount->show();
}

void frmOptions::writeMirror()
{
    const QList<QLineEdit *> texts = {TxtAccountName, txtServer,   txtPop3Server, txtUserName,
                                      txtPassword,    txtfromname, txtfromaddress};
    for (int i = 0; i < texts.size(); ++i) {
        const QString value = texts[i] == txtPassword ? zelto::SecretStore::protect(texts[i]->text()) : texts[i]->text();
        zelto::settings::saveSetting(App, Section, MirrorTexts[i], value);
    }
    const QList<QCheckBox *> ticks = {ChkMailSynchro, ckLogin, ckPopLogin, chkDelMails, ChkMailDefault};
    for (int i = 0; i < ticks.size(); ++i)
        zelto::settings::saveSetting(App, Section, MirrorTicks[i], ticks[i]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmOptions::cmdOK_Click()
{
    if (TxtAccountName->text().isEmpty() || txtfromname->text().isEmpty()) {
        QApplication::beep();
        msgBox(QStringLiteral("Veuillez saisir le nom du compte"), vbExclamation, QStringLiteral("Erreur de saisie..."), this);
        txtfromname->setFocus();
        return;
    }
    const Accounts::Account values = fieldsValue();
    try {
        Data1->Update(values);
    } catch (const zelto::VbError &e) {
        // A name already used by another account, or a value the table refuses: the edit goes on.
        const QString text = e.number() == zelto::vberr::JetDuplicateKey
                                 ? QStringLiteral("Un compte porte déjà ce nom. Veuillez choisir un autre nom de compte.")
                                 : QStringLiteral("Le compte n'a pas pu être enregistré.\r\n") + e.userText();
        msgBox(text, vbExclamation, QStringLiteral("Erreur de saisie..."), this);
        TxtAccountName->setFocus();
        return;
    }
    if (values.Defaut) {
        // The mirror follows the stored row only, so that it never names a row that was refused.
        writeMirror();
        try {
            Accounts::SetDefault(*Data1->database(), values.Compte);
        } catch (const zelto::VbError &) {
        }
    }
    OwnAddresses = AccountEmailList();
    leaveEditMode();
    picOptions[0]->setEnabled(false);
    AutoConfigOpen = false;
}

void frmOptions::cmdCancel_Click()
{
    if (editing()) {
        Data1->CancelUpdate();
        picOptions[0]->setEnabled(false);
    } else {
        try {
            Data1->Refresh();
        } catch (const zelto::VbError &) {
        }
        done(QDialog::Rejected);
        hide();
    }
    leaveEditMode();
    AutoConfigOpen = false;
}

void frmOptions::reject()
{
    // Escape answers the "Retour" button.
    cmdCancel_Click();
}

void frmOptions::DeleteAccount_Click()
{
    if (!Data1->hasCurrent())
        return;
    // The account shown when asked, by its key, whatever is shown once answered.
    const Accounts::Account asked = Data1->current();
    if (msgBox(QStringLiteral("Etes-vous sûr de vouloir supprimer ce compte ? "), vbYesNo | vbQuestion,
               QStringLiteral("Supprimer un compte"), this) != vbYes)
        return;
    try {
        if (!Data1->Delete(asked.rowKey))
            msgBox(QStringLiteral("Le compte « %1 » n'a pas été supprimé : il a été supprimé entre-temps. Aucun autre "
                                  "compte n'a été supprimé.")
                       .arg(asked.Compte),
                   vbExclamation, QStringLiteral("Supprimer un compte"), this);
    } catch (const zelto::VbError &e) {
        msgBox(QStringLiteral("Le compte n'a pas été supprimé.\r\n") + e.userText(), vbExclamation,
               QStringLiteral("Supprimer un compte"), this);
        return;
    }
    try {
        Data1->Refresh();
    } catch (const zelto::VbError &) {
    }
}

void frmOptions::AutoConfig_Click()
{
    AutoConfigOpen = true;
    try {
        WidgetAccountsFields fields(this);
        FrmAutoConfigApicrypt window(fields, this);
        execDialog(&window);
    } catch (const std::exception &) {
        msgBox(QStringLiteral("Impossible de récupérer la configuration auprès du serveur Apicrypt"), vbExclamation,
               QStringLiteral("Autoconfiguration Apicrypt"), this);
    }
}

void frmOptions::tbsOptions_Click()
{
    for (int i = 0; i < tbsOptions->count(); ++i) {
        const bool selected = i == tbsOptions->currentIndex();
        picOptions[i]->setVisible(selected);
        picOptions[i]->setEnabled(selected);
    }
}

void frmOptions::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Tab && (e->modifiers() & Qt::ControlModifier)) {
        const int n = tbsOptions->count();
        tbsOptions->setCurrentIndex((tbsOptions->currentIndex() + 1) % n);
        return;
    }
    if (e->key() == Qt::Key_Backtab && (e->modifiers() & Qt::ControlModifier)) {
        const int n = tbsOptions->count();
        tbsOptions->setCurrentIndex((tbsOptions->currentIndex() + n - 1) % n);
        return;
    }
    QDialog::keyPressEvent(e);
}

bool frmOptions::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::FocusIn)
        if (auto *edit = qobject_cast<QLineEdit *>(watched))
            QTimer::singleShot(0, edit, [edit] { edit->setSelection(0, 255); });
    return QDialog::eventFilter(watched, e);
}

void frmOptions::closeEvent(QCloseEvent *e)
{
    // The window's close box answers as "Retour" does; the program's unloading unloads it.
    if (e->spontaneous() && isVisible()) {
        e->ignore();
        cmdCancel_Click();
        return;
    }
    if (loaded == this)
        loaded = nullptr;
    done(QDialog::Rejected);
    e->accept();
}
