// Showing a message: received mail (DisplayMessage) with its decryption, attachments and
// laboratory results; outbox, sent and deleted messages (afficheBox); the view settings.
// Each display makes one plan of the message (DisplayPlan.h) and both views show what it says.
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
#include "mainwindow/display/DisplayPlan.h"
#include "mainwindow/display/DisplaySteps.h"
#include "mainwindow/display/Hprim.h"
#include "mainwindow/display/MailBrowser.h"
#include "mainwindow/display/TextToHTML.h"
#include "mainwindow/display/ViewSettings.h"
#include "mainwindow/display/WorkFolder.h"
#include "platform/error/VbError.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"
#include "practice/export/DocumentText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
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
// The fixed-pitch font of the text view ("Fonte Courier", and a laboratory result's text).
const zelto::FixedFont Courier{QStringLiteral("Courier New"), 10};

QString text(const QSqlRecord &r, const char *column)
{
    return r.value(QLatin1String(column)).toString();
}

// One row of a message table by id, through `db`; nullopt when it is gone. Throws VbError
// (3045 when the base is held by another program).
std::optional<QSqlRecord> messageRow(zelto::db::Database &db, const QString &table, qint64 id)
{
    const zelto::db::Rows rows = db.query(QStringLiteral("SELECT * FROM ") + zelto::db::quoteIdentifier(table, ShownTables) +
                                              QStringLiteral(" WHERE id = ?"),
                                          {id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// What the display's worker step gives: the row, what is shown before its text (the header
// when asked) and its plan. `held` is set when the base is held by another program: the
// message is shown once it is free.
struct RowRead {
    QSqlRecord row;
    QString head;
    DisplayPlan::Plan plan;
    std::optional<zelto::VbError> held;
};

// The display's worker step: message `id`'s row read through `db` and its plan made. It runs
// on the window's thread for a small row and on a thread of its own for a large one, so what
// a message's text or page needs before any view reads it is done here. A row gone or that
// cannot be read is planned as empty.
void readAndPlan(RowRead &read, zelto::db::Database &db, const QString &table, qint64 id, bool headerFlag)
{
    try {
        read.row = messageRow(db, table, id).value_or(QSqlRecord());
    } catch (const zelto::VbError &e) {
        if (e.number() == zelto::vberr::JetFileInUse) {
            read.held = e;
            return;
        }
    }
    read.head = headerFlag ? text(read.row, "Header") + CrLf + CrLf : QString();
    read.plan = DisplayPlan::OfMessage(text(read.row, "Subject"), text(read.row, "Message"),
                                       text(read.row, "HTMLMessage"), read.head);
}

// The worker step through the window's connection; a held base throws (3045).
RowRead shownRow(const QString &table, qint64 id, bool headerFlag)
{
    RowRead read;
    readAndPlan(read, Conn, table, id, headerFlag);
    if (read.held)
        throw *read.held;
    return read;
}

// Whether a row may be large: more bytes, all its columns together, than a large page has
// characters (a character takes a byte at least). Its header, its recipients or its subject
// weigh as its text does (100,000 recipients are megabytes). Such a row is read away from
// the window's thread, all of it.
bool mayBeLarge(const QString &table, qint64 id)
{
    qint64 bytes = 0;
    for (const QString &column : Conn.columns(table)) {
        bytes += Conn.valueBytes(table, column, id);
        if (bytes > zelto::LargePageChars)
            return true;
    }
    return false;
}

// The display's page file of what the views show: the page as it is kept, or the text's
// own page (TextToHTMLPage), Windows-1252 with references for the rest.
QByteArray pageFile(const zelto::PageContent &shown, const QString &page)
{
    return zelto::toAnsiHtml(shown.html ? page + CrLf : TextToHTMLPage(shown.text));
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
    quint64 serial = 0;     // the display's number
    QString tmp;            // the work folder, "" when it could not be made
    quint64 generation = 0; // the work folder's content this display writes
    QString body;           // the working body
    QString head;           // what is shown before the text (the header, when asked)
    bool headerFlag = false;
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
    bool textPending = false; // the text view's text is still to be taken
    bool pageFileLater = false; // the page file is made and written on a thread
    DisplayPlan::Plan plan;
    std::optional<QStringList> lines; // the shown text already cut into lines (a large one)
};

// The page file of a large message, made and written on a thread.
struct frmMain::PageFileWritten {
    QString currentHtml;
    QByteArray bytes; // when it could not be written
    int error = 0;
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
    // The RTF copy of the shown message is made as its text view reads it.
    HtmlMailText->setKeepsRtf(true);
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

void frmMain::labTest(DisplayRun &run, const QString &text)
{
    run.plan.labBlock = run.plan.labBlock || DisplayPlan::HasLabBlock(text);
    if (run.plan.labBlock)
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
    // A ZeltoCrypt message's attachments are read with its pass code when they are opened.
    if (IsZeltoCryptMessage)
        return;
    QStringList names;
    for (int i = 0; i < lvAttachments->topLevelItemCount(); ++i)
        names << lvAttachments->topLevelItem(i)->text(0);
    // Results forwarded inside an enclosed message are found as attached ones are; a
    // decrypted Apicrypt attachment is its work file, a result file like any other.
    HprimText::MessageResults found = HprimText::ResultsOf(
        HprimBody, names,
        [this](qsizetype i, qint64 limit) {
            const QTreeWidgetItem *item = lvAttachments->topLevelItem(int(i));
            if (!IsApicryptMessage)
                return attachmentData(item->data(0, Qt::UserRole).toLongLong(), limit);
            QByteArray bytes;
            try {
                QFile file(attachmentPath(item));
                if (file.open(QIODevice::ReadOnly))
                    bytes = limit < 0 ? file.readAll() : file.read(limit);
            } catch (const zelto::VbError &) {
                // No work folder: nothing of it can be read.
            }
            return bytes;
        },
        DocumentText::EnclosedMessage);
    ResultFiles = std::move(found.resultFiles);
    AttachedResults = std::move(found.attached);
    UnreadParts = std::move(found.unread);
    EnclosedOthers = std::move(found.enclosedOthers);
    // A body that is a result is recognised as such; its attached results follow it.
    if (found.inBody || AttachedResults.isEmpty())
        return;
    CoveringNote = true;
    HprimLines = AttachedResults.first().lines;
    labTest(run, AttachedResults.first().text);
    // The note stays the shown text, in its own font; the subject names the patient.
    resultRecognised(run);
    patientRecognition(run);
}

void frmMain::patientRecognition(DisplayRun &run)
{
    if (run.failurePending || !Hprim::PatientRecognisable(CurrentSubject, HprimLines))
        return;
    const QString patient = Hprim::Patient(HprimLines);
    CurrentSubject = DisplaySteps::PatientSubject(CurrentSubject, patient);
    CurrentPatient = patient;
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
    DisplayRun run;
    run.serial = ++displaySerial_;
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
    // Nothing of the previous message may be taken for this one (a reply quoting it), nor
    // shown again; the views show this one in the font chosen.
    clearShownMessage();
    displayRest_ = 0;
    if (std::exchange(largeShown_, false))
        zelto::GiveMemoryBack();
    HtmlMailText->clear();
    HtmlMail->Navigate(QStringLiteral("about:blank"));
    HtmlMailText->setFixedFont(Fonte->isChecked() ? Courier : zelto::FixedFont());
    lvAttachments->clear();

    // 8. The work files of the previous message go first.
    WorkFolder::Clear();
    run.generation = WorkFolder::Generation();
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
    // The attachment tab says at once whether this message has any: it never shows the
    // caption of the message before while this one is read and built.
    const bool listed = std::any_of(attachments.cbegin(), attachments.cend(), [](const QSqlRecord &a) {
        const QString name = OperationFichier::SafeFileName(text(a, "filename"));
        return !name.isEmpty() && name != QLatin1String("ZeltoCrypt.rtf");
    });
    TabStrip1->Tabs->setTabText(1, listed ? QStringLiteral("Pièces jointes") : QStringLiteral("___"));
    setTabImage(1, listed ? 2 : 0);
    if (!m_MailHeader)
        m_MailHeader = action(QStringLiteral("m_MailHeader"));
    run.headerFlag = m_MailHeader && m_MailHeader->isChecked();

    if (mayBeLarge(CurrentTable, id)) {
        readLargeRow(run, attachments);
        return run.headerFlag;
    }
    RowRead read = shownRow(CurrentTable, id, run.headerFlag);
    run.head = read.head;
    const QSqlRecord &r = read.row;
    return displayRow(run, r, attachments, text(r, "Message"), text(r, "HTMLMessage"), std::move(read.plan));
}

void frmMain::readLargeRow(DisplayRun &run, const zelto::db::Rows &attachments)
{
    // The row is read, decoded and planned on a thread of its own, through a connection of
    // its own that waits for no held base either; the display goes on from the window's loop
    // once it is in, and counts as under way until then.
    auto read = std::make_shared<RowRead>();
    const QString base = Conn.path();
    const QString table = CurrentTable;
    const qint64 id = run.id;
    const bool headerFlag = run.headerFlag;
    displayRest_ = run.serial;
    ++readingRows_;
    QThread *thread = QThread::create([read, base, table, id, headerFlag] {
        try {
            zelto::db::Database db(base);
            db.setBusyWaitMs(0);
            readAndPlan(*read, db, table, id, headerFlag);
        } catch (const zelto::VbError &e) {
            if (e.number() == zelto::vberr::JetFileInUse)
                read->held = e;
        }
    });
    const QPointer<frmMain> self(this);
    connect(thread, &QThread::finished, this, [self, run, attachments, read]() mutable {
        if (self)
            --self->readingRows_;
        if (!self || self->unloaded_ || self->displayRest_ != run.serial || self->displaySerial_ != run.serial)
            return;
        frmMain &w = *self;
        w.displayRest_ = 0;
        const QScopedValueRollback busy(w.displaying_, true);
        try {
            // Not read while the base is held: shown once it is free.
            if (read->held)
                throw *read->held;
            run.head = read->head;
            const QSqlRecord &r = read->row;
            w.displayRow(run, r, attachments, text(r, "Message"), text(r, "HTMLMessage"), std::move(read->plan));
        } catch (const std::exception &e) {
            w.displayFailed(run.id, e);
        }
        w.displaying_ = false;
        w.runDeferred();
    });
    // Its connection must not outlive the program: the end waits for it.
    zelto::AddPageWorker(thread);
    thread->start();
}

bool frmMain::displayRow(DisplayRun &run, const QSqlRecord &r, const zelto::db::Rows &attachments, QString body,
                         QString html, DisplayPlan::Plan plan)
{
    const qint64 id = run.id;
    run.plan = std::move(plan);
    run.body = std::move(body);

    // 11-15
    const QString subject = text(r, "Subject");
    if (r.value(QStringLiteral("Priority")).toInt() == 1 && !r.value(QStringLiteral("Priority")).isNull()) {
        setTabImage(0, 1);
        TabStrip1->Tabs->setTabToolTip(0, QStringLiteral("Message de Haute Priorité"));
    } else {
        setTabImage(0, 0);
        TabStrip1->Tabs->setTabToolTip(0, QString());
    }
    if (run.plan.labBlock)
        labFound();
    CurrentDate = text(r, "Date");
    CurrentFrom = text(r, "From");
    CurrentSubject = subject;
    const QString patient = text(r, "Patient");
    if (!CurrentSubject.startsWith(QLatin1String("-=>")) && !patient.isEmpty()) {
        CurrentSubject = DisplaySteps::PatientSubject(CurrentSubject, patient);
        CurrentPatient = patient;
    }
    CurrentOwner = text(r, "Owner");
    CurrentExported = r.value(QStringLiteral("HPRIMExported")).toInt() != 0;

    // 16. The kind of message and the decryption of its text.
    cmdSave->setProperty("Tag", DisplaySteps::KindMarker(run.plan.kind));
    switch (run.plan.kind) {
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
                labTest(run, run.body);
                hprimSite(run, run.body, true);
            }
            run.body = DisplaySteps::QuoteFix(run.body);
        }
        break;
    }
    }

    // 20-22. The attachments.
    for (QWidget *w : {static_cast<QWidget *>(PreView1), static_cast<QWidget *>(Preview),
                       static_cast<QWidget *>(TXTextPreview), static_cast<QWidget *>(ezDICOMX1)})
        w->hide();
    EnCryptX displayCipher;
    const QString marker = cmdSave->property("Tag").toString();
    for (const QSqlRecord &a : attachments) {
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
        if (IsApicryptMessage && cmdSave->property("Tag").toString() == QLatin1String("ApiCrypt")) {
            // The decrypted text, in the text view.
            DisplayPlan::ShowText(run.plan, run.body, run.head);
            run.htmlView = false;
        }
        // The page as the display keeps it: its inline references name the attachments'
        // work files (the same shape, so the same road).
        QString page;
        if (run.plan.shown.html) {
            page = run.head + html;
            if (run.hasAttachments) {
                QList<qsizetype> used;
                page = LinkInlineAttachments(page, run.parts, &used);
                writeInlineWorkFiles(used);
                run.plan.shown.text = zelto::ShownPage(page);
            }
        }
        showPlan(run, page);
    }
    return finishDisplay(run);
}

void frmMain::showPlan(DisplayRun &run, const QString &page)
{
    const zelto::PageContent &shown = run.plan.shown;
    const QString tempHtml = run.tmp + QStringLiteral("Temp.html");
    TextViewError = false;
    run.failurePending = false;
    HtmlMailText->Show(shown, run.tmp);
    if (run.htmlView) {
        HtmlMail->Show(run.plan.webView(), tempHtml);
        HtmlMail->show();
        HtmlMail->raise();
    } else {
        HtmlMailText->show();
        HtmlMailText->raise();
    }
    run.textPending = true;
    if (!shown.large) {
        const QByteArray bytes = pageFile(shown, page);
        CurrentHtml = shown.html ? page : zelto::fromAnsi(bytes);
        pageWritten(run, WorkFolder::WriteIfCurrent(run.generation, tempHtml, bytes), bytes);
        return;
    }
    // Made and written away from the window's thread; the display's last steps wait for it.
    // What the message leaves is given back after the next display.
    largeShown_ = true;
    run.pageFileLater = true;
    auto written = std::make_shared<PageFileWritten>();
    pageFile_ = written;
    const quint64 generation = run.generation;
    QThread *thread = QThread::create([written, shown, page, tempHtml, generation] {
        const QByteArray bytes = pageFile(shown, page);
        written->currentHtml = shown.html ? page : zelto::fromAnsi(bytes);
        written->error = WorkFolder::WriteIfCurrent(generation, tempHtml, bytes);
        if (written->error)
            written->bytes = bytes;
    });
    const QPointer<frmMain> self(this);
    const quint64 serial = run.serial;
    connect(thread, &QThread::finished, this, [self, written, serial] {
        if (!self || self->displaySerial_ != serial)
            return;
        self->pageFileWritten_ = true;
        if (self->whenPageWritten_)
            std::exchange(self->whenPageWritten_, {})();
    });
    zelto::AddPageWorker(thread);
    pageFileWritten_ = false;
    whenPageWritten_ = {};
    thread->start();
}

void frmMain::pageWritten(DisplayRun &run, int error, const QByteArray &bytes)
{
    if (error == 0)
        return;
    if (run.plan.shown.html) {
        // Told as any page file that cannot be written.
        QString path = run.tmp + QStringLiteral("Temp.html");
        vbMime::SaveStr2File(bytes, path);
    } else {
        run.failurePending = true;
    }
}

bool frmMain::finishDisplay(DisplayRun &run)
{
    if (!HtmlMailText->Loading() && !run.pageFileLater) {
        if (run.textPending)
            takeShownText(run);
        keepRtfCopy(run);
        return endDisplay(run);
    }
    // The last steps take the whole page's text, its copy and its page file: they run once
    // it is built and written, from the window's loop, the display under way until then.
    const quint64 serial = run.serial;
    displayRest_ = serial;
    auto last = [this, run, serial]() mutable {
        if (displayRest_ != serial || displaySerial_ != serial)
            return;
        if (run.pageFileLater) {
            const auto written = std::exchange(pageFile_, {});
            CurrentHtml = written->currentHtml;
            pageWritten(run, written->error, written->bytes);
        }
        takeShownText(run);
        // The text cut into lines and the copy written away from the window's thread.
        struct Cut {
            QString body;
            QString split;
            QStringList lines;
            QByteArray rtf;
            QString currentRtf;
        };
        auto cut = std::make_shared<Cut>();
        cut->body = HprimBody;
        if (!IsZeltoCryptMessage)
            cut->rtf = HtmlMailText->ContentRtf();
        const QString rtfPath = run.tmp.isEmpty() ? QString() : run.tmp + QStringLiteral("Temp.rtf");
        const quint64 generation = run.generation;
        QThread *thread = QThread::create([cut, rtfPath, generation] {
            cut->body.replace(QChar(11), CrLf);
            cut->lines = Hprim::Split(cut->body, cut->split);
            if (!cut->rtf.isEmpty()) {
                cut->currentRtf = zelto::fromAnsi(cut->rtf);
                if (!rtfPath.isEmpty())
                    WorkFolder::WriteIfCurrent(generation, rtfPath, cut->rtf);
            }
        });
        connect(thread, &QThread::finished, this, [this, run, serial, cut]() mutable {
            if (displayRest_ != serial || displaySerial_ != serial)
                return;
            displayRest_ = 0;
            HprimBody = std::move(cut->body);
            if (!IsZeltoCryptMessage)
                CurrentRtf = std::move(cut->currentRtf);
            run.lines = std::move(cut->lines);
            endDisplay(run);
            runDeferred();
        });
        zelto::AddPageWorker(thread);
        thread->start();
    };
    const bool pageFileLater = run.pageFileLater;
    zelto::PageBuild::of(HtmlMailText)->whenWhole([this, serial, pageFileLater, last]() mutable {
        if (displayRest_ != serial || displaySerial_ != serial)
            return;
        if (!pageFileLater || pageFileWritten_)
            last();
        else
            whenPageWritten_ = last;
    });
    return run.headerFlag;
}

void frmMain::keepRtfCopy(DisplayRun &run)
{
    // A ZeltoCrypt body's copy is the RTF it came as.
    if (IsZeltoCryptMessage)
        return;
    const QByteArray rtf = HtmlMailText->ContentRtf();
    CurrentRtf = zelto::fromAnsi(rtf);
    if (!run.tmp.isEmpty() && !rtf.isEmpty())
        WorkFolder::WriteIfCurrent(run.generation, run.tmp + QStringLiteral("Temp.rtf"), rtf);
}

bool frmMain::endDisplay(DisplayRun &run)
{
    const qint64 id = run.id;
    // 28-29
    if (!run.lines)
        HprimBody.replace(QChar(11), CrLf);
    // A ZeltoCrypt body is read as results once decrypted; its clear text (the placeholder,
    // perhaps behind the sender's HPRIM header) counts only when the decrypted one holds none.
    QString decryptedSplit;
    const bool decryptedResults =
        IsZeltoCryptMessage && Hprim::IsResult(run.lines ? *run.lines : Hprim::Split(HprimBody, decryptedSplit));
    if (!run.splitText.isEmpty() && !decryptedResults) {
        // A decrypted body that is a result may have been taken from one of its files.
        if (run.hasAttachments && IsApicryptMessage)
            attachedResults(run);
        if (Hprim::IsResult(HprimLines))
            patientRecognition(run);
    } else {
        HprimLines = run.lines ? *std::exchange(run.lines, std::nullopt) : Hprim::Split(HprimBody, run.splitText);
        if (run.hasAttachments)
            attachedResults(run);
        if (!CoveringNote && Hprim::IsResult(HprimLines))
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
    // A result's text is set in the fixed-pitch font, through the page road as the display
    // (its place kept); the next message is shown in the font chosen again.
    if (run.hprimOnPlainPath)
        HtmlMailText->setFixedFont(Courier);
    ShownItemIndex = lvMessagesModel->rowOfId(id);
    if (!Timer1.isActive())
        Timer1.start();
    Forms::SetArrow();
    displaying_ = false;
    if (run.exportAtEnd)
        ExportHPRIM_Click();
    return run.headerFlag;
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
    // Received mail: made with its display, from the whole. The others: the text view's
    // copy, once it is whole.
    if (shownTable_ != QLatin1String("Mails"))
        return zelto::fromAnsi(HtmlMailText->ContentRtf());
    return CurrentRtf;
}

void frmMain::displayFailed(qint64 id, const std::exception &e)
{
    UnavailToolbar();
    HtmlMail->Navigate(QStringLiteral("about:blank"));
    HtmlMailText->clear();
    lvAttachments->clear();
    LastItemIndex = lvMessagesModel->rowOfId(id);
    // A message that could not be read from a held base is shown once it is free, when it
    // is still the one chosen.
    if (const auto *vb = dynamic_cast<const zelto::VbError *>(&e); vb && vb->number() == zelto::vberr::JetFileInUse) {
        const QString table = CurrentTable;
        LastItemIndex = -1;
        clearShownMessage();
        keepForFreeBase(QStringLiteral("show"), [this, id, table] {
            const int now = lvMessagesModel->rowOfId(id);
            if (table == CurrentTable && now >= 0 && clickedId_ == id && ShownItemIndex < 0)
                showListRow(now);
        });
    }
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
        run.textPending = false;
        HtmlMailText->show();
        HtmlMailText->raise();
        return;
    }
    run.failurePending = false;
    const QString rtf = zelto::fromAnsi(*decrypted);
    TextViewError = false;
    DisplayPlan::ShowRtf(run.plan, *decrypted);
    if (!run.tmp.isEmpty()) {
        QString rtfPath = run.tmp + QStringLiteral("Tmp.rtf");
        vbMime::SaveStr2File(*decrypted, rtfPath);
    }
    HtmlMailText->Show(run.plan.shown, run.tmp);
    run.textPending = true;
    CurrentRtf = rtf;
    // Blanks and tabs of the result stay as they were, as in the text view.
    CurrentHtml = zelto::RtfPage(rtf);
    if (run.htmlView && !run.tmp.isEmpty()) {
        QString htmPath = run.tmp + QStringLiteral("Tmp.htm");
        QFile::remove(htmPath);
        vbMime::SaveStr2File(zelto::toAnsiHtml(CurrentHtml), htmPath);
        HtmlMail->Show(run.plan.webView(), htmPath);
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
            QFile hpr(workPath);
            const QByteArray result = hpr.open(QIODevice::ReadOnly) ? hpr.readAll() : QByteArray();
            // Read as every result file is (UTF-8 when valid, its lines ended by CR, LF or
            // both), so that its results are known for the file's own.
            run.body = HprimText::CutLines(zelto::decodeMailText(result, {})).join(CrLf) + CrLf +
                       QString(31, QLatin1Char('-')) + run.body;
            labTest(run, run.body);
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
    displayRest_ = 0;
    // The work files of the message shown before (decrypted ones among them) go first.
    WorkFolder::Clear();
    const quint64 generation = WorkFolder::Generation();
    TabStrip1->Tabs->setCurrentIndex(0);
    ExportHPRIM->setEnabled(false);
    ExportHPRIM->hide();
    relayoutTabCorner();
    const qint64 id = lvMessagesModel->idAt(index);
    if (passCodeMessage_ != messageKey(table, id))
        passCodeMessage_.clear();
    ClickedItemIndex = index;
    clearShownMessage();
    // Shown in the message's own fonts, nothing of the one before kept.
    HtmlMailText->clear();
    HtmlMailText->setFixedFont({});

    shownId_ = id;
    shownTable_ = table;
    RowRead read = shownRow(table, id, false);
    const QSqlRecord &r = read.row;
    const QString subject = text(r, "Subject");
    const QString body = text(r, "Message");
    const QString html = text(r, "HTMLMessage");
    DisplayPlan::Plan &plan = read.plan;

    switch (plan.kind) {
    case MessageKind::Plain:
        PassCode = EnCryptX::BuiltInKey();
        cmdSave->setProperty("Tag", QString());
        break;
    case MessageKind::Apicrypt: {
        cmdSave->setProperty("Tag", QStringLiteral("ApiCrypt"));
        IsApicryptMessage = true;
        QString folder = ApicryptFolder;
        if (ApiCrypt::CheckApicryptInstall(folder, ApicryptUserId, false) && !body.isEmpty()) {
            QString shown = body;
            const QString decrypted = ApiCrypt::DecryptApicryptText(shown, folder, false);
            if (!decrypted.isEmpty())
                shown = decrypted;
            else
                ApiCrypt::ShowDecryptionFailure(false, this);
            DisplayPlan::ShowText(plan, DisplaySteps::QuoteFix(shown));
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
        WorkFolder::WriteIfCurrent(generation, tempHtml, pageFile(plan.shown, html));
    } catch (const zelto::VbError &) {
    }
    QString folder;
    try {
        folder = WorkFolder::Path();
    } catch (const zelto::VbError &) {
    }
    TextViewError = false;
    HtmlMailText->Show(plan.shown, folder);
    if (CheckHTML->isChecked()) {
        HtmlMail->Show(plan.webView(), tempHtml);
        HtmlMail->show();
        HtmlMail->raise();
    } else {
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

void frmMain::SetFonte()
{
    // The shown message is set again in the font chosen, as it was read: a large page off
    // the window's thread, the reader's place kept.
    HtmlMailText->setFixedFont(Fonte->isChecked() ? Courier : zelto::FixedFont());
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
