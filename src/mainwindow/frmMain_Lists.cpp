// The folder tree, the message list (its fills, columns, sort and selection) and the
// list's mouse events.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/misc/TextRoom.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/mime/vbMime.h"
#include "mainwindow/display/ListColumns.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/error/VbError.h"
#include "platform/textcontrol/TextControl.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <utility>

#include "controls/scrollpicture/ZeltoScrollPictBox.h"

namespace {

constexpr int KeyRole = Qt::UserRole;

void setBold(QTreeWidgetItem *item, bool bold)
{
    QFont f = item->font(0);
    f.setBold(bold);
    item->setFont(0, f);
}

} // namespace

class frmMain::Listing {
public:
    explicit Listing(frmMain &w) : w_(w) { ++w_.listing_; }
    ~Listing() { --w_.listing_; }
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

private:
    frmMain &w_;
};

// ---------------------------------------------------------------------- folder tree

QTreeWidgetItem *frmMain::TV1_Node(const QString &key) const
{
    for (QTreeWidgetItemIterator it(TV1); *it; ++it)
        if ((*it)->data(0, KeyRole).toString() == key)
            return *it;
    return nullptr;
}

void frmMain::TV1_Set()
{
    // The node last chosen is found again by its key: the old nodes are destroyed.
    CurrentNode = nullptr;
    settingTree_ = true;
    TV1->clear();
    settingTree_ = false;
    auto add = [this](QTreeWidgetItem *parent, const QString &key, const QString &caption, int image) {
        auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TV1);
        node->setText(0, caption);
        node->setData(0, KeyRole, key);
        node->setIcon(0, ImageList1.value(image));
        return node;
    };
    QTreeWidgetItem *root = add(nullptr, QStringLiteral("main"), QStringLiteral("Messages"), 1);
    QTreeWidgetItem *inbox = add(root, QStringLiteral("Inbox1-§"), QStringLiteral("Boite de réception"), 2);
    QTreeWidgetItem *last = add(root, QStringLiteral("Outbox1"), QStringLiteral("Boite d'envoi"), 3);
    last = add(root, QStringLiteral("Sent1"), QStringLiteral("Messages envoyés"), 4);
    last = add(root, QStringLiteral("Trash1"), QStringLiteral("Eléments supprimés"), 5);
    for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT * FROM InBox ORDER BY Box ASC"))) {
        const QString box = r.value(QStringLiteral("Box")).toString();
        last = add(inbox, QStringLiteral("Inbox-") + box, box, 2);
    }
    root->setExpanded(true);
    inbox->setExpanded(true);
    settingTree_ = true;
    TV1->setCurrentItem(inbox);
    settingTree_ = false;
    TV1->scrollToItem(last);
    if (!CurrentFolderKey.isEmpty())
        CurrentNode = TV1_Node(CurrentFolderKey);
    TV1->update();
    Wait::PumpEvents(1);
}

void frmMain::IsNewMsg()
{
    try {
        whenBaseFree(QStringLiteral("unread"), [this] { paintUnread(MailDatabase::UnreadFolders(Conn)); });
    } catch (const zelto::VbError &) {
        // An unreadable count leaves the bold as it is.
    }
}

void frmMain::paintUnread(const QStringList &boxes)
{
    for (QTreeWidgetItemIterator it(TV1); *it; ++it)
        setBold(*it, false);
    for (const QString &box : boxes) {
        QString key = QStringLiteral("Inbox-") + box;
        if (key == QStringLiteral("Inbox-§"))
            key = QStringLiteral("Inbox1-§");
        // A folder without a node (mail not sorted yet, "@") is passed over.
        if (QTreeWidgetItem *node = TV1_Node(key))
            setBold(node, true);
    }
    TV1->update();
}

void frmMain::TV1_NodeClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const QString key = node->data(0, KeyRole).toString();
    // Found again by its key: the tree may be rebuilt meanwhile.
    if (choiceWaits([this, key] { TV1_NodeClick(TV1_Node(key)); }, false, 0))
        return;
    {
        const Listing listing(*this);
        listNode(node, key);
    }
    runDeferred();
}

void frmMain::listNode(QTreeWidgetItem *node, const QString &key)
{
    LvMessage_Columns_Save();
    Forms::SetArrow();
    cmdSave->hide();
    for (int c = 0; c < MessageListModel::Columns; ++c)
        SetHeaderSortIcon(c, 0, false);
    // A refresh that keeps the message on show keeps its read-mark countdown too.
    if (!KeepSelection)
        Timer1.stop();
    Fonte->hide();
    CurrentFolderKey = key;
    if (QTreeWidgetItem *keyed = TV1_Node(key)) {
        settingTree_ = true;
        TV1->setCurrentItem(keyed);
        settingTree_ = false;
    }
    const QString kind = key.left(3);
    if (kind == QLatin1String("Inb")) {
        Fonte->show();
        CurrentTable = QStringLiteral("Mails");
        ShowMail(key);
        lvMessagesModel->setCaption(0, QStringLiteral("De"));
        cmdSave->show();
    } else if (kind == QLatin1String("Out")) {
        CurrentTable = QStringLiteral("Outbox");
        ShowQueue();
        lvMessagesModel->setCaption(0, QStringLiteral("A"));
    } else if (kind == QLatin1String("Sen")) {
        CurrentTable = QStringLiteral("Sent");
        ShowSent();
        lvMessagesModel->setCaption(0, QStringLiteral("A"));
    } else if (kind == QLatin1String("Tra")) {
        CurrentTable = QStringLiteral("Trash");
        ShowTrash();
        lvMessagesModel->setCaption(0, QStringLiteral("De"));
    }
    relayoutTabCorner();
    CurrentNode = node;
    ReselectIndex = -1;
    KeepSelection = false;
    if (lvMessages->currentIndex().isValid())
        lvMessages->scrollTo(lvMessages->currentIndex());
}

// ---------------------------------------------------------------------- message list

void frmMain::ShowMail(const QString &key)
{
    {
        const Listing listing(*this);
        showMailList(key);
    }
    runDeferred();
}

void frmMain::showMailList(const QString &key)
{
    lvMessages->setProperty("Tag", QStringLiteral("SHOWMAIL"));
    lvMessages->setEnabled(true);
    const qsizetype dash = key.indexOf(QLatin1Char('-'));
    CurrentBox = dash < 0 ? QString() : key.mid(dash + 1);
    if (CurrentBox.isEmpty())
        CurrentBox = QStringLiteral("§");
    fillList(QStringLiteral("Mails"), CurrentBox);
    ReselectIndex = ShownItemIndex;
    if (KeepSelection && ReselectIndex < 0)
        ReselectIndex = lvMessagesModel->rowOfId(LastMessageId.toLongLong());
    if (ReselectIndex >= 0) {
        selectRow(ReselectIndex);
        ReselectIndex = -1;
        KeepSelection = false;
    } else {
        selectRow(lvMessagesModel->lastQueryRow());
    }
    showSelectedRow();
    LvMessage_Columns_Sort();
    LvMessage_Columns_Load();
}

void frmMain::ShowQueue()
{
    lvMessages->setProperty("Tag", QStringLiteral("SHOWQUEUE"));
    showTable(QStringLiteral("Outbox"));
}

void frmMain::ShowSent()
{
    showTable(QStringLiteral("Sent"));
}

void frmMain::ShowTrash()
{
    showTable(QStringLiteral("Trash"));
}

void frmMain::showTable(const QString &table)
{
    {
        const Listing listing(*this);
        lvMessages->setEnabled(true);
        fillList(table, QString());
        selectRow(ShownItemIndex >= 0 ? ShownItemIndex : lvMessagesModel->lastQueryRow());
        lvMessages->setFocus();
        showSelectedRow();
        LvMessage_Columns_Sort();
        LvMessage_Columns_Load();
    }
    runDeferred();
}

void frmMain::showSelectedRow()
{
    const QModelIndex item = lvMessages->currentIndex();
    if (MainWindowActivated && item.isValid())
        showListRow(item.row());
}

void frmMain::fillList(const QString &table, const QString &box)
{
    // A refresh (after a receive) leaves the message on show as it is, unless it has left
    // the list: no new display, no new pass-code prompt, the same scroll position.
    const bool keepShown = KeepSelection && ShownItemIndex >= 0 && shownTable_ == table;
    MessageListModel::Sort sort;
    if (!ListColumns::ReadSort(sort))
        sort.sorted = false;
    try {
        lvMessagesModel->fill(table, box, sort);
    } catch (const zelto::VbError &e) {
        // A query that fails leaves the list empty, with nothing selected; a base held
        // elsewhere is listed again once it is free.
        if (e.number() == zelto::vberr::JetFileInUse)
            keepForFreeBase(QStringLiteral("list"), [this] { relistFolder(); });
    }
    LastItemIndex = -1;
    ShownItemIndex = -1;
    ClickedItemIndex = -1;
    if (keepShown) {
        if (const int row = lvMessagesModel->rowOfId(shownId_); row >= 0) {
            LastItemIndex = ShownItemIndex = row;
            ClickedItemIndex = lvMessagesModel->rowOfId(clickedId_);
            return;
        }
    }
    // A new list: whatever row was shown before is not this list's row.
    lvAttachments->clear();
    // With nothing to show, nothing of an earlier message stays on screen or under the commands.
    if (lvMessagesModel->rowCount() == 0)
        clearMessageView();
}

void frmMain::selectRow(int row)
{
    if (row < 0 || row >= lvMessagesModel->rowCount())
        return;
    const bool was = selectingByCode_;
    selectingByCode_ = true;
    const QModelIndex index = lvMessagesModel->index(row, 0);
    lvMessages->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    selectingByCode_ = was;
}

void frmMain::LvMessage_Columns_Save()
{
    ListColumns::Save(lvMessages->horizontalHeader());
}

void frmMain::LvMessage_Columns_Load()
{
    ListColumns::Load(lvMessages->horizontalHeader());
    // The widths were stored beside no scroll bar: a fill that brings one would otherwise
    // push the size past the list's edge, cut to its first digits.
    if (lvMessages->isVisible())
        TextRoom::FitColumnsIntoView(lvMessages);
}

void frmMain::LvMessage_Columns_Sort()
{
    MessageListModel::Sort sort;
    if (!ListColumns::ReadSort(sort))
        return;
    const MessageListModel::Sort &now = lvMessagesModel->sort();
    if (now.key != sort.key || now.sorted != sort.sorted || now.descending != sort.descending)
        sortList(sort);
    for (int c = 0; c < MessageListModel::Columns; ++c)
        SetHeaderSortIcon(c, 0, false);
    SetHeaderSortIcon(sort.key, sort.descending ? 1 : 0, true);
}

void frmMain::sortList(const MessageListModel::Sort &sort)
{
    try {
        lvMessagesModel->sortRows(sort);
    } catch (const zelto::VbError &) {
        return;
    }
    // The shown and chosen rows follow their messages to their new places.
    if (LastItemIndex >= 0)
        LastItemIndex = lvMessagesModel->rowOfId(shownId_);
    if (ShownItemIndex >= 0)
        ShownItemIndex = lvMessagesModel->rowOfId(shownId_);
    if (ClickedItemIndex >= 0)
        ClickedItemIndex = lvMessagesModel->rowOfId(clickedId_);
}

void frmMain::lvMessages_ColumnClick(int column)
{
    // A re-sort moves the rows under a display: it waits for it.
    if (deferWhileBusy([this, column] { lvMessages_ColumnClick(column); }))
        return;
    MessageListModel::Sort sort = lvMessagesModel->sort();
    sort.key = column;
    sort.sorted = true;
    sort.descending = !sort.descending;
    try {
        ListColumns::SaveSort(sort, lvMessagesModel->caption(column));
    } catch (const zelto::VbError &) {
    }
    sortList(sort);
    if (lvMessages->currentIndex().isValid())
        lvMessages->scrollTo(lvMessages->currentIndex());
    for (int c = 0; c < MessageListModel::Columns; ++c)
        SetHeaderSortIcon(c, 0, false);
    try {
        LvMessage_Columns_Save();
    } catch (const zelto::VbError &) {
    }
    SetHeaderSortIcon(column, sort.descending ? 1 : 0, true);
}

void frmMain::SetHeaderSortIcon(int column, int picture, bool shown)
{
    ListColumns::SetHeaderSortIcon(lvMessages->horizontalHeader(), lvMessagesModel, column, picture, shown);
}

// ---------------------------------------------------------------------- list events

void frmMain::lvMessages_ItemClick(const QModelIndex &item)
{
    if (!MainWindowActivated || !item.isValid())
        return;
    const int row = item.row();
    // A choice that waits for what is under way is shown after it: found by its message, in
    // the list of the moment.
    const qint64 id = lvMessagesModel->idAt(row);
    const QString table = CurrentTable;
    const auto later = [this, id, table] {
        const int now = lvMessagesModel->rowOfId(id);
        if (table == CurrentTable && now >= 0)
            lvMessages_ItemClick(lvMessagesModel->index(now, 0));
    };
    if (choiceWaits(later, true, id))
        return;
    showListRow(row);
    runDeferred();
}

void frmMain::showListRow(int row)
{
    // The display lets events run; what follows it goes by the message, not by the row.
    const qint64 id = lvMessagesModel->idAt(row);
    // Busy from here: the tool bar's repaint lets events run, and a click handled there
    // would be shown inside this display, which would then paint over it.
    const QScopedValueRollback busy(displaying_, true);
    try {
        AvailToolbar();
        cmdSave->setEnabled(false);
        if (CurrentTable != QLatin1String("Mails")) {
            for (int i : {1, 2}) {
                Command2[i]->setEnabled(false);
                Command2[i]->update();
            }
        }
        if (row == LastItemIndex)
            return;
        ClickedItemIndex = row;
        clickedId_ = lvMessagesModel->idAt(row);
        Preview->setPicture(QPixmap());
        Check1->hide();
        Label3->hide();
        setTabImage(0, 2);
        setTabImage(1, 2);
        TabStrip1->Tabs->setTabToolTip(0, QString());
        if (CurrentTable == QLatin1String("Mails"))
            DisplayMessage(row);
        else
            afficheBox(row, CurrentTable);
        LastItemIndex = lvMessagesModel->rowOfId(id);
        if (!KeepSelection)
            LastMessageId = QString::number(id);
        if (NewMailIconShown) {
            NewMailIconShown = false;
            RemoveTrayIcon();
            UpdateTrayIcon(1);
        }
    } catch (const std::exception &e) {
        displayFailed(id, e);
    }
}

bool frmMain::deferWhileBusy(std::function<void()> work)
{
    if (!busy())
        return false;
    deferred_.append({false, false, 0, std::move(work)});
    return true;
}

bool frmMain::choiceWaits(std::function<void()> work, bool inList, qint64 id)
{
    if (!busy())
        return false;
    if (onlyDisplayRest(id) && std::all_of(deferred_.cbegin(), deferred_.cend(), [](const Deferred &d) { return d.choice; })) {
        // The choices kept before it are older than this one.
        deferred_.clear();
        dropDisplayRest();
        return false;
    }
    // Of several choices in the list in a row only the last is shown.
    if (inList && !deferred_.isEmpty() && deferred_.last().itemClick)
        deferred_.last() = {true, true, id, std::move(work)};
    else
        deferred_.append({inList, true, id, std::move(work)});
    return true;
}

bool frmMain::onlyDisplayRest(qint64 id) const
{
    return !displaying_ && readingRows_ == 0 && displayRest_ != 0 && displayRest_ == displaySerial_ && !ListDragging &&
           listing_ == 0 && replying_ == 0 && !(id == shownId_ && CurrentTable == shownTable_);
}

void frmMain::dropDisplayRest()
{
    ++displaySerial_;
    displayRest_ = 0;
    // The large page's file and the steps waiting for it go with the message; the views' builds
    // with the next display.
    pageFile_.reset();
    whenPageWritten_ = {};
    Forms::SetArrow();
}

void frmMain::runDeferred()
{
    while (!deferred_.isEmpty()) {
        if (busy()) {
            // A choice at the head waits for nothing given before it.
            const Deferred &next = deferred_.first();
            if (!next.choice || !onlyDisplayRest(next.id))
                break;
            dropDisplayRest();
        }
        deferred_.takeFirst().run();
    }
    if (!busy() && deferred_.isEmpty())
        highlightShown();
}

void frmMain::highlightShown()
{
    if (QTreeWidgetItem *listed = TV1_Node(CurrentFolderKey);
        listed && (TV1->currentItem() != listed || TV1->selectedItems() != QList<QTreeWidgetItem *>{listed})) {
        settingTree_ = true;
        TV1->setCurrentItem(listed);
        settingTree_ = false;
    }
    if (ShownItemIndex < 0 || ShownItemIndex >= lvMessagesModel->rowCount())
        return;
    const QModelIndexList selected = lvMessages->selectionModel()->selectedRows();
    if (lvMessages->currentIndex().row() != ShownItemIndex || selected.size() != 1 ||
        selected.first().row() != ShownItemIndex)
        selectRow(ShownItemIndex);
}

void frmMain::lvMessages_DblClick()
{
    LastItemIndex = -1;
    lvMessages_ItemClick(lvMessages->currentIndex());
}

void frmMain::lvMessages_MouseDown(int button, const QPoint &globalPos)
{
    // No events are let run here: a later click would be handled before this press.
    if (button == 2)
        m_Messages->popup(globalPos);
}

void frmMain::lvMessages_MouseMove(int button)
{
    ResetButtonColor();
    if (button != 1)
        return;
    // The list is the drag's source; the folder tree finds the message through
    // ClickedItemIndex and CurrentTable. Until a node accepts it, the no-drop sign.
    if (!ListDragging) {
        ListDragging = true;
        // The drag carries the message pressed on (else the one chosen last), whatever
        // the pointer passes over afterwards.
        dragId_ = pressedId_ >= 0 ? pressedId_ : clickedId_;
        dragTable_ = CurrentTable;
        QApplication::setOverrideCursor(Qt::ForbiddenCursor);
    }
}

void frmMain::endListDrag()
{
    if (!ListDragging)
        return;
    ListDragging = false;
    QApplication::restoreOverrideCursor();
    runDeferred();
}

bool frmMain::eventFilter(QObject *watched, QEvent *e)
{
    if (lvMessages && watched == lvMessages->viewport()) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto *m = static_cast<QMouseEvent *>(e);
            const int button = m->button() == Qt::RightButton ? 2 : m->button() == Qt::LeftButton ? 1 : 4;
            if (button == 2) {
                lvMessages_MouseDown(button, m->globalPosition().toPoint());
                return true;
            }
            if (button == 1) {
                const QModelIndex at = lvMessages->indexAt(m->position().toPoint());
                pressedId_ = at.isValid() ? lvMessagesModel->idAt(at.row()) : 0;
                dragId_ = 0;
            }
            lvMessages_MouseDown(button, m->globalPosition().toPoint());
            break;
        }
        case QEvent::MouseMove: {
            auto *m = static_cast<QMouseEvent *>(e);
            lvMessages_MouseMove(m->buttons() & Qt::LeftButton ? 1 : m->buttons() & Qt::RightButton ? 2 : 0);
            // During a drag the list neither selects nor shows the rows passed over.
            if (ListDragging)
                return true;
            break;
        }
        case QEvent::MouseButtonRelease:
            pressedId_ = -1;
            endListDrag();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------- the list's controls

void frmMain::designList()
{
    listView_ = new ChoosingView<QTableView>(Frame4);
    lvMessages = listView_;
    lvMessages->setObjectName(QStringLiteral("lvMessages"));
    lvMessagesModel = new MessageListModel(lvMessages);
    lvMessagesModel->setDatabase(&Conn);
    lvMessages->setModel(lvMessagesModel);
    lvMessages->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMessages->setSelectionMode(QAbstractItemView::SingleSelection);
    lvMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvMessages->setShowGrid(false);
    lvMessages->setWordWrap(false);
    lvMessages->setAlternatingRowColors(false);
    lvMessages->verticalHeader()->hide();
    lvMessages->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvMessages->verticalHeader()->setDefaultSectionSize(lvMessages->fontMetrics().height() + 4);
    QHeaderView *header = lvMessages->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(0);
    header->setSortIndicatorShown(false);
    // The sender, the date and the size whole; the subject its designed width, which it gives
    // up first when the list is narrow (the pane shows it whole).
    const QString samples[] = {ListColumns::SenderSample, QString(), ListColumns::DateSample, ListColumns::SizeSample,
                               QString()};
    const int widths[] = {1440, 3000, 1440, 800, 0};
    for (int c = 0; c < MessageListModel::Columns; ++c)
        ListColumns::SetWidth(lvMessages, c, samples[c], samples[c].isEmpty() ? QString::number(widths[c]) : QString());
    Forms::SetTwips(lvMessages, 4005, 225, 6285, 2580);
    // Rows that bring a scroll bar narrow the list: the last columns stay in sight.
    TextRoom::KeepColumnsInView(lvMessages);
    lvMessages->viewport()->installEventFilter(this);
    lvMessages->viewport()->setMouseTracking(true);

    // A choice made with the mouse or the keys is shown once the list has set its highlight.
    const auto choose = [this](std::function<void()> work) {
        if (listView_->inInput())
            listChoice_ = std::move(work);
        else
            work();
    };
    connect(lvMessages->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, choose](const QModelIndex &current) {
                if (!selectingByCode_)
                    choose([this, item = QPersistentModelIndex(current)] { lvMessages_ItemClick(item); });
            });
    connect(lvMessages, &QAbstractItemView::clicked, this, [this, choose](const QModelIndex &i) {
        choose([this, item = QPersistentModelIndex(i)] { lvMessages_ItemClick(item); });
    });
    connect(lvMessages, &QAbstractItemView::doubleClicked, this, [this, choose] { choose([this] { lvMessages_DblClick(); }); });
    listView_->afterInput = [this] {
        if (auto work = std::exchange(listChoice_, nullptr))
            work();
    };
    connect(header, &QHeaderView::sectionClicked, this, &frmMain::lvMessages_ColumnClick);

    // A node is chosen by a click, or by the keyboard while the tree has the focus; it is
    // listed once the tree has set its highlight.
    const auto chooseNode = [this](QTreeWidgetItem *node) {
        if (!node)
            return;
        if (treeView_->inInput())
            treeChoice_ = node->data(0, KeyRole).toString();
        else
            TV1_NodeClick(node);
    };
    connect(TV1, &QTreeWidget::itemClicked, this, chooseNode);
    connect(TV1, &QTreeWidget::currentItemChanged, this, [this, chooseNode](QTreeWidgetItem *node) {
        if (node && !settingTree_ && TV1->hasFocus() && QApplication::mouseButtons() == Qt::NoButton)
            chooseNode(node);
    });
    treeView_->afterInput = [this] {
        if (const QString key = std::exchange(treeChoice_, QString()); !key.isEmpty())
            TV1_NodeClick(TV1_Node(key));
    };
}
