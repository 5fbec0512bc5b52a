/*
 * Runs the modal key prompt. Show builds the window, lets Form_Load lower the composer's topmost
 * state, runs the window and deletes it. The password box's event filter refuses every typed
 * character outside IsKeyCharacter's alphabet. Only cmdOk_Click closes the window, and it stores
 * the key into the shared EnteredKey; Escape and the title bar do nothing.
 */
#include "apps/sendmail/CryptPass.h"

#include "apps/sendmail/SendMailGlobals.h"
#include "apps/sendmail/frmMail.h"
#include "common/misc/API.h"
#include "common/smallwindows/Forms.h"
#include "crypt/EnCryptX.h"
#include "platform/dialogs/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

int CryptPass::Show(QWidget *owner)
{
    // Form_Load runs before the window is shown, so the composer is lowered before this window
    // appears. The window is deleted once execDialog returns, and its result is passed on.
    auto *w = new CryptPass(owner);
    w->Form_Load();
    const int result = zelto::dialogs::execDialog(w);
    delete w;
    return result;
}

CryptPass::CryptPass(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("CryptPass"));
    setWindowTitle(QStringLiteral("Saisissez le mot clef de cryptage... "));
    Forms::KeepTitleWhole(this);
    setModal(true);
    auto *layout = new QGridLayout(this);
    auto *label = new QLabel(QStringLiteral("Mot de clef :"), this);
    label->setObjectName(QStringLiteral("Label1"));
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->installEventFilter(this);
    cmdOk = new QPushButton(QStringLiteral("Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setAutoDefault(false);
    layout->addWidget(label, 0, 0);
    layout->addWidget(txtPassword, 0, 1);
    layout->addWidget(cmdOk, 1, 1, Qt::AlignRight);
    connect(cmdOk, &QPushButton::clicked, this, &CryptPass::cmdOk_Click);
}

void CryptPass::Form_Load()
{
    if (KeepOnTop && frmMail::isLoaded())
        API::SetNotTopMost(&frmMail::instance());
}

bool CryptPass::IsKeyCharacter(QChar c)
{
    // Only ASCII ranges count, so an accented letter such as é falls outside a-z and is refused.
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '#' || u == '$'
           || u == '%' || u == '&';
}

void CryptPass::cmdOk_Click()
{
    // An empty box stores EnCryptX's built-in key in place of the empty text.
    EnteredKey = txtPassword->text().isEmpty() ? EnCryptX::BuiltInKey() : txtPassword->text();
    // Set first so that closeEvent accepts any close event that follows.
    closing_ = true;
    accept();
}

bool CryptPass::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == txtPassword && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const QString text = k->text();
        // Keys that type nothing (arrows, Delete) keep their editing role; every typed
        // character outside the key alphabet, Backspace and Enter included, is refused.
        if (!text.isEmpty()) {
            // Every character of the typed text must pass; one character outside the alphabet
            // refuses the whole key press.
            for (QChar c : text) {
                if (!IsKeyCharacter(c)) {
                    QApplication::beep();
                    return true;
                }
            }
        } else if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CryptPass::closeEvent(QCloseEvent *e)
{
    // The title bar's close is ignored until Ok has set closing_.
    if (closing_)
        e->accept();
    else
        e->ignore();
}

void CryptPass::reject()
{
    // No control box: only "Ok" closes it.
}
