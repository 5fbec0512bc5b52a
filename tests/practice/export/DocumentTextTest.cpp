/*
 * Tests text extraction from attached documents. TextOf reads a whole document, as the export
 * does, and PreviewOf gives a bounded preview that ends with PreviewCutNote when cut. The kinds
 * covered are Office Open XML zips, Word 97 compound files, RTF, plain text, XML and enclosed
 * messages. Inputs are built in place: zips through the test helper, a minimal Word 97 file sector
 * by sector, and documents that inflate to megabytes. Damaged, truncated or oversized input must
 * throw VbError, and previews must stay within a size bound.
 */
#include "platform/error/VbError.h"
#include "practice/export/DocumentText.h"
#include "support/BaitFolder.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"
#include "support/ZipFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QtEndian>
#include <iostream>
#include <gtest/gtest.h>
#include <zlib.h>

using DocumentText::Kind;
using zelto::testing::put;
using zelto::testing::zip;

namespace {

// A Word 97 document holding `text` (Windows-1252) as one compressed piece: a compound
// file of 512-byte sectors, sector 0 the FAT, 1 the directory, 2-9 WordDocument and
// 10-17 1Table.
QByteArray wordDocument(const QByteArray &text)
{
    // The WordDocument stream takes 4096 bytes, the eight 512-byte sectors 2 to 9, and the text is
    // copied in at offset 0x800.
    QByteArray word(4096, '\0');
    put<quint16>(word, 0x0A, 0x0200); // the table stream is 1Table
    put<qint32>(word, 0x4C, qint32(text.size()));
    put<quint32>(word, 0x01A2, 0);   // fcClx
    put<quint32>(word, 0x01A6, 17);  // lcbClx
    word.replace(0x800, text.size(), text);
    // The table stream is also 4096 bytes, sectors 10 to 17. Its piece description starts at
    // offset 0, matching the fcClx of 0 set above.
    QByteArray table(4096, '\0');
    table[0] = 0x02;
    put<quint32>(table, 1, 16);
    // The piece's two boundaries are 0 and the text's length, so one piece spans the whole text.
    put<qint32>(table, 5, 0);
    put<qint32>(table, 9, qint32(text.size()));
    put<quint32>(table, 15, 0x40000000u | (0x800 * 2));

    // The header sector begins with the compound-file signature. Its other fields are set to
    // describe the fixed layout built here.
    QByteArray header(512, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    put<quint16>(header, 24, 0x3E);
    put<quint16>(header, 26, 3);
    put<quint16>(header, 28, 0xFFFE);
    put<quint16>(header, 30, 9);
    put<quint16>(header, 32, 6);
    put<quint32>(header, 44, 1);
    put<quint32>(header, 48, 1);
    put<quint32>(header, 56, 4096);
    put<quint32>(header, 60, 0xFFFFFFFE);
    put<quint32>(header, 68, 0xFFFFFFFE);
    // Only the first of the header's 109 slots names a sector, sector 0, which holds the FAT.
    for (int i = 0; i < 109; ++i)
        put<quint32>(header, 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    QByteArray fat(512, '\xFF');
    put<quint32>(fat, 0, 0xFFFFFFFD);
    put<quint32>(fat, 4, 0xFFFFFFFE);
    // Sectors 2 to 8 and 10 to 16 each point to the next one. Sectors 9 and 17 get the same value
    // as sector 1, the directory, so each stream is one run of eight sectors.
    for (int s = 2; s <= 17; ++s)
        put<quint32>(fat, 4 * s, (s == 9 || s == 17) ? 0xFFFFFFFE : quint32(s + 1));
    QByteArray dir(512, '\0');
    // Each directory entry is 128 bytes. It holds the name in UTF-16 and, at +64, the name's byte
    // length with its terminator ("1Table" gives 14), then the type at +66, the first sector at
    // +116 and the size at +120.
    auto entry = [&dir](int index, const QString &name, int type, quint32 start, quint32 size) {
        const qsizetype at = qsizetype(index) * 128;
        for (int i = 0; i < name.size(); ++i)
            put<quint16>(dir, at + 2 * i, name[i].unicode());
        put<quint16>(dir, at + 64, quint16(2 * (name.size() + 1)));
        dir[at + 66] = char(type);
        put<quint32>(dir, at + 116, start);
        put<quint32>(dir, at + 120, size);
    };
    entry(0, QStringLiteral("Root Entry"), 5, 0xFFFFFFFE, 0);
    entry(1, QStringLiteral("WordDocument"), 2, 2, 4096);
    entry(2, QStringLiteral("1Table"), 2, 10, 4096);
    // The parts are concatenated in sector order: header, FAT (0), directory (1), WordDocument
    // (2-9) and 1Table (10-17), 19 blocks of 512 bytes in all.
    return header + fat + dir + word + table;
}

// Paragraphs are joined by CRLF, <w:tab/> becomes a tab, and the preserved trailing space is kept.
// This holds for both deflated and stored zips.
TEST(DocumentText, OfficeOpenXml)
{
    const QByteArray document =
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p><w:r><w:t>Cher confr\xC3\xA8re,</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">Glyc\xC3\xA9mie </w:t><w:tab/><w:t>5,2</w:t></w:r></w:p></w:body></w:document>";
    for (const bool deflate : {true, false}) {
        const QByteArray docx = zip({{QStringLiteral("[Content_Types].xml"), "<Types/>"},
                                     {QStringLiteral("word/document.xml"), document}},
                                    deflate);
        EXPECT_EQ(DocumentText::TextOf(docx, Kind::OfficeOpenXml), QStringLiteral("Cher confrère,\r\nGlycémie \t5,2"));
    }
    // A zip without word/document.xml, bytes that are not a zip, and a zip with one byte altered
    // all throw.
    EXPECT_THROW(DocumentText::TextOf(zip({{QStringLiteral("other.xml"), "<a/>"}}, true), Kind::OfficeOpenXml),
                 zelto::VbError);
    EXPECT_THROW(DocumentText::TextOf("not a zip at all", Kind::OfficeOpenXml), zelto::VbError);
    QByteArray damaged = zip({{QStringLiteral("word/document.xml"), document}}, true);
    // XOR with 0x55 changes one byte so the archive no longer reads back intact.
    damaged[50] = char(damaged[50] ^ 0x55);
    EXPECT_THROW(DocumentText::TextOf(damaged, Kind::OfficeOpenXml), zelto::VbError);
    // The 5000-byte member is over the 4096-byte limit given to ZipMember.
    EXPECT_THROW(DocumentText::ZipMember(zip({{QStringLiteral("big"), QByteArray(5000, 'a')}}, true), "big", 4096),
                 zelto::VbError)
        << "a member larger than the limit is refused";
}

TEST(DocumentText, Word97)
{
    // The expectation shows the mapping: \r gives CRLF, \x07 gives a tab, and 0xE9 gives 'é'. Of a
    // field from \x13 to \x15, only the result after \x14 ("1") is kept.
    const QByteArray text = "Compte rendu\rGlyc\xE9mie\x07" "5,2\x07\r\x13 PAGE \x14" "1\x15 fin\r";
    EXPECT_EQ(DocumentText::TextOf(wordDocument(text), Kind::Word),
              QStringLiteral("Compte rendu\r\nGlycémie\t5,2\t\r\n1 fin\r\n"));
    // A .doc whose bytes are RTF is read as RTF.
    EXPECT_EQ(DocumentText::TextOf("{\\rtf1 Lettre}", Kind::Word), QStringLiteral("Lettre")) << "a .doc that is RTF";
    QByteArray cut = wordDocument(text);
    // Cutting at 3000 bytes ends inside the WordDocument sectors, which start at byte 1536, so the
    // reader must refuse the file.
    cut.truncate(3000);
    EXPECT_THROW(DocumentText::TextOf(cut, Kind::Word), zelto::VbError);
    EXPECT_THROW(DocumentText::TextOf("plain words", Kind::Word), zelto::VbError);
}

TEST(DocumentText, OtherKinds)
{
    // \par gives CRLF and \'e9 gives 'é'. Text without an RTF header throws.
    EXPECT_EQ(DocumentText::TextOf("{\\rtf1\\ansi Ligne 1\\par Ligne \\'e9 2}", Kind::Rtf),
              QStringLiteral("Ligne 1\r\nLigne é 2"));
    EXPECT_THROW(DocumentText::TextOf("pas du RTF", Kind::Rtf), zelto::VbError);
    // A lone byte 0xE9, which is not valid UTF-8, is read as Windows-1252.
    EXPECT_EQ(DocumentText::TextOf("a\xE9\r\nb", Kind::Plain), QStringLiteral("aé\r\nb"));
    // A text file sent in UTF-8 (its part's label is not kept) reads as UTF-8.
    EXPECT_EQ(DocumentText::TextOf("\xC5\x81ukasz \xE2\x89\xA5 5 \xC2\xB5g/l", Kind::Plain), QStringLiteral("Łukasz ≥ 5 µg/l"));
    // The text nodes are concatenated as found, so the space between </a> and <b> does not appear.
    // Unclosed XML throws.
    EXPECT_EQ(DocumentText::TextOf("<r><a>Un</a> <b>deux</b></r>", Kind::Xml), QStringLiteral("Undeux"));
    EXPECT_THROW(DocumentText::TextOf("<r><a>", Kind::Xml), zelto::VbError);
}

// A long UTF-8 text whose preview is cut inside a character still reads as UTF-8, and one in
// Windows-1252 as Windows-1252.
TEST(DocumentText, APlainPreviewCutInsideACharacterKeepsItsCharset)
{
    // Each line is 15 bytes, mixing 2- and 3-byte UTF-8 characters, and they repeat until the text
    // is longer than PreviewChars by 64.
    QByteArray utf8;
    while (utf8.size() < DocumentText::PreviewChars + 64)
        utf8 += "\xC5\x81ukasz \xE2\x89\xA5 5\r\n";
    // Lines of 15 bytes: the cut falls at each place of one.
    for (qsizetype shift = 0; shift < 15; ++shift) {
        SCOPED_TRACE(shift);
        // Prefixing 0 to 14 'x' bytes moves the cut through every byte offset of a line, including
        // the inside of a multi-byte character.
        const QString preview = DocumentText::PreviewOf(QByteArray(shift, 'x') + utf8, Kind::Plain);
        EXPECT_TRUE(preview.endsWith(DocumentText::PreviewCutNote));
        EXPECT_TRUE(preview.contains(QStringLiteral("\r\nŁukasz ≥ 5\r\n"))) << preview.left(40).toStdString();
        // Reading Ł's lead byte as Windows-1252 would put the character 0xC5 into the preview.
        EXPECT_FALSE(preview.contains(QChar(0xC5))) << "no character read as Windows-1252";
    }
    // The 12-byte line repeats PreviewChars/10 times, so the text exceeds PreviewChars and is cut.
    const QByteArray ansi = QByteArray("Cr\xE9" "atinine\r\n").repeated(DocumentText::PreviewChars / 10);
    EXPECT_TRUE(DocumentText::PreviewOf(ansi, Kind::Plain).startsWith(QStringLiteral("Créatinine\r\n")));
}

// A document of a few kilobytes whose text inflates to megabytes in one run.
QByteArray inflatingDocx(qsizetype textBytes)
{
    // The same run of words repeats until the document reaches textBytes. The repetition lets
    // deflate shrink megabytes into a small zip.
    QByteArray document = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                          "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>";
    const QByteArray words = "\xC5\x81ukasz \xE2\x89\xA5 5 \xC2\xB5g/l \xC5\x93" "d\xC3\xA8me ";
    document.reserve(document.size() + textBytes + 64);
    while (document.size() < textBytes)
        document += words;
    document += "</w:t></w:r></w:p></w:body></w:document>";
    return zip({{QStringLiteral("word/document.xml"), document}}, true);
}

TEST(DocumentText, PreviewsAreBoundedWhateverTheFileInflatesTo)
{
    // 40 MiB of text must pack into less than 200 KiB, so the test really uses a high inflation
    // ratio.
    const QByteArray bomb = inflatingDocx(40 << 20);
    ASSERT_LT(bomb.size(), 200 * 1024);
    // Read whole (the export), it is refused before anything is inflated.
    EXPECT_THROW(DocumentText::TextOf(bomb, Kind::OfficeOpenXml), zelto::VbError);

    struct Case {
        const char *what;
        QByteArray bytes;
        Kind kind;
        bool cut;
    };
    // 3 MiB of 'a' with a space every 70 bytes, all on one line.
    QByteArray longText(3 << 20, 'a');
    for (qsizetype i = 0; i < longText.size(); i += 70)
        longText[i] = ' ';
    const Case cases[] = {
        {"docx of 40 MB of text in one run", bomb, Kind::OfficeOpenXml, true},
        {"plain text of 3 MB on one line", longText, Kind::Plain, true},
        {"XML of 3 MB", "<r>" + longText + "</r>", Kind::Xml, true},
        {"short docx", inflatingDocx(1000), Kind::OfficeOpenXml, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString preview = DocumentText::PreviewOf(c.bytes, c.kind);
        EXPECT_EQ(preview.endsWith(DocumentText::PreviewCutNote), c.cut);
        // A preview may exceed PreviewChars only by a thousandth of it plus 200 characters,
        // whatever the input inflates to.
        EXPECT_LE(preview.size(), DocumentText::PreviewChars + DocumentText::PreviewChars / 1000 + 200);
        // A cut preview holds at least half of PreviewChars. The short docx, with 1000 bytes of
        // text, gives more than 500 characters.
        EXPECT_GT(preview.size(), c.cut ? DocumentText::PreviewChars / 2 : 500);
        // The beginning of the text as it is: nothing inserted into its lines, whose layout is
        // the view's (a copy from the preview must be the file's text).
        const QString shown = c.cut ? preview.chopped(DocumentText::PreviewCutNote.size() + 4) : preview;
        // TextOf refuses the 40 MB docx, so its expected text repeats the decoded 22-character
        // run. shown.size()/20 + 2 copies are always longer than the shown text.
        const QString text = c.cut && c.kind == Kind::OfficeOpenXml
                                 ? QStringLiteral("Łukasz ≥ 5 µg/l œdème ").repeated(int(shown.size() / 20 + 2))
                                 : DocumentText::TextOf(c.bytes, c.kind);
        EXPECT_TRUE(text.startsWith(shown));
        if (c.kind == Kind::OfficeOpenXml)
            EXPECT_TRUE(preview.startsWith(QStringLiteral("Łukasz ≥ 5 µg/l œdème Łukasz"))) << preview.left(80).toStdString();
    }

    // An archive that declares a small member but holds a large one: no more is inflated
    // than asked, and a whole read is refused.
    QByteArray lying = inflatingDocx(8 << 20);
    // The last central-directory record is the one of the single member. Its field at +24 is set
    // to 4000 so the member claims to be 4000 bytes.
    const qsizetype central = lying.lastIndexOf(QByteArray("\x50\x4b\x01\x02", 4));
    ASSERT_GT(central, 0);
    put<quint32>(lying, central + 24, 4000);
    EXPECT_THROW(DocumentText::ZipMember(lying, QStringLiteral("word/document.xml")), zelto::VbError);
    // whole starts as true so that the false seen afterwards was set by the call.
    bool whole = true;
    const auto beginning = DocumentText::ZipMemberBeginning(lying, QStringLiteral("word/document.xml"), 1 << 20, &whole);
    ASSERT_TRUE(beginning);
    // Exactly the 1 MiB asked for is inflated, and whole reports that the member went on.
    EXPECT_EQ(beginning->size(), 1 << 20);
    EXPECT_FALSE(whole);
}

// An enclosed message whose page names the user's files in every way: its text is read,
// and nothing of the user's is opened (the pipe would hold the window, /dev/zero eat the
// memory), whether the preview or the export reads it, from any current folder.
TEST(DocumentText, AnEnclosedMessageOpensNoFileOfTheUser)
{
    // BaitFolder records every file opened inside it. Making it the current folder means relative
    // names in the page resolve into it.
    zelto::testing::BaitFolder bait(zelto::testing::tempDir() + QStringLiteral("/appât"));
    ASSERT_TRUE(bait.watching());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(bait.path());
    const QByteArray page = bait.page("Compte rendu \xc5\x93" "d\xc3\xa8me \xe2\x89\xa5 5 \xc2\xb5g/l");
    const QByteArray eml = "From: labo@labo-central.fr\r\nTo: dr.durand@cabinet-durand.fr\r\nSubject: Page\r\n"
                           "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + page + "\r\n";
    // Both the preview and the export read the same message.
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "preview" : "export");
        QElapsedTimer clock;
        clock.start();
        const QString text = preview ? DocumentText::PreviewOf(eml, Kind::Message) : DocumentText::TextOf(eml, Kind::Message);
        // The time and the opened files are only printed. The assertions are the text checks and
        // the empty opened list at the end.
        std::cout << (preview ? "preview" : "export") << ": " << clock.elapsed() << " ms, opened: "
                  << bait.opened().join(u' ').toStdString() << std::endl;
        EXPECT_TRUE(text.contains(QStringLiteral("Compte rendu œdème ≥ 5 µg/l"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("cellule")));
    }
    QDir::setCurrent(previous);
    // This is checked once after both reads, so an opening by either one shows up.
    EXPECT_EQ(bait.opened(), QStringList());
}

// A header field of megabytes: the preview shows its beginning and then the message's text;
// the export keeps it whole.
TEST(DocumentText, APreviewShowsTheBeginningOfLongFields)
{
    // The subject grows past 5 MiB as folded lines. Each holds a quoted-printable encoded word
    // that decodes to "œdème ≥ 5 µg/l", followed by "glycémie".
    QByteArray subject = "Sujet long";
    while (subject.size() < (5 << 20))
        subject += "\r\n =?utf-8?q?=C5=93d=C3=A8me_=E2=89=A5_5_=C2=B5g/l?= glyc\xc3\xa9mie";
    subject += "\r\n fin du sujet";
    const QByteArray eml = "From: labo@labo-central.fr\r\nSubject: " + subject +
                           "\r\nTo: dr.durand@cabinet-durand.fr\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                           "Corps du message joint \xe2\x89\xa5 5 \xc2\xb5g/l\r\n";
    const QString preview = DocumentText::PreviewOf(eml, Kind::Message);
    const QStringList lines = preview.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    // The preview lists From, then To, then Subject, even though Subject comes before To in the
    // message.
    EXPECT_EQ(lines[0], QStringLiteral("De : labo@labo-central.fr"));
    EXPECT_EQ(lines[1], QStringLiteral("À : dr.durand@cabinet-durand.fr")) << "the fields after it are read";
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Objet : Sujet long œdème ≥ 5 µg/l glycémie œdème"))) << lines[2].left(80).toStdString();
    // The subject line is cut to at most 4200 characters and ends with an ellipsis. Since the body
    // is not cut, no PreviewCutNote appears.
    EXPECT_LE(lines[2].size(), 4200);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("…")));
    EXPECT_TRUE(preview.contains(QStringLiteral("\r\n\r\nCorps du message joint ≥ 5 µg/l"))) << "the text comes after the fields";
    EXPECT_FALSE(preview.contains(DocumentText::PreviewCutNote));
    // TextOf keeps the subject whole, down to its last folded line.
    const QString whole = DocumentText::TextOf(eml, Kind::Message);
    EXPECT_TRUE(whole.contains(QStringLiteral("glycémie fin du sujet\r\n"))) << whole.section(QStringLiteral("\r\n"), 2, 2).right(60).toStdString();
}

} // namespace
