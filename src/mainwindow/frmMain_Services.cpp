// What the rest of the program uses of the main window: the folder tree, the message
// list, the message views, the picture buttons and the read-marking timer.
#include "mainwindow/frmMain.h"

#include "common/misc/OperationFichier.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"
#include "common/windows/ExternalBrowser.h"
#include "mailstore/db/Globals.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/Startup.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlRecord>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

namespace S = MailClientSettings;
using zelto::VbError;

namespace {

constexpr int KeyRole = Qt::UserRole;
constexpr int IdRole = Qt::UserRole;

const QStringList ListTables = {QStringLiteral("Mails"), QStringLiteral("Outbox"), QStringLiteral("Sent"),
                                QStringLiteral("Trash")};

QString text(const QSqlRecord &r, const char *column)
{
    return r.value(QLatin1String(column)).toString();
}

void setBold(QTreeWidgetItem *item, int columns, bool bold)
{
    for (int c = 0; c < columns; ++c) {
        QFont f = item->font(c);
        f.setBold(bold);
        item->setFont(c, f);
    }
}

} // namespace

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
    TV1->clear();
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
    for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT * FROM InBox ORDER BY Box ASC")))
        last = add(inbox, QStringLiteral("Inbox-") + text(r, "Box"), text(r, "Box"), 2);
    root->setExpanded(true);
    inbox->setExpanded(true);
    TV1->setCurrentItem(inbox);
    TV1->scrollToItem(last);
    TV1->update();
    Wait::PumpEvents(1);
}

void frmMain::IsNewMsg()
{
    zelto::db::Rows rows;
    try {
        rows = Conn.query(QStringLiteral("SELECT Box, NotRead FROM Mails WHERE NotRead <> 0 GROUP BY Box, NotRead"));
    } catch (const VbError &) {
        return;
    }
    for (QTreeWidgetItemIterator it(TV1); *it; ++it)
        setBold(*it, 1, false);
    for (const QSqlRecord &r : rows) {
        QString key = QStringLiteral("Inbox-") + text(r, "Box");
        if (key == QStringLiteral("Inbox-§"))
            key = QStringLiteral("Inbox1-§");
        QTreeWidgetItem *node = TV1_Node(key);
        if (!node)
            break;
        setBold(node, 1, true);
    }
    TV1->update();
}

void frmMain::TV1_NodeClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    LvMessage_Columns_Save();
    Forms::SetArrow();
    cmdSave->hide();
    Timer1.stop();
    Fonte->hide();
    const QString key = node->data(0, KeyRole).toString();
    const QString kind = key.left(3);
    if (kind == QLatin1String("Inb")) {
        Fonte->show();
        CurrentTable = QStringLiteral("Mails");
        ShowMail(key);
        lvMessages->headerItem()->setText(0, QStringLiteral("De"));
        cmdSave->show();
    } else if (kind == QLatin1String("Out")) {
        CurrentTable = QStringLiteral("Outbox");
        ShowQueue();
        lvMessages->headerItem()->setText(0, QStringLiteral("A"));
    } else if (kind == QLatin1String("Sen")) {
        CurrentTable = QStringLiteral("Sent");
        ShowSent();
        lvMessages->headerItem()->setText(0, QStringLiteral("A"));
    } else if (kind == QLatin1String("Tra")) {
        CurrentTable = QStringLiteral("Trash");
        ShowTrash();
        lvMessages->headerItem()->setText(0, QStringLiteral("De"));
    }
    CurrentNode = node;
    KeepSelection = false;
    if (QTreeWidgetItem *selected = lvMessages->currentItem())
        lvMessages->scrollToItem(selected);
}

// ---------------------------------------------------------------------- message list

void frmMain::ShowMail(const QString &key)
{
    lvMessages->setProperty("Tag", QStringLiteral("SHOWMAIL"));
    lvMessages->setEnabled(true);
    const int dash = key.indexOf(QLatin1Char('-'));
    CurrentBox = dash < 0 ? QString() : key.mid(dash + 1);
    if (CurrentBox.isEmpty())
        CurrentBox = QStringLiteral("§");
    lvAttachments->clear();
    lvMessages->clear();
    QTreeWidgetItem *reselect = nullptr;
    try {
        const zelto::db::Rows rows =
            Conn.query(QStringLiteral("SELECT * FROM Mails WHERE Box = ? ORDER BY [Date]"), {CurrentBox});
        for (const QSqlRecord &r : rows) {
            auto *item = new QTreeWidgetItem(lvMessages);
            item->setText(0, text(r, "From"));
            const QString patient = text(r, "Patient");
            item->setText(1, patient.isEmpty() ? text(r, "Subject")
                                               : QStringLiteral("-=> ") + patient + QStringLiteral(" - ") + text(r, "Subject"));
            item->setText(2, text(r, "Date"));
            item->setText(3, text(r, "Size"));
            item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
            setBold(item, 4, r.value(QStringLiteral("NotRead")).toInt() != 0);
            const QVariant priority = r.value(QStringLiteral("Priority"));
            if (!priority.isNull() && (priority.toInt() == 1 || priority.toInt() == 5))
                for (int c = 0; c < 4; ++c)
                    item->setForeground(c, priority.toInt() == 1 ? QColor(255, 0, 0) : QColor(128, 128, 128));
            item->setData(0, IdRole, text(r, "id"));
            if (KeepSelection && text(r, "id") == LastMessageId)
                reselect = item;
        }
    } catch (const VbError &) {
    }
    if (reselect) {
        KeepSelection = false;
        selectAndShow(reselect);
    } else {
        selectAndShow(lvMessages->topLevelItem(lvMessages->topLevelItemCount() - 1));
    }
    KeepSelection = false;
    LvMessage_Columns_Load();
    Wait::PumpEvents(20);
}

void frmMain::showTable(const QString &table)
{
    if (table == QLatin1String("OutBox"))
        lvMessages->setProperty("Tag", QStringLiteral("SHOWQUEUE"));
    lvMessages->setEnabled(true);
    lvAttachments->clear();
    lvMessages->clear();
    const bool isoDates = table != QLatin1String("Trash");
    try {
        for (const QSqlRecord &r : Conn.query(QStringLiteral("SELECT * FROM ") + zelto::db::quoteIdentifier(table, {QStringLiteral("OutBox"), QStringLiteral("Sent"), QStringLiteral("Trash")}))) {
            auto *item = new QTreeWidgetItem(lvMessages);
            item->setText(0, text(r, "From"));
            item->setText(1, text(r, "Subject"));
            QString date = text(r, "Date");
            if (isoDates) {
                const QDateTime d = QDateTime::fromString(date, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                if (d.isValid())
                    date = d.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
            }
            item->setText(2, date);
            item->setText(3, text(r, "Size"));
            item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
            item->setData(0, IdRole, text(r, "id"));
        }
    } catch (const VbError &) {
    }
    selectAndShow(lvMessages->topLevelItem(lvMessages->topLevelItemCount() - 1));
    lvMessages->setFocus();
    LvMessage_Columns_Load();
    Wait::PumpEvents(20);
}

void frmMain::selectAndShow(QTreeWidgetItem *item)
{
    if (!item)
        return;
    lvMessages->setCurrentItem(item);
    lvMessages_ItemClick(item);
}

void frmMain::lvMessages_ItemClick(QTreeWidgetItem *item)
{
    if (!MainWindowActivated || !item)
        return;
    AvailToolbar();
    cmdSave->setEnabled(false);
    if (CurrentTable != QLatin1String("Mails")) {
        Command2[1]->setEnabled(false);
        Command2[2]->setEnabled(false);
    }
    const QString id = item->data(0, IdRole).toString();
    try {
        const QString table = zelto::db::quoteIdentifier(CurrentTable, ListTables);
        const zelto::db::Rows rows = Conn.query(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id = ?"), {id});
        if (rows.isEmpty())
            throw VbError(zelto::vberr::JetGeneric, QStringLiteral("No current record"));
        const QSqlRecord &r = rows.first();
        const QString plain = text(r, "Message");
        const QString html = text(r, "HTMLMessage");
        HtmlMailText->setPlainText(plain);
        if (html.isEmpty())
            HtmlMail->setPlainText(plain);
        else
            HtmlMail->setHtml(html);
        if (CheckHTML->isChecked() && !Fonte->isChecked())
            HtmlMail->raise();
        else
            HtmlMailText->raise();
        CurrentMessageId = id;
        if (!KeepSelection)
            LastMessageId = id;
        if (CurrentTable == QLatin1String("Mails") && !Timer1.isActive())
            Timer1.start();
    } catch (const VbError &) {
        UnavailToolbar();
        HtmlMail->clear();
        HtmlMailText->clear();
        lvAttachments->clear();
    }
    if (NewMailIconShown) {
        NewMailIconShown = false;
        RemoveTrayIcon();
        UpdateTrayIcon(1);
    }
}

void frmMain::LvMessage_Columns_Save()
{
    QHeaderView *header = lvMessages->header();
    for (int i = 1; i <= lvMessages->columnCount(); ++i) {
        const QString section = QStringLiteral("Colonne%1").arg(i);
        S::Save(section, QStringLiteral("Position"), QString::number(header->visualIndex(i - 1) + 1));
        S::Save(section, QStringLiteral("Width"), QString::number(qint64(Forms::toTwips(lvMessages->columnWidth(i - 1)))));
    }
}

void frmMain::LvMessage_Columns_Load()
{
    QHeaderView *header = lvMessages->header();
    const int count = lvMessages->columnCount();
    for (int i = 1; i <= count; ++i) {
        const QString section = QStringLiteral("Colonne%1").arg(i);
        const int position = S::WholeVal(S::Get(section, QStringLiteral("Position"), QString::number(i)));
        // A place the list refuses ends the restore.
        if (position < 1 || position > count)
            return;
        header->moveSection(header->visualIndex(i - 1), position - 1);
        const QString width = S::Get(section, QStringLiteral("Width"));
        if (!width.isEmpty())
            lvMessages->setColumnWidth(i - 1, Forms::toPixels(std::fabs(std::trunc(S::Val(width)))));
    }
}

// ---------------------------------------------------------------------- buttons and views

void frmMain::AvailToolbar()
{
    for (int i = 1; i <= 4; ++i) {
        Command2[i]->setEnabled(true);
        Command2[i]->update();
        Wait::PumpEvents(1);
    }
}

void frmMain::UnavailToolbar()
{
    for (int i = 1; i <= 4; ++i) {
        Command2[i]->setEnabled(false);
        Command2[i]->update();
        Wait::PumpEvents(1);
    }
}

void frmMain::ResetButtonColor()
{
    for (PictureButton &b : Buttons) {
        QPalette pal = b.caption->palette();
        pal.setColor(QPalette::WindowText, QColor(128, 128, 128));
        b.caption->setPalette(pal);
        b.Highlighted = false;
    }
    for (PictureButton &b : Buttons) {
        if (b.ImageTag == QLatin1String("NB"))
            continue;
        QPalette pal = b.box->palette();
        pal.setColor(QPalette::Window, QColor(218, 223, 255));
        b.box->setPalette(pal);
        b.box->setPixmap(*b.grey);
        b.box->update();
        b.ImageTag = QStringLiteral("NB");
    }
}

void frmMain::EffaceApicryptPJ()
{
    try {
        if (OwnAddresses == QStringLiteral("§") || Startup::OutboxCount(Conn) != 0)
            return;
    } catch (const VbError &) {
        return;
    }
    if (zelto::paths::isNotConfigured(ApicryptFolder))
        return;
    QString folder = zelto::paths::fromWindowsPath(ApicryptFolder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    OperationFichier::KillFiles(folder + QStringLiteral("PJ/*"));
}

void frmMain::SetFonte()
{
    if (Fonte->isChecked()) {
        QFont courier(QStringLiteral("Courier New"));
        courier.setPointSize(10);
        courier.setStyleHint(QFont::Monospace);
        HtmlMailText->setFont(courier);
    } else {
        HtmlMailText->setFont(QFont());
    }
}

void frmMain::Fonte_Click()
{
    try {
        S::Save(QStringLiteral("Account"), QStringLiteral("Courier"), Fonte->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const VbError &) {
    }
    SetFonte();
}

void frmMain::Timer1_Timer()
{
    if (CheckReadOn && !CurrentMessageId.isEmpty()) {
        try {
            Conn.exec(QStringLiteral("UPDATE Mails SET NotRead = 0 WHERE id = ?"), {CurrentMessageId});
        } catch (const VbError &) {
        }
    }
    Timer1.stop();
}

void frmMain::WebBrowser1_Navigate(const QString &address)
{
    WebBrowser1->show();
    const QUrl url = QUrl::fromUserInput(address);
    if (ExternalBrowser::IsWebAddress(url)) {
        ExternalBrowser::Open(url);
        return;
    }
    WebBrowser1->setSource(url.isLocalFile() ? url : QUrl::fromLocalFile(address));
}
