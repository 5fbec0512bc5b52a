// The title band's ribbon groups, dragging the frameless window, the popup menus opened by
// the mouse and by F11, the reading pane's tabs, and the mouse moves that put the picture
// buttons back to their normal look.
#include "mainwindow/frmMain.h"

#include "common/misc/Wait.h"
#include "common/smallwindows/ToolStrips.h"
#include "common/windows/DicomView.h"
#include "controls/scrollpicture/ZeltoScrollPictBox.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "mainwindow/WindowHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolButton>

namespace {

constexpr int RowTop = 33;     // the ribbon's button row under the tabs
constexpr int HiddenTop = 330; // below the strip, out of sight

int vbButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int vbShift(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// Key codes as the window's key handler knows them: letters, digits and function keys.
int vbKeyCode(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    return 0;
}

} // namespace

// The mouse events of the window's own surfaces. Events handled here are not
// passed on: a label's click or move must not also reach the panel or the window behind.
class frmMain::WindowInput : public QObject {
public:
    explicit WindowInput(frmMain *w) : QObject(w), w_(w)
    {
        for (QWidget *t : std::initializer_list<QWidget *>{w, w->Picture1, w->Vista, w->Image2, w->TabStrip1, w->TabStrip1->Tabs})
            watch(t);
        for (const PictureButton &b : w->Buttons) {
            watch(b.box);
            watch(b.caption);
        }
        w->ZeltoTab1->installEventFilter(this);
    }

    // The desktop could not move the window: it follows the mouse until the release.
    void followMouse(const QPoint &globalPress)
    {
        dragging_ = true;
        dragOffset_ = globalPress - w_->pos();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // Only the mouse: other events also come while the window is being destroyed.
        switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
        }
        if (dragging_ && (watched == w_->ZeltoTab1 || watched == w_->Image2)) {
            auto *m = static_cast<QMouseEvent *>(e);
            if (e->type() == QEvent::MouseButtonRelease || !(m->buttons() & Qt::LeftButton)) {
                // The release ends it, also one that went elsewhere.
                dragging_ = false;
            } else if (e->type() == QEvent::MouseMove) {
                w_->move(m->globalPosition().toPoint() - dragOffset_);
                return true;
            }
        }
        if (watched == w_->ZeltoTab1)
            return false;
        for (int i = 0; i < 4; ++i)
            if (watched == w_->Buttons[i].box || watched == w_->Buttons[i].caption)
                return pictureButton(i, watched == w_->Buttons[i].caption, watched, e);
        if (watched == w_->Image2)
            return titleImage(e);
        if (watched == w_->Vista)
            return titleIcon(e);
        if (watched == w_->Picture1 && e->type() == QEvent::MouseMove) {
            w_->Picture1_MouseMove();
            return true;
        }
        if ((watched == w_->TabStrip1 || watched == w_->TabStrip1->Tabs) && e->type() == QEvent::MouseMove) {
            w_->TabStrip1_MouseMove();
            return false;
        }
        if (watched == w_) {
            if (e->type() == QEvent::MouseMove) {
                w_->Form_MouseMove();
            } else if (e->type() == QEvent::MouseButtonRelease) {
                auto *m = static_cast<QMouseEvent *>(e);
                // Releases that the window's controls passed on are not the background's.
                if (w_->childAt(m->position().toPoint()))
                    return false;
                w_->Form_MouseUp(vbButton(m->button()), vbShift(m->modifiers()), m->globalPosition().toPoint());
            }
        }
        return false;
    }

private:
    void watch(QWidget *widget)
    {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }

    // Clicks are a press and a release of the left button over the same control.
    static bool released(const QObject *watched, const QEvent *e)
    {
        auto *m = static_cast<const QMouseEvent *>(e);
        const auto *widget = static_cast<const QWidget *>(watched);
        return m->button() == Qt::LeftButton && widget->rect().contains(m->position().toPoint());
    }

    bool pictureButton(int i, bool caption, QObject *watched, QEvent *e)
    {
        switch (e->type()) {
        case QEvent::MouseMove:
            w_->PictureButton_MouseMove(i);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::MouseButtonRelease:
            if (released(watched, e))
                click(i, caption);
            return true;
        default:
            return false;
        }
    }

    void click(int i, bool caption)
    {
        switch (i) {
        case 0:
            caption ? w_->lblQuery_Click() : w_->imgQuery_Click();
            break;
        case 1:
            caption ? w_->lblRecruiters_Click() : w_->ImgRecuiter_Click();
            break;
        case 2:
            caption ? w_->Label1_Click() : w_->Image1_Click();
            break;
        default:
            caption ? w_->lblPreviousQuery_Click() : w_->imgPrevious_Click();
            break;
        }
    }

    bool titleImage(QEvent *e)
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto *m = static_cast<QMouseEvent *>(e);
            w_->Image2_MouseDown(vbButton(m->button()), vbShift(m->modifiers()), m->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *m = static_cast<QMouseEvent *>(e);
            w_->Image2_MouseUp(vbButton(m->button()), vbShift(m->modifiers()), m->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return false;
        }
    }

    bool titleIcon(QEvent *e)
    {
        switch (e->type()) {
        case QEvent::MouseMove:
            w_->Vista_MouseMove();
            return true;
        case QEvent::MouseButtonPress:
            return true;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
                w_->Vista_DblClick();
            return true;
        case QEvent::MouseButtonRelease: {
            auto *m = static_cast<QMouseEvent *>(e);
            w_->Vista_MouseUp(vbButton(m->button()), vbShift(m->modifiers()), m->globalPosition().toPoint());
            return true;
        }
        default:
            return false;
        }
    }

    frmMain *w_;
    bool dragging_ = false;
    QPoint dragOffset_;
};

namespace {

// Key preview: the window sees every key released in it before the control that has the
// focus does.
class KeyPreview : public QObject {
public:
    explicit KeyPreview(frmMain *w) : QObject(w), w_(w) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::KeyRelease)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *key = static_cast<QKeyEvent *>(e);
        if (!widget || widget->window() != w_ || key->isAutoRepeat())
            return false;
        const int code = vbKeyCode(key->key());
        if (code == 0)
            return false;
        w_->Form_KeyUp(code, vbShift(key->modifiers()));
        // F11 is the window's own: the control with the focus does not see it.
        return code == 122;
    }

private:
    frmMain *w_;
};

} // namespace

void frmMain::designWindowInput()
{
    designCommandConnections();
    windowInput_ = new WindowInput(this);
    new KeyPreview(this);
    setMouseTracking(true);

    connect(ZeltoTab1, &ZeltoTab::TabPressed, this, [this](short previous) { ZeltoTab1_TabPressed(previous); });
    connect(ZeltoTab1, &ZeltoTab::MouseDown, this, &frmMain::ZeltoTab1_MouseDown);
    connect(ZeltoTab1, &ZeltoTab::MouseIn, this, &frmMain::ZeltoTab1_MouseIn);
    connect(ZeltoTab1, &ZeltoTab::MouseUp, this, &frmMain::ZeltoTab1_MouseUp);
    // As when the strip reads its saved selection while the window loads: nothing hidden
    // before, the first group placed in the row.
    ZeltoTab1->setSelectedTab(1);

    ExportHPRIMShown = !ExportHPRIM->isHidden();
    connect(TabStrip1->Tabs, &QTabBar::currentChanged, this, [this] { TabStrip1_Click(); });
}

void frmMain::ZeltoTab1_TabPressed(int PreviousTab)
{
    ToolStrips::Switch({MsgTool, EditTools, OptionTool}, PreviousTab, ZeltoTab1->SelectedTab(), RowTop, HiddenTop);
}

void frmMain::startWindowDrag(int Button, const QPoint &globalPos)
{
    if (Button != 1 || isMaximized())
        return;
    if (!WindowHooks::StartMove(this))
        windowInput_->followMouse(globalPos);
}

void frmMain::ZeltoTab1_MouseDown(short Button, short, float X, float Y)
{
    startWindowDrag(Button, ZeltoTab1->mapToGlobal(QPointF(X, Y)).toPoint());
}

void frmMain::ZeltoTab1_MouseIn(short, short, float, float)
{
    ResetButtonColor();
}

void frmMain::ZeltoTab1_MouseUp(short Button, short, float X, float Y)
{
    if (Button == 2)
        mnuMenu->popup(ZeltoTab1->mapToGlobal(QPointF(X, Y)).toPoint());
}

void frmMain::Image2_MouseDown(int Button, int, const QPoint &globalPos)
{
    startWindowDrag(Button, globalPos);
}

void frmMain::Image2_MouseUp(int Button, int, const QPoint &globalPos)
{
    if (Button == 2)
        mnuMenu->popup(globalPos);
}

void frmMain::Vista_DblClick()
{
    ReyCommand2_Click();
}

void frmMain::Vista_MouseMove()
{
    ResetButtonColor();
}

void frmMain::Vista_MouseUp(int Button, int, const QPoint &globalPos)
{
    if (Button == 2)
        mnuMenu->popup(globalPos);
}

void frmMain::Form_KeyUp(int KeyCode, int)
{
    if (KeyCode == 122)
        mnuMenu->popup(mapToGlobal(QPoint(2, 2)));
}

void frmMain::Form_MouseMove()
{
    ResetButtonColor();
}

void frmMain::Form_MouseUp(int Button, int, const QPoint &globalPos)
{
    if (Button == 2)
        m_Messages->popup(globalPos);
    else
        Wait::PumpEvents(1);
}

void frmMain::Picture1_MouseMove()
{
    ResetButtonColor();
}

void frmMain::TabStrip1_MouseMove()
{
    ResetButtonColor();
}

void frmMain::TabStrip1_Click()
{
    QTabBar *tabs = TabStrip1->Tabs;
    const int chosen = tabs->currentIndex();
    if (chosen == 1 && tabs->tabText(1) == QLatin1String("___")) {
        // No attachments: back to the message, which stays as it is.
        const QSignalBlocker quiet(tabs);
        tabs->setCurrentIndex(0);
        QApplication::beep();
        return;
    }
    if (chosen == 1 && busy()) {
        // The attachments of the message being shown are listed by its display: they open
        // once it has ended, never an empty panel meanwhile.
        {
            const QSignalBlocker quiet(tabs);
            tabs->setCurrentIndex(0);
        }
        deferWhileBusy([this] {
            if (TabStrip1->Tabs->tabText(1) != QLatin1String("___"))
                TabStrip1->Tabs->setCurrentIndex(1);
        });
        return;
    }
    if (chosen == 0) {
        Frame5->hide();
        if (Fonte->isChecked() || !CheckHTML->isChecked())
            HtmlMailText->raise();
        else
            HtmlMail->raise();
        TXTextPreview->hide();
        ezDICOMX1->hide();
        Preview->hide();
        ExportPJ->hide();
        ExportHPRIM->setVisible(ExportHPRIMShown);
        relayoutTabCorner();
    } else {
        ExportHPRIMShown = !ExportHPRIM->isHidden();
        ExportHPRIM->hide();
        relayoutTabCorner();
        Frame5->show();
        Frame5->raise();
    }
}
