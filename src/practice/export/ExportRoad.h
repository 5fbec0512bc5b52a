#pragma once
// The exports to the practice side: a message, an attachment's text or an imported result
// file, filed for a practice user in the archive databases of the HPRIM folder
// (Resultat.mdb, PJ.mdb), in the user's export folder ("msg" files, attachment copies),
// in Export.rtf of the program folder and, for a known practice patient, as a report in
// the practice software's report base.
//
// Each road runs to its end on the user-interface thread, interrupted only by its modal
// windows. A failing step is skipped and the road goes on; the road's end reports the
// last failure met anywhere on it ("ERREUR d'exportation") instead of its notice.
#include "platform/db/Database.h"
#include "practice/archive/ArchiveStore.h"
#include "practice/hprim/HprimText.h"
#include "practice/hprim/MessageResults.h"
#include "practice/windows/ExportSession.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QSet>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QPoint;
class QWidget;

namespace zelto {
class TextControl;
class VbError;
}

namespace practice {

// The message the main window shows, as its display left it.
struct ExportMessage {
    QString id;      // Mails.id as text
    QString subject; // as shown (with the patient prefix)
    QString subjectPatient; // the patient that prefix names; empty when the display added none
    QString from;
    // The stored date text "yyyy/mm/dd hh:nn:ss"; the report date rewrites it as "dd/mm/yyyy".
    QString date;
    QString owner;   // the account that received it
    QString html;
    QString rtf;
    bool exported = false;  // exported before
    bool apicrypt = false;  // its attachments were decrypted into the Apicrypt folder's Tmp
    bool hprim = false;     // recognised as an HPRIM result (the button reads "E&xporter HPRIM")
    QStringList lines;      // the text cut into lines, as it came: every walk reads these
    // What the user corrected in the matching window on earlier exports of this message (a
    // practice patient's number on line 0, names, a birth date), by text (-1: `lines`; k: the
    // attached result k) and line. Kept beside the lines, never in them: the rows are filed
    // from the lines with these applied. The road adds this export's corrections.
    QHash<qsizetype, QHash<int, QString>> corrections;
    // Results sent as text attachments, or inside an enclosed message: each is a text of its
    // own, its results filed in turn after the body's. With `coveringNote` the body holds
    // none and `lines` is the first file's.
    QList<HprimText::AttachedResult> attachedResults;
    bool coveringNote = false;
    QList<qsizetype> resultFiles; // attachments whose text is filed as a result: not added again
    // Parts that could not be read for results, and the files of enclosed messages that hold
    // none (HprimText::MessageResults).
    QStringList unreadParts;
    QList<std::pair<qsizetype, QString>> enclosedOthers;
    QString body;           // the shown plain text
    QStringList attachments; // the listed names of its attachments (work files in Tmp)
    // Each listed attachment's own work file, in the same order (two rows may share a
    // name); empty: found by name in the work folder.
    QStringList attachmentFiles;
};

// The program around an export.
struct ExportEnvironment {
    QString programDir;     // Export.rtf
    QString workFolder;     // the display's work files: the attachments, under their listed names
    QString hprimFolder;    // the archive databases, ending with "/"; empty: not configured
    QString apicryptFolder; // ending with "/"
    bool hprim2On = false;  // laboratory blocks stay out of the stored texts
    bool autoExportOn = false;
    UserRows users;         // row 0 every user, then one row per practice user
    int userCount = 0;      // the practice users (entries of the user menu after the first)
    ExportUser autoExportUser;
    zelto::db::Database *mail = nullptr; // the mail database, for the exported mark
    QWidget *mainWindow = nullptr;       // the user choice is placed relative to it
    std::function<void()> hideExportButton;
    // Runs a statement on the mail database now or, while another program holds it, once
    // it is free; unset: now, a failure left unsaid.
    std::function<void(const QString &key, std::function<void()> statement)> whenMailFree;

    // From the mail client's program-wide state.
    static ExportEnvironment fromProgram();
};

// What a road did, for its caller.
struct ExportOutcome {
    bool ended = false;        // it ran to its notice (not cancelled)
    QList<qint64> results;     // Compteur of each RESULTAT row written
    QString notice;            // the notice shown (its sentence, then its list), or the error text
    bool noticeStays = false;  // the notice waited for the user to close it
    bool failed = false;
    bool kept = false;         // an imported file not filed whole: it stays where it is
    bool ending = false;       // the program ended meanwhile: nothing more was filed
};

class ExportRoad {
public:
    ExportRoad(ExportEnvironment &env, ExportMessage &message);
    ~ExportRoad();

    // The export button: the shown message, as an HPRIM result or a plain message.
    ExportOutcome ExportShownMessage();

    // The attachment preview's export: `previewText` and `previewRtf` are the preview's
    // whole text and content; `word` the word double-clicked (empty for the button).
    ExportOutcome ExportAttachmentText(const QString &previewText, const QByteArray &previewRtf, const QString &word);

    // The import of the result file `fileName` whose HPRIM text is in the message's lines
    // (the user chosen already, in `session`). A result whose matching the user declined
    // ("Ne pas importer") is not filed; the others are. `fileAway` puts the file away once
    // each result was filed or declined, before the notice; false (it has told the user
    // why) drops the notice. A base held by another program, or any failure to file a
    // result, leaves the file where it is (`kept`), and the user is told.
    ExportOutcome ExportImportedText(const QString &fileName, std::function<bool()> fileAway = {});
    // The import's check of the HPRIM folder, before the user is asked anything: false (the
    // user told that `fileName` stays in its folder, Outcome() kept) when it cannot be written.
    bool ImportFolderReady(const QString &fileName);
    const ExportOutcome &Outcome() const { return outcome_; }

    // Steps 2 and 3 of every road: the user the export is for. False when cancelled. The
    // choice window, when it is needed, is placed at `place` (global), else relative to
    // the main window.
    bool ChooseUser(bool fromAttachment, const QPoint *place = nullptr);

    // The HPRIM folder's Resultat.mdb can be written now; else the user is told (box titled
    // `title`) and nothing is asked or filed. Every road checks it before its first question.
    bool PracticeFolderReady(const QString &title);

    ExportSession session;

private:
    enum class Road { Message, Attachment, Import };
    void plainMode();
    void hprimMode(Road road);

    // The export's plan: each text walked once (the message's lines, then each result file),
    // what becomes of each of its results, asked before anything is filed.
    enum class Fate {
        File,      // filed, its patient matched as every result's is
        Confirmed, // lines whose patient the walk could not tell, confirmed by the user
        Nowhere,   // the user left them out: named in the notice
        Filed,     // filed by an earlier export, not again
        Merged,    // the user read them as the end of the result before them, filed with it
    };
    // The patient the user confirmed for a passage in the header window.
    struct Confirmed {
        int header = -1;          // under its own header lines, at this line of the text
        QStringList headerFields; // else under these (14 entries)
        qint32 patientNumero = 0;
        QString owner;
    };
    struct TextPlan {
        QString what;        // "du message", "du fichier « x »"
        qsizetype file = -1; // its place among the attached results; -1: the message's lines
        QStringList lines;   // as they came: every walk and every check reads these
        // The lines the rows are filed from: the user's corrections of earlier exports
        // applied, and this export's as the matching window makes them.
        QStringList filed;
        QList<HprimText::ResultSpan> spans;
        QStringList keys;    // each result's patient (HprimText::PatientKey)
        QList<Fate> fates;
        QHash<int, Confirmed> confirmed;
        // Doubtful passages an earlier export filed under their own header lines (at this
        // line): matched and filed as a result of their own, when the user files them again.
        QHash<int, int> ownAt;
        bool ownPages = false; // several patients, or doubts: each row shows its own result
        // The keys of the parts of the text's file: a result filed nowhere has none.
        QStringList partKeys() const;
    };
    TextPlan planOf(const QStringList &lines, const QString &what, qsizetype file) const;
    // Where a result's lines go in its row: the header it is filed under, then its body.
    struct Filing {
        int headerAt = -1;  // its own header's first line in the text; -1: under `fields`
        QStringList fields; // the header it is filed under, without one of its own (14 entries)
        QList<std::pair<int, int>> body; // its body's lines, as ranges [from, to)
    };
    static Filing filingOf(const TextPlan &plan, int k);
    // The header lines (twelve) and the body text a result's row stores.
    QStringList headerOf(const TextPlan &plan, const Filing &filing) const;
    QString bodyOf(const TextPlan &plan, const Filing &filing) const;
    // The rows an earlier export (or import) filed that may be this export's results: those
    // of its results' dates, by patient, file number and date; read once, header columns only.
    void loadFiledRows();
    // A row not yet accounted for holds this result: the same patient (header lines 0 to 2
    // and 6) and the same result text. That row is taken for it.
    // Without `take`, only whether there is one.
    bool takeFiledRow(const TextPlan &plan, const Filing &filing, bool take);
    // Results filed before: named in one question before any is filed again.
    bool askFiledBefore(Road road);
    // A text's doubts (lines of no patient the walk can tell, headers it is not sure of),
    // asked in one question; "Oui" confirms each passage's patient in the header window.
    // False when the road stops (a held base, the program's end).
    bool askDoubts(TextPlan &plan);
    // False when the user left this passage and every one after it out.
    bool confirmDoubt(TextPlan &plan, int k, const QString &passage, bool more);
    // Files the results of a plan's text; false when the road stops (a held base, a declined
    // result, the program's end).
    bool fileText(Road road, TextPlan &plan);
    bool oneResult(Road road, TextPlan &plan, int k, bool last);
    // The program is ending: the road stops where it stands and files nothing more.
    bool ending();
    // Result `k` of a plan's text as the notice names it: the patient it is filed under.
    QString resultNamed(const TextPlan &plan, int k) const;
    // A row's page (HTML, RTF) showing `result`, then the covering note beside one.
    std::pair<QString, QString> pageOf(const QString &result) const;
    // Writes Export.rtf when results were added to the export's document since it was written.
    void saveExportRtf();
    void attachmentTexts();
    // What may be held of other patients than the one chosen: the patients whose results the
    // message holds, in its body (decrypted or not), its files and the messages it encloses,
    // lines of no patient that could be told, and the parts that could not be read.
    struct Held {
        QList<HprimText::TextPatient> patients;
        bool doubtful = false;
        QStringList unread;
    };
    Held messagePatients() const;
    static Held textPatients(const QStringList &lines);
    // Before a message or text (`what`: "Ce message") that holds results of another patient
    // than the one chosen, or that could not be read whole, is filed whole for that patient,
    // the user is told, naming what it holds, and chooses to go on (true) or to stop.
    bool otherPatientsConfirmed(const Held &held, const QString &what);
    // What the notice lists of the parts not read and the lines left out (each group after a
    // blank line); the notice stays when there are any.
    QStringList unfiledNotes(const QStringList &unread) const;
    // A file filed with a result row: attachment `attachment`'s work file, or `bytes` for -1.
    struct Filed {
        QString name; // as listed
        qsizetype attachment = -1;
        QByteArray bytes;
        qint64 row = 0; // none for 0: the failure that left that row unwritten is reported
    };
    // The PJ rows of `items` and, with `copies`, their copies in each row's folder; the rows
    // that got copies.
    QList<qint64> fileAttachments(const QList<Filed> &items, bool copies);
    // The rows written for a text's results: by the result's place, and each patient's last.
    struct TextRows {
        QList<qint64> byResult; // 0 for a result not written
        QHash<QString, qint64> byPatient;
        qint64 last() const; // the last written
    };
    // A result file among `items`: whole with the last row of its one patient, else each
    // patient's part of it (under its name) with that patient's last row. With `plan` (the
    // walk of that very text), by its results' places and fates, else found by patient.
    void fileParts(QList<Filed> &items, const QString &name, qsizetype attachment, const QByteArray &bytes,
                   const QString &text, bool utf8, const TextRows &rows, const TextPlan *plan);
    // The notice: its sentence, the list under it, and whether it stays until the user
    // closes it (it says something the user must read) instead of closing itself.
    void notice(const QString &text, const QString &errorTitle, const QStringList &list = {}, bool stays = false);
    void closingSteps(); // E1 and E2: the button hidden, the message marked
    void markExported();
    void keepImportedFile();
    QString workFolder() const;
    // The bytes of the message's attachment i: its own work file.
    QByteArray attachmentBytes(qsizetype i) const;
    QString exportRtfPath() const;
    template <typename F> void step(F &&f);
    // No patient chosen yet, and a new export document written in black.
    void startDocument();
    // Writes the row into the HPRIM folder's Resultat.mdb; its number.
    qint64 insertResult(const Archive::ColumnValues &row);
    // The row of a message filed whole for the session's patient.
    Archive::ColumnValues messageRow(const QString &text, const QString &html, const QString &rtf) const;

    // A document of results, written in black up to a "*LAB*" line and grey from there on.
    struct Document {
        std::unique_ptr<zelto::TextControl> control;
        bool grey = false;
        void add(const QString &text);
    };

    ExportEnvironment &env_;
    ExportMessage &message_;
    Document document_; // the export's results: Export.rtf
    bool exportRtfPending_ = false; // results added to it since Export.rtf was written
    // Each practice patient's results of this export: that patient's reports, which never
    // hold another patient's.
    std::map<qint32, Document> patientDocuments_;
    std::unique_ptr<zelto::VbError> error_;
    ExportOutcome outcome_;
    QString exportFolder_;
    QString extension_;
    QString attachmentText_;
    // The page and RTF stored with each result row: the message's, or an attached result's.
    QString rowHtml_;
    QString rowRtf_;
    std::function<bool()> fileAway_;
    QString importedName_;
    QStringList writtenFiles_; // the result files written, for the notice
    int failures_ = 0;      // failed steps since the import began
    qint64 lastResult_ = 0; // 0: no row written yet
    // The text being walked is the message's own (its body, or the last file beside a
    // covering note): the attachments that hold no result, and their texts, go with its
    // last result's row, the note's row.
    bool noteText_ = false;
    qint64 noteRow_ = 0;
    // The text being walked: each patient's last row written.
    TextRows textRows_;
    bool ownPages_ = false; // the text holds several patients: each row shows its own result
    // The patients whose results the message's own page shows, for rows that would take it
    // and are of another (a previewed attachment's results beside a body of results).
    QSet<QString> pagePatients_;
    QStringList splitNotes_; // the files split between patients, for the notice
    QStringList leftOut_;    // the lines filed for nobody, for the notice
    QStringList declined_;   // the results the user declined, for the notice
    QStringList notAgain_;   // the results filed before and not again, for the notice
    bool askedAgain_ = false; // the user was asked about results filed before
    QStringList notFiled_;   // the results after the one declined that stopped the road
    bool stopped_ = false;   // stopped at a declined result
    QList<TextPlan> plan_;
    QHash<QString, QList<qint64>> filedRows_; // loadFiledRows
    std::unique_ptr<zelto::db::Database> filedBase_; // open while filedRows_ is asked
    QSet<qint64> rowsTaken_;
    // Each row's export folder (the matching window may change the user) and subject.
    QHash<qint64, QString> rowFolders_;
    QHash<qint64, QString> rowSubjects_;
};

// The page (HTML) and RTF copy stored with a row that shows `text`, made from the whole text
// as it is: never the beginning a view shows, nor its lines cut for the layout.
std::pair<QString, QString> PageOfText(const QString &text);

// The word of `text` around position `caret` (0-based): from after the nearest blank or
// line feed before it to the next blank or line feed (or the end).
QString WordAt(const QString &text, int caret);

} // namespace practice
