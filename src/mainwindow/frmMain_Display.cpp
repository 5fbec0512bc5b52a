// Showing a message: received mail (DisplayMessage) with its decryption, attachments and
// laboratory results; outbox, sent and deleted messages (afficheBox); the view settings.
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "common/procedures/ProgramProcedures.h"
#include "common/smallwindows/Forms.h"
#include "crypt/ApiCrypt.h"
#include "crypt/EnCryptX.h"
#include "crypt/frmPassword.h"
#include "mailstore/mime/FileBytes.h"
#include "mailstore/mime/vbMime.h"
#include "mainwindow/display/DisplaySteps.h"
#include "mainwindow/display/Hprim.h"
#include "mainwindow/display/LargeMessage.h"
#include "mainwindow/display/MailBrowser.h"
#include "mainwindow/display/TextToHTML.h"
#include "mainwindow/display/ViewSettings.h"
#include "mainwindow/display/WorkFolder.h"
#include "platform/error/VbError.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSlider>
#include <QSqlRecord>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QThread>
#include <QTreeWidget>

#include "controls/scrollpicture/ZeltoScrollPictBox.h"

using DisplaySteps::MessageKind;
using Format = zelto::TextControl::Format;

namespace {

const QStringList ShownTables = {QStringLiteral("Mails"), QStringLiteral("Outbox"), QStringLiteral("Sent"),
                                 QStringLiteral("Trash")};
const QString CrLf = QStringLiteral("\r\n");
constexpr int MaxInlineNames = 1024;

// A page over this size is a large message: its plain text goes to the views as text (one
// paragraph a line, laid out as it is scrolled to, where the page's line breaks would
// make one paragraph laid out whole), and its RTF copy is written when it is asked for.
constexpr qint64 LargePageBytes = 512 * 1024;

QString text(const QSqlRecord &r, const char *column)
{
    return r.value(QLatin1String(column)).toString();
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One row of a message table by id; nullopt when it is gone or cannot be read. A base
// held by another program throws (3045): the message is shown once it is free. The text and
// the page come as their stored bytes (UTF-8): a large one is decoded away from the window.
std::optional<QSqlRecord> messageRow(const QString &table, qint64 id)
{
    try {
        const QString name = zelto::db::quoteIdentifier(table, ShownTables);
        // Read from the base each time: bases opened in turn need not have the same columns.
        QStringList columns;
        for (const QString &column : Conn.columns(table)) {
            const QString quoted = zelto::db::quoteIdentifier(column);
            if (column.compare(QLatin1String("Message"), Qt::CaseInsensitive) == 0 ||
                column.compare(QLatin1String("HTMLMessage"), Qt::CaseInsensitive) == 0)
                columns << QStringLiteral("CAST(%1 AS BLOB) AS %1").arg(quoted);
            else
                columns << quoted;
        }
        const QString select = QStringLiteral("SELECT ") +
                               (columns.isEmpty() ? QStringLiteral("*") : columns.join(u',')) +
                               QStringLiteral(" FROM ") + name + QStringLiteral(" WHERE id = ?");
        const zelto::db::Rows rows = Conn.query(select, {id});
        if (!rows.isEmpty())
            return rows.first();
    } catch (const zelto::VbError &e) {
        if (e.number() == zelto::vberr::JetFileInUse)
            throw;
    }
    return std::nullopt;
}

// The stored bytes of one attachment, at most its first `limit` for a limit not -1; empty
// when the row is gone.
QByteArray attachmentData(qint64 id, qint64 limit = -1)
{
    try {
        if (limit >= 0)
            return Conn.scalar(QStringLiteral("SELECT substr(filedata, 1, ?) FROM attachments WHERE id = ?"), {limit, id})
                .toByteArray();
        return Conn.scalar(QStringLiteral("SELECT filedata FROM attachments WHERE id = ?"), {id}).toByteArray();
    } catch (const zelto::VbError &) {
        return {};
    }
}

// Names one message of one table, for the pass code kept while it is on show.
QString messageKey(const QString &table, qint64 id)
{
    return table + QLatin1Char(':') + QString::number(id);
}

} // namespace

// What one display of a received message keeps while it runs.
struct frmMain::DisplayRun {
    qint64 id = 0;          // the message shown: its row may move while events run
    QString tmp;            // the work folder, "" when it could not be made
    QString body;           // the working body
    bool htmlView = false;
    bool hasAttachments = false;
    QList<InlinePart> parts; // the listed attachments the page may show, in the list's order
    // The work folder's names given so far (lower case), its own pages' first.
    QSet<QString> workNames = {QStringLiteral("temp.html"), QStringLiteral("temp.rtf"), QStringLiteral("tmp.rtf"),
                               QStringLiteral("tmp.htm"), QStringLiteral("archive")};
    QString splitText;      // the last text cut into lines
    bool exportAtEnd = false;
    bool hprimOnPlainPath = false;
    bool failurePending = false;
    bool largePlain = false; // a large plain text, given to the views as text
    bool textPending = false; // the text view's text is still to be taken
    std::optional<QStringList> lines; // the shown text already cut into lines (a large one)
};

// ---------------------------------------------------------------------- the views

void frmMain::designViews()
{
    HtmlMail = new MailBrowser(this);
    HtmlMail->setObjectName(QStringLiteral("HtmlMail"));
    HtmlMailText = new zelto::TextControl(this);
    HtmlMailText->setObjectName(QStringLiteral("HtmlMailText"));
    HtmlMailText->setReadOnly(true);
    HtmlMailText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                          Qt::LinksAccessibleByMouse);
    connect(HtmlMailText, &zelto::TextControl::Error, this, [this] { TextViewError = true; });

    QStyle *style = QApplication::style();
    TabStrip1Images = {QIcon(), style->standardIcon(QStyle::SP_MessageBoxWarning),
                       style->standardIcon(QStyle::SP_FileIcon)};

    connect(CheckHTML, &QCheckBox::toggled, this, [this] { CheckHTML_Click(); });
    connect(Slider1, &QSlider::valueChanged, this, [this] { Slider1_Change(); });
    connect(ExportHPRIM, &QPushButton::clicked, this, &frmMain::ExportHPRIM_Click);
}

void frmMain::relayoutTabCorner()
{
    TabStrip1->setCornerWidgets({ExportHPRIM, CheckHTML, Fonte, Text1, Slider1, Zoom});
}

void frmMain::setTabImage(int tab, int image)
{
    TabStrip1->Tabs->setTabIcon(tab, TabStrip1Images.value(image));
    TabStrip1->Tabs->setTabData(tab, image);
}

void frmMain::ExportHPRIM_Click()
{
    if (deferWhileBusy([this] { ExportHPRIM_Click(); }))
        return;
    emit ExportRequested();
}

void frmMain::askPassCode(const QString &address, const QString &table, qint64 id)
{
    // Once per message shown: showing it again (another view, the header, a refresh, a
    // drop that lists it again) takes the code already given for it.
    const QString message = messageKey(table, id);
    if (message == passCodeMessage_) {
        PassCode = passCodeKept_;
        PassCodeAddress = address;
        return;
    }
    PassCodeAddress = address;
    frmPassword::Show();
    // The window takes the address; it stays the shown message's for the attachment save.
    PassCodeAddress = address;
    passCodeMessage_ = message;
    passCodeKept_ = PassCode;
}

// ---------------------------------------------------------------------- laboratory results

void frmMain::labTest(const QString &text)
{
    if (Hprim::HasLabBlock(text))
        labFound();
}

void frmMain::labFound()
{
    Tableur[0]->setEnabled(true);
    Tableur[1]->setEnabled(true);
    MsgTool[7]->show();
    MsgTool[8]->show();
}

void frmMain::resultRecognised(DisplayRun &run)
{
    HprimHeader = Hprim::Header(HprimLines);
    ExportHPRIM->setText(QStringLiteral("E&xporter HPRIM"));
    relayoutTabCorner();
    if (!CurrentExported && AutoExportOn)
        run.exportAtEnd = true;
}

void frmMain::hprimRecognise(DisplayRun &run, bool plainSite, bool quoteFix)
{
    resultRecognised(run);
    if (plainSite) {
        patientRecognition(run);
        run.hprimOnPlainPath = true;
    }
    Hprim::AppendBody(HprimBody, HprimLines, quoteFix);
}

void frmMain::hprimSite(DisplayRun &run, const QString &text, bool quoteFix)
{
    if (run.failurePending)
        return;
    HprimLines = Hprim::Split(text, run.splitText);
    if (Hprim::IsResult(HprimLines))
        hprimRecognise(run, false, quoteFix);
}

// At the plain site, the attachments listed: the results sent as text files when the body (a
// covering note) holds none, and the files whose text is filed as a result.
void frmMain::attachedResults(DisplayRun &run)
{
    if (IsApicryptMessage || IsZeltoCryptMessage)
        return;
    HprimText::MessageResults found =
        HprimText::ResultsOf(HprimBody, lvAttachments->topLevelItemCount(), [this](qsizetype i, qint64 limit) {
            return attachmentData(lvAttachments->topLevelItem(int(i))->data(0, Qt::UserRole).toLongLong(), limit);
        });
    ResultFiles = std::move(found.resultFiles);
    if (found.inBody || found.attached.isEmpty())
        return;
    AttachedResults = std::move(found.attached);
    HprimLines = AttachedResults.first().lines;
    labTest(AttachedResults.first().text);
    // The note stays the shown text, in its own font; the subject names the patient.
    resultRecognised(run);
    patientRecognition(run);
}

void frmMain::patientRecognition(DisplayRun &run)
{
    if (run.failurePending || !Hprim::PatientRecognisable(CurrentSubject, HprimLines))
        return;
    const QString patient = Hprim::Patient(HprimLines);
    CurrentSubject = QStringLiteral("-=> ") + patient + QStringLiteral(" - ") + CurrentSubject;
    // Bound: the names come from the message. A refused update changes nothing.
    Hprim::RecordPatient(Conn, CurrentMessageId, patient);
    if (const int row = lvMessagesModel->rowOfId(run.id); row >= 0)
        lvMessagesModel->setSubjectAt(row, CurrentSubject);
    lvMessages->viewport()->update();
}

// ---------------------------------------------------------------------- received mail

bool frmMain::DisplayMessage(int index)
{
    const QScopedValueRollback busy(displaying_, true);
    ++displaySerial_;
    DisplayRun run;
    // Taken before anything lets events run.
    run.id = lvMessagesModel->idAt(index);
    if (passCodeMessage_ != messageKey(CurrentTable, run.id))
        passCodeMessage_.clear();

    // 1-7
    HtmlMailText->hide();
    HtmlMail->hide();
    Forms::SetHourglass();
    run.htmlView = CheckHTML->isChecked();
    TabStrip1->Tabs->setCurrentIndex(0);
    ExportHPRIM->setEnabled(true);
    ExportHPRIM->setVisible(true);
    ExportHPRIM->setText(QStringLiteral("E&xporter"));
    relayoutTabCorner();
    Tableur[0]->setEnabled(false);
    Tableur[1]->setEnabled(false);
    MsgTool[7]->hide();
    MsgTool[8]->hide();
    // Nothing of the previous message may be taken for this one (a reply quoting it).
    clearShownMessage();
    rtfPending_ = false;

    if (std::exchange(largeShown_, false))
        zelto::GiveMemoryBack();

    // 8. The work files of the previous message go first.
    WorkFolder::Clear();
    try {
        run.tmp = WorkFolder::Path();
    } catch (const zelto::VbError &) {
        run.failurePending = true;
    }

    // 9-10
    const qint64 id = run.id;
    shownId_ = id;
    shownTable_ = CurrentTable;
    CurrentMessageId = QString::number(id);
    const std::optional<QSqlRecord> row = messageRow(CurrentTable, id);
    zelto::db::Rows attachments;
    try {
        // Names and sizes only: an attachment's bytes are read when it is opened or saved.
        // A name is read as its stored bytes: as text, SQLite's conversion of a name of
        // megabytes (an enclosed message's subject) costs more than the rest of the display.
        attachments = Conn.query(QStringLiteral("SELECT id, CAST(filename AS BLOB) AS filename, contentid, "
                                                "length(filedata) AS size FROM attachments WHERE email = ? ORDER BY id"),
                                 {id});
    } catch (const zelto::VbError &) {
    }
    const QSqlRecord r = row.value_or(QSqlRecord());

    // 11-15
    const QString subject = text(r, "Subject");
    if (r.value(QStringLiteral("Priority")).toInt() == 1 && !r.value(QStringLiteral("Priority")).isNull()) {
        setTabImage(0, 1);
        TabStrip1->Tabs->setTabToolTip(0, QStringLiteral("Message de Haute Priorité"));
    } else {
        setTabImage(0, 0);
        TabStrip1->Tabs->setTabToolTip(0, QString());
    }
    // A large message's text is decoded, shown and written away from the window's thread.
    const QByteArray storedBody = r.value(QStringLiteral("Message")).toByteArray();
    const QByteArray storedHtml = r.value(QStringLiteral("HTMLMessage")).toByteArray();
    const bool largeRoad = !run.tmp.isEmpty() && attachments.isEmpty() &&
                           LargeMessage::Takes(subject, storedBody, storedHtml);
    if (!largeRoad) {
        run.body = text(r, "Message");
        labTest(run.body);
    }
    CurrentDate = text(r, "Date");
    CurrentFrom = text(r, "From");
    CurrentSubject = subject;
    const QString patient = text(r, "Patient");
    if (!CurrentSubject.startsWith(QLatin1String("-=>")) && !patient.isEmpty())
        CurrentSubject = DisplaySteps::PatientSubject(CurrentSubject, patient);
    CurrentOwner = text(r, "Owner");
    CurrentExported = r.value(QStringLiteral("HPRIMExported")).toInt() != 0;

    // 16. The kind of message and the decryption of its text.
    const MessageKind kind = DisplaySteps::DetectMessageKind(subject, run.body);
    cmdSave->setProperty("Tag", DisplaySteps::KindMarker(kind));
    switch (kind) {
    case MessageKind::Plain:
        PassCode = EnCryptX::BuiltInKey();
        break;
    case MessageKind::ZeltoCrypt:
        IsZeltoCryptMessage = true;
        MessageCipher = std::make_unique<EnCryptX>();
        askPassCode(BareAddress(CurrentFrom), CurrentTable, id);
        if (!run.body.isEmpty())
            hprimSite(run, run.body, false);
        break;
    case MessageKind::Apicrypt: {
        IsApicryptMessage = true;
        QString folder = ApicryptFolder;
        if (!ApiCrypt::CheckApicryptInstall(folder, ApicryptUserId, false)) {
            PassCode = EnCryptX::BuiltInKey();
            cmdSave->setProperty("Tag", QString());
        } else if (!run.body.isEmpty()) {
            const QString decrypted = ApiCrypt::DecryptApicryptText(run.body, folder, false);
            if (decrypted.isEmpty()) {
                // The stored text stays on show.
                run.failurePending = true;
                ApiCrypt::ShowDecryptionFailure(false, this);
            } else {
                run.failurePending = false;
                run.body = decrypted;
                labTest(run.body);
                hprimSite(run, run.body, true);
            }
            run.body = DisplaySteps::QuoteFix(run.body);
        }
        break;
    }
    }

    // 17-21
    HtmlMail->Navigate(QStringLiteral("about:blank"));
    QString html = largeRoad ? QString() : text(r, "HTMLMessage");
    // A page with nothing to read never hides the text (rows stored by older versions).
    if (!html.isEmpty() && !run.body.trimmed().isEmpty() && vbMime::ShowsNothing(html))
        html.clear();
    CurrentHtml = html;
    const QString header = text(r, "Header");
    if (!m_MailHeader)
        m_MailHeader = action(QStringLiteral("m_MailHeader"));
    const bool headerFlag = m_MailHeader && m_MailHeader->isChecked();
    lvAttachments->clear();
    for (QWidget *w : {static_cast<QWidget *>(PreView1), static_cast<QWidget *>(Preview),
                       static_cast<QWidget *>(TXTextPreview), static_cast<QWidget *>(ezDICOMX1)})
        w->hide();
    EnCryptX displayCipher;

    // 22. The attachments.
    const QString marker = cmdSave->property("Tag").toString();
    for (const QSqlRecord &a : std::as_const(attachments)) {
        const QString name = OperationFichier::SafeFileName(text(a, "filename"));
        const qint64 attachmentId = a.value(QStringLiteral("id")).toLongLong();
        if (name == QLatin1String("ZeltoCrypt.rtf")) {
            showZeltoCryptBody(run, displayCipher, attachmentData(attachmentId));
        } else if (!name.isEmpty()) {
            run.hasAttachments = true;
            if (marker == QLatin1String("ApiCrypt")) {
                listApicryptAttachments(run, attachmentId, attachmentData(attachmentId));
                continue;
            }
            // Listed only: its work file is written when it is previewed, opened, saved,
            // exported or shown inline.
            auto *item = new QTreeWidgetItem(lvAttachments);
            item->setText(0, name);
            item->setText(1, QString::number(a.value(QStringLiteral("size")).toLongLong()));
            item->setData(0, Qt::UserRole, attachmentId);
            const QString workName = WorkFolder::FreeName(name, run.workNames);
            item->setData(0, WorkNameRole, workName);
            if (run.parts.size() < MaxInlineNames)
                run.parts.append({name, text(a, "contentid"), InlineReference(workName)});
        }
    }

    // 23-27. Plain and HTML messages.
    if (!IsZeltoCryptMessage && !run.tmp.isEmpty()) {
        const QString tempHtml = run.tmp + QStringLiteral("Temp.html");
        const QString tempRtf = run.tmp + QStringLiteral("Temp.rtf");
        QFile::remove(tempRtf);
        if (largeRoad) {
            showLargeMessage(run, {storedBody, storedHtml, headerFlag ? header + CrLf + CrLf : QString()}, tempHtml,
                             headerFlag);
            return headerFlag;
        }
        if (!html.isEmpty()) {
            QString shown = headerFlag ? header + CrLf + CrLf + html : html;
            if (run.hasAttachments) {
                QList<qsizetype> used;
                shown = LinkInlineAttachments(shown, run.parts, &used);
                writeInlineWorkFiles(used);
            }
            QString path = tempHtml;
            vbMime::SaveStr2File(zelto::toAnsiHtml(shown + CrLf), path);
            loadTextView(run, tempHtml, tempRtf);
            CurrentHtml = shown;
        } else {
            const QString shown = headerFlag ? header + CrLf + CrLf + run.body : run.body;
            try {
                TextToHTML(shown, tempHtml);
            } catch (const zelto::VbError &) {
                run.failurePending = true;
            }
            loadTextView(run, tempHtml, tempRtf, &shown);
            if (IsApicryptMessage) {
                takeShownText(run);
                HtmlMailText->setText(run.body);
                run.htmlView = false;
            }
            CurrentHtml = zelto::fromAnsi(readBytes(tempHtml));
        }
        if (run.htmlView) {
            if (run.largePlain)
                HtmlMail->ShowText(headerFlag ? header + CrLf + CrLf + run.body : run.body);
            else
                HtmlMail->Navigate(tempHtml);
            HtmlMail->show();
            HtmlMail->raise();
        } else {
            HtmlMailText->show();
            HtmlMailText->raise();
        }
        if (run.textPending && HtmlMailText->Loading()) {
            // The last steps take the whole page's text: they run once it is built, from the
            // window's loop, the display under way until then.
            const quint64 serial = displaySerial_;
            displayRest_ = serial;
            zelto::PageBuild::of(HtmlMailText)->whenWhole([this, run, headerFlag, serial]() mutable {
                if (displayRest_ != serial || displaySerial_ != serial)
                    return;
                displayRest_ = 0;
                takeShownText(run);
                endDisplay(run, headerFlag);
                runDeferred();
            });
            return headerFlag;
        }
        if (run.textPending)
            takeShownText(run);
    }
    return endDisplay(run, headerFlag);
}

bool frmMain::endDisplay(DisplayRun &run, bool headerFlag)
{
    const qint64 id = run.id;
    // 28-29
    if (!run.lines)
        HprimBody.replace(QChar(11), CrLf);
    if (!run.splitText.isEmpty()) {
        if (Hprim::IsResult(HprimLines))
            patientRecognition(run);
    } else {
        HprimLines = run.lines ? *std::exchange(run.lines, std::nullopt) : Hprim::Split(HprimBody, run.splitText);
        if (run.hasAttachments)
            attachedResults(run);
        if (AttachedResults.isEmpty() && Hprim::IsResult(HprimLines))
            hprimRecognise(run, true, true);
    }

    // 30-35
    if (run.hasAttachments) {
        TabStrip1->Tabs->setTabText(1, QStringLiteral("Pièces jointes"));
        setTabImage(1, 2);
    } else {
        TabStrip1->Tabs->setTabText(1, QStringLiteral("___"));
        setTabImage(1, 0);
    }
    if (Fonte->isChecked())
        SetFonte();
    else if (run.hprimOnPlainPath)
        applyCourier();
    ShownItemIndex = lvMessagesModel->rowOfId(id);
    if (!Timer1.isActive())
        Timer1.start();
    Forms::SetArrow();
    displaying_ = false;
    if (run.exportAtEnd)
        ExportHPRIM_Click();
    return headerFlag;
}

void frmMain::loadTextView(DisplayRun &run, const QString &htmlFile, const QString &rtfFile, const QString *plain)
{
    TextViewError = false;
    const bool large = QFileInfo(htmlFile).size() > LargePageBytes;
    run.largePlain = large && plain;
    bool loaded = true;
    if (run.largePlain)
        HtmlMailText->setText(*plain);
    else
        loaded = HtmlMailText->Load(htmlFile, Format::Html);
    if (loaded) {
        run.failurePending = false;
        if (large)
            rtfPending_ = true;
        else
            HtmlMailText->Save(rtfFile, Format::Rtf);
    } else {
        HtmlMailText->clear();
        run.failurePending = true;
    }
    // Taken once the views show the message's beginning (a large page is still being built).
    run.textPending = true;
    CurrentRtf = rtfPending_ ? QString() : zelto::fromAnsi(readBytes(rtfFile));
}

void frmMain::showLargeMessage(DisplayRun &run, LargeMessage::Stored stored, const QString &page, bool headerFlag)
{
    const bool html = !stored.html.isEmpty();
    largeShown_ = true;
    const QString beginning = LargeMessage::Beginning(stored);
    auto work = std::make_shared<LargeMessage::Work>(std::move(stored), page, WorkFolder::Generation());
    const std::function<QString()> whole = [work] { return work->shown(); };
    TextViewError = false;
    run.failurePending = false;
    run.largePlain = !html;
    rtfPending_ = true;
    CurrentRtf.clear();
    if (html)
        HtmlMailText->LoadLargePage(beginning, whole, run.tmp);
    else
        HtmlMailText->setLargeText(beginning, whole);
    if (run.htmlView) {
        if (html)
            HtmlMail->ShowLargePage(beginning, whole, page);
        else
            HtmlMail->ShowLargeText(beginning, whole);
        HtmlMail->show();
        HtmlMail->raise();
    } else {
        HtmlMailText->show();
        HtmlMailText->raise();
    }
    run.textPending = true;

    // The last steps once the whole is in the text view and the page file written, then the
    // text cut into lines away from the window's thread.
    const quint64 serial = displaySerial_;
    displayRest_ = serial;
    struct Join {
        bool written = false;
        std::function<void()> whole;
    };
    auto join = std::make_shared<Join>();
    auto last = [this, run, headerFlag, serial, work, html, page]() mutable {
        if (displayRest_ != serial || displaySerial_ != serial)
            return;
        CurrentHtml = work->currentHtml;
        if (work->labBlock)
            labFound();
        if (!work->unwritten.isEmpty()) {
            // Told as any page file that cannot be written.
            QString path = page;
            if (html)
                vbMime::SaveStr2File(work->unwritten, path);
            else
                run.failurePending = true;
        }
        takeShownText(run);
        struct Cut {
            QString body;
            QString split;
            QStringList lines;
        };
        auto cut = std::make_shared<Cut>();
        cut->body = HprimBody;
        QThread *thread = QThread::create([cut] {
            cut->body.replace(QChar(11), CrLf);
            cut->lines = Hprim::Split(cut->body, cut->split);
        });
        connect(thread, &QThread::finished, this, [this, run, headerFlag, serial, cut]() mutable {
            if (displayRest_ != serial || displaySerial_ != serial)
                return;
            displayRest_ = 0;
            HprimBody = std::move(cut->body);
            run.lines = std::move(cut->lines);
            endDisplay(run, headerFlag);
            runDeferred();
        });
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    };
    LargeMessage::Start(work, this, [join] {
        join->written = true;
        if (join->whole)
            std::exchange(join->whole, {})();
    });
    zelto::PageBuild::of(HtmlMailText)->whenWhole([join, last]() mutable {
        if (join->written)
            last();
        else
            join->whole = last;
    });
}

void frmMain::takeShownText(DisplayRun &run)
{
    // The window answers meanwhile; what would change the list waits for the display.
    HtmlMailText->FinishLoading();
    HprimBody = HtmlMailText->Text();
    run.textPending = false;
}

QString frmMain::ShownRtf()
{
    if (std::exchange(rtfPending_, false))
        CurrentRtf = zelto::fromAnsi(HtmlMailText->SaveToMemory(Format::Rtf));
    return CurrentRtf;
}

void frmMain::showZeltoCryptBody(DisplayRun &run, EnCryptX &cipher, const QByteArray &data)
{
    const std::optional<QByteArray> decrypted = DisplaySteps::DecryptZeltoCrypt(cipher, data, PassCode);
    if (!decrypted) {
        // No pass code, or not this one: a plain note, never the cipher's bytes.
        const QString note = PassCode.isEmpty() ? DisplaySteps::MissingKeyNote : EnCryptX::WrongKeyMessage;
        HtmlMailText->setText(note);
        HprimBody = note;
        CurrentRtf.clear();
        CurrentHtml.clear();
        run.failurePending = true;
        HtmlMailText->show();
        HtmlMailText->raise();
        return;
    }
    run.failurePending = false;
    const QString rtf = zelto::fromAnsi(*decrypted);
    TextViewError = false;
    if (run.tmp.isEmpty()) {
        if (!HtmlMailText->LoadFromMemory(*decrypted, Format::Rtf))
            HtmlMailText->LoadFromMemory(*decrypted, Format::PlainText);
    } else {
        QString rtfPath = run.tmp + QStringLiteral("Tmp.rtf");
        vbMime::SaveStr2File(*decrypted, rtfPath);
        HtmlMailText->Load(rtfPath, Format::Rtf);
        if (TextViewError)
            HtmlMailText->Load(rtfPath, Format::PlainText);
    }
    HprimBody = HtmlMailText->Text();
    CurrentRtf = rtf;
    // Blanks and tabs of the result stay as they were, as in the text view.
    CurrentHtml = zelto::RtfPage(rtf);
    if (run.htmlView && !run.tmp.isEmpty()) {
        const QString htmPath = run.tmp + QStringLiteral("Tmp.htm");
        QFile::remove(htmPath);
        HtmlMail->Navigate(QStringLiteral("about:blank"));
        QString path = htmPath;
        vbMime::SaveStr2File(zelto::toAnsiHtml(CurrentHtml), path);
        HtmlMail->Navigate(htmPath);
        HtmlMail->show();
        HtmlMail->raise();
    } else {
        HtmlMailText->show();
        HtmlMailText->raise();
    }
}

void frmMain::listApicryptAttachments(DisplayRun &run, qint64 archiveId, const QByteArray &stored)
{
    QString folder = ApicryptFolder;
    const QString found = ApiCrypt::DecryptApicryptAttachments(zelto::fromAnsi(stored), folder, false);
    if (found.isEmpty()) {
        if (!ApiCrypt::LastError().isEmpty())
            ApiCrypt::ShowDecryptionFailure(true, this);
        return;
    }
    for (const QString &decryptedName : found.split(QLatin1Char('|'))) {
        // Listed, and written to the work folder, by what the name really says.
        const QString name = OperationFichier::SafeFileName(decryptedName);
        auto *item = new QTreeWidgetItem(lvAttachments);
        item->setText(0, name);
        item->setText(1, QString::number(stored.size()));
        item->setData(0, Qt::UserRole, archiveId);
        // Decrypted by the installation below: nothing is left to write later.
        item->setData(0, WorkFileRole, true);
        const QString workName = WorkFolder::FreeName(name, run.workNames);
        item->setData(0, WorkNameRole, workName);
        if (run.parts.size() < MaxInlineNames)
            run.parts.append({name, QString(), InlineReference(workName)});
        if (name.trimmed().isEmpty() || run.tmp.isEmpty())
            continue;
        const QString workPath = run.tmp + workName;
        // Taken out of the installation's folder in any case: decrypted data must not linger.
        const std::optional<QByteArray> bytes = ApiCrypt::TakeDecryptedAttachment(folder, decryptedName);
        if (bytes && AttachmentRiskLevel2(workPath))
            mime_files::writeWholeFileNumber(workPath, *bytes);
        if (workPath.endsWith(QLatin1String(".HPR"), Qt::CaseInsensitive) &&
            !run.body.contains(QLatin1String("*FIN"))) {
            if (!QFile::exists(workPath)) {
                run.failurePending = true;
                continue;
            }
            run.failurePending = false;
            run.body = zelto::fromAnsi(readBytes(workPath)) + CrLf + QString(31, QLatin1Char('-')) + run.body;
            labTest(run.body);
            hprimSite(run, run.body, true);
            run.body = DisplaySteps::QuoteFix(run.body);
        }
    }
}

// ---------------------------------------------------------------------- outbox, sent, deleted

void frmMain::afficheBox(int index, const QString &table)
{
    // A message box (an Apicrypt failure) lets events run too.
    const QScopedValueRollback busy(displaying_, true);
    ++displaySerial_;
    // The work files of the message shown before (decrypted ones among them) go first.
    WorkFolder::Clear();
    TabStrip1->Tabs->setCurrentIndex(0);
    ExportHPRIM->setEnabled(false);
    ExportHPRIM->hide();
    relayoutTabCorner();
    const qint64 id = lvMessagesModel->idAt(index);
    if (passCodeMessage_ != messageKey(table, id))
        passCodeMessage_.clear();
    ClickedItemIndex = index;
    clearShownMessage();
    rtfPending_ = false;

    shownId_ = id;
    shownTable_ = table;
    const QSqlRecord r = messageRow(table, id).value_or(QSqlRecord());
    const QString subject = text(r, "Subject");
    QString body = text(r, "Message");
    QString html = text(r, "HTMLMessage");

    switch (DisplaySteps::DetectMessageKind(subject, body)) {
    case MessageKind::Plain:
        PassCode = EnCryptX::BuiltInKey();
        cmdSave->setProperty("Tag", QString());
        break;
    case MessageKind::Apicrypt: {
        cmdSave->setProperty("Tag", QStringLiteral("ApiCrypt"));
        IsApicryptMessage = true;
        QString folder = ApicryptFolder;
        if (ApiCrypt::CheckApicryptInstall(folder, ApicryptUserId, false) && !body.isEmpty()) {
            const QString decrypted = ApiCrypt::DecryptApicryptText(body, folder, false);
            if (!decrypted.isEmpty())
                body = decrypted;
            else
                ApiCrypt::ShowDecryptionFailure(false, this);
            body = DisplaySteps::QuoteFix(body);
            html.clear();
        }
        break;
    }
    case MessageKind::ZeltoCrypt:
        // Only the row's placeholder text is shown here and no attachment is decoded:
        // there is nothing to ask a pass code for.
        cmdSave->setProperty("Tag", QStringLiteral("Crypt"));
        MessageCipher = std::make_unique<EnCryptX>();
        break;
    }

    QString tempHtml;
    try {
        tempHtml = WorkFolder::File(QStringLiteral("Temp.html"));
        if (!html.isEmpty()) {
            QString path = tempHtml;
            vbMime::SaveStr2File(zelto::toAnsiHtml(html + CrLf), path);
        } else {
            TextToHTML(body, tempHtml);
        }
    } catch (const zelto::VbError &) {
    }
    if (CheckHTML->isChecked()) {
        HtmlMail->Navigate(tempHtml);
        HtmlMailText->Load(tempHtml, Format::Html);
        HtmlMail->show();
        HtmlMail->raise();
    } else {
        TextViewError = false;
        HtmlMailText->Load(tempHtml, Format::Html);
        HtmlMailText->show();
        HtmlMailText->raise();
    }

    lvAttachments->clear();
    const QString listed = text(r, "Attachements");
    if (listed.contains(QLatin1Char(';'))) {
        QStringList pieces = listed.split(QLatin1Char(';'));
        pieces.removeLast();
        for (const QString &piece : std::as_const(pieces))
            (new QTreeWidgetItem(lvAttachments))->setText(0, piece);
    } else if (!listed.isEmpty()) {
        (new QTreeWidgetItem(lvAttachments))->setText(0, listed);
    }
    // The attachment tab says whether this message has any (the tab refuses "___").
    const bool hasAttachments = lvAttachments->topLevelItemCount() > 0;
    TabStrip1->Tabs->setTabText(1, hasAttachments ? QStringLiteral("Pièces jointes") : QStringLiteral("___"));
    setTabImage(1, hasAttachments ? 2 : 0);
    ShownItemIndex = lvMessagesModel->rowOfId(id);
}

// ---------------------------------------------------------------------- view settings

void frmMain::CheckHTML_Click()
{
    // Shown again once the display under way has ended.
    if (deferWhileBusy([this] { CheckHTML_Click(); }))
        return;
    if (CheckHTML->isChecked()) {
        Text1->setEnabled(false);
        Slider1->setEnabled(false);
        Zoom->setEnabled(false);
        if (ViewSettings::DisplayHtml() != QLatin1String("0") && !ViewSettings::ConfirmHtmlView()) {
            CheckHTML->setChecked(false); // runs this handler again, cleared
            return;
        }
    } else {
        Text1->setEnabled(true);
        Slider1->setEnabled(true);
        Zoom->setEnabled(true);
    }
    const QModelIndex selected = lvMessages->currentIndex();
    if (!selected.isValid())
        return;
    if (CurrentTable != QLatin1String("Mails"))
        afficheBox(selected.row(), CurrentTable);
    else
        DisplayMessage(selected.row());
    runDeferred();
}

void frmMain::Fonte_Click()
{
    try {
        ViewSettings::SaveCourier(Fonte->isChecked());
    } catch (const zelto::VbError &) {
    }
    SetFonte();
}

void frmMain::applyCourier()
{
    CourierBackup = HtmlMailText->SaveToMemory(Format::Native);
    courierBackupSerial_ = displaySerial_;
    HtmlMailText->setSelection(0, int(HtmlMailText->Text().size()));
    HtmlMailText->setSelectionFont(QStringLiteral("Courier New"), 10);
    // Nothing stays selected (a stray key would act on the whole text); the view shows
    // its beginning.
    HtmlMailText->setSelection(0, 0);
    HtmlMailText->setSelectionFont(QStringLiteral("Courier New"), 10); // what is typed or pasted next
    HtmlMailText->verticalScrollBar()->setValue(0);
}

void frmMain::SetFonte()
{
    if (Fonte->isChecked()) {
        applyCourier();
        return;
    }
    // Only the shown message's own document is put back.
    if (courierBackupSerial_ == displaySerial_ && !CourierBackup.isEmpty())
        HtmlMailText->LoadFromMemory(CourierBackup, Format::Native);
}

void frmMain::Slider1_Change()
{
    const int zoom = ViewSettings::ZoomPercent(Slider1->value());
    HtmlMailText->setZoom(zoom);
    HtmlMailText->setGeometry(HtmlMail->geometry());
    Zoom->setText(QString::number(zoom) + QLatin1Char('%'));
    try {
        ViewSettings::SaveZoomSlider(Slider1->value());
    } catch (const zelto::VbError &) {
    }
}
