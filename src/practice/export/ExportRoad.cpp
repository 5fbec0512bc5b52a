#include "practice/export/ExportRoad.h"

#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/RtfWriter.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/text/Charsets.h"
#include "platform/textcontrol/TextPage.h"
#include "practice/archive/ArchiveStore.h"
#include "practice/archive/Pravena.h"
#include "practice/export/DocumentText.h"
#include "practice/hprim/HprimText.h"
#include "practice/windows/frmHPRIM.h"
#include "practice/windows/frmPatient.h"
#include "practice/windows/frmUserSelect.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSqlQuery>
#include <sqlite3.h>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <tuple>

using namespace zelto::dialogs;
using zelto::VbError;

namespace practice {

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString Source = QStringLiteral("ExportRoad");
// What the export puts before the attachments' texts, after the result of the row that takes them.
const QString AttachmentTextsMark = CrLf + CrLf + QStringLiteral("----------- Texte des pièces Jointes ");

QString withSlash(const QString &folder)
{
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool isDelimiter(QChar c)
{
    return c == QLatin1Char(' ') || c == QChar(10) || c == QChar(13);
}

std::unique_ptr<zelto::TextControl> exportControl()
{
    auto control = std::make_unique<zelto::TextControl>();
    control->setObjectName(QStringLiteral("TXTextExport"));
    control->setFont(QFont(QStringLiteral("Courier New"), 10));
    return control;
}

} // namespace

void ExportRoad::Document::add(const QString &text)
{
    if (!control)
        control = exportControl();
    QTextCursor c(control->document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("Courier New")});
    f.setFontPointSize(10);
    f.setForeground(grey ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::black));
    QString plain = text;
    plain.replace(CrLf, QStringLiteral("\n"));
    c.insertText(plain, f);
}

QString WordAt(const QString &text, int caret)
{
    caret = std::clamp(caret, 0, int(text.size()));
    int a = -1;
    for (int i = caret - 1; i >= 0; --i) {
        if (isDelimiter(text[i])) {
            a = i;
            break;
        }
    }
    int b = int(text.size());
    for (int i = caret; i < text.size(); ++i) {
        if (isDelimiter(text[i])) {
            b = i;
            break;
        }
    }
    return a < 0 ? text.left(b) : text.mid(a + 1, b - a - 1);
}

namespace {

// Opens a base and takes its write lock for a moment: throws VbError when another program
// holds it.
void checkWritable(const QString &path)
{
    zelto::db::Database db;
    db.open(path);
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    db.exec(QStringLiteral("ROLLBACK"));
}

bool isHeld(const VbError &e)
{
    return e.number() == zelto::vberr::JetFileInUse || e.number() == 3050;
}

} // namespace

ExportEnvironment ExportEnvironment::fromProgram()
{
    ExportEnvironment env;
    env.programDir = zelto::paths::programDir();
    env.workFolder = zelto::paths::findCaseInsensitive(env.programDir, QStringLiteral("Tmp")) + QLatin1Char('/');
    env.hprimFolder = HprimFolder;
    env.apicryptFolder = withSlash(ApicryptFolder);
    env.hprim2On = Hprim2On;
    env.autoExportOn = AutoExportOn;
    env.users = UserTable;
    int count = 0;
    for (int i = 1; i < UserTable.size(); ++i)
        count += UserTable[i].value(0).isEmpty() ? 0 : 1;
    env.userCount = count;
    env.autoExportUser = {AutoExportUser, AutoExportUserPath, AutoExportUserPravenaPath, AutoExportUserPravenaCRPath};
    env.mail = &Conn;
    return env;
}

ExportRoad::ExportRoad(ExportEnvironment &env, ExportMessage &message) : env_(env), message_(message)
{
    session.users = env.users;
    session.currentOwner = message.owner;
}

ExportRoad::~ExportRoad() = default;

template <typename F> void ExportRoad::step(F &&f)
{
    try {
        f();
    } catch (const VbError &e) {
        error_ = std::make_unique<VbError>(e);
        ++failures_;
    }
}

void ExportRoad::startDocument()
{
    session.patientNumero = 0;
    session.patientCaption.clear();
    document_ = {exportControl(), false};
    patientDocuments_.clear();
    exportRtfPending_ = false;
}

qint64 ExportRoad::insertResult(const Archive::ColumnValues &row)
{
    zelto::db::Database resultat;
    resultat.open(Archive::CheckedFolder(withSlash(env_.hprimFolder)) + QStringLiteral("Resultat.mdb"));
    lastResult_ = Archive::InsertResult(resultat, row);
    outcome_.results << lastResult_;
    return lastResult_;
}

Archive::ColumnValues ExportRoad::messageRow(const QString &text, const QString &html, const QString &rtf) const
{
    return {{QStringLiteral("TEXTE"), text},
            {QStringLiteral("HtmlMessage"), html},
            {QStringLiteral("RtfMessage"), rtf},
            {QStringLiteral("Nom"), session.patientName},
            {QStringLiteral("Prenom"), session.patientFirstName},
            {QStringLiteral("naissance"), session.patientBirthDate},
            {QStringLiteral("date"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("Owner"), session.user.name},
            {QStringLiteral("From"), message_.from},
            {QStringLiteral("DateMail"), message_.date},
            {QStringLiteral("Sujet"), message_.subject}};
}

QString ExportRoad::workFolder() const
{
    // The decrypted attachments of Apicrypt mail lie in the Apicrypt folder's Tmp.
    if (message_.apicrypt)
        return zelto::paths::findCaseInsensitive(env_.apicryptFolder, QStringLiteral("Tmp")) + QLatin1Char('/');
    return withSlash(env_.workFolder);
}

QByteArray ExportRoad::attachmentBytes(qsizetype i) const
{
    const QString own = message_.attachmentFiles.value(i);
    if (!own.isEmpty()) {
        const QFileInfo file(own);
        return Archive::ReadWorkFile(file.path(), file.fileName());
    }
    return Archive::ReadWorkFile(workFolder(), Archive::WorkName(message_.attachments.at(i)));
}

QString ExportRoad::exportRtfPath() const
{
    return zelto::paths::findCaseInsensitive(env_.programDir, QStringLiteral("Export.rtf"));
}

bool ExportRoad::ChooseUser(bool fromAttachment, const QPoint *at)
{
    session.user = {};
    session.fromAttachment = fromAttachment;
    if (env_.userCount == 0) {
        session.user.name = QStringLiteral("-");
    } else if (env_.userCount == 1) {
        session.user = userAt(env_.users, 1);
    } else if (!env_.autoExportUser.name.isEmpty()) {
        session.user = env_.autoExportUser;
    } else {
        std::optional<QPoint> place;
        if (at) {
            place = *at;
        } else if (env_.mainWindow) {
            place = env_.mainWindow->geometry().topLeft() + QPoint(Forms::toPixels(4555), Forms::toPixels(4135));
        }
        frmUserSelect::Show(session, place ? &*place : nullptr);
    }
    if (session.user.name.isEmpty())
        return false;
    if (session.user.name != QLatin1String("-") && session.user.name.startsWith(QLatin1Char('-')))
        session.user.name = QStringLiteral("-");
    return true;
}

void ExportRoad::notice(const QString &text, const QString &errorTitle, const QStringList &list, bool stays)
{
    outcome_.ended = true;
    if (error_) {
        outcome_.failed = true;
        outcome_.notice = QStringLiteral("ERREUR d'exportation") + CrLf + error_->description();
        msgBox(outcome_.notice, vbExclamation, errorTitle);
        return;
    }
    frmAfficheMessage &m = frmAfficheMessage::instance();
    m.SetNotice(text, list, stays);
    outcome_.notice = m.Text();
    outcome_.noticeStays = stays;
    m.Tag.clear();
    execDialog(&m);
}

void ExportRoad::closingSteps()
{
    if (env_.hideExportButton)
        env_.hideExportButton();
    // Marked only once what it promises is done, every result filed (now, or by an earlier
    // export): a failed step, lines left out or a result declined bring it back.
    if (failures_ == 0 && leftOut_.isEmpty() && declined_.isEmpty() && notFiled_.isEmpty())
        markExported();
}

void ExportRoad::markExported()
{
    if (!env_.mail || !env_.mail->isOpen())
        return;
    bool ok = false;
    const qint64 id = message_.id.toLongLong(&ok);
    zelto::db::Database *mail = env_.mail;
    const auto mark = [mail, id = ok ? QVariant(id) : QVariant(message_.id)] {
        mail->exec(QStringLiteral("UPDATE Mails SET HPRIMExported = ? WHERE id = ?"), {true, id});
    };
    // A base another program reads for a moment must not leave a filed result to be
    // filed again at its next display.
    if (env_.whenMailFree) {
        env_.whenMailFree(QStringLiteral("exported:") + message_.id, mark);
        return;
    }
    try {
        mark();
    } catch (const VbError &) {
        // The notice has been given; the message is offered again at its next display.
    }
}

bool ExportRoad::PracticeFolderReady(const QString &title)
{
    try {
        checkWritable(Archive::CheckedFolder(withSlash(env_.hprimFolder)) + QStringLiteral("Resultat.mdb"));
        return true;
    } catch (const VbError &e) {
        outcome_.failed = true;
        outcome_.notice = QStringLiteral("ERREUR d'exportation") + CrLf + e.description() + CrLf + CrLf +
                          QStringLiteral("La base des résultats « Resultat.mdb » du dossier HPRIM (« %1 ») ne peut pas "
                                         "être écrite : rien n'a été exporté. Vérifiez le dossier HPRIM dans les options.")
                              .arg(env_.hprimFolder);
        msgBox(outcome_.notice, vbExclamation, title);
        return false;
    }
}

ExportOutcome ExportRoad::ExportShownMessage()
{
    outcome_ = {};
    error_.reset();
    failures_ = 0;
    // Where the results go is known to be there before the user is asked anything.
    if (!PracticeFolderReady(message_.hprim ? QStringLiteral("Exportation HPRIM") : QStringLiteral("Exportation...")))
        return outcome_;
    if (message_.exported &&
        msgBox(QStringLiteral("Ce message à déjà été exporté. Voulez-vous recommencer l'exportation ?"),
               vbYesNo | vbQuestion, QStringLiteral("Exportation ...")) != vbYes)
        return outcome_;
    if (!ChooseUser(false))
        return outcome_;
    startDocument();
    if (message_.hprim)
        hprimMode(Road::Message);
    else
        plainMode();
    return outcome_;
}

void ExportRoad::plainMode()
{
    frmPatient::Show(session);
    if (session.cancelled)
        return;
    const Held held = messagePatients();
    if (!otherPatientsConfirmed(held, QStringLiteral("Ce message")))
        return;
    const QString hprimFolder = withSlash(env_.hprimFolder);
    step([&] { insertResult(messageRow(message_.body, message_.html, message_.rtf)); });
    if (!session.user.crBase.isEmpty() && session.patientCaption.contains(QLatin1String("Pravena : "))) {
        step([&] {
            // The whole text at once: a view's road would give a large one's beginning.
            document_.control->document()->setPlainText(message_.body);
            const QDate date = HprimText::HprimDate(message_.date);
            Pravena::ExportPravena32(session.user.crBase,
                                     document_.control->SaveToMemory(zelto::TextControl::Format::Rtf),
                                     document_.control->Text(), session.patientNumero, date);
        });
    }
    QList<Filed> items;
    for (qsizetype i = 0; i < message_.attachments.size(); ++i)
        items.append({message_.attachments[i], i, {}, lastResult_});
    fileAttachments(items, false);
    const QStringList unfiled = unfiledNotes(held.unread);
    notice(QStringLiteral("L'exportation  été faite dans la bases de données ") + hprimFolder +
               QStringLiteral("Resultat.mdb"),
           QStringLiteral("Exportation..."), unfiled, !unfiled.isEmpty());
    closingSteps();
}

ExportRoad::Held ExportRoad::textPatients(const QStringList &lines)
{
    Held held;
    const QList<HprimText::ResultSpan> spans = HprimText::ResultSpans(lines);
    held.patients = HprimText::PatientsOf(lines, spans);
    held.doubtful = std::any_of(spans.cbegin(), spans.cend(),
                                [](const HprimText::ResultSpan &s) { return s.doubtful || s.uncertain; });
    return held;
}

ExportRoad::Held ExportRoad::messagePatients() const
{
    Held held;
    QSet<QString> seen;
    const auto add = [&](const QStringList &lines) {
        const Held text = textPatients(lines);
        held.doubtful = held.doubtful || text.doubtful;
        for (const HprimText::TextPatient &p : text.patients) {
            if (!seen.contains(p.key)) {
                seen.insert(p.key);
                held.patients << p;
            }
        }
    };
    add(message_.lines);
    add(HprimText::CutLines(message_.body));
    // Each file read once for its beginning and its whole.
    qsizetype readIndex = -1;
    QByteArray readBytes;
    const auto read = [&](qsizetype i, qint64 limit) {
        if (i != readIndex) {
            readIndex = i;
            readBytes.clear();
            try {
                readBytes = attachmentBytes(i);
            } catch (const VbError &) {
                // A file that cannot be read holds nothing to tell.
            }
        }
        return limit < 0 ? readBytes : readBytes.left(limit);
    };
    const HprimText::MessageResults found =
        HprimText::ResultsOf(QString(), message_.attachments, read, DocumentText::EnclosedMessage);
    for (const HprimText::AttachedResult &r : found.attached)
        add(r.lines);
    held.unread = found.unread;
    return held;
}

bool ExportRoad::otherPatientsConfirmed(const Held &held, const QString &what)
{
    const QString chosen = HprimText::FoldedName(session.patientName) + QLatin1Char('\n') +
                           HprimText::FoldedName(session.patientFirstName);
    if (!held.doubtful && held.unread.isEmpty() &&
        std::all_of(held.patients.cbegin(), held.patients.cend(),
                    [&](const HprimText::TextPatient &p) { return p.key.section(QLatin1Char('\n'), 0, 1) == chosen; }))
        return true;
    QString list;
    for (const HprimText::TextPatient &p : held.patients)
        list += CrLf + QStringLiteral("     - ") + (p.name.isEmpty() ? QStringLiteral("(patient sans nom)") : p.name);
    if (held.doubtful)
        list += CrLf + QStringLiteral("     - (des lignes dont le patient n'a pas pu être reconnu)");
    const QString who = (session.patientName + QLatin1Char(' ') + session.patientFirstName).simplified();
    const bool other = std::any_of(held.patients.cbegin(), held.patients.cend(), [&](const HprimText::TextPatient &p) {
        return p.key.section(QLatin1Char('\n'), 0, 1) != chosen;
    });
    QString text;
    if (other || held.doubtful)
        text = what + QStringLiteral(" contient des résultats HPRIM de ces patients :") + list + CrLf + CrLf;
    if (!held.unread.isEmpty()) {
        text += QStringLiteral("Ces pièces n'ont pas pu être lues pour y chercher des résultats : elles peuvent contenir "
                               "ceux d'autres patients.");
        for (const QString &part : held.unread)
            text += CrLf + QStringLiteral("     - ") + part;
        text += CrLf + CrLf;
    }
    return msgBox(text +
                      (other ? QStringLiteral("S'il est exporté en entier dans le dossier de %1, ce dossier contiendra les "
                                              "résultats d'un autre patient.")
                             : QStringLiteral("S'il est exporté en entier dans le dossier de %1, ce dossier pourra contenir "
                                              "les résultats d'un autre patient."))
                          .arg(who) +
                      CrLf + CrLf + QStringLiteral("Voulez-vous l'exporter quand même ?"),
                  vbYesNo | vbExclamation | vbDefaultButton2, QStringLiteral("Exportation...")) == vbYes;
}

QStringList ExportRoad::unfiledNotes(const QStringList &unread) const
{
    QStringList notes;
    if (!unread.isEmpty()) {
        notes << QString()
              << QStringLiteral("Ces pièces n'ont pas pu être lues pour y chercher des résultats (elles peuvent contenir "
                                "ceux d'autres patients) :");
        for (const QString &part : unread)
            notes << QStringLiteral("     - ") + part;
    }
    if (!leftOut_.isEmpty()) {
        notes << QString()
              << QStringLiteral("Ces lignes n'ont été exportées dans aucun dossier (leur patient n'a pas pu être reconnu) :");
        for (const QString &lines : leftOut_)
            notes << QStringLiteral("     - ") + lines;
    }
    return notes;
}

QList<qint64> ExportRoad::fileAttachments(const QList<Filed> &items, bool copies)
{
    QList<qint64> copied;
    if (std::all_of(items.begin(), items.end(), [](const Filed &item) { return item.row == 0; }))
        return copied; // no result row: the failure that prevented it is reported
    // Each row's names are its own: two rows may each keep a part of one file under its name.
    QHash<qint64, QStringList> listed;
    for (const Filed &item : items)
        listed[item.row] << item.name;
    QList<QString> names;
    QHash<qint64, qsizetype> taken;
    for (const Filed &item : items)
        names << Archive::ArchiveNames(listed.value(item.row)).value(taken[item.row]++);
    const auto bytesOf = [this](const Filed &item) {
        return item.attachment >= 0 ? attachmentBytes(item.attachment) : item.bytes;
    };
    step([&] {
        zelto::db::Database pj;
        pj.open(Archive::CheckedFolder(withSlash(env_.hprimFolder)) + QStringLiteral("PJ.mdb"));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const qint64 row = items[i].row;
            if (row == 0)
                continue;
            QByteArray bytes;
            // A work file that cannot be read still gets its row, and the failure is reported.
            step([&] { bytes = bytesOf(items[i]); });
            step([&] { Archive::InsertAttachment(pj, row, names[i], bytes, rowSubjects_.value(row, message_.subject)); });
        }
    });
    if (!copies)
        return copied;
    // Each row's copies in its own folder.
    for (const Filed &item : items) {
        if (item.row != 0)
            zelto::paths::makeFolder(rowFolders_.value(item.row) + QString::number(item.row));
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        const qint64 row = items[i].row;
        if (row == 0)
            continue;
        step([&] {
            Archive::WriteExportFile(rowFolders_.value(row) + QString::number(row), names[i], bytesOf(items[i]));
            if (!copied.contains(row))
                copied << row;
        });
    }
    return copied;
}

void ExportRoad::attachmentTexts()
{
    bool asked = false;
    for (qsizetype i = 0; i < message_.attachments.size(); ++i) {
        // A result's own file: its text is filed as that result already.
        if (message_.resultFiles.contains(i))
            continue;
        const QString name = Archive::ArchiveName(message_.attachments[i]);
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot < 0 ? name : name.mid(dot);
        if (!QStringLiteral(".DOC,.DOCX,.RTF,.HPR,.CSV,.TXT,.ASC,.XML").contains(ext))
            continue;
        if (!asked) {
            asked = true;
            if (msgBox(QStringLiteral("Voulez vous ajouter le texte des pièces jointes à la fin votre message HPRIM ? "),
                       vbYesNo | vbQuestion, QStringLiteral("Exporter le texte des pièces jointes")) != vbYes)
                break;
            attachmentText_ = AttachmentTextsMark;
        }
        std::optional<DocumentText::Kind> kind;
        if (ext == QLatin1String(".RTF"))
            kind = DocumentText::Kind::Rtf;
        else if (ext == QLatin1String(".TXT") || ext == QLatin1String(".HPR") || ext == QLatin1String(".CSV") ||
                 ext == QLatin1String(".ASC"))
            kind = DocumentText::Kind::Plain;
        else if (ext == QLatin1String(".DOC"))
            kind = DocumentText::Kind::Word;
        else if (ext == QLatin1String(".DOCX"))
            kind = DocumentText::Kind::OfficeOpenXml;
        else if (ext == QLatin1String(".XML"))
            kind = DocumentText::Kind::Xml;
        if (!kind)
            continue;
        // Only a text that loaded is appended: a failed load adds nothing of another file.
        step([&] {
            const QString text = DocumentText::TextOf(attachmentBytes(i), *kind);
            attachmentText_ += QStringLiteral("-----------") + CrLf + text;
        });
    }
    if (!attachmentText_.isEmpty()) {
        attachmentText_.replace(QChar(10), CrLf);
        attachmentText_.replace(QStringLiteral("\r\r"), QStringLiteral("\r"));
        attachmentText_.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    }
}

namespace {

// A passage of a text as the user will know it: its place and its first lines.
QString passageOf(const QStringList &lines, const HprimText::ResultSpan &span, const QString &what, int shown)
{
    QStringList first;
    for (int k = span.first; k < span.end && first.size() < shown; ++k) {
        if (!HprimText::IsGapLine(lines[k]))
            first << QStringLiteral("« %1 »").arg(lines[k].trimmed().left(60));
    }
    const QString where = QStringLiteral("lignes %1 à %2 %3").arg(span.first + 1).arg(span.end).arg(what).trimmed();
    return first.isEmpty() ? where : where + QStringLiteral(" (") + first.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Of a long list, its beginning and how many more: a box stays within the screen.
QStringList bounded(QStringList list, qsizetype most)
{
    if (list.size() > most) {
        const qsizetype more = list.size() - most;
        list.resize(most);
        list << QStringLiteral("     … et %1 autres").arg(more);
    }
    return list;
}

// The fourteen header entries from line `first` on, an empty line held as one blank.
QStringList headerFieldsAt(const QStringList &lines, int first)
{
    QStringList fields;
    for (int i = first; i < first + 14; ++i)
        fields << (lines.value(i).isEmpty() ? QStringLiteral(" ") : lines.value(i));
    return fields;
}

// A row's line 0 that the matching window wrote ("Pravena : 12") stands for whatever code the
// laboratory wrote there: one form for all of them.
const QString PracticeCode = QStringLiteral("Pravena :");

// Who a row is for, and which result it holds: the patient (header lines 0 to 2 and 6, as
// HprimText::PatientKey tells patients apart), the file number and the result's date.
QString filedKey(const QString &code, const QString &name, const QString &firstName, const QString &born,
                 const QString &file, const QString &date)
{
    QStringList header(12);
    header[0] = code.trimmed().startsWith(QLatin1String("Pravena : ")) ? PracticeCode : code;
    header[1] = name;
    header[2] = firstName;
    header[6] = born;
    return HprimText::PatientKey(header, 0) + QLatin1Char('\n') + file.trimmed() + QLatin1Char('\n') + date.trimmed();
}

// The result a row's text holds: its lines after the twelve of its header, without the
// attachments' texts that the note's row takes.
QString resultOfRow(const QString &texte)
{
    qsizetype at = 0;
    for (int k = 0; k < 12 && at >= 0; ++k) {
        at = texte.indexOf(CrLf, at);
        at = at < 0 ? -1 : at + 2;
    }
    if (at < 0)
        return {};
    const qsizetype mark = texte.indexOf(AttachmentTextsMark, at);
    return texte.mid(at, mark < 0 ? -1 : mark - at);
}

} // namespace

void ExportRoad::hprimMode(Road road)
{
    // H1: the export folder.
    const QString hprimFolder = withSlash(env_.hprimFolder);
    if (!session.user.path.isEmpty()) {
        exportFolder_ = withSlash(zelto::paths::fromWindowsPath(session.user.path.trimmed()));
        if (exportFolder_.startsWith(QLatin1Char('/')))
            OperationFichier::MakePath(exportFolder_);
    } else {
        const QString own = session.user.name == QLatin1String("-")
                                ? QStringLiteral("Messages")
                                : OperationFichier::SafeFileName(session.user.name);
        exportFolder_ = hprimFolder + own + QLatin1Char('/');
        if (!zelto::paths::isNotConfigured(hprimFolder) && hprimFolder.startsWith(QLatin1Char('/')))
            zelto::paths::makeFolder(exportFolder_); // one level: its parent must exist
        session.user.path = exportFolder_;
    }
    // H2, H3.
    extension_ = zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"),
                                             QStringLiteral("HPRIMExt"), QStringLiteral(".txt"));
    session.headerFields = QStringList(14);
    attachmentText_.clear();
    writtenFiles_.clear();
    rowHtml_ = message_.html;
    rowRtf_ = message_.rtf;
    noteRow_ = 0;
    rowFolders_.clear();
    rowSubjects_.clear();
    splitNotes_.clear();
    leftOut_.clear();
    declined_.clear();
    notFiled_.clear();
    notAgain_.clear();
    askedAgain_ = false;
    stopped_ = false;

    // The plan: the results of the body, then those of each result file, each text walked once.
    plan_.clear();
    const bool files = road == Road::Message && !message_.attachedResults.isEmpty();
    if (!files || !message_.coveringNote) {
        plan_ << planOf(message_.lines, road == Road::Import       ? QStringLiteral("du fichier « %1 »").arg(importedName_)
                                        : road == Road::Attachment ? QStringLiteral("de la pièce jointe")
                                                                   : QStringLiteral("du message"),
                        -1);
    }
    if (files) {
        for (qsizetype k = 0; k < message_.attachedResults.size(); ++k) {
            const HprimText::AttachedResult &file = message_.attachedResults[k];
            plan_ << planOf(file.lines, QStringLiteral("du fichier « %1 »").arg(file.name), k);
        }
    }
    // What the user decides is asked before anything is filed: each text's doubts, then the
    // results filed before (whose patient the doubts may have named), then the attachments'
    // texts (H4).
    loadFiledRows();
    for (TextPlan &plan : plan_) {
        if (!askDoubts(plan)) {
            if (road == Road::Import && !outcome_.ending)
                keepImportedFile();
            return; // a held base, or the program's end
        }
    }
    if (!askFiledBefore(road))
        return;
    filedBase_.reset();
    if (road == Road::Message && !message_.attachments.isEmpty()) {
        attachmentTexts();
        if (ending())
            return;
    }

    // H5: filed from the plan.
    TextRows bodyRows;
    QList<TextRows> fileRows(message_.attachedResults.size()); // for each attached result
    const TextPlan *bodyPlan = nullptr;
    bool done = true;
    qsizetype t = 0;
    for (; t < plan_.size() && done; ++t) {
        TextPlan &plan = plan_[t];
        if (plan.file < 0) {
            noteText_ = road == Road::Message;
            done = fileText(road, plan);
            bodyRows = textRows_;
            bodyPlan = &plan;
            continue;
        }
        const HprimText::AttachedResult &file = message_.attachedResults[plan.file];
        noteText_ = message_.coveringNote && plan.file == message_.attachedResults.size() - 1;
        std::tie(rowHtml_, rowRtf_) = pageOf(file.text);
        done = fileText(road, plan);
        fileRows[plan.file] = textRows_;
    }
    // The user's corrections stay beside the lines as they came, for the next export.
    for (const TextPlan &plan : std::as_const(plan_)) {
        QHash<int, QString> kept;
        for (int i = 0; i < plan.lines.size() && i < plan.filed.size(); ++i) {
            if (plan.filed[i] != plan.lines[i])
                kept.insert(i, plan.filed[i]);
        }
        if (kept.isEmpty())
            message_.corrections.remove(plan.file);
        else
            message_.corrections.insert(plan.file, kept);
    }
    if (outcome_.ending)
        return; // nothing more is filed, nothing said
    saveExportRtf();
    if (!done && !stopped_) {
        if (road == Road::Import && session.baseHeld)
            keepImportedFile();
        return; // a held base
    }
    // Stopped at a declined result: the texts after it are not filed either, and with nothing
    // filed there is nothing to tell.
    for (; t < plan_.size(); ++t) {
        for (int k = 0; k < plan_[t].spans.size(); ++k) {
            if (plan_[t].fates[k] == Fate::File || plan_[t].fates[k] == Fate::Confirmed)
                notFiled_ << resultNamed(plan_[t], k);
        }
    }
    if (stopped_ && outcome_.results.isEmpty())
        return;
    QList<qint64> copied; // the rows whose attachments were copied, for the notice
    QStringList unfiledFiles;
    if (road == Road::Message && !message_.attachments.isEmpty()) {
        const auto planOfFile = [&](qsizetype k) -> const TextPlan * {
            for (const TextPlan &plan : plan_) {
                if (plan.file == k)
                    return &plan;
            }
            return nullptr;
        };
        // H6, H7: each result file with its own patient's row (split between its patients'
        // rows when it holds several), the other attachments with the note's.
        QList<Filed> items;
        for (qsizetype i = 0; i < message_.attachments.size(); ++i) {
            const QString &name = message_.attachments[i];
            QList<qsizetype> sources;
            for (qsizetype k = 0; k < fileRows.size(); ++k) {
                if (message_.attachedResults[k].attachment == i)
                    sources << k;
            }
            if (!sources.isEmpty() && message_.attachedResults[sources.first()].enclosed) {
                // An enclosed message: whole with its one patient, else its results' files
                // each with their own.
                QSet<QString> patients;
                qint64 last = 0;
                for (const qsizetype k : std::as_const(sources)) {
                    // As they came: the matching window corrects the lines, not the text.
                    for (const QString &key : planOfFile(k)->partKeys()) {
                        if (!key.isEmpty())
                            patients.insert(key);
                    }
                    last = fileRows[k].last() != 0 ? fileRows[k].last() : last;
                }
                if (patients.size() == 1) {
                    items.append({name, i, {}, last});
                    continue;
                }
                QString note = QStringLiteral("Le message joint « %1 » contenait les résultats de %2 patients : chaque "
                                              "dossier n'en a reçu que les résultats de son patient.")
                                   .arg(name)
                                   .arg(patients.size());
                // What else it holds is nobody's in particular: it goes to none of them.
                QStringList others;
                for (const auto &[attachment, file] : std::as_const(message_.enclosedOthers)) {
                    if (attachment == i)
                        others << QStringLiteral("« %1 »").arg(file);
                }
                if (!others.isEmpty())
                    note += CrLf + QStringLiteral("Ses autres pièces n'ont été classées dans aucun dossier : ") +
                            others.join(QStringLiteral(", "));
                splitNotes_ << note;
                for (const qsizetype k : std::as_const(sources)) {
                    const HprimText::AttachedResult &r = message_.attachedResults[k];
                    fileParts(items, r.name, -1, r.bytes, r.text, r.utf8, fileRows[k], planOfFile(k));
                }
            } else if (!sources.isEmpty()) {
                const HprimText::AttachedResult &r = message_.attachedResults[sources.first()];
                fileParts(items, name, i, {}, r.text, r.utf8, fileRows[sources.first()], planOfFile(sources.first()));
            } else if (message_.resultFiles.contains(i) && !message_.coveringNote) {
                // The file the body was taken from: with the body's rows, result by result
                // when its lines are the body's (walked once already).
                QString text;
                bool utf8 = false;
                step([&] {
                    const QByteArray bytes = attachmentBytes(i);
                    text = HprimText::ResultFileText(bytes);
                    utf8 = bytes.isValidUtf8();
                });
                const bool same = bodyPlan && HprimText::SameLines(text, bodyPlan->lines.join(CrLf));
                fileParts(items, name, i, {}, text, utf8, bodyRows, same ? bodyPlan : nullptr);
            } else if (stopped_ || noteRow_ == 0) {
                // The note's row is not known, or none was written: its files go nowhere.
                unfiledFiles << QStringLiteral("     - « %1 »").arg(name);
            } else {
                items.append({name, i, {}, noteRow_});
            }
        }
        copied = fileAttachments(items, true);
    }
    if (road == Road::Import) {
        // Only a file whose every result was filed (now or before) or declined is put away.
        if (failures_ > 0) {
            keepImportedFile();
            return;
        }
        // The file is put away before anything is said: one that could not be is reported
        // by `fileAway_` in place of the notice, and with every result declined nothing
        // was filed to give notice of.
        const bool putAway = !fileAway_ || fileAway_();
        if (!putAway || (outcome_.results.isEmpty() && notAgain_.isEmpty())) {
            outcome_.ended = true;
            return;
        }
    }
    // H8: the notice says what was done: where the results are; under it, what was shared
    // between patients, then the files written, where the user will look for them (hundreds
    // for a laboratory's daily file), then what was not filed. A notice that tells of
    // something the user must know stays until it is read.
    QStringList list = splitNotes_;
    if (!writtenFiles_.isEmpty()) {
        if (!list.isEmpty())
            list << QString();
        list << (writtenFiles_.size() == 1 ? QStringLiteral("Fichier écrit :") : QStringLiteral("Fichiers écrits :"));
        list << writtenFiles_;
    }
    if (!copied.isEmpty()) {
        list << (copied.size() == 1 ? QStringLiteral("Pièces jointes copiées dans le dossier :")
                                    : QStringLiteral("Pièces jointes copiées dans les dossiers :"));
        std::sort(copied.begin(), copied.end());
        for (const qint64 row : std::as_const(copied))
            list << rowFolders_.value(row) + QString::number(row);
    }
    QStringList unfiled = unfiledNotes(road == Road::Message ? message_.unreadParts : QStringList());
    if (!notAgain_.isEmpty()) {
        unfiled << QString()
                << (road == Road::Import
                        ? QStringLiteral("Ces résultats, déjà classés auparavant, n'ont pas été importés une seconde fois :")
                        : QStringLiteral("Ces résultats, déjà classés auparavant, n'ont pas été exportés une seconde fois :"))
                << notAgain_;
    }
    if (!declined_.isEmpty()) {
        unfiled << QString()
                << (stopped_ ? QStringLiteral("L'exportation s'est arrêtée à ce résultat, refusé (« Ne pas importer ») :")
                             : QStringLiteral("Ces résultats, refusés (« Ne pas importer »), n'ont été exportés dans "
                                              "aucun dossier :"))
                << declined_;
    }
    if (!notFiled_.isEmpty())
        unfiled << QString() << QStringLiteral("Ces résultats n'ont donc été exportés dans aucun dossier :")
                << notFiled_;
    if (!unfiledFiles.isEmpty())
        unfiled << QString() << QStringLiteral("Ces pièces jointes n'ont été classées dans aucun dossier :") << unfiledFiles;
    list << unfiled;
    while (!list.isEmpty() && list.first().isEmpty())
        list.removeFirst();
    QString sentence;
    if (!outcome_.results.isEmpty()) {
        sentence = QStringLiteral("L'exportation  été faite dans la bases de données ") + hprimFolder +
                   QStringLiteral("Resultat.mdb");
    } else if (road == Road::Import) {
        sentence = QStringLiteral("Aucun résultat du fichier « %1 » n'a été importé : le fichier a été rangé dans le "
                                  "dossier d'archive.")
                       .arg(importedName_);
    } else {
        sentence = QStringLiteral("Aucun résultat n'a été exporté.");
    }
    notice(sentence, QStringLiteral("Exportation HPRIM"), list, !splitNotes_.isEmpty() || !unfiled.isEmpty());
    if (stopped_) {
        outcome_.ended = false; // the export stopped: the message is exported again
        return;
    }
    if (road == Road::Message)
        closingSteps();
}

ExportRoad::TextPlan ExportRoad::planOf(const QStringList &lines, const QString &what, qsizetype file) const
{
    TextPlan plan;
    plan.what = what;
    plan.file = file;
    plan.lines = lines;
    plan.filed = lines;
    const QHash<int, QString> corrected = message_.corrections.value(file);
    for (auto it = corrected.cbegin(); it != corrected.cend(); ++it) {
        if (it.key() >= 0 && it.key() < plan.filed.size())
            plan.filed[it.key()] = it.value();
    }
    plan.spans = HprimText::ResultSpans(lines);
    QSet<QString> patients;
    bool doubts = false;
    for (const HprimText::ResultSpan &span : std::as_const(plan.spans)) {
        plan.keys << HprimText::PatientKey(lines, span.header);
        plan.fates << Fate::File;
        patients.insert(plan.keys.last());
        doubts = doubts || span.doubtful || span.uncertain;
    }
    plan.ownPages = patients.size() > 1 || doubts;
    return plan;
}

QStringList ExportRoad::TextPlan::partKeys() const
{
    QStringList out;
    for (qsizetype k = 0; k < spans.size(); ++k)
        out << (fates[k] == Fate::Nowhere || fates[k] == Fate::Merged ? QString() : keys[k]);
    return out;
}

ExportRoad::Filing ExportRoad::filingOf(const TextPlan &plan, int k)
{
    const HprimText::ResultSpan &span = plan.spans[k];
    Filing filing;
    int own = -1;
    if (plan.fates[k] == Fate::Confirmed) {
        const Confirmed confirmed = plan.confirmed.value(k);
        own = confirmed.header;
        if (own < 0)
            filing.fields = confirmed.headerFields;
    } else if (plan.ownAt.contains(k)) {
        own = plan.ownAt.value(k);
    } else if (span.own()) {
        own = span.first;
    } else {
        // A result without a header of its own, closed by its own "*FIN": the header before it.
        filing.fields = headerFieldsAt(plan.filed, span.header);
    }
    filing.headerAt = own;
    if (own < 0) {
        filing.body = {{span.first, span.end}};
    } else {
        // Lines before its header (a code on a line of its own) stay with it.
        if (own > span.first)
            filing.body.append({span.first, own});
        filing.body.append({std::min(own + 12, span.end), span.end});
    }
    return filing;
}

QStringList ExportRoad::headerOf(const TextPlan &plan, const Filing &filing) const
{
    QStringList header = filing.headerAt >= 0 ? plan.filed.mid(filing.headerAt, 12) : filing.fields.mid(0, 12);
    header.resize(12);
    return header;
}

QString ExportRoad::bodyOf(const TextPlan &plan, const Filing &filing) const
{
    // The lines as they came, up to the laboratory block when those stay out (HPRIM2).
    QString text;
    for (const auto &[from, to] : filing.body) {
        for (int i = from; i < to; ++i) {
            if (env_.hprim2On && plan.lines[i].contains(QLatin1String("*LAB*")))
                return text;
            text += plan.lines[i] + CrLf;
        }
    }
    return text;
}

void ExportRoad::loadFiledRows()
{
    filedRows_.clear();
    rowsTaken_.clear();
    filedBase_.reset();
    // The dates and file numbers of every header the results may be filed under.
    QSet<QString> dates, numbers;
    for (const TextPlan &plan : std::as_const(plan_)) {
        for (const HprimText::ResultSpan &span : plan.spans) {
            for (const int h : {span.header, span.headerLines}) {
                if (h < 0 || h + 9 >= plan.lines.size())
                    continue;
                // As a row stores them: the line as it is, an empty one as one blank; and
                // without the blanks around them.
                for (const QString &line : {plan.lines[h + 9], plan.lines[h + 9].trimmed()})
                    dates.insert(line.isEmpty() ? QStringLiteral(" ") : line);
                for (const QString &line : {plan.lines[h + 8], plan.lines[h + 8].trimmed()})
                    numbers.insert(line.isEmpty() ? QStringLiteral(" ") : line);
            }
        }
    }
    numbers.insert(QStringLiteral(" ")); // lines filed under a patient the user typed carry none
    if (dates.isEmpty())
        return;
    try {
        auto base = std::make_unique<zelto::db::Database>();
        base->open(Archive::CheckedFolder(withSlash(env_.hprimFolder)) + QStringLiteral("Resultat.mdb"));
        // The header's columns only, which come before the texts and pages in each row: a base
        // of a hundred thousand results is read in a moment and little of it is kept.
        QStringList columns;
        for (const int position : {1, 2, 3, 7, 9, 10})
            columns << zelto::db::quoteIdentifier(Archive::ResultColumnAt(position));
        const QString dateColumn = columns.last(), numberColumn = columns.value(4);
        // The dates and file numbers are bound, as many at once as the base takes.
        const int most = std::max(2, sqlite3_limit(base->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1) / 2);
        const QStringList allDates(dates.cbegin(), dates.cend()), allNumbers(numbers.cbegin(), numbers.cend());
        for (qsizetype d = 0; d < allDates.size(); d += most) {
            for (qsizetype n = 0; n < allNumbers.size(); n += most) {
                const QStringList someDates = allDates.mid(d, most), someNumbers = allNumbers.mid(n, most);
                QSqlQuery q(base->connection());
                q.setForwardOnly(true);
                if (!q.prepare(QStringLiteral("SELECT Compteur, %1 FROM RESULTAT WHERE %2 COLLATE BINARY IN (%3) "
                                              "AND %4 COLLATE BINARY IN (%5)")
                                   .arg(columns.join(QStringLiteral(", ")), dateColumn,
                                        QStringList(someDates.size(), QStringLiteral("?")).join(QLatin1Char(',')),
                                        numberColumn,
                                        QStringList(someNumbers.size(), QStringLiteral("?")).join(QLatin1Char(',')))))
                    return;
                for (const QString &value : someDates + someNumbers)
                    q.addBindValue(value);
                if (!q.exec())
                    return;
                while (q.next()) {
                    filedRows_[filedKey(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                        q.value(4).toString(), q.value(5).toString(), q.value(6).toString())]
                        << q.value(0).toLongLong();
                }
            }
        }
        if (!filedRows_.isEmpty())
            filedBase_ = std::move(base);
    } catch (const VbError &) {
        // The road reports what it cannot write.
    }
}

bool ExportRoad::takeFiledRow(const TextPlan &plan, const Filing &filing, bool take)
{
    if (!filedBase_)
        return false;
    const QString body = bodyOf(plan, filing);
    if (body.isEmpty())
        return false;
    // The header as it will be filed, and as the laboratory wrote it.
    QList<QStringList> headers{headerOf(plan, filing)};
    if (filing.headerAt >= 0)
        headers << plan.lines.mid(filing.headerAt, 12);
    QStringList keys;
    for (QStringList header : std::as_const(headers)) {
        header.resize(12);
        for (const QString &code : {header[0], PracticeCode}) {
            const QString key = filedKey(code, header[1], header[2], header[6], header[8], header[9]);
            if (!keys.contains(key))
                keys << key;
        }
    }
    for (const QString &key : std::as_const(keys)) {
        for (const qint64 row : filedRows_.value(key)) {
            if (rowsTaken_.contains(row))
                continue;
            QString texte;
            try {
                texte = filedBase_->scalar(QStringLiteral("SELECT TEXTE FROM RESULTAT WHERE Compteur = ?"), {row}).toString();
            } catch (const VbError &) {
                continue;
            }
            const qsizetype mark = body.indexOf(AttachmentTextsMark);
            if (resultOfRow(texte) != (mark < 0 ? body : body.left(mark)))
                continue;
            if (take)
                rowsTaken_.insert(row);
            return true;
        }
    }
    return false;
}

bool ExportRoad::askFiledBefore(Road road)
{
    // A result is filed before when a row holds the same patient's same result, whichever
    // road filed it: asked once, before any is filed again, even of a message the user
    // asked to export again.
    QStringList named;
    QList<std::pair<qsizetype, int>> found;
    int results = 0;
    for (qsizetype t = 0; t < plan_.size(); ++t) {
        const TextPlan &plan = plan_[t];
        for (int k = 0; k < plan.spans.size(); ++k) {
            if (plan.fates[k] != Fate::File && plan.fates[k] != Fate::Confirmed)
                continue;
            ++results;
            if (!takeFiledRow(plan, filingOf(plan, k), true))
                continue;
            found.append({t, k});
            named << resultNamed(plan, k);
        }
    }
    if (found.isEmpty())
        return true;
    const bool all = found.size() == results;
    const bool import = road == Road::Import;
    QString text;
    if (import && all)
        text = QStringLiteral("Tous les résultats du fichier « %1 » ont déjà été classés dans la base de données "
                              "(le même résultat du même patient) :").arg(importedName_);
    else if (import)
        text = QStringLiteral("Ces résultats du fichier « %1 » ont déjà été classés dans la base de données "
                              "(le même résultat du même patient) :").arg(importedName_);
    else
        text = QStringLiteral("Ces résultats ont déjà été exportés dans la base de données (le même résultat du même "
                              "patient) :");
    text += CrLf + bounded(named, 12).join(CrLf) + CrLf + CrLf +
            (import ? QStringLiteral("Voulez-vous les importer une seconde fois ?")
                    : QStringLiteral("Voulez-vous les exporter une seconde fois ?")) +
            CrLf;
    if (import && all)
        text += QStringLiteral("(Non : aucun ne sera importé de nouveau, et le fichier sera rangé dans le dossier "
                               "d'archive.)");
    else if (all)
        text += QStringLiteral("(Non : aucun ne sera exporté de nouveau.)");
    else
        text += import ? QStringLiteral("(Non : seuls les autres résultats du fichier seront importés.)")
                       : QStringLiteral("(Non : seuls les autres résultats seront exportés.)");
    const int answer = msgBox(text, vbYesNo | vbQuestion | vbDefaultButton2, QStringLiteral("Exportation HPRIM"));
    if (ending())
        return false;
    askedAgain_ = true;
    if (answer != vbYes) {
        for (const auto &[t, k] : std::as_const(found)) {
            plan_[t].fates[k] = Fate::Filed;
            notAgain_ << resultNamed(plan_[t], k);
        }
    }
    return true;
}

bool ExportRoad::askDoubts(TextPlan &plan)
{
    const QStringList &lines = plan.lines;
    QList<int> doubts;
    QStringList listed;
    for (int k = 0; k < plan.spans.size(); ++k) {
        const HprimText::ResultSpan &span = plan.spans[k];
        if (plan.fates[k] != Fate::File || !(span.doubtful || (span.uncertain && k > 0)))
            continue;
        // Its own header lines, when it has them: what an earlier export filed under them is
        // asked about with the results filed before, not as a doubt again.
        const int own = span.uncertain ? span.first : span.headerLines;
        if (own >= 0) {
            plan.ownAt.insert(k, own);
            if (takeFiledRow(plan, filingOf(plan, k), false))
                continue;
            plan.ownAt.remove(k);
        }
        doubts << k;
        QString reading;
        if (span.uncertain) {
            reading = QStringLiteral("l'entête de %1, ou la suite des résultats de %2")
                          .arg(HprimText::PatientOf(lines, span.first).simplified(),
                               HprimText::PatientOf(lines, plan.spans[k - 1].header).simplified());
        } else if (own >= 0) {
            reading = QStringLiteral("avec son entête, celui de %1 (lignes %2 à %3)")
                          .arg(HprimText::PatientOf(lines, own).simplified())
                          .arg(own + 1)
                          .arg(own + 12);
        } else {
            reading = QStringLiteral("sans entête reconnu : vous indiquerez son patient");
        }
        listed << QStringLiteral("     - ") + passageOf(lines, span, QString(), 2).simplified() + CrLf +
                      QStringLiteral("         ") + reading;
    }
    if (doubts.isEmpty())
        return true;
    const int answer =
        msgBox((doubts.size() == 1
                    ? QStringLiteral("Un passage %1 ne peut pas être attribué à un patient avec certitude :").arg(plan.what)
                    : QStringLiteral("%1 passages %2 ne peuvent pas être attribués à un patient avec certitude :")
                          .arg(doubts.size())
                          .arg(plan.what)) +
                   CrLf + bounded(listed, 8).join(CrLf) + CrLf + CrLf +
                   QStringLiteral("Oui : vous confirmerez le patient de chaque passage dans la fenêtre « Entête HPRIM » "
                                  "(« Ne pas importer » l'écarte%1).")
                       .arg(doubts.size() > 1 ? QStringLiteral(", « Écarter les passages restants » écarte aussi "
                                                               "tous ceux qui le suivent")
                                              : QString()) +
                   CrLf +
                   QStringLiteral("Non : aucun de ces passages ne sera exporté ; l'avis d'exportation les nommera."),
               vbYesNo | vbExclamation | vbDefaultButton2, QStringLiteral("Exportation HPRIM"));
    if (ending())
        return false;
    bool confirm = answer == vbYes;
    for (qsizetype i = 0; i < doubts.size(); ++i) {
        const int k = doubts[i];
        const QString passage = passageOf(lines, plan.spans[k], plan.what, 4);
        if (confirm) {
            // "Écarter les passages restants": this one and those after it are left out.
            confirm = confirmDoubt(plan, k, passage, i + 1 < doubts.size());
            if (session.baseHeld || ending())
                return false;
        } else {
            plan.fates[k] = Fate::Nowhere;
        }
        if (plan.fates[k] == Fate::Nowhere)
            leftOut_ << passage;
    }
    return true;
}

bool ExportRoad::confirmDoubt(TextPlan &plan, int k, const QString &passage, bool more)
{
    const HprimText::ResultSpan span = plan.spans[k];
    QStringList &lines = plan.filed;
    session.lines = &lines;
    session.owner = session.user.name;
    bool rest = false;
    // The window shows the lines' own patient, or an empty one the user fills: never the
    // patient of the results before them, whom "Ok" would file them under.
    const auto ask = [&](int header, const QStringList &fields, const QString &notice) {
        session.useHeaderFields = header < 0;
        session.headerFields = fields;
        session.hprimHeader = header >= 0 ? HprimText::HeaderText(lines, header) : HprimText::HeaderText(fields, 0);
        session.patientNumero = 0;
        rest = !frmHPRIM::Confirm(session, header >= 0 ? header : span.first, notice, more);
        return !rest && !session.baseHeld && !session.cancelled && !ending();
    };
    plan.fates[k] = Fate::Nowhere;
    const int own = span.uncertain ? span.first : span.headerLines;
    if (own >= 0) {
        if (ask(own, session.headerFields,
                QStringLiteral("Confirmez ou corrigez le patient des %1 : l'entête de ces lignes est proposé.").arg(passage))) {
            plan.fates[k] = Fate::Confirmed;
            plan.keys[k] = HprimText::PatientKey(plan.lines, own);
            plan.confirmed.insert(k, {own, {}, session.patientNumero, session.owner});
            return true;
        }
        // "Ne pas importer" leaves lines of a patient's own header out; a header the walk was
        // not sure of may then be read as the end of the report before it.
        if (!span.uncertain || rest || session.baseHeld || zelto::dialogs::programEnding())
            return !rest;
        int before = k - 1;
        while (before > 0 && plan.fates[before] == Fate::Merged)
            --before;
        const QStringList fields = headerFieldsAt(lines, plan.spans[before].header);
        if (!ask(-1, fields,
                 QStringLiteral("Ces lignes sont-elles la suite des résultats de %1 ? Confirmez le patient des %2.")
                     .arg(HprimText::PatientOf(lines, plan.spans[before].header).simplified(), passage)))
            return !rest;
        const QStringList &was = plan.lines;
        const int h = plan.spans[before].header;
        // The patient before them, perhaps with the birth date the laboratory left blank typed in.
        const bool same =
            HprimText::FoldedName(session.headerFields.value(1)) == HprimText::FoldedName(was.value(h + 1)) &&
            HprimText::FoldedName(session.headerFields.value(2)) == HprimText::FoldedName(was.value(h + 2)) &&
            (was.value(h + 6).trimmed().isEmpty() ||
             HprimText::ParseBirthDate(session.headerFields.value(6)) == HprimText::ParseBirthDate(was.value(h + 6)));
        if (same && plan.fates[before] != Fate::Nowhere && plan.fates[before] != Fate::Filed &&
            !(plan.fates[before] == Fate::Confirmed && plan.confirmed.value(before).header < 0)) {
            // The end of the report before them: one row holds it whole.
            plan.spans[before].end = span.end;
            plan.fates[k] = Fate::Merged;
            return true;
        }
    } else {
        // No header of their own: a patient the user names (boxes left empty), with the date
        // and the correspondents of the results before them.
        QStringList fields(14);
        const QStringList before = headerFieldsAt(lines, span.header);
        for (int i = 9; i < 12; ++i)
            fields[i] = before[i];
        if (!ask(-1, fields,
                 QStringLiteral("Aucun entête n'a été reconnu dans les %1 : indiquez leur patient, ou écartez-les "
                                "avec « Ne pas importer ».")
                     .arg(passage)))
            return !rest;
    }
    plan.fates[k] = Fate::Confirmed;
    plan.keys[k] = HprimText::PatientKey(session.headerFields, 0);
    plan.confirmed.insert(k, {-1, session.headerFields, session.patientNumero, session.owner});
    return true;
}

QString ExportRoad::resultNamed(const TextPlan &plan, int k) const
{
    // The patient it is filed under: its own header's, or the one confirmed for it.
    const QStringList header = headerOf(plan, filingOf(plan, k));
    return QStringLiteral("     - ") + HprimText::PatientOf(header, 0).simplified() + QStringLiteral(" (") +
           passageOf(plan.lines, plan.spans[k], plan.what, 0) + QLatin1Char(')');
}

bool ExportRoad::ending()
{
    if (!zelto::dialogs::programEnding())
        return false;
    outcome_.ending = true;
    outcome_.ended = false;
    return true;
}

bool ExportRoad::fileText(Road road, TextPlan &plan)
{
    ownPages_ = plan.ownPages;
    textRows_ = {};
    // The last result filed takes the attachments' texts.
    int last = -1;
    for (int k = 0; k < plan.spans.size(); ++k) {
        if (plan.fates[k] == Fate::File || plan.fates[k] == Fate::Confirmed)
            last = k;
    }
    for (int k = 0; k < plan.spans.size(); ++k) {
        if (plan.fates[k] != Fate::File && plan.fates[k] != Fate::Confirmed) {
            textRows_.byResult << 0;
            continue;
        }
        if (!oneResult(road, plan, k, k == last)) {
            // Stopped at a declined result: those after it are not filed either.
            for (int after = k + 1; stopped_ && after < plan.spans.size(); ++after) {
                if (plan.fates[after] == Fate::File || plan.fates[after] == Fate::Confirmed)
                    notFiled_ << resultNamed(plan, after);
            }
            return false;
        }
    }
    return true;
}

std::pair<QString, QString> ExportRoad::pageOf(const QString &result) const

{
    // The covering note after the result, as an Apicrypt result's file stands before its
    // text; a body that is the file itself (a message that was only the file) is not added
    // twice, and a body that is a result is another patient's, never added.
    QStringList lines = HprimText::CutLines(result);
    if (message_.coveringNote && !message_.body.trimmed().isEmpty() && !HprimText::SameLines(message_.body, result)) {
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        lines << QString(31, QLatin1Char('-')) << HprimText::CutLines(message_.body);
    }
    return PageOfText(lines.join(CrLf));
}

std::pair<QString, QString> PageOfText(const QString &text)
{
    // Made from the whole text: a view's reading of a large one gives its beginning.
    const std::unique_ptr<QTextDocument> whole = zelto::WholeDocument(zelto::PageContent::of(text, false));
    return {zelto::TextToHTMLPage(text), zelto::fromAnsi(zelto::toRtf(*whole))};
}

qint64 ExportRoad::TextRows::last() const
{
    for (qsizetype k = byResult.size() - 1; k >= 0; --k) {
        if (byResult[k] != 0)
            return byResult[k];
    }
    return 0;
}

void ExportRoad::fileParts(QList<Filed> &items, const QString &name, qsizetype attachment, const QByteArray &bytes,
                           const QString &text, bool utf8, const TextRows &rows, const TextPlan *plan)
{
    // Each result goes with the patient it was filed under, by its place; lines filed nowhere
    // go with nobody.
    const QList<HprimText::PatientPart> parts =
        plan ? HprimText::PartsByPatient(text, utf8, plan->spans, plan->partKeys()) : HprimText::PartsByPatient(text, utf8);
    // A patient's last row: by its results' places (the lines the matching window corrected
    // may name the patient otherwise than the file), else by the patient.
    const auto rowOf = [&](const HprimText::PatientPart &part) {
        if (!plan)
            return rows.byPatient.value(part.key);
        qint64 row = 0;
        for (const int k : part.results)
            row = rows.byResult.value(k) != 0 ? rows.byResult.value(k) : row;
        return row;
    };
    // Lines that went to nobody leave the file whole to nobody either; a file walked apart
    // from its results' rows gives its patient's part alone.
    const bool leftOut = !plan || std::any_of(plan->fates.cbegin(), plan->fates.cend(), [](Fate f) {
        return f == Fate::Nowhere || f == Fate::Filed;
    });
    if (parts.size() == 1 && leftOut) {
        items.append({name, -1, parts.first().bytes, rowOf(parts.first())});
        return;
    }
    if (parts.size() <= 1) {
        // One patient's file, whole, with that patient's last row.
        const bool one = plan || rows.byPatient.size() == 1;
        items.append({name, attachment, bytes, parts.isEmpty() ? (one ? rows.last() : 0) : rowOf(parts.first())});
        return;
    }
    // The notice says what was done: how many of its patients' records received their part.
    QStringList given;
    for (const HprimText::PatientPart &part : parts) {
        const qint64 row = rowOf(part);
        if (row != 0)
            given << (part.name.isEmpty() ? QStringLiteral("(patient sans nom)") : part.name);
        items.append({name, -1, part.bytes, row});
    }
    if (given.size() == parts.size()) {
        splitNotes_ << QStringLiteral("Le fichier « %1 » contenait les résultats de %2 patients : il a été partagé, "
                                      "chaque dossier n'en a reçu que la partie de son patient.")
                           .arg(name)
                           .arg(parts.size());
    } else if (given.size() == 1) {
        splitNotes_ << QStringLiteral("Le fichier « %1 » contenait les résultats de %2 patients : seule la partie de %3 "
                                      "a été classée, dans son dossier.")
                           .arg(name)
                           .arg(parts.size())
                           .arg(given.first());
    } else if (!given.isEmpty()) {
        splitNotes_ << QStringLiteral("Le fichier « %1 » contenait les résultats de %2 patients : seules les parties de "
                                      "%3 ont été classées, chacune dans le dossier de son patient.")
                           .arg(name)
                           .arg(parts.size())
                           .arg(given.join(QStringLiteral(", ")));
    }
}

// Result `k` of a plan's text, `last` of its text. False when the road stops (a held base, a
// declined result, the program's end).
bool ExportRoad::oneResult(Road road, TextPlan &plan, int k, bool last)
{
    if (ending())
        return false;
    const HprimText::ResultSpan &span = plan.spans[k];
    const QString &patient = plan.keys[k];
    const Confirmed *confirmed = plan.fates[k] == Fate::Confirmed ? &*plan.confirmed.constFind(k) : nullptr;
    const Filing filing = filingOf(plan, k);
    QStringList &lines = plan.filed;
    session.lines = &lines;
    // The matching window's place: the result's own header, else its first line.
    const int s = filing.headerAt >= 0 ? filing.headerAt : span.first;
    // R1: nobody's patient yet, whatever the result before found.
    session.patientNumero = 0;
    Forms::SetHourglass();
    Archive::ColumnValues row;
    QString text;
    // R2, R3: its own header lines, or the header it is filed under (the one before it, or
    // the one the user confirmed for it).
    session.useHeaderFields = filing.headerAt < 0;
    if (session.useHeaderFields) {
        session.headerFields = filing.fields;
        for (int i = 0; i < 12; ++i)
            text += session.headerFields.value(i) + CrLf;
    } else {
        for (int i = s; i <= s + 13 && i < lines.size(); ++i) {
            session.headerFields[i - s] = lines[i].isEmpty() ? QStringLiteral(" ") : lines[i];
            text += lines[i] + CrLf;
        }
        if (road == Road::Import)
            message_.date = lines[s + 9];
    }
    // R4.
    session.hprimHeader = text;
    session.owner = session.user.name;
    // The row names the patient of its own header, as it came.
    const QString subject =
        road == Road::Import ? QStringLiteral("Importation d'un Fichier")
                             : HprimText::ResultSubject(message_.subject, message_.subjectPatient,
                                                        session.useHeaderFields ? session.headerFields : lines.mid(s, 12));
    // R5: a patient the user confirmed for these lines is not asked again.
    if (confirmed) {
        session.patientNumero = confirmed->patientNumero;
        session.owner = confirmed->owner;
        session.cancelled = false;
    } else {
        frmHPRIM::Run(session, s, road != Road::Attachment);
    }
    Forms::SetArrow();
    if (ending())
        return false;
    // A base held by another program is no answer of the user's: the road stops there.
    if (session.baseHeld) {
        outcome_.ended = false;
        return false;
    }
    // R6. A result the user declined is not filed, and the notice names it. An imported file
    // goes on with its next result; the other roads stop there, what was filed staying filed.
    if (session.cancelled) {
        textRows_.byResult << 0;
        declined_ << resultNamed(plan, k);
        if (road == Road::Import)
            return true;
        if (road == Road::Message && env_.autoExportOn &&
            msgBox(QStringLiteral("Voulez vous ne plus exporter automatiquement ce message à l'avenir ?"),
                   vbYesNo | vbQuestion, QStringLiteral("Exportation automatique")) == vbYes)
            markExported();
        stopped_ = true;
        return false;
    }
    // R7.
    if (!session.user.path.isEmpty() && withSlash(session.user.path) != exportFolder_) {
        exportFolder_ = withSlash(zelto::paths::fromWindowsPath(session.user.path.trimmed()));
        if (exportFolder_.startsWith(QLatin1Char('/')))
            OperationFichier::MakePath(exportFolder_);
    }
    // R8. The patient's names and birth date without the blanks around them: one patient is
    // one patient where the archive lists them.
    text.clear();
    const auto column = [](int i, const QString &line) {
        const QString value = i == 1 || i == 2 || i == 6 ? line.trimmed() : line;
        return value.isEmpty() ? QStringLiteral(" ") : value;
    };
    int position = 1;
    if (session.useHeaderFields) {
        for (int i = 0; i <= 11; ++i) {
            row.append({Archive::ResultColumnAt(position++), column(i, session.headerFields[i])});
            text += session.headerFields[i] + CrLf;
        }
    } else {
        for (int i = s; i <= s + 11 && i < lines.size(); ++i) {
            row.append({Archive::ResultColumnAt(position++), column(i - s, lines[i])});
            text += lines[i] + CrLf;
        }
    }
    // R9, R10: the export's document, and the patient's own for the patient's report.
    Document *patientDocument = nullptr;
    if (road != Road::Attachment && session.patientNumero != 0)
        patientDocument = &patientDocuments_[session.patientNumero];
    auto insert = [&](const QString &t, bool lab) {
        if (road == Road::Attachment)
            return;
        for (Document *d : {&document_, patientDocument}) {
            if (!d)
                continue;
            d->grey = d->grey || lab;
            d->add(t);
        }
    };
    insert(text, false);
    QString page = text; // the whole result, its laboratory block too
    for (const auto &[from, to] : filing.body) {
        for (int i = from; i < to; ++i) {
            const QString &l = plan.lines[i];
            insert(l + CrLf, l.contains(QLatin1String("*LAB*")));
            page += l + CrLf;
        }
    }
    text += bodyOf(plan, filing);
    // R11, R12. The texts of the attachments that hold no result go with the note's row.
    const bool noteRow = road == Road::Message && noteText_ && last;
    const QString stored = noteRow ? text + attachmentText_ : text;
    row.append({Archive::ResultColumnAt(13), stored});
    row.append({QStringLiteral("Owner"), session.owner});
    row.append({QStringLiteral("From"), road == Road::Import ? QStringLiteral("Fichier") : message_.from});
    row.append({QStringLiteral("DateMail"), message_.date});
    row.append({QStringLiteral("Sujet"), subject});
    // A page that would show another patient's result gives way to the row's own result; a
    // previewed attachment's row shows its own result, which the message's page may not hold.
    QString html = rowHtml_, rtf = rowRtf_;
    if (ownPages_ || road == Road::Attachment || std::any_of(pagePatients_.cbegin(), pagePatients_.cend(), [&](const QString &p) { return p != patient; }))
        std::tie(html, rtf) = pageOf(page);
    row.append({QStringLiteral("HtmlMessage"), html});
    row.append({QStringLiteral("RtfMessage"), rtf});
    qint64 n = 0;
    step([&] { n = insertResult(row); });
    textRows_.byResult << n;
    // R13. Without its row, the result's file would take another result's counter.
    if (n != 0) {
        textRows_.byPatient.insert(patient, n);
        rowFolders_.insert(n, exportFolder_);
        rowSubjects_.insert(n, subject);
        if (noteText_)
            noteRow_ = n;
        step([&] {
            const QString name = Archive::ResultFileName(n, extension_);
            Archive::WriteExportFile(exportFolder_, name, zelto::toAnsi(stored));
            writtenFiles_ << exportFolder_ + name;
        });
    }
    if (road != Road::Attachment) {
        // Export.rtf is written once the road's results are filed (saveExportRtf): rewritten
        // after each one, a laboratory's file of hundreds of patients took longer at each.
        exportRtfPending_ = true;
        if (!session.user.crBase.isEmpty()) {
            step([&] {
                const QDate date = HprimText::HprimDate(message_.date);
                // Without a patient nothing is written: the document is not made for nothing.
                if (session.patientNumero == 0)
                    return;
                const Document &report = patientDocument ? *patientDocument : document_;
                Pravena::ExportPravena32(session.user.crBase,
                                         report.control->SaveToMemory(zelto::TextControl::Format::Rtf),
                                         report.control->Text(), session.patientNumero, date);
            });
        }
    }
    return true;
}

// Export.rtf: every result filed on this road so far, whether the road ran to its end or
// was left on a later result.
void ExportRoad::saveExportRtf()
{
    if (!std::exchange(exportRtfPending_, false))
        return;
    step([&] {
        QFile::remove(exportRtfPath());
        if (!document_.control->Save(exportRtfPath(), zelto::TextControl::Format::Rtf))
            throw VbError(zelto::vberr::PathFileAccess, zelto::vbErrorDescription(zelto::vberr::PathFileAccess), Source);
    });
}


// A file that could not be filed whole stays in its folder: the user is told why, and that
// it will be offered again.
void ExportRoad::keepImportedFile()
{
    outcome_.ended = true;
    outcome_.failed = true;
    outcome_.kept = true;
    QString text;
    if (session.baseHeld) {
        text = QStringLiteral("La base des patients de Pravena est bloquée par un autre programme :") + CrLf +
               Pravena::NativePath(session.user.patientBase);
    } else {
        text = QStringLiteral("ERREUR d'exportation") + CrLf + (error_ ? error_->description() : QString());
    }
    text += CrLf + CrLf + QStringLiteral("Le fichier « %1 » n'a pas été archivé : il reste dans le dossier et vous "
                                         "sera proposé à nouveau à la prochaine ouverture de cette fenêtre.")
                              .arg(importedName_);
    if (!outcome_.results.isEmpty())
        text += CrLf + QStringLiteral("Les résultats de ce fichier déjà importés vous seront eux aussi proposés à "
                                      "nouveau : refusez-les alors avec « Ne pas importer ».");
    outcome_.notice = text;
    msgBox(text, vbExclamation, QStringLiteral("Exportation HPRIM"));
}

bool ExportRoad::ImportFolderReady(const QString &fileName)
{
    importedName_ = fileName;
    try {
        checkWritable(Archive::CheckedFolder(withSlash(env_.hprimFolder)) + QStringLiteral("Resultat.mdb"));
        return true;
    } catch (const VbError &e) {
        error_ = std::make_unique<VbError>(e);
        keepImportedFile();
        return false;
    }
}

ExportOutcome ExportRoad::ExportImportedText(const QString &fileName, std::function<bool()> fileAway)
{
    fileAway_ = std::move(fileAway);
    importedName_ = fileName;
    outcome_ = {};
    error_.reset();
    failures_ = 0;
    session.importing = true;
    session.baseHeld = false;
    // The bases are tried before the first result, so that a base another program holds
    // costs the user no matching window and files nothing.
    if (!ImportFolderReady(fileName))
        return outcome_;
    for (const QString &base : {session.user.patientBase, session.user.crBase}) {
        if (zelto::paths::isNotConfigured(Pravena::NativePath(base)))
            continue;
        try {
            checkWritable(Pravena::NativePath(base));
        } catch (const VbError &e) {
            // Only a held base stops the import: a missing one is the matching window's affair.
            if (!isHeld(e))
                continue;
            if (base == session.user.patientBase)
                session.baseHeld = true;
            else
                error_ = std::make_unique<VbError>(e);
            keepImportedFile();
            return outcome_;
        }
    }
    session.fromAttachment = false;
    startDocument();
    message_.attachments.clear();
    hprimMode(Road::Import);
    return outcome_;
}

ExportOutcome ExportRoad::ExportAttachmentText(const QString &previewText, const QByteArray &previewRtf,
                                               const QString &word)
{
    outcome_ = {};
    error_.reset();
    failures_ = 0;
    if (!PracticeFolderReady(QStringLiteral("Exportation HPRIM")))
        return outcome_;
    if (!ChooseUser(true))
        return outcome_;
    if (session.user.patientBase.isEmpty()) {
        const QString nl6 = CrLf.repeated(6);
        msgBox(nl6 + QStringLiteral("L'exportation des pièces jointes n'est possible qu'aux utilisateurs de Pravena.") +
                   QString(12, QLatin1Char(' ')) + CrLf + QString(33, QLatin1Char(' ')) +
                   QStringLiteral("Veuillez vérifier votre configuration.") + nl6,
               vbInformation, QStringLiteral("Pravena"));
        return outcome_;
    }
    bool documentRoad = !word.isEmpty();
    if (!documentRoad && previewText.isEmpty())
        return outcome_;
    const QStringList attachmentLines = HprimText::CutLines(previewText);
    if (!documentRoad) {
        // A header after blank lines, and a line after the one that follows it.
        const int first = HprimText::FirstHeader(attachmentLines);
        documentRoad = !(first >= 0 && attachmentLines.size() - 1 >= first + 13);
    }
    if (documentRoad) {
        frmPatient::Show(session, word);
        if (session.cancelled)
            return outcome_;
        if (!otherPatientsConfirmed(textPatients(attachmentLines), QStringLiteral("Ce texte")))
            return outcome_;
        step([&] { insertResult(messageRow(previewText, previewText, zelto::fromAnsi(previewRtf))); });
        notice(QStringLiteral("L'exportation  été faite dans la bases de données ") + withSlash(env_.hprimFolder) +
                   QStringLiteral("Resultat.mdb"),
               QStringLiteral("Exportation..."));
        Forms::SetArrow();
        return outcome_;
    }
    // The HPRIM road works on the attachment's lines; the message's own stay as they are.
    ExportMessage text = message_;
    text.lines = attachmentLines;
    text.attachments.clear();
    ExportRoad road(env_, text);
    road.session = session;
    // The message's page shows the results of its body: a row of another patient shows its own.
    if (message_.hprim && !message_.coveringNote) {
        for (const HprimText::TextPatient &p : HprimText::PatientsOf(message_.lines))
            road.pagePatients_.insert(p.key);
    }
    road.hprimMode(Road::Attachment);
    session = road.session;
    Forms::SetArrow();
    return road.outcome_;
}

} // namespace practice
