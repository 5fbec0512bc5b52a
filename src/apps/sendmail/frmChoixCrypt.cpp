/*
 * Modal choice of the encryption for a send. The three Command1 buttons share one handler that
 * sets ZeltoCryptChosen and ApicryptChosen from the button's index and closes the window with
 * accept. Escape and the title bar beep instead, except Escape while the program is ending.
 */
#include "apps/sendmail/frmChoixCrypt.h"

#include "apps/sendmail/SendMailGlobals.h"
#include "platform/dialogs/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int frmChoixCrypt::Show(QWidget *owner)
{
    auto *w = new frmChoixCrypt(owner);
    const int result = zelto::dialogs::execDialog(w);
    delete w;
    return result;
}

frmChoixCrypt::frmChoixCrypt(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmChoixCrypt"));
    setWindowTitle(QStringLiteral("Choix du Cryptage...."));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Choisissez votre type de codage : "), this);
    label->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(label);
    auto *row = new QHBoxLayout;
    const char *captions[] = {"Sans", "ZeltoCrypt", "ApiCrypt\u00a9"};
    for (int i = 0; i < 3; ++i) {
        Command1[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
        row->addWidget(Command1[i]);
    }
    layout->addLayout(row);
}

void frmChoixCrypt::Command1_Click(int index)
{
    // Index 0 clears both flags, 1 sets only ZeltoCryptChosen, and 2 sets only ApicryptChosen.
    ZeltoCryptChosen = index == 1;
    ApicryptChosen = index == 2;
    // Marks the choice so that closeEvent lets the window close.
    chosen_ = true;
    accept();
}

void frmChoixCrypt::closeEvent(QCloseEvent *e)
{
    if (chosen_) {
        e->accept();
        return;
    }
    QApplication::beep();
    e->ignore();
}

void frmChoixCrypt::reject()
{
    // A choice must be made, by the user: the program's end closes it with none.
    if (zelto::dialogs::programEnding()) {
        // Closes with no choice made, leaving both flags as they were.
        QDialog::reject();
        return;
    }
    QApplication::beep();
}
