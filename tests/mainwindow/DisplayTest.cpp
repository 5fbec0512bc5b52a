// The folder tree, the message list and the reading pane of ZeltoMail, driven offscreen on a
// data.mdb filled here.
#include "MainWindowFixture.h"
#include "crypt/ApiCrypt.h"
#include "crypt/EnCryptX.h"
#include "crypt/frmPassword.h"
#include "mainwindow/display/DisplaySteps.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/paths/Paths.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/TextControl.h"
#include "support/DocumentLook.h"
#include "support/FakeApicrypt.h"
#include "support/HeldPageBuilds.h"

#include <QDeadlineTimer>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

using zelto::dialogs::vbCancel;
using zelto::dialogs::vbOK;
using zelto::testing::documentLook;
using zelto::testing::scriptedDialogs;

namespace {

// One row of Mails as addMessage inserts it; each field fills the column of the same place.
// notRead and exported take -1 for set. priority is a QVariant so that a test can store NULL, as
// the colour test does with QVariant().
struct Message {
    QString from = QStringLiteral("labo@example.org");
    QString date = QStringLiteral("2024/03/01 10:00:00");
    QString subject = QStringLiteral("Résultats");
    QString message = QStringLiteral("Texte");
    QString html;
    QString header = QStringLiteral("From: labo@example.org");
    QString box = QStringLiteral("§");
    int notRead = 0;
    QVariant priority = 3;
    QString patient;
    int exported = 0;
};

// The display writes its work files here (attachments, Temp.html, Temp.rtf), and the tests read
// them back from this folder.
QString workFolder()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zelto/Tmp/");
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// expected non-empty content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on after a
// failed open.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Thirteen lines of a laboratory result (the tenth the date of the request), CR LF each.
QString hprimText(const QString &name = QStringLiteral("DUPONT"), const QString &extra = {})
{
    // Each of the thirteen lines ends in CR LF except the last; extra is appended directly after
    // it. A message shorter than thirteen lines is built further down with section(..., 0, 11).
    return QStringLiteral("12345\r\n") + name + QStringLiteral("\r\nJean\r\n1 rue X\r\n\r\n75000 PARIS\r\n01/01/1950\r\n"
                                                               "\r\n\r\n12/03/2008\r\n\r\nDr MARTIN\r\nGLYCEMIE 1,02 g/l") +
           extra;
}

// Helpers that fill data.mdb through Conn, drive the window the way the user would, and wait for a
// display to finish before any checks.
class MailView : public MainWindow {
protected:
    frmMain &started()
    {
        frmMain &w = start();
        return w;
    }

    // Each row gets the same owner, recipient and size; the id the database gave the row is
    // returned, so tests can find it again with rowOfId or use it in SQL.
    static qint64 addMessage(const Message &m)
    {
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Header, "
                                 "Size, Box, NotRead, Priority, Patient, HPRIMExported) "
                                 "VALUES ('Cabinet', 'moi', ?, ?, ?, ?, ?, ?, 12, ?, ?, ?, ?, ?)"),
                  {m.from, m.date, m.subject, m.message, m.html, m.header, m.box, m.notRead, m.priority, m.patient,
                   m.exported});
        return Conn.lastInsertId();
    }
    static void addAttachment(qint64 mail, const QString &name, const QByteArray &data)
    {
        // An attachment is tied to its message by the mail id and stores the bytes as they are.
        Conn.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata) VALUES (?, ?, ?)"), {mail, name, data});
    }

    // Reads column c of every model row, top to bottom, in the order the list is currently sorted.
    static QStringList column(frmMain &w, int c)
    {
        QStringList out;
        for (int r = 0; r < w.lvMessagesModel->rowCount(); ++r)
            out << w.lvMessagesModel->index(r, c).data().toString();
        return out;
    }
    // Only the first column, the file name, of each attachment row.
    static QStringList attachmentRows(frmMain &w)
    {
        QStringList out;
        for (int i = 0; i < w.lvAttachments->topLevelItemCount(); ++i)
            out << w.lvAttachments->topLevelItem(i)->text(0);
        return out;
    }
    // A page is read and built off the window's thread: the display ends once it is in.
    static void settled(frmMain &w)
    {
        // Waits up to two minutes, sleeping until events arrive or 20 ms pass each time.
        // FinishLoading on both views afterwards makes sure their content is in place before
        // anything is checked.
        QDeadlineTimer deadline(120000);
        while (w.DisplayUnderWay() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        w.HtmlMailText->FinishLoading();
        w.HtmlMail->FinishLoading();
    }
    static void choose(frmMain &w, const char *key)
    {
        // Goes through TV1_NodeClick exactly as a click on the tree would, then waits for the
        // display it starts.
        w.TV1_NodeClick(w.TV1_Node(QString::fromUtf8(key)));
        settled(w);
    }
    // The user's choice of a row of the list.
    static void click(frmMain &w, int row)
    {
        // Column 1 is the subject. Changing the current index is what starts the display of that
        // row.
        w.lvMessages->setCurrentIndex(w.lvMessagesModel->index(row, 1));
        settled(w);
    }
    // ShownItemIndex is a row of the list; it is mapped to the message id so that checks still
    // hold after a sort has moved the rows.
    static qint64 shownId(frmMain &w) { return w.lvMessagesModel->idAt(w.ShownItemIndex); }
};

} // namespace

TEST_F(MailView, EachNodeListsItsTableAndFolder)
{
    frmMain &w = started();
    // Adds a second inbox folder; TV1_Set rebuilds the tree so its node exists for the cases
    // below. The Archives node is already present without any insert.
    Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Labo-2')"));
    w.TV1_Set();
    addMessage({.from = QStringLiteral("a@x.org"), .subject = QStringLiteral("Boite")});
    addMessage({.from = QStringLiteral("b@x.org"), .box = QStringLiteral("Labo-2")});
    addMessage({.from = QStringLiteral("c@x.org"), .box = QStringLiteral("Archives")});
    Conn.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject, [Date], Size) VALUES ('dest@x.org', 'Envoi', "
                             "'2024-05-06 07:08:09', 3)"));
    Conn.exec(QStringLiteral("INSERT INTO Sent ([From], Subject, [Date], Size) VALUES ('envoye@x.org', 'Parti', "
                             "'2024-05-07 07:08:09', 3)"));
    // Trash takes an explicit id, unlike the other tables.
    Conn.exec(QStringLiteral("INSERT INTO Trash (id, [From], Subject, [Date], Box) VALUES (90, 'jete@x.org', 'Effacé', "
                             "'2024/01/01 00:00:00', '§')"));

    // For each node: the table CurrentTable must name, the caption of column 0 ("De" for received
    // mail, "A" for outgoing), the senders listed, whether Fonte and cmdSave show, and the list's
    // Tag.
    struct Case {
        const char *key;
        const char *table;
        const char *caption;
        QStringList from;
        bool fonte;
        const char *tag;
    } cases[] = {
        {"Inbox1-§", "Mails", "De", {"a@x.org"}, true, "SHOWMAIL"},
        {"Inbox-Labo-2", "Mails", "De", {"b@x.org"}, true, "SHOWMAIL"},
        {"Inbox-Archives", "Mails", "De", {"c@x.org"}, true, "SHOWMAIL"},
        {"Outbox1", "Outbox", "A", {"dest@x.org"}, false, "SHOWQUEUE"},
        {"Sent1", "Sent", "A", {"envoye@x.org"}, false, "SHOWQUEUE"},
        {"Trash1", "Trash", "De", {"jete@x.org"}, false, "SHOWQUEUE"},
    };
    // The same data is checked through every node in turn, so each one has to reset the list, the
    // caption and the buttons that the node before it set.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        choose(w, c.key);
        EXPECT_EQ(CurrentTable, QLatin1String(c.table));
        EXPECT_EQ(w.CurrentFolderKey, QString::fromUtf8(c.key));
        EXPECT_EQ(w.CurrentNode, w.TV1_Node(QString::fromUtf8(c.key)));
        EXPECT_EQ(w.lvMessagesModel->caption(0), QLatin1String(c.caption));
        EXPECT_EQ(column(w, 0), c.from);
        EXPECT_EQ(!w.Fonte->isHidden(), c.fonte);
        EXPECT_EQ(!w.cmdSave->isHidden(), c.fonte);
        EXPECT_EQ(w.lvMessages->property("Tag").toString(), QLatin1String(c.tag));
        // Each folder holds a single message, so the row it shows is row 0.
        EXPECT_EQ(w.ShownItemIndex, 0) << "the fill shows its selected row";
    }
    // The last node chosen was Trash, whose slash-separated date is shown as stored.
    EXPECT_EQ(column(w, 2), QStringList{QStringLiteral("2024/01/01 00:00:00")});
    // The user's own click on a node.
    QTest::mouseClick(w.TV1->viewport(), Qt::LeftButton, {},
                      w.TV1->visualItemRect(w.TV1_Node(QStringLiteral("Sent1"))).center());
    EXPECT_EQ(CurrentTable, QStringLiteral("Sent"));
    EXPECT_EQ(column(w, 0), QStringList{QStringLiteral("envoye@x.org")});

    choose(w, "Outbox1");
    // The Outbox date was stored with dashes and is listed with slashes.
    EXPECT_EQ(column(w, 2), QStringList{QStringLiteral("2024/05/06 07:08:09")});

    // The root changes neither the list nor the table, but becomes the node a refresh uses.
    choose(w, "main");
    EXPECT_EQ(CurrentTable, QStringLiteral("Outbox"));
    EXPECT_EQ(column(w, 0), QStringList{QStringLiteral("dest@x.org")});
    EXPECT_EQ(w.CurrentNode, w.TV1_Node(QStringLiteral("main")));
    EXPECT_TRUE(w.cmdSave->isHidden());
    // Choosing the root leaves Timer1 stopped.
    EXPECT_FALSE(w.Timer1.isActive());

    // A rebuilt tree: the node last chosen is found again by its key.
    choose(w, "Inbox-Labo-2");
    // Rebuilding the tree replaces its items, so CurrentNode has to be the new item found by the
    // old key, not a stale pointer.
    w.TV1_Set();
    EXPECT_EQ(w.CurrentNode, w.TV1_Node(QStringLiteral("Inbox-Labo-2")));
}

TEST_F(MailView, UnreadFoldersAreBoldWhateverComesBeforeThem)
{
    frmMain &w = started();
    // The "@" box has no node in the tree. Its unread message comes first and must not stop
    // Archives, which follows it, from turning bold.
    addMessage({.subject = QStringLiteral("pas trié"), .box = QStringLiteral("@"), .notRead = -1});
    addMessage({.subject = QStringLiteral("archivé"), .box = QStringLiteral("Archives"), .notRead = -1});
    // An unread row in Trash, yet Trash1 stays plain: only the inbox folders are marked.
    Conn.exec(QStringLiteral("INSERT INTO Trash (id, [From], Subject, [Date], Box, NotRead) VALUES (5, 'x', 'y', 'z', '§', -1)"));
    w.IsNewMsg();
    EXPECT_TRUE(w.TV1_Node(QStringLiteral("Inbox-Archives"))->font(0).bold()) << "after a folder without a node";
    for (const char *key : {"main", "Inbox1-§", "Outbox1", "Sent1", "Trash1"})
        EXPECT_FALSE(w.TV1_Node(QString::fromUtf8(key))->font(0).bold()) << key;
}

TEST_F(MailView, ListRowsShowMarksColoursAndThePatient)
{
    frmMain &w = started();
    // The first message is unread, has priority 1 and a patient noted. Its subject gains the "-=>
    // patient - " prefix, its column 3 turns bold and its date turns red.
    addMessage({.from = QStringLiteral("a@x.org"), .date = QStringLiteral("2024/03/01 10:00:00"), .notRead = -1,
                .priority = 1, .patient = QStringLiteral("DUPONT Jean")});
    // Priority 5 greys the sender, and the row stays plain because it is read.
    addMessage({.from = QStringLiteral("b@x.org"), .date = QStringLiteral("2024/03/02 10:00:00"), .priority = 5});
    // A NULL priority gives no foreground at all rather than a colour.
    addMessage({.from = QStringLiteral("c@x.org"), .date = QStringLiteral("2024/03/03 10:00:00"), .priority = QVariant()});
    choose(w, "Inbox1-§");
    EXPECT_EQ(column(w, 1), (QStringList{"-=> DUPONT Jean - Résultats", "Résultats", "Résultats"}));
    const auto cell = [&w](int r, int c) { return w.lvMessagesModel->index(r, c); };
    EXPECT_TRUE(cell(0, 3).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(cell(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_FALSE(cell(1, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(cell(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
    EXPECT_FALSE(cell(2, 0).data(Qt::ForegroundRole).isValid());
    // The rows are sorted by ascending date, so the newest is the last row, row 2.
    EXPECT_EQ(w.ShownItemIndex, 2) << "the newest is selected and shown";
    EXPECT_EQ(w.lvMessages->currentIndex().row(), 2);
}

TEST_F(MailView, ColumnsAndSortSurviveFolderChangesAndARestart)
{
    frmMain &w = started();
    // The dates run from the 1st to the 3rd with subjects b, c, a, so the default date order lists
    // b, c, a.
    for (int i = 0; i < 3; ++i)
        addMessage({.date = QStringLiteral("2024/03/0%1 10:00:00").arg(i + 1),
                    .subject = QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}[i]});
    choose(w, "Inbox1-§");
    QHeaderView *header = w.lvMessages->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), 2) << "by date, ascending, by default";
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(column(w, 1), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(w.lvMessagesModel->headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignLeft,
              Qt::AlignLeft)
        << "headers are left-aligned once the arrows were set";

    const qint64 shown = shownId(w);
    // A click on the subject column flips from the current ascending sort to descending, giving c,
    // b, a, and the choice is saved under Sort.
    w.lvMessages_ColumnClick(1);
    EXPECT_EQ(column(w, 1), (QStringList{"c", "b", "a"})) << "the order flips: descending";
    EXPECT_EQ(setting("Sort", "SortKey"), QStringLiteral("1"));
    EXPECT_EQ(setting("Sort", "Order"), QStringLiteral("1"));
    EXPECT_EQ(setting("Sort", "Column"), QStringLiteral("Sujet"));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(shownId(w), shown) << "the shown row follows its message";
    // A second click on the same column flips back to ascending: a, b, c.
    w.lvMessages_ColumnClick(1);
    EXPECT_EQ(column(w, 1), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // Column 0 is moved to visual place 3 and the subject narrowed to 60 pixels. Both must survive
    // two folder changes and then a restart.
    header->moveSection(header->visualIndex(0), 3);
    // Narrower than it is: the sender, the date and the size leave the subject no more.
    header->resizeSection(1, 60);
    choose(w, "Inbox-Archives");
    choose(w, "Inbox1-§");
    EXPECT_EQ(header->visualIndex(0), 3);
    EXPECT_EQ(header->sectionSize(1), 60);
    EXPECT_EQ(column(w, 1), (QStringList{"a", "b", "c"}));

    w.m_Exit_Click();
    // Flushes the deferred delete so the old window is gone before start() builds a new one from
    // the saved settings.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Reset so the new window goes through its first activation again.
    MainWindowActivated = false;
    frmMain &again = start();
    QHeaderView *restored = again.lvMessages->horizontalHeader();
    EXPECT_EQ(restored->visualIndex(0), 3);
    EXPECT_EQ(restored->sectionSize(1), 60);
    EXPECT_EQ(column(again, 1), (QStringList{"a", "b", "c"}));
    // The restored sort is still on column 1.
    EXPECT_EQ(restored->sortIndicatorSection(), 1);
}

TEST_F(MailView, ChoosingShowingAgainAndKeepingTheSelection)
{
    frmMain &w = started();
    const qint64 older = addMessage({.date = QStringLiteral("2024/03/01 10:00:00"), .message = QStringLiteral("ancien")});
    const qint64 newer = addMessage({.date = QStringLiteral("2024/03/02 10:00:00"), .message = QStringLiteral("récent")});
    choose(w, "Inbox1-§");
    // When a folder is chosen, the newest message is shown.
    EXPECT_EQ(w.CurrentMessageId, QString::number(newer));
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("récent"));

    click(w, 0);
    EXPECT_EQ(w.CurrentMessageId, QString::number(older));
    // A click sets both the current message and the last one read.
    EXPECT_EQ(w.LastMessageId, QString::number(older));
    EXPECT_EQ(w.ClickedItemIndex, 0);

    // The same row again is not read again; a double click is.
    Conn.exec(QStringLiteral("UPDATE Mails SET Message = 'changé' WHERE id = ?"), {older});
    // The index clicked is the one already shown, so the change made in the database is not read.
    w.lvMessages_ItemClick(w.lvMessagesModel->index(0, 0));
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("ancien"));
    // A double click reads the message again and picks up the change.
    w.lvMessages_DblClick();
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("changé"));

    // A refresh after receiving keeps the message being read, though newer ones arrived.
    addMessage({.date = QStringLiteral("2024/03/03 10:00:00"), .message = QStringLiteral("arrivé")});
    // Set just before the refresh; the refresh uses it and clears it, as the check below shows.
    w.KeepSelection = true;
    w.TV1_NodeClick(w.CurrentNode);
    EXPECT_EQ(w.lvMessagesModel->idAt(w.lvMessages->currentIndex().row()), older);
    EXPECT_EQ(shownId(w), older) << "the pane and the list agree";
    EXPECT_FALSE(w.KeepSelection);
    // ... and the newest when it is gone.
    Conn.exec(QStringLiteral("DELETE FROM Mails WHERE id = ?"), {older});
    // The kept message is gone this time, so the refresh falls back to the newest.
    w.KeepSelection = true;
    w.TV1_NodeClick(w.CurrentNode);
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("arrivé"));

    // Another folder whose selected row has the same index still shows its own message.
    const qint64 archived = addMessage({.subject = QStringLiteral("A"), .message = QStringLiteral("archive"),
                                        .box = QStringLiteral("Archives")});
    choose(w, "Inbox-Archives");
    EXPECT_EQ(w.CurrentMessageId, QString::number(archived));
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("archive"));

    // An empty folder selects nothing and the pane keeps what it showed.
    Conn.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Vide')"));
    w.TV1_Set();
    choose(w, "Inbox-Vide");
    EXPECT_FALSE(w.lvMessages->currentIndex().isValid());
    // No attachments are listed for the empty folder.
    EXPECT_EQ(w.lvAttachments->topLevelItemCount(), 0);
}

TEST_F(MailView, ListEventsToolbarMenuAndTrayIcon)
{
    frmMain &w = started();
    addMessage({});
    Conn.exec(QStringLiteral("INSERT INTO OutBox ([From], Subject, [Date]) VALUES ('d@x.org', 'Envoi', '2024-05-06 07:08:09')"));
    // In the Outbox, Command2[1] and Command2[2] are disabled and Command2[4] is enabled; back in
    // the inbox, the first two are enabled again.
    choose(w, "Outbox1");
    EXPECT_FALSE(w.Command2[1]->isEnabled());
    EXPECT_FALSE(w.Command2[2]->isEnabled());
    EXPECT_TRUE(w.Command2[4]->isEnabled());
    choose(w, "Inbox1-§");
    EXPECT_TRUE(w.Command2[1]->isEnabled());
    EXPECT_TRUE(w.Command2[2]->isEnabled());

    // Pretends the new-mail icon is up. Opening a message clears it and puts the tray icon back
    // with picture 1, which counts as one more add.
    NewMailIconShown = true;
    const int adds = tray.adds;
    w.lvMessages_DblClick();
    EXPECT_FALSE(NewMailIconShown);
    EXPECT_GT(tray.adds, adds);
    EXPECT_EQ(tray.picture, SystemTray::instance().picture(1).cacheKey());

    // Button 2 opens the m_Messages menu at the point given. It is closed again so the later steps
    // do not run under a popup.
    w.lvMessages_MouseDown(2, w.lvMessages->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(w.m_Messages->isVisible());
    w.m_Messages->close();

    // A move with button 1 starts a drag from the list. The cursor shows Forbidden until the
    // button is released over the list, which ends the drag.
    w.lvMessages_MouseMove(1);
    EXPECT_TRUE(w.ListDragging);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
    QTest::mouseRelease(w.lvMessages->viewport(), Qt::LeftButton);
    EXPECT_FALSE(w.ListDragging);

    // Before the first activation a choice shows nothing.
    MainWindowActivated = false;
    // A newer message is added and ShowMail is called, yet CurrentMessageId must not change while
    // the window has not been activated.
    const QString shown = w.CurrentMessageId;
    addMessage({.date = QStringLiteral("2024/04/01 00:00:00"), .message = QStringLiteral("nouveau")});
    w.ShowMail(QStringLiteral("Inbox1-"));
    EXPECT_EQ(w.CurrentMessageId, shown);
    // Restored so the window is active again for the fixture's end.
    MainWindowActivated = true;
}

TEST_F(MailView, PlainAndHtmlMessagesWithTheirWorkFiles)
{
    frmMain &w = started();
    // Angle brackets and CR LF check escaping in the page. Priority 1 sets the first tab's data to
    // 1 and its high-priority tooltip.
    const qint64 plain = addMessage({.date = QStringLiteral("2024/03/01 10:00:00"), .message = QStringLiteral("Bonjour <Dr>\r\nLigne 2"),
                                     .priority = 1});
    // The colon in the stored name is replaced with an underscore, both in the list and in the
    // work file's name.
    addAttachment(plain, QStringLiteral("résultat:1.pdf"), "%PDF-1.4 contenu");
    addAttachment(plain, QStringLiteral("prog.exe"), "MZ");
    // The setting is written before the display reads it; the .exe attachment is then listed but
    // never written to the work folder.
    setting("Account", "UltraSensible", QStringLiteral("2"));
    const qint64 html = addMessage({.date = QStringLiteral("2024/03/02 10:00:00"),
                                    .html = QStringLiteral("<p>Voir <img src=\"cid:image001.png\"> <b>gras</b></p>")});
    addAttachment(html, QStringLiteral("image001.png"), "PNGDATA");
    const qint64 bare = addMessage({.date = QStringLiteral("2024/03/03 10:00:00"), .message = QStringLiteral("seul")});
    // An empty ZeltoCrypt.rtf is the only attachment of the third message, so its tab must read
    // "___".
    addAttachment(bare, QStringLiteral("ZeltoCrypt.rtf"), "");
    choose(w, "Inbox1-§");

    click(w, 0);
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("Bonjour <Dr>\r\nLigne 2")) << "the text as received";
    EXPECT_EQ(w.HprimBody, QStringLiteral("Bonjour <Dr>\r\nLigne 2"));
    EXPECT_TRUE(w.HtmlMailText->isVisibleTo(&w));
    EXPECT_EQ(w.TabStrip1->Tabs->tabData(0).toInt(), 1);
    EXPECT_EQ(w.TabStrip1->Tabs->tabToolTip(0), QStringLiteral("Message de Haute Priorité"));
    EXPECT_EQ(w.TabStrip1->Tabs->tabText(1), QStringLiteral("Pièces jointes"));
    EXPECT_EQ(attachmentRows(w), (QStringList{"résultat_1.pdf", "prog.exe"}));
    // The size column gives the byte count: "%PDF-1.4 contenu" is 8 + 1 + 7 = 16 bytes.
    EXPECT_EQ(w.lvAttachments->topLevelItem(0)->text(1), QStringLiteral("16"));
    EXPECT_FALSE(QFile::exists(workFolder() + QStringLiteral("résultat_1.pdf"))) << "written when opened, saved or exported";
    // Attachment work files are written only on this call, which stands for opening, saving or
    // exporting.
    w.WriteAttachmentWorkFiles();
    EXPECT_EQ(readFile(workFolder() + QStringLiteral("résultat_1.pdf")), QByteArray("%PDF-1.4 contenu"));
    EXPECT_FALSE(QFile::exists(workFolder() + QStringLiteral("prog.exe"))) << "its class may not be written";
    const QByteArray page = readFile(workFolder() + QStringLiteral("Temp.html"));
    // The page escapes < and > and turns each CR LF into <BR>. CurrentHtml is the file read back
    // from ANSI, and CurrentRtf is the Temp.rtf written beside it.
    EXPECT_TRUE(page.contains("Bonjour &lt;Dr&gt;<BR>Ligne 2")) << page.toStdString();
    EXPECT_EQ(w.CurrentHtml, zelto::fromAnsi(page));
    EXPECT_TRUE(w.CurrentRtf.startsWith(QStringLiteral("{\\rtf1")));
    EXPECT_EQ(w.CurrentRtf, zelto::fromAnsi(readFile(workFolder() + QStringLiteral("Temp.rtf"))));
    EXPECT_TRUE(w.CurrentRtf.contains(QStringLiteral("Bonjour <Dr>")));

    // The raw header before the body when the header menu entry is ticked.
    w.action(QStringLiteral("m_MailHeader"))->setChecked(true);
    // With the header entry ticked, DisplayMessage puts the raw header and a blank line in front
    // of the body.
    EXPECT_TRUE(w.DisplayMessage(0));
    EXPECT_EQ(w.HprimBody, QStringLiteral("From: labo@example.org\r\n\r\nBonjour <Dr>\r\nLigne 2"));
    w.action(QStringLiteral("m_MailHeader"))->setChecked(false);

    // An HTML message: its inline references point at the attachments' work files.
    click(w, 1);
    // Showing another message deletes the previous one's work files.
    EXPECT_FALSE(QFile::exists(workFolder() + QStringLiteral("résultat_1.pdf"))) << "the previous work files are gone";
    // The cid: prefix is dropped, so the image points at the attachment's work file, which is
    // written together with the page.
    EXPECT_EQ(w.CurrentHtml, QStringLiteral("<p>Voir <img src=\"image001.png\"> <b>gras</b></p>"));
    EXPECT_EQ(readFile(workFolder() + QStringLiteral("image001.png")), QByteArray("PNGDATA")) << "shown inline: written with the page";
    // The text view turns the image into U+FFFC; once that is removed, two spaces are left between
    // the words.
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("Voir \uFFFC gras").remove(QChar(0xFFFC)));
    EXPECT_EQ(w.TabStrip1->Tabs->tabData(0).toInt(), 0);
    EXPECT_EQ(w.TabStrip1->Tabs->tabToolTip(0), QString());

    // Only the ZeltoCrypt body as attachment: no attachment for the tab.
    click(w, 2);
    // The only attachment of the third message is the ZeltoCrypt body, so the tab shows "___" and
    // its data is 0.
    EXPECT_EQ(w.TabStrip1->Tabs->tabText(1), QStringLiteral("___"));
    EXPECT_EQ(w.TabStrip1->Tabs->tabData(1).toInt(), 0);

    w.m_Exit_Click();
    // After exit, the work folder must hold no file at all.
    EXPECT_TRUE(QDir(workFolder()).entryList(QDir::Files).isEmpty()) << "no work file outlives the program";
}

TEST_F(MailView, ZeltoCryptMessagesAskTheirPassCode)
{
    frmMain &w = started();
    EnCryptX cipher;
    QByteArray body = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\f0 R\\'e9sultat \\b normal\\b0\\par\r\n"
                      "Glyc\\'e9mie\\tab 1,02   g/l\\par\r\n    Fin}";
    // EncryptByte changes the array in place, so the rtf body and the pdf are stored encrypted
    // with the key "secret".
    cipher.EncryptByte(body, QStringLiteral("secret"));
    QByteArray pdf = "%PDF-1.4 analyse";
    cipher.EncryptByte(pdf, QStringLiteral("secret"));
    const qint64 id = addMessage({.from = QStringLiteral("Dr Martin <martin@x.org>"),
                                  .subject = QStringLiteral("Bilan [ZeltoCrypt]"),
                                  .message = QStringLiteral("Message crypté (ZeltoCrypt)")});
    addAttachment(id, QStringLiteral("ZeltoCrypt.rtf"), body);
    addAttachment(id, QStringLiteral("analyse.pdf"), pdf);

    // typed is the pass code entered, or nullptr to press Cancel. shown is how the view's text
    // must begin, and pdfWritten says whether the attachment is decrypted to the work folder.
    struct Case {
        const char *name;
        const char *typed; // nullptr: cancelled
        QString shown;
        bool pdfWritten;
    } cases[] = {
        {"the right pass code", "secret", QStringLiteral("Résultat normal"), true},
        {"cancelled", nullptr, DisplaySteps::MissingKeyNote, false},
        {"another pass code", "faux", EnCryptX::WrongKeyMessage, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scriptedDialogs().answerDialog(QStringLiteral("frmPassword"), [&](QDialog *d) {
            // The pass-code window is given only the address between the angle brackets of the
            // sender.
            EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("txtUserName"))->text(), QStringLiteral("martin@x.org"));
            if (!c.typed) {
                d->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
            } else {
                d->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QLatin1String(c.typed));
                d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            }
            // The scripted exec returns the dialog's own result, Accepted after OK and Rejected
            // after Cancel.
            return d->result();
        });
        // Shown anew after another folder: its pass code is asked again.
        choose(w, "Outbox1");
        choose(w, "Inbox1-§");
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        EXPECT_EQ(PassCodeAddress, QStringLiteral("martin@x.org"));
        // Written on demand: analyse.pdf appears only when the pass code opened it.
        w.WriteAttachmentWorkFiles();
        EXPECT_TRUE(w.IsZeltoCryptMessage);
        EXPECT_EQ(w.cmdSave->property("Tag").toString(), QStringLiteral("Crypt"));
        EXPECT_TRUE(w.HtmlMailText->Text().startsWith(c.shown)) << w.HtmlMailText->Text().toStdString();
        EXPECT_TRUE(w.HtmlMailText->isVisibleTo(&w));
        // The encrypted body is never listed as an attachment; only the pdf is.
        EXPECT_EQ(attachmentRows(w), QStringList{QStringLiteral("analyse.pdf")});
        EXPECT_EQ(QFile::exists(workFolder() + QStringLiteral("analyse.pdf")), c.pdfWritten);
        if (c.pdfWritten) {
            EXPECT_EQ(readFile(workFolder() + QStringLiteral("analyse.pdf")), QByteArray("%PDF-1.4 analyse"));
            EXPECT_TRUE(w.CurrentRtf.startsWith(QStringLiteral("{\\rtf1")));
            EXPECT_TRUE(w.CurrentHtml.contains(QStringLiteral("<b>normal")));
            // The web view keeps the result's blank runs, tabs and leading blanks.
            QTextDocument page;
            // The page is parsed back through QTextDocument to see the text that a view built from
            // CurrentHtml would show.
            page.setHtml(w.CurrentHtml);
            EXPECT_TRUE(page.toPlainText().contains(QStringLiteral("Glycémie\t1,02   g/l\n    Fin")))
                << page.toPlainText().toStdString();
            EXPECT_TRUE(QFile::exists(workFolder() + QStringLiteral("Tmp.rtf")));
        } else {
            // After a cancel or a wrong code, CurrentRtf is empty.
            EXPECT_EQ(w.CurrentRtf, QString()) << "never the previous message's text";
        }
    }
}

// A symbol inserted in Word (a SYMBOL field) and text in the Symbol font read as the characters
// the screen shows, in the view, a copy and a reply's quote alike.
TEST_F(MailView, SymbolsFromWordReadAsTheirCharactersOnEveryRoad)
{
    frmMain &w = started();
    // A body saved by a word processor and kept as a test fixture; it is encrypted like a real
    // message so that it goes through the whole ZeltoCrypt path.
    QFile word(QStringLiteral(ZELTO_FIXTURES_DIR "/rtf/word2010-symboles.rtf"));
    ASSERT_TRUE(word.open(QIODevice::ReadOnly));
    QByteArray body = word.readAll();
    EnCryptX cipher;
    cipher.EncryptByte(body, QStringLiteral("secret"));
    const qint64 id = addMessage({.from = QStringLiteral("Dr Martin <martin@x.org>"),
                                  .subject = QStringLiteral("Bilan [ZeltoCrypt]"),
                                  .message = QStringLiteral("Message crypté (ZeltoCrypt)")});
    addAttachment(id, QStringLiteral("ZeltoCrypt.rtf"), body);
    scriptedDialogs().answerDialog(QStringLiteral("frmPassword"), [](QDialog *d) {
        d->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
        d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        return d->result();
    });
    choose(w, "Outbox1");
    choose(w, "Inbox1-§");
    ASSERT_TRUE(scriptedDialogs().allAnswered());
    // The symbols to look for in each copy; the first line comes from the SYMBOL field, the second
    // from text in the Symbol font.
    const QStringList lines = {QStringLiteral("Seuil ≥ 5 µg/l"),
                               QStringLiteral("Résultat\u00a0: ≥ 5 µg/l, interféron α-2a")};
    const auto holdsTheLines = [&](const QString &text) {
        return std::all_of(lines.begin(), lines.end(), [&](const QString &l) { return text.contains(l); });
    };
    EXPECT_TRUE(holdsTheLines(w.HtmlMailText->Text())) << w.HtmlMailText->Text().toStdString();

    // Cleared first, so text left over from an earlier copy cannot pass the check.
    QGuiApplication::clipboard()->clear();
    w.mnuSelectAll_Click();
    w.mnuCopy_Click();
    EXPECT_TRUE(holdsTheLines(QGuiApplication::clipboard()->text())) << QGuiApplication::clipboard()->text().toStdString();

    w.cmdReplyMessage_Click();
    // Replying writes the quote to Tmp/Temp.rtf in the program folder; it is loaded back as RTF to
    // read its plain text.
    zelto::TextControl quote;
    ASSERT_TRUE(quote.Load(zelto::paths::programDir() + QStringLiteral("/Tmp/Temp.rtf"), zelto::TextControl::Format::Rtf));
    EXPECT_TRUE(holdsTheLines(quote.Text())) << quote.Text().toStdString();
}

// The pass code of a ZeltoCrypt message is asked once while it is on show: not again at
// the first activation, nor when a view switch, the header, a refresh or a drop shows it
// again (an unscripted pass-code window fails the test).
TEST_F(MailView, APassCodeIsAskedOncePerMessageShown)
{
    // With DisplayHTML at 0, the web view is the default and opens without a warning, as the last
    // test checks.
    setting("Account", "DisplayHTML", QStringLiteral("0"));
    // The first window exists only to be closed once the messages are in, so that the second start
    // finds them already in the inbox.
    frmMain &first = started();
    EnCryptX cipher;
    QByteArray body = "{\\rtf1\\ansi R\\'e9sultat normal\\par}";
    cipher.EncryptByte(body, QStringLiteral("secret"));
    const qint64 other = addMessage({.date = QStringLiteral("2024/03/01 10:00:00"), .subject = QStringLiteral("Autre"),
                                     .message = QStringLiteral("Texte clair")});
    const qint64 crypt = addMessage({.from = QStringLiteral("Dr Martin <martin@x.org>"),
                                     .date = QStringLiteral("2024/03/02 10:00:00"), .subject = QStringLiteral("Bilan [ZeltoCrypt]"),
                                     .message = QStringLiteral("Message crypté (ZeltoCrypt)")});
    addAttachment(crypt, QStringLiteral("ZeltoCrypt.rtf"), body);
    first.m_Exit_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindowActivated = false;

    // Counts every pass-code window that was answered. Each answerOnce scripts one answer only, so
    // a second window that nobody expected fails the test.
    int prompts = 0;
    const auto answerOnce = [&] {
        scriptedDialogs().answerDialog(QStringLiteral("frmPassword"), [&](QDialog *d) {
            ++prompts;
            d->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
            d->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            return d->result();
        });
    };
    // At start the last inbox message is the ZeltoCrypt one; the first activation shows it
    // again in the web view.
    answerOnce();
    frmMain &w = start();
    EXPECT_TRUE(w.CheckHTML->isChecked());
    EXPECT_EQ(prompts, 1);
    // The inbox node's centre, where the drag and the drop below are aimed.
    const QPoint inbox = w.TV1->visualItemRect(w.TV1_Node(QStringLiteral("Inbox1-§"))).center();
    struct Step {
        const char *name;
        std::function<void()> run;
    } steps[] = {
        {"the text view", [&] { w.CheckHTML->setChecked(false); }},
        {"the header", [&] { w.m_MailHeader_Click(); }},
        {"a double click", [&] { w.lvMessages_DblClick(); }},
        {"a refresh after a receive", [&] { w.Mime_ReceivedSuccesful(); }},
        {"a drop on its own folder, which lists it again",
         [&] {
             // Two drag-over states at the inbox, then the drop there, which lists the folder
             // again.
             w.TV1_DragOver(inbox, 0);
             w.TV1_DragOver(inbox, 2);
             w.TV1_DragDrop(inbox);
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        // After each step the display must have ended with the same message shown, its text
        // decrypted, and no new prompt.
        settled(w);
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(shownId(w), crypt);
        EXPECT_TRUE(w.HtmlMailText->Text().contains(QStringLiteral("Résultat normal"))) << w.HtmlMailText->Text().toStdString();
    }
    // Another message, then back to it: shown anew, asked anew.
    click(w, w.lvMessagesModel->rowOfId(other));
    answerOnce();
    click(w, w.lvMessagesModel->rowOfId(crypt));
    EXPECT_EQ(prompts, 2);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
}

TEST_F(MailView, ApicryptMessagesAreDecryptedThroughTheInstallation)
{
    const QString root = zelto::testing::tempDir();
    const QString install = root + QStringLiteral("/Apicrypt");
    // A fake installation with one key file; the library is loaded from it and used below to
    // encrypt the test data the same way a sender would.
    ASSERT_NO_FATAL_FAILURE(zelto::testing::makeFakeApicrypt(install, QStringLiteral("dupont.125")));
    const ApiCrypt::Library &lib = ApiCrypt::LoadDllApi(install + QLatin1Char('/'));
    // Writes the plain bytes to a file and encrypts them into name.out, through the text entry
    // point when text is true and the attachment entry point otherwise. Each call must return 0;
    // the encrypted bytes are returned.
    const auto armour = [&](const QString &name, const QByteArray &plain, bool text) {
        const QString in = root + QLatin1Char('/') + name;
        writeFile(in, plain);
        const QByteArray out = QFile::encodeName(in + QStringLiteral(".out"));
        const QByteArray inName = QFile::encodeName(in);
        const QByteArray folder = QFile::encodeName(install + QLatin1Char('/'));
        const int rc = text ? lib.APICcrypter3(inName, out, "dupont", folder, "moi@x.org", "", "", 0)
                            : lib.APICrypterPieceJointe2(inName, out, "dupont", folder, "moi", 0, 0);
        EXPECT_EQ(rc, 0);
        return readFile(in + QStringLiteral(".out"));
    };

    frmMain &w = started();
    ApicryptFolder = install;
    ApicryptUserId = QStringLiteral("dupont");
    const QString body = zelto::fromAnsi(armour(QStringLiteral("corps.txt"), zelto::toAnsi(QStringLiteral("Voir l\u00D5analyse")), true));
    // The archive attachment is two encrypted files laid end to end. It is listed as two rows, and
    // the size of row 1 is the size of the whole archive.
    const QByteArray archive = armour(QStringLiteral("bilan.hpr"), zelto::toAnsi(hprimText(QStringLiteral("D'ARTAGNAN"))), false) +
                               armour(QStringLiteral("compte.pdf"), "%PDF compte", false);
    const qint64 id = addMessage({.subject = QStringLiteral("Bilan"), .message = body});
    addAttachment(id, QStringLiteral("archive.apz"), archive);
    choose(w, "Inbox1-§");

    EXPECT_TRUE(w.IsApicryptMessage);
    EXPECT_EQ(w.cmdSave->property("Tag").toString(), QStringLiteral("ApiCrypt"));
    EXPECT_EQ(attachmentRows(w), (QStringList{"bilan.hpr", "compte.pdf"}));
    EXPECT_EQ(w.lvAttachments->topLevelItem(1)->text(1), QString::number(archive.size()));
    EXPECT_EQ(readFile(workFolder() + QStringLiteral("compte.pdf")), QByteArray("%PDF compte"));
    EXPECT_TRUE(QDir(install + QStringLiteral("/Tmp/PJ")).entryList(QDir::Files).isEmpty())
        << "no decrypted file stays in the installation";
    const QString shown = w.HtmlMailText->Text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("12345\r\nD'ARTAGNAN\r\n"))) << shown.toStdString();
    // The decrypted result comes first, then a dashed rule, then the decrypted body.
    EXPECT_TRUE(shown.contains(QStringLiteral("GLYCEMIE 1,02 g/l\r\n-------------------------------Voir l'analyse")))
        << shown.toStdString();
    EXPECT_TRUE(w.HprimHeader.startsWith(QStringLiteral("12345\r\nD'ARTAGNAN\r\nJean\r\n")));
    EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Patient FROM Mails WHERE id = ?"), {id}).toString(),
              QStringLiteral("D'ARTAGNAN Jean"));
    EXPECT_EQ(w.CurrentSubject, QStringLiteral("-=> D'ARTAGNAN Jean - Bilan"));
    EXPECT_EQ(column(w, 1), QStringList{QStringLiteral("-=> D'ARTAGNAN Jean - Bilan")});

    // An incomplete installation: its message, then the text as stored.
    QFile::remove(install + QStringLiteral("/clefs/dupont.125"));
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Apicrypt ne semble pas correctement installée"));
    w.lvMessages_DblClick();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_TRUE(w.HtmlMailText->Text().startsWith(QStringLiteral("$APICRYPT"))) << w.HtmlMailText->Text().toStdString();
    EXPECT_TRUE(w.IsApicryptMessage);
    EXPECT_EQ(w.cmdSave->property("Tag").toString(), QString());

    // An installation whose library is missing: the user is told why, for the text and for
    // the attachments, and the text stays as stored.
    const QString broken = root + QStringLiteral("/SansBibliotheque");
    // The last argument makes an installation without its library. Two messages are expected, one
    // for the text and one for the attachments.
    ASSERT_NO_FATAL_FAILURE(zelto::testing::makeFakeApicrypt(broken, QStringLiteral("dupont.125"), false));
    ApicryptFolder = broken;
    // Cleared so that messageTexts holds only the two messages of this step.
    scriptedDialogs().reset();
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Cause : Bibliothèque Apicrypt introuvable"));
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Cause : Bibliothèque Apicrypt introuvable"));
    w.lvMessages_DblClick();
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    const QStringList told = scriptedDialogs().messageTexts();
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Le message ApiCrypt n'a pas pu être décrypté"))) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("Les pièces jointes ApiCrypt"))) << told[1].toStdString();
    EXPECT_EQ(scriptedDialogs().shown().first().title, QStringLiteral("Erreur ApiCrypt"));
    EXPECT_TRUE(w.HtmlMailText->Text().startsWith(QStringLiteral("$APICRYPT"))) << w.HtmlMailText->Text().toStdString();
    EXPECT_TRUE(attachmentRows(w).isEmpty());
}

TEST_F(MailView, LaboratoryResultsNoteThePatientAndMayExport)
{
    frmMain &w = started();
    // Counts the export requests emitted while AutoExportOn is set.
    QSignalSpy exports(&w, &frmMain::ExportRequested);
    AutoExportOn = true;
    // For each message: whether it is read as a result, the patient left in the row, the subject
    // shown, and whether an export is requested.
    struct Case {
        const char *name;
        Message message;
        bool recognised;
        QString patient;
        QString subject;
        bool exported;
    } cases[] = {
        {"a result", {.subject = QStringLiteral("Bilan"), .message = hprimText(QStringLiteral("O'BRIEN"))}, true,
         QStringLiteral("O'BRIEN Jean"), QStringLiteral("-=> O'BRIEN Jean - Bilan"), true},
        {"exported before", {.subject = QStringLiteral("Bilan"), .message = hprimText(), .exported = -1}, true,
         QStringLiteral("DUPONT Jean"), QStringLiteral("-=> DUPONT Jean - Bilan"), false},
        {"patient noted before", {.subject = QStringLiteral("Bilan"), .message = hprimText(), .patient = QStringLiteral("X Y")},
         true, QStringLiteral("X Y"), QStringLiteral("-=> X Y - Bilan"), true},
        {"twelve lines", {.subject = QStringLiteral("Bilan"), .message = hprimText().section(QStringLiteral("\r\n"), 0, 11)},
         false, QString(), QStringLiteral("Bilan"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is emptied so that each case's message is the only row shown.
        Conn.exec(QStringLiteral("DELETE FROM Mails"));
        const qint64 id = addMessage(c.message);
        exports.clear();
        choose(w, "Inbox1-§");
        EXPECT_EQ(w.CurrentSubject, c.subject);
        EXPECT_EQ(column(w, 1), QStringList{c.subject});
        EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Patient FROM Mails WHERE id = ?"), {id}).toString(), c.patient);
        EXPECT_EQ(w.ExportHPRIM->text(), c.recognised ? QStringLiteral("E&xporter HPRIM") : QStringLiteral("E&xporter"));
        EXPECT_EQ(exports.size(), c.exported ? 1 : 0);
        if (c.recognised) {
            EXPECT_EQ(w.HprimLines.size(), 13);
            EXPECT_TRUE(w.HprimBody.endsWith(QStringLiteral("Dr MARTIN\r\nGLYCEMIE 1,02 g/lGLYCEMIE 1,02 g/l\r\n")))
                << "the view's text, then line 13 and CR LF";
            QTextCursor at(w.HtmlMailText->document());
            at.setPosition(3);
            EXPECT_EQ(at.charFormat().font().family(), QStringLiteral("Courier New")) << "a result is set in a fixed font";
            EXPECT_FALSE(w.HtmlMailText->textCursor().hasSelection()) << "nothing stays selected";
        } else {
            // A message that is not a result must not keep the header of the result shown before
            // it.
            EXPECT_TRUE(w.HprimHeader.isEmpty()) << "no header of an earlier result";
        }
    }
    // Reset so the later tests do not export.
    AutoExportOn = false;

    Conn.exec(QStringLiteral("DELETE FROM Mails"));
    // The *LAB* marker alone enables Tableur[0] and shows MsgTool[7], although this message is not
    // a result.
    addMessage({.message = QStringLiteral("Bloc *LAB* sans plus")});
    choose(w, "Inbox1-§");
    EXPECT_TRUE(w.Tableur[0]->isEnabled());
    EXPECT_TRUE(w.MsgTool[7]->isVisibleTo(&w));
    EXPECT_EQ(w.ExportHPRIM->text(), QStringLiteral("E&xporter"));
    // A newer message without the marker becomes the one shown and turns both off again.
    addMessage({.date = QStringLiteral("2024/09/09 00:00:00"), .message = QStringLiteral("rien")});
    choose(w, "Inbox1-§");
    EXPECT_FALSE(w.Tableur[0]->isEnabled());
    EXPECT_FALSE(w.MsgTool[7]->isVisibleTo(&w));
}

TEST_F(MailView, OutboxSentAndDeletedMessages)
{
    frmMain &w = started();
    // An inbox attachment and its work file, which each display below has to remove.
    addAttachment(addMessage({}), QStringLiteral("lettre.pdf"), "%PDF");
    choose(w, "Inbox1-§");
    w.WriteAttachmentWorkFiles();
    EXPECT_TRUE(QFile::exists(workFolder() + QStringLiteral("lettre.pdf")));
    struct Case {
        const char *node;
        const char *insert;
        QStringList rows;
    } cases[] = {
        {"Outbox1", "INSERT INTO OutBox ([From], Subject, Message, [Date], Attachements) VALUES ('d', 'S', 'corps', "
                    "'2024-01-01 00:00:00', '/a/un.pdf;/a/deux.pdf;')",
         {"/a/un.pdf", "/a/deux.pdf"}},
        {"Sent1", "INSERT INTO Sent ([From], Subject, Message, [Date], Attachements) VALUES ('d', 'S', 'corps', "
                  "'2024-01-01 00:00:00', '/a/un.pdf;/a/deux.pdf')",
         {"/a/un.pdf"}},
        {"Outbox1", "UPDATE OutBox SET Attachements = '/a/seul.pdf'", {"/a/seul.pdf"}},
        {"Trash1", "INSERT INTO Trash (id, [From], Subject, Message, [Date], Box) VALUES (77, 'd', 'S', 'corps', "
                   "'2024/01/01 00:00:00', '§')",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        Conn.exec(QString::fromUtf8(c.insert));
        choose(w, c.node);
        EXPECT_EQ(attachmentRows(w), c.rows);
        EXPECT_EQ(w.TabStrip1->Tabs->tabText(1), c.rows.isEmpty() ? QStringLiteral("___") : QStringLiteral("Pièces jointes"));
        EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("corps"));
        EXPECT_FALSE(w.ExportHPRIM->isVisibleTo(&w));
        EXPECT_EQ(w.ShownItemIndex, 0);
        EXPECT_FALSE(QFile::exists(workFolder() + QStringLiteral("lettre.pdf"))) << "the next message shown removes it";
    }
    // Every click shows the row again, the same one included.
    Conn.exec(QStringLiteral("UPDATE Trash SET Message = 'modifié'"));
    // The index clicked is the one already shown, so the change to Trash is not read yet.
    w.lvMessages_ItemClick(w.lvMessagesModel->index(0, 0));
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("corps")) << "the index test comes first";
    // afficheBox shows row 0 of Trash again and reads the change.
    w.afficheBox(0, QStringLiteral("Trash"));
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("modifié"));

    // A ZeltoCrypt row shows its cover text; nothing of it is decrypted, so no pass code
    // is asked (an unscripted pass-code window fails the test).
    Conn.exec(QStringLiteral("INSERT INTO Sent ([From], Subject, Message, [Date]) VALUES ('Dr X <x@x.org>', 'A [ZeltoCrypt]', "
                             "'Message crypté (ZeltoCrypt)', '2024-02-01 00:00:00')"));
    choose(w, "Sent1");
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("Message crypté (ZeltoCrypt)"));
    EXPECT_EQ(w.cmdSave->property("Tag").toString(), QStringLiteral("Crypt"));
}

// Each message is shown in its own look and the view's settings, whatever was shown before:
// no heading's type, no fixed font of a result carried into the next message.
TEST_F(MailView, EachMessageShowsInItsOwnLookWhateverCameBefore)
{
    setting("Account", "DisplayHTML", QStringLiteral("0")); // the web view without its warning
    frmMain &w = started();
    const QString result = hprimText();
    const QString courier = QStringLiteral("Courier New 10");
    // For each message: the plain text shown, and the look of each run of its document in the text
    // view, in the web view, and in the text view with Fonte ticked.
    const struct Step {
        const char *name;
        Message message;
        QString text;         // what either view shows
        QStringList textView; // the look of each view
        QStringList webView;
        QStringList fixedFont; // the text view with "Fonte Courier" ticked
    } steps[] = {
        {"a page beginning with a heading",
         {.date = QStringLiteral("2024/03/01 10:00:00"), .html = QStringLiteral("<h1>Titre</h1>\r\n<p>Suite</p>")},
         QStringLiteral("Titre\nSuite"), {"w700 +3", ""}, {"w700 +3", ""}, {courier + QStringLiteral(" w700 +3"), courier}},
        {"a plain text", {.date = QStringLiteral("2024/03/02 10:00:00"), .message = QStringLiteral("Texte simple")},
         QStringLiteral("Texte simple"), {""}, {""}, {courier}},
        {"a laboratory result", {.date = QStringLiteral("2024/03/03 10:00:00"), .message = result, .exported = -1},
         QString(result).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), {courier}, {""}, {courier}},
        {"a plain text after the result", {.date = QStringLiteral("2024/03/04 10:00:00"), .message = QStringLiteral("Suivant")},
         QStringLiteral("Suivant"), {""}, {""}, {courier}},
        {"a page with a bold word", {.date = QStringLiteral("2024/03/05 10:00:00"), .html = QStringLiteral("<p>Un <b>mot</b> gras</p>")},
         QStringLiteral("Un mot gras"), {"", "w700", ""}, {"", "w700", ""}, {courier, courier + QStringLiteral(" w700"), courier}},
    };
    // The dates rise with the steps, so the list row of each message is its step's index.
    for (const Step &step : steps)
        addMessage(step.message);
    choose(w, "Inbox1-§");
    // Every message is shown in each of the three settings, so every display has to undo the look
    // left by the message before it.
    const struct {
        const char *name;
        bool web, fixedFont;
    } passes[] = {{"text view", false, false}, {"web view", true, false}, {"text view in Courier", false, true}};
    for (const auto &pass : passes) {
        SCOPED_TRACE(pass.name);
        w.CheckHTML->setChecked(pass.web);
        if (w.Fonte->isChecked() != pass.fixedFont)
            w.Fonte->click();
        for (int row = 0; row < int(std::size(steps)); ++row) {
            const Step &step = steps[row];
            SCOPED_TRACE(step.name);
            // setCurrentIndex on the row that is already current starts nothing, so that row is
            // shown through DisplayMessage instead.
            if (w.lvMessages->currentIndex().row() == row)
                w.DisplayMessage(row);
            else
                click(w, row);
            settled(w);
            // The check reads whichever view the pass has made visible.
            QTextEdit *view = pass.web ? static_cast<QTextEdit *>(w.HtmlMail) : w.HtmlMailText;
            EXPECT_TRUE(view->isVisibleTo(&w));
            EXPECT_EQ(view->toPlainText(), step.text);
            EXPECT_EQ(documentLook(*view->document()),
                      pass.web ? step.webView : pass.fixedFont ? step.fixedFont : step.textView);
        }
    }
}

// A large message is decoded and written away from the window's thread: its display ends
// with the whole (the view's text, a result recognised, its laboratory block noted, the page
// file), in both views.
TEST_F(MailView, ALargeMessageEndsItsDisplayWithTheWhole)
{
    setting("Account", "DisplayHTML", QStringLiteral("0")); // the web view without its warning
    frmMain &w = started();
    const QString end = QStringLiteral("Fin : œdème, Łukasz, 25 €, 🎉");
    QString lines;
    // Each line is 34 characters, so some 21 000 lines are built to pass 700 KiB, numbered with
    // six zero-padded digits: 10000 becomes "010000".
    for (int i = 0; lines.size() < 700 * 1024; ++i)
        lines += QStringLiteral("Ligne %1 : glycémie ≥ 5 µg/l\r\n").arg(i, 6, 10, QLatin1Char('0'));
    QString rows;
    // Each row is 41 characters, so about 22 000 rows make up the 900 KiB page.
    for (int i = 0; rows.size() < 900 * 1024; ++i)
        rows += QStringLiteral("<p>Ligne %1 : glycémie ≥ 5 µg/l</p>\r\n").arg(i, 6, 10, QLatin1Char('0'));
    const QString page = QStringLiteral("<html><body><p>Début</p>\r\n") + rows + QStringLiteral("<p>") + end +
                         QStringLiteral("</p></body></html>");
    const struct Case {
        const char *name;
        Message message;
        bool result;
    } cases[] = {
        {"a large result", {.subject = QStringLiteral("Bilan"), .message = hprimText(QStringLiteral("DUPONT"), QStringLiteral("\r\n*LAB*\r\n") + lines + end)},
         true},
        {"a large page", {.subject = QStringLiteral("Page"), .message = QStringLiteral("Page"), .html = page}, false},
    };
    // The oldest message is sorted first and kept through every delete below, as the message to
    // switch to.
    const qint64 small = addMessage({.date = QStringLiteral("2024/01/01 10:00:00"), .message = QStringLiteral("Petit")});
    // Until the display's last steps have run: the lines of the whole are taken.
    const auto ended = [&w](const QString &last) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000 && !(w.HprimLines.size() > 1 && w.HprimLines.last().contains(last)))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return w.HprimLines.size() > 1 && w.HprimLines.last().contains(last);
    };
    for (const bool web : {false, true}) {
        w.CheckHTML->setChecked(web);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (web ? " in the web view" : " in the text view"));
            // Removes the previous case's large message and keeps the small one.
            Conn.exec(QStringLiteral("DELETE FROM Mails WHERE id <> ?"), {small});
            const qint64 id = addMessage(c.message);
            choose(w, "Inbox1-§");
            ASSERT_TRUE(ended(c.result ? end : QStringLiteral("Fin : œdème")));
            ASSERT_EQ(shownId(w), id) << "the newest shown";
            if (c.result)
                EXPECT_TRUE(w.HtmlMailText->Text() == c.message.message) << "the text as received";
            EXPECT_TRUE(w.HtmlMailText->Text().endsWith(end));
            EXPECT_TRUE(w.HprimBody.contains(end));
            w.HtmlMail->FinishLoading();
            QTextEdit *view = web ? static_cast<QTextEdit *>(w.HtmlMail) : w.HtmlMailText;
            EXPECT_TRUE(view->isVisibleTo(&w));
            EXPECT_TRUE(view->toPlainText().endsWith(end));
            EXPECT_EQ(w.Tableur[0]->isEnabled(), c.result) << "the laboratory block noted";
            EXPECT_EQ(w.CurrentSubject, c.result ? QStringLiteral("-=> DUPONT Jean - Bilan") : QStringLiteral("Page"));
            EXPECT_EQ(Conn.scalar(QStringLiteral("SELECT Patient FROM Mails WHERE id = ?"), {id}).toString(),
                      c.result ? QStringLiteral("DUPONT Jean") : QString());
            const QByteArray file = readFile(workFolder() + QStringLiteral("Temp.html"));
            // For a result, CurrentHtml is the page file read back; for a page, it is the stored
            // HTML, and the file is that HTML in ANSI with a CR LF added.
            EXPECT_EQ(w.CurrentHtml, c.result ? zelto::fromAnsi(file) : c.message.html);
            if (!c.result)
                EXPECT_EQ(file, zelto::toAnsiHtml(page + QStringLiteral("\r\n")));
            EXPECT_TRUE(file.contains("Ligne 010000")) << "the page file holds the whole";

            // Shown again and left at once for a small message: the small one is shown after
            // it, its own page file in place.
            w.DisplayMessage(w.lvMessagesModel->rowOfId(id));
            click(w, w.lvMessagesModel->rowOfId(small));
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 120000 && !(shownId(w) == small && w.HprimBody == QStringLiteral("Petit")))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_EQ(shownId(w), small);
            EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("Petit"));
            EXPECT_TRUE(readFile(workFolder() + QStringLiteral("Temp.html")).contains("Petit"));
            EXPECT_FALSE(w.Tableur[0]->isEnabled());
        }
    }
    w.CheckHTML->setChecked(false);
}

// "Fonte Courier" on a large message read in the text view: the message is set in it, and
// back in its own fonts, off the window's thread, the view keeping the message meanwhile and
// the reader staying at the paragraph read; its attachments tab says at once it has none.
TEST_F(MailView, TheFixedFontOnALargeMessageKeepsTheReadersPlace)
{
    frmMain &w = started();
    const QString end = QStringLiteral("Fin : œdème, Łukasz, 25 €, 🎉");
    QString page = QStringLiteral("<html><body><p>Début</p>");
    // The page is grown past twice LargePageChars, so that its build goes off the window's thread.
    for (int i = 0; page.size() < 2 * zelto::LargePageChars; ++i)
        page += QStringLiteral("<p>Ligne %1 : <b>glycémie</b> ≥ 5 µg/l</p>\r\n").arg(i, 6, 10, QLatin1Char('0'));
    page += QStringLiteral("<p>") + end + QStringLiteral("</p></body></html>");
    const qint64 withAttachment = addMessage({.date = QStringLiteral("2024/01/01 10:00:00"), .message = QStringLiteral("Petit")});
    addAttachment(withAttachment, QStringLiteral("compte-rendu.pdf"), "%PDF-1.4");
    const qint64 large = addMessage({.subject = QStringLiteral("Page"), .message = QStringLiteral("Page"), .html = page});
    // Waits until no display is under way, for at most two minutes.
    const auto displayed = [&w] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000 && w.DisplayUnderWay())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    choose(w, "Inbox1-§");
    displayed();
    click(w, w.lvMessagesModel->rowOfId(withAttachment));
    displayed();
    ASSERT_EQ(w.TabStrip1->Tabs->tabText(1), QStringLiteral("Pièces jointes"));

    // From here on, page builds wait until release is called.
    zelto::testing::HeldPageBuilds builds;
    // Chosen without waiting for the display's end: its build is held here.
    w.lvMessages->setCurrentIndex(w.lvMessagesModel->index(w.lvMessagesModel->rowOfId(large), 1));
    // Its row is read off the window's thread; the build begins from the window's loop.
    bool begun = false;
    QElapsedTimer waited;
    waited.start();
    while (!(begun = builds.begun(20)) && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(begun);
    // While the build is held, the attachments tab already reads "___", not the caption of the
    // message before.
    EXPECT_EQ(w.TabStrip1->Tabs->tabText(1), QStringLiteral("___")) << "not the caption of the message before";
    builds.release();
    displayed();
    ASSERT_TRUE(w.HtmlMailText->Text().endsWith(end));
    w.HtmlMailText->show();
    // The reader in the middle of the message.
    const QTextBlock middle = w.HtmlMailText->document()->findBlockByNumber(w.HtmlMailText->document()->blockCount() / 2);
    w.HtmlMailText->setTextCursor(QTextCursor(middle));
    QCoreApplication::processEvents();
    const int top = w.HtmlMailText->cursorForPosition(QPoint(0, 0)).block().blockNumber();
    ASSERT_GT(top, 0);

    // Ticked, then unticked again; each build is held so that the view can be checked while it
    // runs.
    for (const bool fixed : {true, false}) {
        SCOPED_TRACE(fixed ? "ticked" : "unticked");
        w.Fonte->click();
        ASSERT_TRUE(builds.begun()) << "set again off the window's thread";
        EXPECT_TRUE(w.HtmlMailText->Text().endsWith(end)) << "the message stays meanwhile";
        builds.release();
        w.HtmlMailText->FinishLoading();
        QCoreApplication::processEvents();
        QTextCursor last(w.HtmlMailText->document());
        last.movePosition(QTextCursor::End);
        // The last character of the document, which tells whether the fixed font reached the end.
        last.movePosition(QTextCursor::Left);
        EXPECT_EQ(last.charFormat().font().family() == QStringLiteral("Courier New"), fixed) << "the whole";
        QTextCursor bold = w.HtmlMailText->document()->find(QStringLiteral("glycémie"));
        EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold) << "its own formats kept";
        // The first visible block is the same as before the switch.
        EXPECT_EQ(w.HtmlMailText->cursorForPosition(QPoint(0, 0)).block().blockNumber(), top);
        EXPECT_TRUE(w.HtmlMailText->Text().endsWith(end));
    }
}

// The user's own messages show as they were typed: blank runs, tabs, leading blanks (a result's
// columns) and trailing blanks, in both views, in their own look whatever the inbox showed before.
TEST_F(MailView, SentAndOutboxMessagesShowTheTextAsTyped)
{
    setting("Account", "DisplayHTML", QStringLiteral("0"));
    frmMain &w = started();
    addMessage({});
    // Tabs, runs of blanks, and leading and trailing blanks, with characters outside ANSI at the
    // end.
    const QString typed = QStringLiteral("LAB002  L\t  LABO CENTRAL\r\n   Glycémie\t1,02 g/l   0,70-1,10  \r\n45-104\r\n"
                                         "   ≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉");
    // The HTML copy the composer stores with the message.
    zelto::TextControl composed;
    composed.setText(typed);
    // The RTF saved from the composer is made into the page stored as the message's HTML copy.
    const QString html = zelto::RtfPage(zelto::fromAnsi(composed.SaveToMemory(zelto::TextControl::Format::Rtf)));
    for (const char *table : {"OutBox", "Sent"})
        Conn.exec(QStringLiteral("INSERT INTO %1 ([From], Subject, Message, HTMLMessage, [Date]) "
                                 "VALUES ('d', 'S', ?, ?, '2024-01-01 00:00:00')")
                      .arg(QLatin1String(table)),
                  {typed, html});
    for (const char *node : {"Outbox1", "Sent1"}) {
        SCOPED_TRACE(node);
        for (const bool fixedFont : {false, true}) {
            // The inbox message shown first, in the fixed font when it is ticked: a setting of
            // the inbox, which these folders do not offer.
            w.CheckHTML->setChecked(false);
            choose(w, "Inbox1-§");
            // The fixed font is ticked while the inbox is shown; the next node must not carry it
            // over.
            if (w.Fonte->isChecked() != fixedFont)
                w.Fonte->click();
            choose(w, node);
            // The text view returns char 11 where the lines broke, so it is put back to CR LF
            // before comparing.
            EXPECT_EQ(w.HtmlMailText->Text().replace(QChar(11), QStringLiteral("\r\n")), typed);
            for (const QString &run : documentLook(*w.HtmlMailText->document()))
                EXPECT_FALSE(run.contains(QStringLiteral("Courier"))) << run.toStdString();
            w.CheckHTML->setChecked(true);
            settled(w);
            // The web view gives plain \n line ends.
            EXPECT_EQ(w.HtmlMail->toPlainText(), QString(typed).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        }
    }
}

// Copy, in either view, puts what is shown on the clipboard: no-break spaces (which Qt's own
// plain text makes spaces), tabs and blank runs, for a text and for a page.
TEST_F(MailView, CopyGivesWhatIsShown)
{
    setting("Account", "DisplayHTML", QStringLiteral("0")); // the web view without its warning
    frmMain &w = started();
    // The no-break spaces are the ones a plain-text copy would turn into ordinary spaces.
    const QString dose = QStringLiteral("Dose\u00a0: 5\u00a0mg/l ; « texte »");
    const QString text = dose + QStringLiteral("\r\nLAB002\t  Glycémie   1,02");
    const qint64 plain = addMessage({.date = QStringLiteral("2024/03/01 10:00:00"), .message = text});
    const qint64 page = addMessage({.date = QStringLiteral("2024/03/02 10:00:00"), .message = dose,
                                    .html = QStringLiteral("<p>Dose&nbsp;: 5&nbsp;mg/l ; &laquo; texte &raquo;</p>")});
    choose(w, "Inbox1-§");
    // Shows the message, clears the clipboard, then selects all and copies through the menu
    // handlers.
    const auto copied = [&](qint64 id) {
        click(w, w.lvMessagesModel->rowOfId(id));
        QGuiApplication::clipboard()->clear();
        w.mnuSelectAll_Click();
        w.mnuCopy_Click();
        return QGuiApplication::clipboard()->text();
    };
    for (const bool web : {false, true}) {
        SCOPED_TRACE(web ? "web view" : "text view");
        w.CheckHTML->setChecked(web);
        EXPECT_EQ(copied(plain), QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_EQ(copied(page), dose);
    }
}

TEST_F(MailView, ViewSettingsWebViewFixedFontAndZoom)
{
    // The zoom is the slider value plus 50: a stored 100 gives the label 150%, 0 gives 50, and 200
    // gives 250%.
    setting("Dysplay", "Zoom", QStringLiteral("100"));
    frmMain &w = started();
    EXPECT_EQ(w.Slider1->value(), 100);
    EXPECT_EQ(w.Zoom->text(), QStringLiteral("150%"));
    EXPECT_EQ(w.HtmlMailText->zoom(), 150);
    w.Slider1->setValue(0);
    EXPECT_EQ(w.HtmlMailText->zoom(), 50);
    // Moving the slider saves the new value.
    EXPECT_EQ(setting("Dysplay", "Zoom"), QStringLiteral("0"));
    w.Slider1->setValue(200);
    EXPECT_EQ(w.Zoom->text(), QStringLiteral("250%"));

    addMessage({.html = QStringLiteral("<p><span style=\"font-size:14pt\">Grand</span> texte</p>")});
    choose(w, "Inbox1-§");
    EXPECT_TRUE(w.HtmlMailText->isVisibleTo(&w));

    // The web view asks first while it is not the default.
    scriptedDialogs().answerMessage(vbCancel, QStringLiteral("format HTML pur"));
    w.CheckHTML->setChecked(true);
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    ASSERT_FALSE(scriptedDialogs().shown().isEmpty()) << "the web view asks first";
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Alerte de sécurité !"));
    EXPECT_FALSE(w.CheckHTML->isChecked());
    EXPECT_TRUE(w.Slider1->isEnabled());
    // OK opens the web view, which disables the slider and loads Temp.html from the work folder.
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("format HTML pur"));
    w.CheckHTML->setChecked(true);
    settled(w);
    EXPECT_FALSE(w.Slider1->isEnabled());
    EXPECT_TRUE(w.HtmlMail->isVisibleTo(&w));
    EXPECT_EQ(w.HtmlMail->LocationURL(), workFolder() + QStringLiteral("Temp.html"));
    EXPECT_TRUE(w.HtmlMail->toPlainText().contains(QStringLiteral("Grand texte")));
    w.CheckHTML->setChecked(false);
    settled(w);
    EXPECT_TRUE(w.HtmlMailText->isVisibleTo(&w));

    // The fixed font and back to the message's own fonts.
    w.Fonte->click();
    settled(w);
    EXPECT_EQ(setting("Account", "Courier"), QStringLiteral("1"));
    QTextCursor at(w.HtmlMailText->document());
    at.setPosition(2);
    EXPECT_EQ(at.charFormat().font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(at.charFormat().fontPointSize(), 10);
    EXPECT_FALSE(w.HtmlMailText->textCursor().hasSelection());
    // Ticked, every display sets the fixed font and leaves nothing selected.
    w.lvMessages_DblClick();
    settled(w);
    QTextCursor again(w.HtmlMailText->document());
    again.setPosition(2);
    EXPECT_EQ(again.charFormat().font().family(), QStringLiteral("Courier New"));
    EXPECT_FALSE(w.HtmlMailText->textCursor().hasSelection());
    w.Fonte->click();
    settled(w);
    EXPECT_EQ(setting("Account", "Courier"), QStringLiteral("0"));
    QTextCursor back(w.HtmlMailText->document());
    back.setPosition(2);
    EXPECT_EQ(back.charFormat().fontPointSize(), 14);
    EXPECT_NE(back.charFormat().font().family(), QStringLiteral("Courier New"));

    // Another message: clearing the box never brings back the document of the one before.
    addMessage({.date = QStringLiteral("2024/05/01 00:00:00"), .message = QStringLiteral("autre message")});
    choose(w, "Inbox1-§");
    // The box is unticked without a click, and SetFonte is called directly on a new message.
    w.Fonte->setChecked(false);
    w.SetFonte();
    EXPECT_EQ(w.HtmlMailText->Text(), QStringLiteral("autre message"));
}

TEST_F(MailView, TheWebViewIsTheDefaultWithDisplayHtml0)
{
    // With this setting, the web view is ticked at start without a warning, and turning it off and
    // on again shows none either.
    setting("Account", "DisplayHTML", QStringLiteral("0"));
    frmMain &w = started();
    EXPECT_TRUE(w.CheckHTML->isChecked());
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty()) << "no warning";
    addMessage({});
    choose(w, "Inbox1-§");
    EXPECT_TRUE(w.HtmlMail->isVisibleTo(&w));
    w.CheckHTML->setChecked(false);
    w.CheckHTML->setChecked(true);
    EXPECT_TRUE(scriptedDialogs().shown().isEmpty());
}
