// Mouse and keys: the band's buttons and drag, the picture buttons' hover, F11, Delete, the pop-up menus.
#include "apps/archive/ArchiveMain.h"

#include "controls/tabstrip/ZeltoTab.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

namespace ArchiveClient {

void frmMain::contextMenuEvent(QContextMenuEvent *e)
{
    const auto over = [e](QWidget *w) { return w->rect().contains(w->mapFromGlobal(e->globalPos())); };
    const bool overTabs = over(TabStrip1) || over(ZeltoTab1);
    (overTabs ? mnuMenu : m_Messages)->popup(e->globalPos());
    e->accept();
}

bool frmMain::eventFilter(QObject *watched, QEvent *e)
{
    // The caption buttons keep to the band's right edge, side by side.
    if (watched == ZeltoTab1 && e->type() == QEvent::Resize) {
        const int w = ReyCommand1->width();
        ReyCommand1->move(ZeltoTab1->width() - w, 0);
        for (QToolButton *b : ReyCommand2)
            b->move(ZeltoTab1->width() - 2 * w, 0);
        ReyCommand3->move(ZeltoTab1->width() - 3 * w, 0);
    }
    // The band moves the window, outside its tabs.
    if (watched == ZeltoTab1 && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        const QPoint at = static_cast<QMouseEvent *>(e)->position().toPoint();
        bool onTab = false;
        for (int i = 1; i <= ZeltoTab1->NumberOfTabs(); ++i)
            onTab = onTab || ZeltoTab1->TabRect(i).contains(at.x(), at.y());
        if (!onTab && windowHandle() && !isMaximized())
            windowHandle()->startSystemMove();
    }
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
        const int button = watched == imgQuery ? 0 : watched == Image1 ? 1 : watched == imgPrevious ? 2 : -1;
        if (button >= 0) {
            if (e->type() == QEvent::Enter)
                PictureButton_MouseMove(button);
            else
                ResetButtonColor();
        }
    }
    if ((e->type() == QEvent::KeyRelease || e->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent *>(e)->key() == Qt::Key_F11 && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        if (e->type() == QEvent::KeyRelease && !static_cast<QKeyEvent *>(e)->isAutoRepeat())
            mnuMenu->popup(QCursor::pos());
        return true;
    }
    if (watched == lvMessages && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(e)->key() == Qt::Key_Delete) {
        cmdDelselMessage_Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

} // namespace ArchiveClient
