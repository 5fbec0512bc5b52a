/*
 * Builds the picture box's property page: one word-wrapped label in a group box above the shared
 * OK, Annuler and Appliquer buttons. ShowPage stores the selection, then sets the label's text
 * through SelectionChanged before the page runs.
 */
#include "controls/scrollpicture/ZScrollPictBoxProp.h"

#include "controls/ControlSupport.h"
#include "controls/PropertyPage.h"
#include "platform/dialogs/Dialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

ZScrollPictBoxProp::ZScrollPictBoxProp(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZScrollPictBoxProp"));
    setWindowTitle(QStringLiteral("ZeltoConcept ScrollPictureBox"));
    // The high bit of 0x00C0C0C0 is clear, so translateColor takes it as an RGB value, not a
    // system colour.
    zelto::controls::setPaletteColor(this, QPalette::WindowText, zelto::controls::translateColor(0x00C0C0C0));

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Label1 = new QLabel(Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    auto *frameLayout = new QVBoxLayout(Frame1);
    frameLayout->addWidget(Label1);
    // 4800 by 1800 twips at 15 to the pixel give a 320 by 120 pixel frame.
    Frame1->setFixedSize(zelto::controls::twipsToPixels(4800), zelto::controls::twipsToPixels(1800));

    // The page changes nothing, so Appliquer is never on.
    const zelto::controls::PageButtons buttons = zelto::controls::framePropertyPage(this, Frame1);
    cmdOK = buttons.ok;
    cmdCancel = buttons.cancel;
    cmdApply = buttons.apply;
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
    // The text does not depend on SelectedControls.
    Label1->setText(QStringLiteral(
        "Ce composant est un contrôle PictureBox disposant d'une gestion automatique des ascenceurs"));
}
