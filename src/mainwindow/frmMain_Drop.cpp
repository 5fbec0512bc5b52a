// Filing mail by dragging a message from the list onto a node of the folder tree, the
// tree's other mouse handling, and the wiring of the message commands.
//
// The drag is the list's own: while the left button is held the list keeps the mouse,
// so its moves and its release are followed here and turned into the tree's drag-over
// and drop when the pointer stands over the tree.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "mainwindow/MailMoves.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>
#include <utility>

namespace {

constexpr int KeyRole = Qt::UserRole;

// Calls the window's handler while the window is alive.
class EventHook final : public QObject {
public:
    EventHook(QObject *parent, std::weak_ptr<int> alive, std::function<bool(QEvent *)> hook)
        : QObject(parent), alive_(std::move(alive)), hook_(std::move(hook))
    {
    }
    bool eventFilter(QObject *, QEvent *e) override { return !alive_.expired() && hook_(e); }

private:
    std::weak_ptr<int> alive_;
    std::function<bool(QEvent *)> hook_;
};

QString keyOf(const QTreeWidgetItem *node)
{
    return node ? node->data(0, KeyRole).toString() : QString();
}

// The Box value a node of the inbox stands for: "§" for the inbox itself.
QString folderOfKey(const QString &key)
{
    const qsizetype dash = key.indexOf(QLatin1Char('-'));
    const QString box = dash < 0 ? QString() : key.mid(dash + 1);
    return box.isEmpty() ? QStringLiteral("§") : box;
}

} // namespace

void frmMain::connectMessageCommands()
{
    if (!Beep)
        Beep = [] { QApplication::beep(); };
    const struct {
        const char *name;
        void (frmMain::*handler)();
    } entries[] = {
        {"cmdReplyMessage", &frmMain::cmdReplyMessage_Click},
        {"cmgReplyAll", &frmMain::cmgReplyAll_Click},
        {"cmdTranfertMessage", &frmMain::cmdTranfertMessage_Click},
        {"mnulu", &frmMain::mnulu_Click},
        {"mnuNonLu", &frmMain::mnuNonLu_Click},
        {"mnuLuAll", &frmMain::mnuLuAll_Click},
        {"mnuLuNotAll", &frmMain::mnuLuNotAll_Click},
        {"cmdDelselMessage", &frmMain::cmdDelselMessage_Click},
        {"DeleteTrash", &frmMain::DeleteTrash_Click},
        {"DeleteSent", &frmMain::DeleteSent_Click},
        {"mnuArchiveLu", &frmMain::mnuArchiveLu_Click},
        {"mnuArchiverLuGeneral", &frmMain::mnuArchiverLuGeneral_Click},
        {"mnuArchiveDelete", &frmMain::mnuArchiveDelete_Click},
    };
    for (const auto &e : entries)
        if (QAction *a = action(QLatin1String(e.name)))
            connect(a, &QAction::triggered, this, e.handler, Qt::UniqueConnection);
    const struct {
        QToolButton *button;
        void (frmMain::*handler)();
    } buttons[] = {
        {Command2[1], &frmMain::cmdReplyMessage_Click},
        {Command2[2], &frmMain::cmgReplyAll_Click},
        {Command2[4], &frmMain::cmdDelselMessage_Click},
        {MsgTool[3], &frmMain::mnulu_Click},
        {MsgTool[4], &frmMain::mnuNonLu_Click},
        {MsgTool[5], &frmMain::cmdTranfertMessage_Click},
        {MsgTool[6], &frmMain::mnuArchiveLu_Click},
        {EditTools[3], &frmMain::DeleteTrash_Click},
    };
    for (const auto &b : buttons)
        if (b.button)
            connect(b.button, &QToolButton::clicked, this, b.handler, Qt::UniqueConnection);

    lvMessages->installEventFilter(new EventHook(lvMessages, hooksAlive_, [this](QEvent *e) {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Delete)
            lvMessages_KeyDown(46, 0);
        return false;
    }));
    // Installed after the list's own filter, so it runs first: a release over the tree
    // is a drop before the drag ends.
    lvMessages->viewport()->installEventFilter(
        new EventHook(lvMessages, hooksAlive_, [this](QEvent *e) { return listDragEvent(e); }));
    TV1->viewport()->setMouseTracking(true);
    TV1->viewport()->installEventFilter(
        new EventHook(TV1, hooksAlive_, [this](QEvent *e) { return treeMouseEvent(e); }));
}

bool frmMain::listDragEvent(QEvent *e)
{
    if (!ListDragging || (e->type() != QEvent::MouseMove && e->type() != QEvent::MouseButtonRelease))
        return false;
    const QPoint global = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
    const QPoint pos = TV1->viewport()->mapFromGlobal(global);
    const bool over = TV1->viewport()->rect().contains(pos);
    if (e->type() == QEvent::MouseMove) {
        if (over) {
            TV1_DragOver(pos, dragOverTree_ ? 2 : 0);
            dragOverTree_ = true;
        } else if (dragOverTree_) {
            dragOverTree_ = false;
            TV1_DragOver(pos, 1);
        }
        return false;
    }
    const bool drop = over && dragOverTree_;
    dragOverTree_ = false;
    endListDrag();
    if (drop)
        TV1_DragDrop(pos);
    return false;
}

bool frmMain::treeMouseEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() == Qt::RightButton) {
            TV1_MouseDown(2, m->position().toPoint());
            return true;
        }
        TV1_MouseDown(m->button() == Qt::LeftButton ? 1 : 4, m->position().toPoint());
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
            TV1_Click();
        return false;
    case QEvent::MouseMove:
        TV1_MouseMove();
        return false;
    default:
        return false;
    }
}

void frmMain::setDropHighlight(QTreeWidgetItem *node)
{
    if (QTreeWidgetItem *old = TV1_Node(DropHighlightKey); old && !DropHighlightKey.isEmpty())
        old->setBackground(0, QBrush());
    DropHighlightKey = keyOf(node);
    if (node) {
        QColor c = TV1->palette().color(QPalette::Highlight);
        c.setAlpha(96);
        node->setBackground(0, c);
    }
}

void frmMain::TV1_DragOver(const QPoint &pos, int state)
{
    const auto picture = [this](int n) {
        DragPicture = n;
        if (ListDragging)
            QApplication::changeOverrideCursor(n == 1 ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
    };
    Wait::PumpEvents(1);
    if (state == 1) {
        setDropHighlight(nullptr);
        picture(2);
        return;
    }
    QTreeWidgetItem *node = TV1->itemAt(pos);
    if (!node)
        return;
    settingTree_ = true;
    TV1->setCurrentItem(node); // selected, not listed
    settingTree_ = false;
    setDropHighlight(node);
    if (CurrentTable != QLatin1String("Mails") && CurrentTable != QLatin1String("Trash")) {
        picture(2);
        return;
    }
    QTreeWidgetItem *inbox = TV1_Node(QStringLiteral("Inbox1-§"));
    const QString kind = keyOf(node).left(3);
    if (kind == QLatin1String("Out") || kind == QLatin1String("Sen")) {
        picture(2);
        if (inbox)
            inbox->setExpanded(false);
    } else if (kind == QLatin1String("Tra")) {
        picture(1);
        if (inbox)
            inbox->setExpanded(false);
    } else {
        picture(1);
        if (inbox)
            inbox->setExpanded(true); // its folders show as targets
    }
}

void frmMain::TV1_DragDrop(const QPoint &pos)
{
    if (deferWhileBusy([this, pos] { TV1_DragDrop(pos); }))
        return;
    // The message dragged is the one taken when the drag began; without a drag of the
    // list, the one last clicked. It must still be a row of the list it came from.
    const qint64 dragged = std::exchange(dragId_, 0);
    const QString fromTable = std::exchange(dragTable_, QString());
    const qint64 id = dragged ? (fromTable == CurrentTable ? dragged : 0)
                              : (ClickedItemIndex >= 0 ? lvMessagesModel->idAt(ClickedItemIndex) : 0);
    if (!TV1->itemAt(pos) || id == 0 || lvMessagesModel->rowOfId(id) < 0)
        return;
    QTreeWidgetItem *target = TV1_Node(DropHighlightKey);
    if (!target)
        target = TV1->itemAt(pos);
    const QString key = keyOf(target);
    const QString kind = key.left(3);
    if (kind == QLatin1String("Inb")) {
        // A base held elsewhere makes the move once it is free, and lists the folder then.
        RunConfirmed({QStringLiteral("move"), CurrentTable, QString::number(id), folderOfKey(key)});
    } else if (kind == QLatin1String("Tra")) {
        if (CurrentTable == QLatin1String("Mails"))
            DeleteMessage(id, CurrentTable);
        // Found again by its key: the tree may have been filled again under the question.
        if (QTreeWidgetItem *node = TV1_Node(key))
            TV1_NodeClick(node);
    } else {
        Beep();
    }
    // The list it came from is listed again (the inbox when no folder was chosen yet),
    // so a moved message does not stay listed where it no longer is.
    listFolderAgain();
}

void frmMain::TV1_Click()
{
    setDropHighlight(nullptr);
}

void frmMain::TV1_MouseDown(int button, const QPoint &pos)
{
    // No events are let run on a left press: a later click would be handled before it.
    if (button != 2)
        return;
    if (QTreeWidgetItem *node = TV1->itemAt(pos)) {
        settingTree_ = true;
        TV1->setCurrentItem(node);
        settingTree_ = false;
        setDropHighlight(node);
        TV1_NodeClick(node);
    }
    MnuInbox->popup(TV1->viewport()->mapToGlobal(pos));
}

void frmMain::TV1_MouseMove()
{
    ResetButtonColor();
}

void frmMain::moveMessage(const QString &table, qint64 id, const QString &box)
{
    if (table == QLatin1String("Mails")) {
        try {
            Conn.exec(QStringLiteral("UPDATE Mails SET Box = ? WHERE id = ?"), {box, id});
        } catch (const zelto::VbError &e) {
            if (e.number() == zelto::vberr::JetFileInUse)
                throw;
            zelto::dialogs::msgBox(e.userText(), zelto::dialogs::vbCritical);
        }
    } else if (table == QLatin1String("Trash")) {
        // Back whole, with its id (so its attachments follow); it leaves the deleted items
        // only once it stands in Mails. A refused copy (the same message is in Mails
        // already) leaves it where it is.
        try {
            zelto::db::Transaction t(Conn);
            if (MailMoves::MoveRow(Conn, QStringLiteral("Trash"), QStringLiteral("Mails"), id)) {
                Conn.exec(QStringLiteral("UPDATE Mails SET Box = ? WHERE id = ?"), {box, id});
                t.commit();
            }
        } catch (const zelto::VbError &e) {
            if (e.number() == zelto::vberr::JetFileInUse)
                throw;
        }
    }
}
