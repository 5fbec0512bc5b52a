#include "apps/sendmail/frmLogin.h"

#include "apps/sendmail/frmOptionsGeneral.h"
#include "platform/dialogs/Dialogs.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace sendmail {

int frmLogin::Show(frmOptionsGeneral *options, QWidget *owner)
{
    auto *w = new frmLogin(options, owner);
    const int result = zelto::dialogs::execDialog(w);
    delete w;
    return result;
}

frmLogin::frmLogin(frmOptionsGeneral *options, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , options_(options)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Nouvel utilisateur"));
    setModal(true);
    auto *layout = new QGridLayout(this);
    auto box = [this](const char *name, bool secret) {
        auto *b = new QLineEdit(this);
        b->setObjectName(QLatin1String(name));
        if (secret)
            b->setEchoMode(QLineEdit::Password);
        b->installEventFilter(this);
        return b;
    };
    txtNom = box("txtNom", false);
    txtPrenom = box("txtPrenom", false);
    txtPassword = box("txtPassword", true);
    txtConfirm = box("txtConfirm", true);
    cboCompte = new QComboBox(this);
    cboCompte->setObjectName(QStringLiteral("cboCompte"));
    const char *captions[] = {"Nom :", "Prénom :", "&Mot de passe:", "Confirmer le  mot de passe:", "Compte email :"};
    QWidget *fields[] = {txtNom, txtPrenom, txtPassword, txtConfirm, cboCompte};
    for (int i = 0; i < 5; ++i) {
        // The caption's "&" marks its field's shortcut; it shows underlined, not as a sign.
        auto *caption = new QLabel(QString::fromUtf8(captions[i]), this);
        caption->setBuddy(fields[i]);
        layout->addWidget(caption, i, 0);
        layout->addWidget(fields[i], i, 1);
    }
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Annuler"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    layout->addWidget(cmdOK, 5, 0);
    layout->addWidget(cmdCancel, 5, 1);
    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
}

void frmLogin::cmdOK_Click()
{
    if (txtPassword->text() != txtConfirm->text()) {
        zelto::dialogs::msgBox(QStringLiteral("Mot de passe non confirmé, réessayez !"), zelto::dialogs::vbExclamation,
                               QStringLiteral("Erreur de saisie"), this);
        txtPassword->setFocus();
        return;
    }
    // A user refused (a name already taken) keeps the window open as typed.
    if (options_ && !options_->Ajout_Users(txtNom->text(), txtPrenom->text(), txtPassword->text()))
        return;
    accept();
}

void frmLogin::cmdCancel_Click()
{
    reject();
}

bool frmLogin::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::FocusIn)
        if (auto *b = qobject_cast<QLineEdit *>(watched))
            QTimer::singleShot(0, b, &QLineEdit::selectAll);
    return QDialog::eventFilter(watched, e);
}

} // namespace sendmail
