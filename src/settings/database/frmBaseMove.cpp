#include "settings/database/frmBaseMove.h"

#include "common/smallwindows/Forms.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "settings/database/DatabaseMaintenance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace zelto::dialogs;

frmBaseMove::frmBaseMove(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmBaseMove"));
    setWindowTitle(QStringLiteral("Choix d'une base de données"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Voulez vous installer dans le chemin suivant :"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(NewDataFolder);
    Label2->setObjectName(QStringLiteral("Label2"));
    const char *const captions[2] = {"une nouvelle base de données ?",
                                     "une copie de la base de données actuellement en cours d'utilisation ?"};
    const char *const explanations[2] = {
        "(cette base de données sera vierge. Il sera nécessaire d'y créer un ou des comptes mails valides...)",
        "(vous retrouverez vos comptes mails, vos messages, vos réglages. La base de données en cours "
        "d'utilisation ne sera pas détruite mais recopiée dans le nouvel emplacement...)"};
    auto *top = new QVBoxLayout(this);
    top->addWidget(Label1);
    top->addWidget(Label2);
    for (int i = 0; i < 2; ++i) {
        ReyOptionButton1[i] = new QRadioButton(QString::fromUtf8(captions[i]));
        ReyOptionButton1[i]->setObjectName(QStringLiteral("ReyOptionButton1_%1").arg(i));
        auto *explanation = new QLabel(QString::fromUtf8(explanations[i]));
        explanation->setWordWrap(true);
        top->addWidget(ReyOptionButton1[i]);
        top->addWidget(explanation);
    }
    ReyOptionButton1[1]->setChecked(true);
    ReyCommand1 = new QPushButton(QStringLiteral("&Ok"));
    ReyCommand1->setObjectName(QStringLiteral("ReyCommand1"));
    ReyCommand1->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ReyCommand1);
    top->addLayout(buttons);
    connect(ReyCommand1, &QPushButton::clicked, this, &frmBaseMove::ReyCommand1_Click);
}

void frmBaseMove::ReyCommand1_Click()
{
    Forms::SetHourglass();
    try {
        DatabaseMaintenance::InstallIn(NewDataFolder, ReyOptionButton1[1]->isChecked());
        Forms::SetArrow();
    } catch (const zelto::VbError &e) {
        Forms::SetArrow();
        Failed = true;
        QString prompt = QStringLiteral("La base de données n'a pas pu être installée dans ce répertoire.\r\n");
        if (e.number() == zelto::vberr::JetFileInUse)
            prompt += QStringLiteral("Fermer les autres programmes et essayez à nouveau !");
        else
            prompt += e.userText();
        msgBox(prompt, vbExclamation, QStringLiteral("Choix d'une base de données"), this);
    }
    accept();
}
