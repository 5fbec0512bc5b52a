#include "apps/archive/ArchiveLogin.h"

#include "apps/archive/ArchiveStartup.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/Misc.h"
#include "common/smallwindows/Forms.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/settings/Settings.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace dialogs = zelto::dialogs;
namespace settings = zelto::settings;

namespace ArchiveClient {
namespace {

// Focus entering a box selects its text.
class SelectOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::FocusIn)
            if (auto *box = qobject_cast<QLineEdit *>(watched))
                QTimer::singleShot(0, box, [box] { box->setSelection(0, 255); });
        return false;
    }
};

template <typename T>
T *named(QWidget *parent, const char *name, T *widget)
{
    widget->setParent(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

QString frmPath::WithoutFileName(const QString &text)
{
    QString out = text;
    for (const char *form : {"Resultat.mdb", "resultat.mdb", "resultat.MDB", "Resultat.MDB", "RESULTAT.MDB"})
        out.replace(QLatin1String(form), QString(), Qt::CaseSensitive);
    return out;
}

frmPath::frmPath(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPath"));
    setWindowTitle(QStringLiteral("Recherche de la base de messages..."));
    setAttribute(Qt::WA_DeleteOnClose, false);
    Label1 = named(this, "Label1",
                   new QLabel(QStringLiteral("Saisissez le chemin où se trouve la base de messages (Resultat.mdb)")));
    Text1 = named(this, "Text1", new QLineEdit);
    Command1 = named(this, "Command1", new QPushButton(QStringLiteral("Parcourir...")));
    OKButton = named(this, "OKButton", new QPushButton(QStringLiteral("OK")));
    CancelButton = named(this, "CancelButton", new QPushButton(QStringLiteral("Annuler")));
    // Enter confirms the proposed folder; browsing is asked for by its button.
    OKButton->setDefault(true);
    Command1->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 3);
    grid->addWidget(Text1, 1, 0, 1, 2);
    grid->addWidget(Command1, 1, 2);
    grid->addWidget(OKButton, 2, 1);
    grid->addWidget(CancelButton, 2, 2);
    Text1->installEventFilter(new SelectOnFocus(this));
    connect(Command1, &QPushButton::clicked, this, &frmPath::Command1_Click);
    connect(OKButton, &QPushButton::clicked, this, &frmPath::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    Text1->setText(settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("HPRIMPath")));
}

void frmPath::Command1_Click()
{
    const QString chosen = dialogs::getOpenFileName(QString(), QString(),
                                                    QStringLiteral("Base de messages (Resultat.mdb);;Tous les fichiers (*)"), this);
    if (chosen.isEmpty())
        return;
    Text1->setText(WithoutFileName(chosen));
}

void frmPath::OKButton_Click()
{
    Text1->setText(WithoutFileName(Text1->text()));
    if (!Text1->text().endsWith(u'/'))
        Text1->setText(Text1->text() + u'/');
    settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"),
                          Text1->text());
    ArchiveFound = LocateArchiveDatabases();
    if (ArchiveFound) {
        accept();
        return;
    }
    const int answer = dialogs::msgBox(
        QStringLiteral("Il n'a pas été trouvé de base de messages dans ce répertoire, ou son format n'est pas valide.  "
                       "\r\nvoulez vous faire une nouvelle recherche ?"),
        dialogs::vbYesNo | dialogs::vbExclamation, QApplication::applicationName());
    if (answer == dialogs::vbNo)
        reject();
    else
        Text1->setFocus();
}

frmLogin::frmLogin(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Saisissez votre nom et mot de passe"));
    // The title asks what to type: the window manager must not cut it.
    Forms::KeepTitleWhole(this);
    txtUserName = named(this, "txtUserName", new QLineEdit);
    txtUserPrenom = named(this, "txtUserPrenom", new QLineEdit);
    txtPassword_0 = named(this, "txtPassword_0", new QLineEdit);
    txtPassword_0->setEchoMode(QLineEdit::Password);
    cmdOK = named(this, "cmdOK", new QPushButton(QStringLiteral("OK")));
    cmdCancel = named(this, "cmdCancel", new QPushButton(QStringLiteral("Annuler")));
    auto *grid = new QGridLayout(this);
    const char *captions[] = {"Nom :", "Prénom :", "&Mot de passe:"};
    QLineEdit *boxes[] = {txtUserName, txtUserPrenom, txtPassword_0};
    auto *selector = new SelectOnFocus(this);
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(QString::fromUtf8(captions[i]), this);
        label->setObjectName(QStringLiteral("lblLabels_%1").arg(i));
        label->setBuddy(boxes[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(boxes[i], i, 1, 1, 2);
        boxes[i]->installEventFilter(selector);
    }
    grid->addWidget(cmdOK, 3, 1);
    grid->addWidget(cmdCancel, 3, 2);
    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    txtUserName->setText(settings::getSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Login"), QStringLiteral("Nom")));
    txtUserPrenom->setText(
        settings::getSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Login"), QStringLiteral("Prenom")));
}

void frmLogin::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!txtUserName->text().isEmpty() && !txtUserPrenom->text().isEmpty())
        txtPassword_0->setFocus();
}

void frmLogin::cmdOK_Click()
{
    if (txtPassword_0->text().isEmpty()) {
        txtPassword_0->setFocus();
        return;
    }
    if (txtUserName->text().isEmpty()) {
        txtUserName->setFocus();
        return;
    }
    if (txtUserPrenom->text().isEmpty()) {
        txtUserPrenom->setFocus();
        return;
    }
    MatchedUser = MatchUser(txtUserName->text(), txtUserPrenom->text(), txtPassword_0->text());
    if (!MatchedUser.isEmpty()) {
        settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Login"), QStringLiteral("Nom"),
                              txtUserName->text());
        settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Login"), QStringLiteral("Prenom"),
                              txtUserPrenom->text());
        accept();
        return;
    }
    dialogs::msgBox(QStringLiteral("Nous n'avons pas été correctement présenté, semble-t-il ! \r\n"
                                   "Veuillez contacter votre gestionnaire de courrier ZeltoMail, ou vérifier votre mot "
                                   "de passe !"),
                    dialogs::vbExclamation | dialogs::vbOKOnly, QString());
    txtPassword_0->setFocus();
}

void frmLogin::cmdCancel_Click()
{
    MatchedUser.clear();
    reject();
}

} // namespace ArchiveClient
