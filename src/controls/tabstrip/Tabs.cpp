/*
 * The tab strip's property page: a fixed page of controls placed in twips inside the host-style
 * frame, editing one ZeltoTab. ShowPage builds the page on the stack, gives it the selected
 * controls and calls SelectionChanged, which sets the scroll bar's range to the tab count and
 * loads tab 1 through hsb_Change. The scroll bar value is the 1-based tab shown, while
 * m_CurrentIndex is the tab the fields were loaded from and will be written to. Loading or editing
 * any field marks the page changed; moving to another tab, adding a tab, Apply and OK write the
 * pending fields back through applyReported, which reports a failed write in a message box.
 */
#include "controls/tabstrip/Tabs.h"

#include "controls/ControlSupport.h"
#include "controls/PropertyPage.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "controls/tabstrip/mCommonDialog.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

using zelto::controls::twipsToPixels;

namespace {

constexpr int kTypeMismatch = 13;

// Places a control at a position and size given in twips.
template <class W> W *place(W *w, const QString &name, int left, int top, int width, int height)
{
    w->setObjectName(name);
    w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
    return w;
}

} // namespace

Tabs::Tabs(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Tabs"));
    setWindowTitle(QStringLiteral("Onglets..."));

    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("page"));
    page->setFixedSize(twipsToPixels(4800), twipsToPixels(3600));

    lbl[3] = place(new QLabel(QStringLiteral("Index :"), page), QStringLiteral("lbl_3"), 255, 270, 975, 255);
    txtIndex = place(new QLineEdit(page), QStringLiteral("txtIndex"), 1470, 240, 735, 285);
    txtIndex->setReadOnly(true);
    zelto::controls::setPaletteColor(txtIndex, QPalette::Base, zelto::controls::translateColor(0x80000000));
    hsb = place(new QScrollBar(Qt::Horizontal, page), QStringLiteral("hsb"), 2220, 240, 435, 285);
    // Stays 1 to 1 until SelectionChanged sets the maximum to the tab count, which it never does
    // for no edited strip or no tabs.
    hsb->setRange(1, 1);
    hsb->setValue(1);
    cmdAddTab = place(new QPushButton(QStringLiteral("Ajouter"), page), QStringLiteral("cmdAddTab"), 2700, 240, 1035, 285);
    cmdDelete = place(new QPushButton(QStringLiteral("Supprimer"), page), QStringLiteral("cmdDelete"), 3780, 240, 945, 285);
    lbl[0] = place(new QLabel(QStringLiteral("Tab Text :"), page), QStringLiteral("lbl_0"), 270, 600, 975, 255);
    txt[0] = place(new QLineEdit(page), QStringLiteral("txt_0"), 1470, 600, 3255, 285);
    lbl[1] = place(new QLabel(QStringLiteral("Tab Width :"), page), QStringLiteral("lbl_1"), 270, 960, 975, 255);
    txt[1] = place(new QLineEdit(page), QStringLiteral("txt_1"), 1470, 960, 1095, 285);
    Frame1 = place(new QGroupBox(QStringLiteral("Tab Picture"), page), QStringLiteral("Frame1"), 120, 1350, 2460, 1335);
    picTab = place(new QLabel(Frame1), QStringLiteral("picTab"), 135, 270, 930, 870);
    picTab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cmdOpenDlg = place(new QPushButton(Frame1), QStringLiteral("cmdOpenDlg"), 1170, 285, 435, 435);
    cmdOpenDlg->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    cmdDel = place(new QPushButton(Frame1), QStringLiteral("cmdDel"), 1695, 285, 435, 435);
    cmdDel->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));

    const zelto::controls::PageButtons buttons = zelto::controls::framePropertyPage(this, page);
    cmdOK = buttons.ok;
    cmdCancel = buttons.cancel;
    cmdApply = buttons.apply;

    // Also fires when setMaximum pulls the value down, which cmdDelete_Click depends on to load
    // the new last tab.
    connect(hsb, &QScrollBar::valueChanged, this, [this] { hsb_Change(); });
    connect(cmdAddTab, &QPushButton::clicked, this, [this] { cmdAddTab_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdOpenDlg, &QPushButton::clicked, this, [this] { cmdOpenDlg_Click(); });
    connect(cmdDel, &QPushButton::clicked, this, [this] { cmdDel_Click(); });
    for (int i = 0; i < 2; ++i)
        connect(txt[i], &QLineEdit::textChanged, this, [this, i] { txt_Change(i); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { applyReported(); });
}

// OK with pending edits applies them once more; Cancel does not undo what Apply, a move to another
// tab or adding a tab already wrote to the strip.
int Tabs::ShowPage(const QList<QObject *> &selectedControls, QWidget *parent)
{
    Tabs page(parent);
    page.SelectedControls = selectedControls;
    // Loads the first tab into the fields before the page is shown.
    page.SelectionChanged();
    const int result = zelto::dialogs::execDialog(&page);
    if (result == QDialog::Accepted && page.Changed())
        page.applyReported();
    return result;
}

ZeltoTab *Tabs::edited() const
{
    // Only the first selected control is edited; a control that is not a ZeltoTab gives null, and
    // every handler then returns without effect.
    return SelectedControls.isEmpty() ? nullptr : qobject_cast<ZeltoTab *>(SelectedControls.first());
}

void Tabs::setChanged(bool v)
{
    m_Changed = v;
    // Apply is enabled exactly while edits are pending.
    cmdApply->setEnabled(v);
}

void Tabs::setPicTabPicture(const QPixmap &p)
{
    m_Picture = p;
    zelto::controls::showPicture(picTab, p);
    // Marks the page changed, so clearing the picture or loading one from a tab counts as an edit.
    picTab_Change();
}

void Tabs::SelectionChanged()
{
    ZeltoTab *c = edited();
    if (!c || c->NumberOfTabs() < 1)
        return;
    hsb->setMaximum(c->NumberOfTabs());
    txtIndex->setText(QStringLiteral("1"));
    // Setting the current index before hsb_Change makes its comparison false, so fields left from
    // another strip are not written to tab 1; setValue is not used because a value already at 1
    // would not raise valueChanged.
    m_CurrentIndex = 1;
    hsb_Change();
}

void Tabs::hsb_Change()
{
    const int v = hsb->value();
    txtIndex->setText(QString::number(v));
    // Pending fields belong to m_CurrentIndex and ApplyChanges writes there, so they must be
    // applied before m_CurrentIndex moves to v.
    if (Changed() && v != m_CurrentIndex)
        applyReported();
    m_CurrentIndex = v;
    ZeltoTab *c = edited();
    if (!c)
        return;
    txt[0]->setText(c->TabCaption(v));
    txt[1]->setText(QString::number(c->TabWidth(v)));
    setPicTabPicture(c->TabPicture(v));
    cmdDelete->setEnabled(v != 0);
    // The fields just loaded count as pending, so the next move, Apply or OK writes them back
    // unchanged.
    setChanged(true);
}

void Tabs::ApplyChanges()
{
    ZeltoTab *c = edited();
    if (!c)
        return;
    // An empty width becomes 60, the width a new tab gets.
    if (txt[1]->text().isEmpty())
        txt[1]->setText(QStringLiteral("60"));
    c->setTabCaption(m_CurrentIndex, txt[0]->text());
    bool ok = false;
    // Surrounding spaces are trimmed, so " 45 " gives 45; "4.5" or "abc" fails and throws.
    const int width = txt[1]->text().trimmed().toInt(&ok);
    if (!ok)
        throw zelto::VbError(kTypeMismatch, zelto::vbErrorDescription(kTypeMismatch), QStringLiteral("Tabs"));
    c->setTabWidth(m_CurrentIndex, width);
    c->setTabPicture(m_CurrentIndex, m_Picture);
}

void Tabs::applyReported()
{
    try {
        ApplyChanges();
        // Changed is cleared only when the write succeeded; after a failure the edits stay pending
        // and Apply stays enabled.
        setChanged(false);
    } catch (const zelto::VbError &e) {
        zelto::dialogs::msgBox(e.userText(), zelto::dialogs::vbCritical, QString(), this);
    }
}

void Tabs::cmdAddTab_Click()
{
    ZeltoTab *c = edited();
    if (!c)
        return;
    // Pending edits go to the tab they came from before the new tab is added.
    if (Changed())
        applyReported();
    // The new tab gets width 60, the generated caption "Tab" plus its number, and no picture.
    c->AddTab(60, QString(), QPixmap());
    hsb->setMaximum(c->NumberOfTabs());
    setChanged(true);
    m_CurrentIndex = c->NumberOfTabs();
    setPicTabPicture(QPixmap());
}

void Tabs::cmdDelete_Click()
{
    ZeltoTab *c = edited();
    if (!c)
        return;
    // ZeltoTab::DeleteTab drops the last tab and never goes below one.
    c->DeleteTab();
    // A value beyond the new maximum moves the bar, which loads that tab.
    hsb->setMaximum(std::max(1, c->NumberOfTabs()));
    setChanged(true);
}

void Tabs::cmdOpenDlg_Click()
{
    const QString file = mCommonDialog::ShowOpenDialog(QStringLiteral("Load Picture"),
                                                       QStringLiteral("All Picture Files|*.bmp;*.ico;*.gif"),
                                                       QStringLiteral("*.*"));
    // An empty name means the dialog was cancelled; the picture stays as it was.
    if (file.isEmpty())
        return;
    QPixmap p;
    if (!p.load(file)) {
        zelto::dialogs::msgBox(QStringLiteral("Format d'image incorrect !"), zelto::dialogs::vbCritical,
                               QStringLiteral("ZeltoTabs"), this);
        // An unreadable file leaves the picture as it was and also clears the pending flag.
        setChanged(false);
        return;
    }
    setPicTabPicture(p);
}

void Tabs::cmdDel_Click()
{
    setPicTabPicture(QPixmap());
}

void Tabs::txt_Change(int)
{
    setChanged(true);
}

void Tabs::picTab_Change()
{
    setChanged(true);
}
