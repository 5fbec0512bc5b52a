/*
 * Asks for one correspondent's pass code and keeps it in the address book. Form_Load looks up
 * PassCodeAddress in tblPhoneBook, remembers the matching row and fills the fields with the stored
 * code when SecretStore can reveal it; it then clears PassCodeAddress so the address serves one
 * load only. cmdOK_Click leaves the chosen code in PassCode, using the built-in key when the field
 * is empty, and writes the field's text back sealed to the remembered row. Cancel leaves PassCode
 * empty.
 */
#include "crypt/frmPassword.h"

#include "common/misc/TextRoom.h"

#include "common/misc/AddressBookPath.h"
#include "crypt/EnCryptX.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/secrets/SecretStore.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

int frmPassword::Show()
{
    frmPassword dialog;
    // Form_Load runs before the dialog executes, so the fields are filled before showEvent selects
    // the password.
    dialog.Form_Load();
    return zelto::dialogs::execDialog(&dialog);
}

frmPassword::frmPassword()
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Mot de passe..."));
    setModal(true);

    lblLabels[0] = new QLabel(QStringLiteral("&Email utilisateur:"), this);
    lblLabels[0]->setObjectName(QStringLiteral("lblLabels_0"));
    txtUserName = new QLineEdit(this);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    lblLabels[0]->setBuddy(txtUserName);
    // The correspondent's whole address shows in this fixed-size window.
    TextRoom::FitToText(txtUserName, QStringLiteral("secretariat.docteur@cabinet-medical.fr"));

    lblLabels[1] = new QLabel(QStringLiteral("&Mot de passe:"), this);
    lblLabels[1]->setObjectName(QStringLiteral("lblLabels_1"));
    txtPassword = new TextRoom::SelectingLineEdit(512, this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // "*"
    lblLabels[1]->setBuddy(txtPassword);

    // This hidden field holds the code that cmdOK_Click writes to the book, so an empty password
    // field stores an empty code rather than the built-in key.
    txtPassCode = new QLineEdit(this);
    txtPassCode->setObjectName(QStringLiteral("txtPassCode"));
    txtPassCode->setEchoMode(QLineEdit::Password);
    txtPassCode->hide();

    img_poppassword = new QLabel(this);
    img_poppassword->setObjectName(QStringLiteral("img_poppassword"));
    img_poppassword->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Annuler"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, &frmPassword::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmPassword::cmdCancel_Click);

    lblUnreadable = new QLabel(QStringLiteral("Le mot de passe enregistré pour ce correspondant ne peut pas être lu sur "
                                              "cet ordinateur.\nIl est conservé ; tapez-le pour l'utiliser ou le remplacer."),
                               this);
    lblUnreadable->setObjectName(QStringLiteral("lblUnreadable"));
    lblUnreadable->setWordWrap(true);
    lblUnreadable->hide();

    auto *grid = new QGridLayout(this);
    grid->addWidget(img_poppassword, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(lblLabels[0], 0, 1);
    grid->addWidget(txtUserName, 0, 2);
    grid->addWidget(lblLabels[1], 1, 1);
    grid->addWidget(txtPassword, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addWidget(lblUnreadable, 2, 1, 1, 2);
    grid->addLayout(buttons, 3, 0, 1, 3);
    // The window follows its layout, so showing lblUnreadable makes it taller.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

QString frmPassword::AddressBookPath()
{
    return ::AddressBookPath::BookInUse();
}

void frmPassword::Form_Load()
{
    PassCode.clear();
    if (!PassCodeAddress.isEmpty()) {
        // The address is bound and compared whole (ignoring case): it is never a pattern.
        try {
            // A VbError from opening or querying lands in the catch below, which forgets any row.
            Data1.db.open(AddressBookPath());
            const zelto::db::Rows rows = Data1.db.query(
                QStringLiteral("SELECT rowid AS RowKey, Email, Zeltocrypt FROM tblPhoneBook"
                               " WHERE Email = ? COLLATE JETTEXT ORDER BY rowid LIMIT 1"),
                {PassCodeAddress});
            if (!rows.isEmpty()) {
                // A remembered row is what later allows cmdOK_Click to write the code back.
                Data1.row = rows.first().value(QStringLiteral("RowKey")).toLongLong();
                txtUserName->setText(rows.first().value(QStringLiteral("Email")).toString());
                // A pass code sealed elsewhere that does not open here is offered as none, and kept.
                const QString stored = rows.first().value(QStringLiteral("Zeltocrypt")).toString();
                const std::optional<QString> code = zelto::SecretStore::reveal(stored);
                // Unreadable only when something was stored and reveal failed; an empty stored
                // value simply means no code.
                Unreadable = !stored.isEmpty() && !code;
                lblUnreadable->setVisible(Unreadable);
                txtPassCode->setText(code.value_or(QString()));
                txtPassword->setText(txtPassCode->text());
            }
        } catch (const zelto::VbError &) {
            // No usable address book: the pass code is for this message only.
            Data1.db.close();
            Data1.row.reset();
        }
        // With no matching row, or no usable book, the field still shows the address asked for.
        if (!Data1.row)
            txtUserName->setText(PassCodeAddress);
    }
    PassCodeAddress.clear();
}

void frmPassword::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus and selection let typing replace the prefilled code at once.
    txtPassword->setFocus(Qt::OtherFocusReason);
    txtPassword->selectAll();
}

void frmPassword::cmdOK_Click()
{
    // Example: an empty field sets PassCode to the built-in key and clears txtPassCode, so an
    // empty code is sealed into the book.
    if (!txtPassword->text().isEmpty()) {
        PassCode = txtPassword->text();
        txtPassCode->setText(PassCode);
    } else {
        PassCode = EnCryptX::BuiltInKey();
        txtPassCode->clear();
    }
    // Left empty over a code that cannot be read here: the stored code stays for the others.
    if (Data1.row && !(Unreadable && txtPassword->text().isEmpty())) {
        try {
            // The code is sealed by SecretStore before it reaches the database. With no remembered
            // row, nothing is written.
            Data1.db.exec(QStringLiteral("UPDATE tblPhoneBook SET Zeltocrypt = ? WHERE rowid = ?"),
                          {zelto::SecretStore::protect(txtPassCode->text()), *Data1.row});
        } catch (const zelto::VbError &e) {
            // The pass code still serves this message; the user learns it was not kept.
            zelto::dialogs::msgBox(QStringLiteral("Le mot de passe n'a pas pu être enregistré dans le carnet "
                                                  "d'adresses.\r\n")
                                       + e.description(),
                                   zelto::dialogs::vbExclamation, windowTitle(), this);
        }
    }
    // Accepts even after a failed write, since PassCode is already set.
    accept();
}

void frmPassword::cmdCancel_Click()
{
    // A cancelled dialog leaves no code behind for the caller.
    PassCode.clear();
    reject();
}
