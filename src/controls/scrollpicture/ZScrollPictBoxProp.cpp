#include "controls/scrollpicture/ZScrollPictBoxProp.h"

#include "controls/ControlSupport.h"
#include "platform/dialogs/Dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ZScrollPictBoxProp::ZScrollPictBoxProp(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZScrollPictBoxProp"));
    setWindowTitle(QStringLiteral("ZeltoConcept ScrollPictureBox"));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, zelto::controls::translateColor(0x00C0C0C0));
    setPalette(pal);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Label1 = new QLabel(Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    auto *frameLayout = new QVBoxLayout(Frame1);
    frameLayout->addWidget(Label1);
    Frame1->setFixedSize(zelto::controls::twipsToPixels(4800), zelto::controls::twipsToPixels(1800));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Annuler"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // The page changes nothing, so there is never anything to apply.
    cmdApply = new QPushButton(QStringLiteral("Appliquer"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    cmdApply->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int ZScrollPictBoxProp::ShowPage(const QList<QObject *> &selectedControls, QWidget *parent)
{
    ZScrollPictBoxProp page(parent);
    page.SelectedControls = selectedControls;
    page.SelectionChanged();
    return zelto::dialogs::execDialog(&page);
}

void ZScrollPictBoxProp::SelectionChanged()
{
    Label1->setText(QStringLiteral(
        "Ce composant est un contrôle PictureBox disposant d'une gestion automatique des ascenceurs"));
}
