#pragma once
// Where a received message holds its laboratory results: in its body, and in the text files
// attached to it (a laboratory's result sent as "MARTIN.hpr" beside a covering note, or
// another patient's beside a result in the body). The display recognises results by this
// one rule, and the export and the automatic export file what it found.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace HprimText {

// A result text that came as an attachment, or inside an enclosed message.
struct AttachedResult {
    qsizetype attachment = -1; // its place among the message's attachments
    QString text;              // its bytes read as mail text without a label
    QStringList lines;         // cut at CR LF, at a lone CR and at a lone LF
    QString name;              // the file it came as
    bool utf8 = false;         // its bytes were UTF-8 (else Windows-1252)
    // Found inside the enclosed message that attachment `attachment` is: a file of it (or of
    // a message it encloses) or its body, named after it ("Résultats.txt"), with its bytes.
    bool enclosed = false;
    QByteArray bytes;
};

// Attachment `index` of the message: at most its first `limit` bytes, all of them for -1.
using AttachmentReader = std::function<QByteArray(qsizetype index, qint64 limit)>;

// An enclosed message (a result forwarded as "message/rfc822"): its body's text and its own
// attachments, each with its name and decoded bytes.
struct Enclosed {
    QString text;
    QList<std::pair<QString, QByteArray>> files;
};
// Reads the bytes of an enclosed message; nothing when they are none.
using EnclosureReader = std::function<std::optional<Enclosed>(const QByteArray &message)>;
// An attachment the mail store named as an enclosed message (".eml").
bool IsEnclosure(const QString &name);
// An enclosed message is read whole on the display's thread, as a result file is: a larger
// one is not read for results, nor one enclosed deeper.
constexpr qint64 LargestEnclosure = 8 << 20;
constexpr int EnclosureDepth = 8;

// An attachment's beginning, read to tell whether it may be a result: a result's header
// lines are far shorter. Only one whose tenth line is a date is read whole.
constexpr qint64 ResultProbeBytes = 8192;
// A result file is some kilobytes: a larger attachment is none.
constexpr qint64 LargestAttachedResult = 8 << 20;

// A file's lines: CR LF, a lone CR and a lone LF each end one (files are written on any
// system); an empty text has no line.
QStringList CutFileLines(const QString &text);

// The attachment as a result: text (no NUL byte) whose lines are an HPRIM text.
std::optional<AttachedResult> AttachedResultOf(qsizetype index, const AttachmentReader &read);

// Two texts with the same lines, whatever ends them and blank lines at the end: a file and
// the body taken from it as a view shows it.
bool SameLines(const QString &a, const QString &b);

// The headers of the results of an HPRIM text, as they are walked (a result without a
// header of its own adds none), each as HeaderText gives it.
QStringList ResultHeaders(const QStringList &lines);

struct MessageResults {
    bool inBody = false; // the body's lines are an HPRIM text
    // Each attachment that is a result of its own, in the attachments' order: all of them
    // when the body holds none; beside a body that is a result, those that are not the
    // body's own file (every result they hold has a header the body's results hold too).
    QList<AttachedResult> attached;
    // The attachments whose text is filed as a result of this message: the attached results,
    // or the file the body was taken from (a message that was only that file). The export
    // does not add their text to a result a second time.
    QList<qsizetype> resultFiles;
};

// The results of a message whose body shows `body`, with the attachments `names` read
// through `read`. With `enclosure`, the results of the messages it encloses too (their bodies
// and files, at every depth up to EnclosureDepth), each an attached result of the enclosing
// attachment.
MessageResults ResultsOf(const QString &body, const QStringList &names, const AttachmentReader &read,
                         const EnclosureReader &enclosure = {});

// The patients an HPRIM text holds results of, each once and in the order they come: the
// header's last and first names ("BERNARD Élise"), and their PatientKey.
struct TextPatient {
    QString key;
    QString name;
};
QList<TextPatient> PatientsOf(const QStringList &lines);

// One patient's part of a result file: that patient's results, then the lines that end the
// text ("*FIN FICHIER"), with the file's own line ends, UTF-8 or Windows-1252 as it was.
struct PatientPart {
    QString key;
    QString name;
    QByteArray bytes;
    QList<int> results; // its results' places among the text's (ResultSpans)
};
// The parts of a result file's text, one per patient it holds, in the order they come.
QList<PatientPart> PartsByPatient(const QString &text, bool utf8);

} // namespace HprimText
