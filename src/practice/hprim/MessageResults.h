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

// A result text that came as an attachment.
struct AttachedResult {
    qsizetype attachment = -1; // its place among the message's attachments
    QString text;              // its bytes read as mail text without a label
    QStringList lines;         // cut at CR LF, at a lone CR and at a lone LF
};

// Attachment `index` of the message: at most its first `limit` bytes, all of them for -1.
using AttachmentReader = std::function<QByteArray(qsizetype index, qint64 limit)>;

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

// The results of a message whose body shows `body`, with `attachmentCount` attachments
// read through `read`.
MessageResults ResultsOf(const QString &body, qsizetype attachmentCount, const AttachmentReader &read);

} // namespace HprimText
