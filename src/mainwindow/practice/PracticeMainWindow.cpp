#include "mainwindow/practice/PracticeMainWindow.h"

#include "common/misc/Globals.h"
#include "mainwindow/display/MessageListModel.h"
#include "mainwindow/display/WorkFolder.h"
#include "mainwindow/frmMain.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/textcontrol/RtfWriter.h"
#include "practice/export/AutoExport.h"
#include "practice/export/ExportRoad.h"
#include "practice/export/frmImportFiles.h"
#include "practice/windows/frm_OuvrirBase.h"
#include "practice/windows/frmTableur.h"
#include "settings/users/frmLogin.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace practice {

namespace {

ExportEnvironment environment(frmMain &w)
{
    ExportEnvironment env = ExportEnvironment::fromProgram();
    try {
        env.workFolder = WorkFolder::Path();
    } catch (const zelto::VbError &) {
        // No safe work folder: the attachments cannot be read, which the export reports.
    }
    env.userCount = std::max(0, int(w.mnuUser.size()) - 1);
    env.mainWindow = &w;
    env.hideExportButton = [&w] {
        w.ExportHPRIM->hide();
        w.ExportHPRIM->setEnabled(false);
    };
    env.whenMailFree = [&w](const QString &key, std::function<void()> statement) {
        w.WhenBaseFree(key, std::move(statement));
    };
    return env;
}

// What the user corrected in the matching window on each message exported in this session,
// beside the lines as they came (ExportMessage::corrections), by message: applied again to the
// rows of its next export, never walked. A message whose lines have changed since (decrypted
// meanwhile) starts afresh.
struct KeptCorrections {
    QStringList lines;
    QList<QStringList> files;
    QHash<qsizetype, QHash<int, QString>> corrections;
};

QHash<QString, KeptCorrections> &keptCorrections()
{
    static QHash<QString, KeptCorrections> kept;
    return kept;
}

QList<QStringList> fileLines(const ExportMessage &m)
{
    QList<QStringList> files;
    for (const HprimText::AttachedResult &r : m.attachedResults)
        files << r.lines;
    return files;
}

ExportMessage shownMessage(frmMain &w)
{
    // The display lists attachments without writing them; the export reads their files.
    ExportMessage m;
    m.attachmentFiles = w.WriteAttachmentWorkFiles();
    m.id = w.CurrentMessageId;
    m.subject = w.CurrentSubject;
    m.subjectPatient = w.CurrentPatient;
    m.from = w.CurrentFrom;
    m.date = w.CurrentDate;
    m.owner = w.CurrentOwner;
    m.html = w.CurrentHtml;
    m.rtf = w.ShownRtf();
    m.exported = w.CurrentExported;
    m.apicrypt = w.IsApicryptMessage;
    m.hprim = w.ExportHPRIM->text() != QLatin1String("E&xporter");
    m.lines = w.HprimLines;
    m.attachedResults = w.AttachedResults;
    m.coveringNote = w.CoveringNote;
    m.resultFiles = w.ResultFiles;
    m.unreadParts = w.UnreadParts;
    m.enclosedOthers = w.EnclosedOthers;
    m.body = w.HprimBody;
    for (int i = 0; i < w.lvAttachments->topLevelItemCount(); ++i)
        m.attachments << w.lvAttachments->topLevelItem(i)->text(0);
    return m;
}

// The message list as the unread pass walks it.
class MainWindowList final : public UnreadList {
public:
    explicit MainWindowList(frmMain &w) : w_(w) {}
    int count() override { return w_.lvMessagesModel ? w_.lvMessagesModel->rowCount() : 0; }
    bool isBold(int item) override
    {
        return w_.lvMessagesModel->index(item, 0).data(Qt::FontRole).value<QFont>().bold();
    }
    void selectAndShow(int item) override
    {
        const QModelIndex index = w_.lvMessagesModel->index(item, 0);
        w_.lvMessages->selectRow(item);
        w_.lvMessages->scrollTo(index);
        w_.lvMessages_ItemClick(index);
    }
    QString shownMessageId() override { return w_.CurrentMessageId; }
    void markRead(const QString &id) override
    {
        const qint64 n = id.toLongLong();
        if (n != 0)
            w_.RunConfirmed({QStringLiteral("mark"), QString::number(n), QStringLiteral("1")});
    }
    void setNotBold(int item) override { w_.lvMessagesModel->refreshRow(item); }

private:
    frmMain &w_;
};

// The preview's double click exports the text under the caret.
class PreviewDoubleClick final : public QObject {
public:
    PreviewDoubleClick(frmMain &w) : QObject(w.TXTextPreview), w_(w) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonDblClick) {
            const QPoint at = static_cast<QMouseEvent *>(e)->position().toPoint();
            const int caret = w_.TXTextPreview->cursorForPosition(at).position();
            const QString word = WordAt(w_.TXTextPreview->toPlainText(), caret);
            if (!word.isEmpty())
                ExportPreviewText(w_, word);
            return true;
        }
        return false;
    }

private:
    frmMain &w_;
};

} // namespace

void ExportShownMessage(frmMain &w)
{
    ExportEnvironment env = environment(w);
    ExportMessage m = shownMessage(w);
    const auto kept = keptCorrections().constFind(m.id);
    if (kept != keptCorrections().cend() && kept->lines == m.lines && kept->files == fileLines(m))
        m.corrections = kept->corrections;
    ExportRoad road(env, m);
    road.ExportShownMessage();
    // The lines stay as they came; the report date rewrites the date text.
    if (m.corrections.isEmpty())
        keptCorrections().remove(m.id);
    else
        keptCorrections().insert(m.id, {m.lines, fileLines(m), m.corrections});
    w.CurrentDate = m.date;
}

void ShowLaboratoryTable(frmMain &w, int index)
{
    Tableur_Click(index, Conn, w.HprimLines, w.CurrentSubject);
}

void ShowImportWindow(frmMain &w)
{
    frmImportFiles window(environment(w), &w);
    window.Form_Load();
    zelto::dialogs::execDialog(&window);
}

void ExportPreviewText(frmMain &w, const QString &word)
{
    // The whole attachment's text, never a preview still being built.
    w.TXTextPreview->FinishLoading();
    ExportEnvironment env = environment(w);
    ExportMessage m = shownMessage(w);
    ExportRoad road(env, m);
    road.ExportAttachmentText(w.TXTextPreview->toPlainText(), zelto::toRtf(*w.TXTextPreview->document()), word);
}

void ExportUnreadMessages(frmMain &w)
{
    MainWindowList list(w);
    LancerExport(list, AutoExportOn);
}

void ConnectMainWindow(frmMain &w)
{
    QObject::connect(&w, &frmMain::ExportRequested, &w, [&w] { ExportShownMessage(w); });
    for (int i = 0; i < 2; ++i) {
        QObject::connect(w.Tableur[i], &QPushButton::clicked, &w, [&w, i] { ShowLaboratoryTable(w, i); });
        QObject::connect(w.MsgTool[7 + i], &QToolButton::clicked, &w, [&w, i] { ShowLaboratoryTable(w, i); });
    }
    QObject::connect(w.MsgTool[9], &QToolButton::clicked, &w, [&w] { ShowImportWindow(w); });
    QObject::connect(w.ExportPJ, &QPushButton::clicked, &w, [&w] { ExportPreviewText(w, QString()); });
    QObject::connect(w.Command3, &QPushButton::clicked, &w, [&w] { ExportUnreadMessages(w); });
    QObject::connect(w.m_user, &QMenu::triggered, &w, [](QAction *a) { mnuUser_Click(a->text()); });
    w.TXTextPreview->viewport()->installEventFilter(new PreviewDoubleClick(w));
    frmLogin::ShowBaseChooser = [](QWidget *) { frm_OuvrirBase::Show(); };
}

} // namespace practice
