#pragma once
// Mail text in and out of its declared charsets.  Mail is not the suite's own file: a part
// is read in the charset its label names and written labelled with the charset its bytes
// are really in.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace zelto {

// Bytes in the charset a label names, labels read as browsers read them ("iso-8859-1",
// "us-ascii" and "latin1" are Windows-1252).  No label or one nobody knows: UTF-8 when
// the bytes are valid UTF-8, else Windows-1252; so too under an ASCII or Latin-1 label,
// which robots write over UTF-8 text.  Under a UTF-8 label a leading U+FEFF is text.
QString decodeMailText(QByteArrayView bytes, QByteArrayView label);

// An HTML part: as decodeMailText, but without a label its own <meta charset> counts.
QString decodeMailHtml(QByteArrayView bytes, QByteArrayView label);

// True when the label names a charset this system can read.
bool isKnownCharset(QByteArrayView label);

// The label of a Windows code page number, as RTF names one (\ansicpg, a font's \fcharset):
// 1250 "windows-1250", 932 "shift_jis", 10000 "macintosh"; empty for one this system cannot
// read.
QByteArray codePageCharset(int codePage);

// Text as bytes in the narrowest charset that holds it: "us-ascii", "ISO-8859-1",
// "windows-1252", else "UTF-8"; never a label under which decodeMailText, or a reader
// that takes the label at its word, would read another text ("Ã©" goes out as UTF-8).
struct LabelledBytes {
    QByteArray charset;
    QByteArray bytes;
};
LabelledBytes encodeMailText(QStringView text);

// An HTML page as Windows-1252 bytes, the code page the suite reads its pages in; a
// character beyond it becomes a numeric character reference, so nothing is lost.
QByteArray toAnsiHtml(QStringView html);

// A text file the user keeps (a saved message): Windows-1252, as the suite writes its text
// files, when the code page holds every character; else UTF-8 behind its byte order mark, so
// that nothing is lost and editors read it as UTF-8.
QByteArray textFileBytes(QStringView text);

// The text with every character Windows-1252 lacks replaced by its nearest form there
// ("≥" as ">=", "Ł" as "L"); a character with no such form becomes "?".  Line breaks are
// never added.
QString nearestAnsi(QStringView text);

} // namespace zelto
