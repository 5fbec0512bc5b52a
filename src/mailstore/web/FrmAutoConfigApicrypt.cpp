/*
 * Runs the Apicrypt auto-configuration dialog. On load it lists the identifiers of the current
 * year's key files in an editable combo box. On OK it requests the configuration for the chosen or
 * typed identifier from the Apicrypt service and extracts the tagged values from the reply. It
 * then hands them to an AccountsWindowFields to fill the accounts window. WidgetAccountsFields is
 * the widget implementation of that interface and finds each control by objectName. The dialog
 * itself stores nothing; the password is entered in the accounts window, which gets the focus once
 * the dialog has closed.
 */
#include "mailstore/web/FrmAutoConfigApicrypt.h"

#include "common/misc/ApicryptFolderSetting.h"
#include "common/misc/Misc.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Pictures.h"
#include "common/windows/ServiceAddresses.h"
#include "mailstore/web/AccountsWindowFields.h"
#include "mailstore/web/HttpClient.h"
#include "mailstore/web/VBUrlPost.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace zelto::dialogs;

void WidgetAccountsFields::Fill(const ApicryptAccountFields &f)
{
    // A control missing from the window is skipped without any error, so the other fields are
    // still written.
    const auto text = [this](const char *name, const QString &value) {
        if (auto *edit = window_->findChild<QLineEdit *>(QLatin1String(name))) edit->setText(value);
    };
    // Any nonzero value checks the box, and zero unchecks it.
    const auto tick = [this](const char *name, int value) {
        if (auto *box = window_->findChild<QAbstractButton *>(QLatin1String(name))) box->setChecked(value != 0);
    };
    text("TxtAccountName", f.TxtAccountName);
    text("txtServer", f.txtServer);
    text("txtPop3Server", f.txtPop3Server);
    text("txtUserName", f.txtUserName);
    text("txtfromname", f.txtfromname);
    text("txtfromaddress", f.txtfromaddress);
    tick("ChkMailSynchro", f.ChkMailSynchro);
    tick("chkDelMails", f.chkDelMails);
}

void WidgetAccountsFields::FocusPassword()
{
    if (auto *w = window_->findChild<QWidget *>(QStringLiteral("txtPassword"))) w->setFocus();
}

FrmAutoConfigApicrypt::FrmAutoConfigApicrypt(AccountsWindowFields &accounts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      accounts_(accounts)
{
    setObjectName(QStringLiteral("FrmAutoConfigApicrypt"));
    setWindowTitle(QStringLiteral("Autoconfiguration Apicrypt"));
    setModal(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(Pictures::SecureMailPicture());
    Label1 = new QLabel(QStringLiteral("Saisissez ou choisissez votre identifiant Apicrypt :"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    // NoInsert keeps a typed identifier out of the list. currentText still returns it for
    // OKButton_Click.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Annuler"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto *right = new QVBoxLayout;
    right->addWidget(Label1);
    right->addWidget(Combo1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    right->addLayout(buttons);
    auto *top = new QHBoxLayout(this);
    top->addWidget(Image1);
    top->addLayout(right);
    // SetFixedSize pins the dialog to its layout's size hint, so it cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKButton, &QPushButton::clicked, this, &FrmAutoConfigApicrypt::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &FrmAutoConfigApicrypt::CancelButton_Click);
    // Form_Load runs last, after Combo1 exists, so the list is filled while the dialog is being
    // built.
    Form_Load();
}

QStringList FrmAutoConfigApicrypt::KeyIdentifiers(const QString &apicryptFolder, int year)
{
    // Key files carry the year minus 1900 as their extension. For 2024 the pattern is "*.124", and
    // a file "user1.124" gives the identifier "user1".
    const QString extension = u'.' + QString::number(year - 1900);
    QString folder = zelto::paths::fromWindowsPath(apicryptFolder);
    // An unset Apicrypt folder gives an empty list instead of a scan.
    if (zelto::paths::isNotConfigured(folder)) return {};
    if (!folder.endsWith(u'/')) folder += u'/';
    const QDir keys(zelto::paths::findCaseInsensitive(folder, QStringLiteral("clefs")));
    QStringList ids;
    // Names come sorted by name. The MASTER key file, in any letter case, is not offered as an
    // identifier.
    const QStringList names = keys.entryList({u'*' + extension}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString id = Misc::ReplaceText(name, extension, QString());
        if (id.toUpper() != QLatin1String("MASTER")) ids << id;
    }
    return ids;
}

QString FrmAutoConfigApicrypt::TagValue(const QString &reply, const QString &tag)
{
    // Takes the first match of the tag, ignoring case, and returns the text up to the next '<',
    // trimmed. For " <SMTP> smtp.x </SMTP>" with tag "<SMTP>" this gives "smtp.x". A missing tag
    // gives an empty string; with no later '<', the rest of the reply is taken.
    const qsizetype at = reply.indexOf(tag, 0, Qt::CaseInsensitive);
    if (at < 0) return {};
    const qsizetype from = at + tag.size();
    const qsizetype end = reply.indexOf(u'<', from);
    return reply.mid(from, end < 0 ? -1 : end - from).trimmed();
}

void FrmAutoConfigApicrypt::Form_Load()
{
    Combo1->addItems(KeyIdentifiers(ApicryptFolderSetting::Folder(), QDate::currentDate().year()));
    // With no key file the box stays empty for the user to type the identifier.
    if (Combo1->count() > 0) Combo1->setCurrentIndex(0);
}

void FrmAutoConfigApicrypt::OKButton_Click()
{
    // The typed or chosen identifier is escaped before going into the query string.
    const QString url = ServiceAddresses::ApicryptAutoConfig() + QStringLiteral("/autoconfig/getconfig.php?apimail=") +
                        zelto::http::escapeQueryValue(Combo1->currentText()) +
                        QStringLiteral("&version=zeltomail2.0");
    QString code, text;
    const QString reply = VBUrlPost::UrlRequest(url, QString(), code, text, 80);

    const QString account = TagValue(reply, QStringLiteral("<POPACCOUNT>"));
    const QString smtp = TagValue(reply, QStringLiteral("<SMTP>"));
    const QString pop3 = TagValue(reply, QStringLiteral("<POP3>"));
    const QString email = TagValue(reply, QStringLiteral("<EMAIL>"));
    // A reply that carries none of the settings (a server's error page) is no configuration.
    if (reply.isEmpty() || reply.contains(QLatin1String("</ERR>")) ||
        (account.isEmpty() && smtp.isEmpty() && pop3.isEmpty() && email.isEmpty())) {
        msgBox(QStringLiteral("Impossible de récupérer la configuration auprès du serveur Apicrypt"), vbExclamation,
               QStringLiteral("Autoconfiguration Apicrypt"), this);
        return;
    }

    // Dots in the account become spaces in the displayed names only. For "a.b" the account name is
    // "Apicrypt a b" and the sender name "Dr a b", while the user name stays "a.b".
    const QString spaced = Misc::ReplaceText(account, QStringLiteral("."), QStringLiteral(" "));
    ApicryptAccountFields fields;
    fields.TxtAccountName = QStringLiteral("Apicrypt ") + spaced;
    fields.txtServer = smtp;
    fields.txtPop3Server = pop3;
    fields.txtUserName = account;
    fields.txtfromname = QStringLiteral("Dr ") + spaced;
    fields.txtfromaddress = email;
    fields.ChkMailSynchro = 1;
    fields.chkDelMails = 1;
    accounts_.Fill(fields);

    // The dialog is hidden and events are processed before the message box opens, so the dialog
    // has left the screen while the message shows.
    hide();
    Wait::PumpEvents(10);
    const QString nl = QStringLiteral("\r\n");
    msgBox(QStringLiteral("Votre compte Apicrypt vient d'être configuré.") + nl +
               QStringLiteral("Vérifiez les informations affichées et saisissez votre mot de passe") + nl + nl +
               QStringLiteral("Le compte SMTP \"") + smtp +
               QStringLiteral("\" peut être changé par le compte SMTP de votre ") + nl +
               QStringLiteral("fournisseur d'accès internet (smtp.fai-a.fr, smtp.fai-b.fr, smtp.fai-c.fr,...) "),
           vbInformation, QStringLiteral("Autoconfiguration"));
    // accept closes the modal dialog before the focus moves, so the password box of the accounts
    // window receives it.
    accept();
    accounts_.FocusPassword();
}

void FrmAutoConfigApicrypt::CancelButton_Click() { reject(); }
