#pragma once
// Where a received message holds its laboratory results: in its body, and in the text files
// attached to it (a laboratory's result sent as "MARTIN.hpr" beside a covering note, or
// another patient's beside a result in the body). The display recognises results by this
// one rule, and the export and the automatic export file what it found.
#include "practice/hprim/HprimText.h"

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
    // a message it encloses) or its body, named after it ("Résultats.txt").
    bool enclosed = false;
    QByteArray bytes;
};

// Attachment `index` of the message: at most its first `limit` bytes, all of them for -1.
using AttachmentReader = std::function<QByteArray(qsizetype index, qint64 limit)>;

// An enclosed message (a result forwarded as "message/rfc822"): its body's text and its own
// attachments, read as the message's are (a large one's beginning is read without the rest).
struct Enclosed {
    QString text;
    QStringList names;
    AttachmentReader read;
    bool textEncrypted = false; // its text is encrypted for its reader, not for us
    // Of files given whole.
    static Enclosed of(const QString &text, const QList<std::pair<QString, QByteArray>> &files);
};
// Reads the bytes of an enclosed message; nothing when they are none.
using EnclosureReader = std::function<std::optional<Enclosed>(const QByteArray &message)>;
// An attachment the mail store named as an enclosed message (".eml").
bool IsEnclosure(const QString &name);
// A file encrypted for its reader (an Apicrypt attachment, a ZeltoCrypt body): nothing of it
// can be read for results outside the message it came in.
bool IsEncryptedFile(const QString &name);

// An attachment's beginning, read to tell whether it may be a result: a result's header
// lines are far shorter. Only one whose beginning may be a result is read whole.
constexpr qint64 ResultProbeBytes = 8192;

// The text of a result file as every road reads it: UTF-8 when its bytes are valid UTF-8,
// else Windows-1252 (the file carries no label), without the NUL bytes some systems pad with.
QString ResultFileText(const QByteArray &bytes);

// The attachment as a result: text whose lines are an HPRIM text, with its bytes.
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
    // The parts that could not be read for results, which may hold anyone's: an enclosed
    // message that is none, a file or a text encrypted for another reader. Each as the user
    // knows it: « name », or « name » du message joint « attachment ».
    QStringList unread;
    // The files of enclosed messages that hold no result, with the attachment they came in.
    QList<std::pair<qsizetype, QString>> enclosedOthers;
};

// Each enclosed message is read whole, those it encloses included: messages enclosed within one
// another cost the sum of their lengths, which their depth multiplies (10,000 enclosures within
// one another, 2 MB, held the window 14 s). The messages read for one attachment hold at most
// this many times its bytes and a megabyte: forwards of any usual depth are read whole, and a
// chain nested thousands deep as far as the bound.
constexpr qint64 EnclosureReadFactor = 8;

// The results of a message whose body shows `body`, with the attachments `names` read
// through `read`. With `enclosure`, the results of the messages it encloses too, at any size
// and depth within EnclosureReadFactor (their bodies and files; a message past it is named
// among the unread parts), each an attached result of the enclosing attachment. An
// enclosed message is walked part by part: only a part whose beginning may be a result, or
// that is an enclosed message itself, is read whole.
MessageResults ResultsOf(const QString &body, const QStringList &names, const AttachmentReader &read,
                         const EnclosureReader &enclosure = {});

// The patients an HPRIM text holds results of, each once and in the order they come: the
// header's last and first names ("BERNARD Élise"), and their PatientKey. With `spans`, from
// that walk of the lines (each text is walked once per export).
struct TextPatient {
    QString key;
    QString name;
};
QList<TextPatient> PatientsOf(const QStringList &lines);
QList<TextPatient> PatientsOf(const QStringList &lines, const QList<ResultSpan> &spans);

// One patient's part of a result file: that patient's results, then the lines that end the
// text ("*FIN FICHIER"), with the file's own line ends, UTF-8 or Windows-1252 as it was.
// Lines that belong to no result (separators, footers) are in no part.
struct PatientPart {
    QString key;
    QString name;
    QByteArray bytes;
    QList<int> results; // its results' places among the spans given
};
// The parts of a result file's text, one per patient, in the order they come. Without
// `spans`, its results as walked, each under its header's patient, the doubtful ones in no
// part. With them (a walk of CutLines(text)), each span goes to the patient `keys` names for
// it, and a span whose key is empty to none.
QList<PatientPart> PartsByPatient(const QString &text, bool utf8);
QList<PatientPart> PartsByPatient(const QString &text, bool utf8, const QList<ResultSpan> &spans,
                                  const QStringList &keys);

} // namespace HprimText
