/*
 * Checks the message display code through its public calls. TextToHTML writes a text as a
 * Windows-1252 page that the text control, the mail browser, an RTF copy and TextOfTextPage all
 * read back unchanged. Hprim splits and recognises laboratory results, while DisplaySteps and
 * DisplayPlan decide how each message or archived result is shown. WorkFolder names and empties
 * the private work files, ListColumns keeps the list layout and sort in the settings, and
 * MailBrowser builds local pages on a worker thread. Tests that change settings delete the
 * Zelto_Mail group when done, and HeldPageBuilds holds worker builds so a view can be checked
 * before and after its page is built.
 */
#include "MailBase.h"
#include "crypt/EnCryptX.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mainwindow/display/DisplaySteps.h"
#include "mainwindow/display/Hprim.h"
#include "mainwindow/display/DisplayPlan.h"
#include "common/windows/ExternalBrowser.h"
#include "mainwindow/display/ListColumns.h"
#include "mainwindow/display/MailBrowser.h"
#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"
#include "support/HeldPageBuilds.h"
#include "support/HostilePage.h"
#include "support/TestFiles.h"
#include "mainwindow/display/TextToHTML.h"
#include "mainwindow/display/WorkFolder.h"
#include "platform/error/VbError.h"
#include "platform/settings/Settings.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file never
// equals an expected non-empty page.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives the permission bits of a path. The stat result is not checked, so a missing path reads as
// zero from the zero-initialised struct.
int mode(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Masking with 0777 keeps only the read, write and execute bits, which the tests compare with
    // 0600 for files and 0700 for folders.
    return int(st.st_mode & 0777);
}

// This is the frame TextToHTML writes around the escaped body with its default title and colours.
// Each expected file is built as PageHead + body + PageTail, so any change to that frame must be
// made here too.
const QByteArray PageHead = "<HTML>\r\n\r\n<HEAD>\r\n\r\n<TITLE>Document sans titre</TITLE>\r\n\r\n</HEAD>\r\n\r\n"
                            "<BODY bgcolor=white text=black>\r\n\r\n";
const QByteArray PageTail = "\r\n\r\n</BODY>\r\n\r\n</HTML>\r\n";

// Thirteen lines of a laboratory result; the tenth is the date of the request.
QStringList hprimLines(const QString &date = QStringLiteral("12/03/2008"))
{
    // Index 1 and 2 are the fields Patient joins as "DUPONT Jean". Index 12 is the only result
    // line, the one AppendBody copies.
    return {QStringLiteral("12345"), QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1 rue X"),
            QString(), QStringLiteral("75000 PARIS"), QStringLiteral("01/01/1950"), QString(), QString(), date,
            QString(), QStringLiteral("Dr MARTIN"), QStringLiteral("GLYCEMIE 1,02 g/l")};
}

} // namespace

// Each case compares the whole written file. CR LF becomes <BR>, while a lone CR or LF passes
// through unchanged. &, <, > and quotes become entities even inside an existing entity. Accented
// Latin letters stay single bytes, except ß, which becomes &szlig;. Characters outside
// Windows-1252 become decimal references, while € maps to its code-page byte 0x80.
TEST(TextToHTML, WritesThePageInWindows1252)
{
    struct Case {
        const char *name;
        QString text;
        QByteArray body;
    } cases[] = {
        {"escapes and line breaks", QStringLiteral("a < b & c\r\nsecond"), "a &lt; b &amp; c<BR>second"},
        {"lone CR and LF pass", QStringLiteral("a\rb\nc"), "a\rb\nc"},
        {"a CR before a line end", QStringLiteral("a\r\r\nb"), "a\r<BR>b"},
        {"entities escaped again", QStringLiteral("&amp; \"q\" >"), "&amp;amp; &quot;q&quot; &gt;"},
        {"accents as bytes, only sharp s an entity", QStringLiteral("été ß"), "\xe9t\xe9 &szlig;"},
        {"beyond the code page as references", QStringLiteral("\u2265 5 \u0141ukasz \U0001F389 \u20ac"),
         "&#8805; 5 &#321;ukasz &#127881; \x80"},
        {"empty text", QString(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses the same path, so each write must leave nothing of the page before it.
        const QString path = zelto::testing::tempDir() + QStringLiteral("/Temp.html");
        TextToHTML(c.text, path);
        EXPECT_EQ(readFile(path), PageHead + c.body + PageTail);
        // The page is readable and writable by its owner only.
        EXPECT_EQ(mode(path), 0600);
    }
    // A 5000-byte file is written first: a shorter page written over it in place would keep
    // trailing x bytes and fail the endsWith check below.
    const QString path = zelto::testing::tempDir() + QStringLiteral("/t.html");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    f.close();
    // The optional arguments give the title, the body background and the text colour, which appear
    // verbatim in the head.
    TextToHTML(QStringLiteral("x"), path, QStringLiteral("Titre"), QStringLiteral("#eeeeee"), QStringLiteral("red"));
    const QByteArray page = readFile(path);
    EXPECT_TRUE(page.contains("<TITLE>Titre</TITLE>\r\n\r\n"));
    EXPECT_TRUE(page.contains("<BODY bgcolor=#eeeeee text=red>\r\n\r\n"));
    EXPECT_TRUE(page.endsWith(PageTail)) << "an existing file is replaced, not overwritten in place";
    // A path inside a folder that does not exist raises VbError.
    EXPECT_THROW(TextToHTML(QStringLiteral("x"), zelto::testing::tempDir() + QStringLiteral("/none/t.html")), zelto::VbError);
}

// Each case must come back unchanged through four readers: the HTML text control, the mail
// browser, an RTF copy and TextOfTextPage. So runs of blanks, tabs, trailing blanks and empty
// lines must all survive.
TEST(TextToHTML, BothViewsAndTheRtfCopyGiveBackTheTextBlankForBlank)
{
    using Format = zelto::TextControl::Format;
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"a result's fixed columns and aligned values",
         QStringLiteral("LAB001     LABO CENTRAL\r\nDR0001     DR TEST\r\n"
                        "   Glycémie         1,02   g/l     (0,70-1,10)\r\n"
                        "   Créatinine      9      mg/l    ≥ 5 µg/l")},
        {"tabs, blanks ending lines, empty lines",
         QStringLiteral("\tCode\t\tValeur  \r\n\r\n  fin   \r\n")},
        {"markup and characters beyond the code page",
         QStringLiteral("a  <b>  &amp;  \"q\"  ß  25 €, œdème, Łukasz, 🎉  ")},
        {"one blank", QStringLiteral(" ")},
        {"empty", QString()},
    };
    const QString folder = zelto::testing::tempDir();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QStringLiteral("/Temp.html");
        TextToHTML(c.text, path);
        zelto::TextControl view;
        ASSERT_TRUE(view.Load(path, Format::Html));
        // The text control reports each line end as character 11. Mapping it back to CR LF makes
        // the comparison exact.
        EXPECT_EQ(view.Text().replace(QChar(11), QStringLiteral("\r\n")).toStdString(), c.text.toStdString());
        MailBrowser web;
        web.Navigate(path);
        // The browser's plain text ends lines with LF alone, so the expected text is converted the
        // same way.
        EXPECT_EQ(web.toPlainText().toStdString(), QString(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString());
        // LocationURL gives back the local path exactly as passed to Navigate.
        EXPECT_EQ(web.LocationURL(), path);
        // The RTF copy a reply hands over reads back the same (the reader drops line ends closing it).
        zelto::TextControl copy;
        ASSERT_TRUE(copy.LoadFromMemory(view.SaveToMemory(Format::Rtf), Format::Rtf));
        // Every trailing CR LF is removed from the expected text. For example, the tabs case loses
        // the CR LF after "  fin   " but keeps its blanks.
        QString closed = c.text;
        while (closed.endsWith(QStringLiteral("\r\n")))
            closed.chop(2);
        EXPECT_EQ(copy.Text().replace(QChar(11), QStringLiteral("\r\n")).toStdString(), closed.toStdString());
        // A page stored by an earlier version, written out again with a line end after it.
        EXPECT_EQ(zelto::TextOfTextPage(zelto::fromAnsi(readFile(path)) + QStringLiteral("\r\n")), c.text);
    }

    // Pages of other kinds are HTML, whose blanks fold.
    const QString head = QString::fromLatin1(PageHead), tail = QString::fromLatin1(PageTail);
    // Each page differs from TextToHTML's own frame in some way: markup in the body, an entity,
    // another colour, no frame at all, a head without a tail, or a tail alone. So TextOfTextPage
    // refuses each one, and the HTML reader folds double blanks.
    for (const QString &page : {head + QStringLiteral("a  <b>b</b>") + tail, head + QStringLiteral("a &nbsp; b") + tail,
                                QString(head).replace(QStringLiteral("white"), QStringLiteral("red")) + QStringLiteral("a  b") + tail,
                                QStringLiteral("<p>a   b</p>"), head + QStringLiteral("a  b"), tail}) {
        SCOPED_TRACE(page.toStdString());
        EXPECT_FALSE(zelto::TextOfTextPage(page).has_value());
        zelto::TextControl view;
        // toAnsiHtml turns the page into code-page bytes before the control loads it as HTML.
        ASSERT_TRUE(view.LoadFromMemory(zelto::toAnsiHtml(page), Format::Html));
        EXPECT_FALSE(view.Text().contains(QStringLiteral("  ")));
    }
}

// Split cuts at CR LF, LF or CR and keeps the empty line between two line ends. Its second output
// joins the text with "§§" in place of each CR LF only.
TEST(Hprim, SplitsAtEveryLineEndAsTheExportsDo)
{
    QString split;
    EXPECT_EQ(Hprim::Split(QStringLiteral("a\r\nb\r\n\r\nc"), split), (QStringList{"a", "b", "", "c"}));
    // Each CR LF gives one "§§", so the empty line between two CR LF leaves four § in a row.
    EXPECT_EQ(split, QStringLiteral("a§§b§§§§c"));
    // A laboratory's file ended by LF alone, or CR alone, and a "§§" in a line that ends none.
    EXPECT_EQ(Hprim::Split(QStringLiteral("x§§y\nz\rw"), split), (QStringList{"x§§y", "z", "w"}));
    // Text with no line end comes back as one line.
    EXPECT_EQ(Hprim::Split(QStringLiteral("seul"), split), (QStringList{"seul"}));
}

TEST(Hprim, RecognisesAResultByItsLinesAndDate)
{
    struct Case {
        const char *date;
        bool isDate;
    } dates[] = {{"12/03/2008", true}, {" 12/03/2008 ", true}, {"1-3-08", true}, {"12.03.2008 10:30", true},
                 {"31/02/2008", false}, {"03/13/2008", false}, {"12/03", false}, {"", false}, {"12/03-2008", false},
                 {"DUPONT", false}};
    // By these cases, IsDate accepts day/month/year with slashes, dashes or dots, surrounding
    // blanks, a two-digit year and a trailing time. It refuses 31 February, month 13, a missing
    // year, mixed separators, empty text and a word.
    for (const Case &c : dates)
        EXPECT_EQ(Hprim::IsDate(QLatin1String(c.date)), c.isDate) << c.date;

    // Thirteen lines with a date in the tenth are a result. Twelve lines, or a tenth line that is
    // no date, are not.
    EXPECT_TRUE(Hprim::IsResult(hprimLines()));
    QStringList twelve = hprimLines();
    twelve.removeLast();
    EXPECT_FALSE(Hprim::IsResult(twelve));
    EXPECT_FALSE(Hprim::IsResult(hprimLines(QStringLiteral("pas une date"))));

    const QStringList lines = hprimLines();
    // Header joins the leading lines with CR LF in their order; the thirteen-line sample gives
    // twelve CR LF.
    EXPECT_EQ(Hprim::Header(lines).count(QStringLiteral("\r\n")), 12);
    EXPECT_TRUE(Hprim::Header(lines).startsWith(QStringLiteral("12345\r\nDUPONT\r\nJean\r\n")));
    EXPECT_EQ(Hprim::Patient(lines), QStringLiteral("DUPONT Jean"));

    // AppendBody adds each line from the thirteenth on, each followed by CR LF. With the flag true
    // it also turns Õ and Ô into apostrophes across the whole body, including text that was
    // already there, as "avant Õ " shows.
    QString body = QStringLiteral("avant Õ ");
    Hprim::AppendBody(body, lines + QStringList{QStringLiteral("CREAT Ô")}, true);
    EXPECT_EQ(body, QStringLiteral("avant ' GLYCEMIE 1,02 g/l\r\nCREAT '\r\n"));
    body.clear();
    // With the flag false the body keeps Ô as it is.
    Hprim::AppendBody(body, lines + QStringList{QStringLiteral("CREAT Ô")}, false);
    EXPECT_EQ(body, QStringLiteral("GLYCEMIE 1,02 g/l\r\nCREAT Ô\r\n"));

    // A subject that already carries the "-=> " patient prefix, or a name line of blanks, makes
    // the patient not recognisable.
    EXPECT_TRUE(Hprim::PatientRecognisable(QStringLiteral("Résultats"), lines));
    EXPECT_FALSE(Hprim::PatientRecognisable(QStringLiteral("-=> X - Résultats"), lines));
    QStringList noName = lines;
    noName[1] = QStringLiteral("   ");
    EXPECT_FALSE(Hprim::PatientRecognisable(QStringLiteral("Résultats"), noName));
    // HasLabBlock finds "*LAB*" anywhere in the text, but only in upper case.
    EXPECT_TRUE(DisplayPlan::HasLabBlock(QStringLiteral("x *LAB* y")));
    EXPECT_FALSE(DisplayPlan::HasLabBlock(QStringLiteral("*lab*")));
}

// RecordPatient writes the patient of the mail whose id is given as text and reports whether it
// stored it. Names with quotes or SQL text are kept verbatim, which shows the name is bound as a
// value rather than pasted into the statement.
TEST(Hprim, ThePatientIsABoundValue)
{
    zelto::db::Database db(makeMailBase());
    const qint64 id = addMail(db, {.patient = QStringLiteral("ANCIEN")});
    // The cases run in order on the same row. The 65-character name is refused, and the name from
    // the case before it stays stored.
    struct Case {
        QString patient;
        bool stored;
        QString kept;
    } cases[] = {
        {QStringLiteral("D'ARTAGNAN Charles"), true, QStringLiteral("D'ARTAGNAN Charles")},
        {QStringLiteral("X'); DROP TABLE Mails; --"), true, QStringLiteral("X'); DROP TABLE Mails; --")},
        {QString(65, QLatin1Char('N')), false, QStringLiteral("X'); DROP TABLE Mails; --")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Hprim::RecordPatient(db, QString::number(id), c.patient), c.stored);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT Patient FROM Mails WHERE id = ?"), {id}).toString(), c.kept);
    }
    // An id with no row returns false.
    EXPECT_FALSE(Hprim::RecordPatient(db, QStringLiteral("999"), QStringLiteral("PERSONNE")));
}

TEST(DisplaySteps, DetectsTheKindOfAMessage)
{
    using K = DisplaySteps::MessageKind;
    // The subject marker "[ZeltoCrypt]" wins even over an encrypted body, and it must match case.
    // The body needs both "$APICRYPT" and "BINASCII", even across a line end; "$APICRYPT" alone is
    // plain.
    struct Case {
        const char *subject;
        const char *body;
        K kind;
        const char *marker;
    } cases[] = {
        {"Bilan [ZeltoCrypt]", "$APICRYPT BINASCII", K::ZeltoCrypt, "Crypt"},
        {"Bilan [ApiCrypt]", "", K::Apicrypt, "ApiCrypt"},
        {"Bilan", "$APICRYPT 1\r\nBINASCII 12", K::Apicrypt, "ApiCrypt"},
        {"Bilan", "$APICRYPT sans la suite", K::Plain, ""},
        {"Bilan [zeltocrypt]", "", K::Plain, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject);
        const K kind = DisplaySteps::DetectMessageKind(QString::fromUtf8(c.subject), QString::fromUtf8(c.body));
        EXPECT_EQ(kind, c.kind);
        // The overload that reads the stored bytes must reach the same kind as the one that reads
        // the text.
        EXPECT_EQ(DisplaySteps::DetectMessageKind(QString::fromUtf8(c.subject), QByteArrayView(c.body)), c.kind)
            << "the same on the stored bytes";
        // KindMarker gives each kind's marker, and an empty one for plain.
        EXPECT_EQ(DisplaySteps::KindMarker(kind), QLatin1String(c.marker));
    }
}

TEST(DisplaySteps, PatientSubjectAndQuoteFix)
{
    // With no patient the subject is unchanged. With one, it becomes "-=> patient - subject".
    EXPECT_EQ(DisplaySteps::PatientSubject(QStringLiteral("Bilan"), QString()), QStringLiteral("Bilan"));
    EXPECT_EQ(DisplaySteps::PatientSubject(QStringLiteral("Bilan"), QStringLiteral("DUPONT Jean")),
              QStringLiteral("-=> DUPONT Jean - Bilan"));
    // QuoteFix turns U+00D5 and U+00D4 into apostrophes, as AppendBody does with its flag true.
    EXPECT_EQ(DisplaySteps::QuoteFix(QStringLiteral("l\u00D5eau l\u00D4air")), QStringLiteral("l'eau l'air"));
}

// DecryptZeltoCrypt accepts the cipher's hexadecimal text in either case, as well as the raw
// frame. It returns nullopt for an empty pass code from a cancelled window, a wrong pass code or a
// shortened hexadecimal text, and an empty array for empty data.
TEST(DisplaySteps, ZeltoCryptCopiesOfEitherFormDecryptOnlyUnderTheirPassCode)
{
    // The sample holds a NUL and the bytes 0xE9 and 0xFF. A conversion that stopped at NUL or lost
    // high bytes would fail every successful case.
    const QByteArray plain = QByteArrayLiteral("{\\rtf1 Bonjour}\r\n\xe9\x00\xff");
    // The composer's form: the cipher's hexadecimal text.
    EnCryptX writer;
    // EncryptString works on text, so the bytes go through fromAnsi, and the hexadecimal result
    // comes back through toAnsi.
    const QByteArray hex = zelto::toAnsi(writer.EncryptString(zelto::fromAnsi(plain), QStringLiteral("secret"), true));
    // Older copies and other installations: the raw frame.
    QByteArray raw = plain;
    // raw starts as a copy of plain, and EncryptByte turns it into the raw frame in place.
    writer.EncryptByte(raw, QStringLiteral("secret"));
    struct Case {
        const char *name;
        QByteArray data;
        QString passCode;
        std::optional<QByteArray> plain;
    } cases[] = {
        {"hexadecimal copy, right pass code", hex, QStringLiteral("secret"), plain},
        {"hexadecimal copy in lower case", hex.toLower(), QStringLiteral("secret"), plain},
        {"raw copy, right pass code", raw, QStringLiteral("secret"), plain},
        {"cancelled window", hex, QString(), std::nullopt},
        {"hexadecimal copy, another pass code", hex, QStringLiteral("autre"), std::nullopt},
        {"raw copy, another pass code", raw, QStringLiteral("autre"), std::nullopt},
        {"hexadecimal text cut short", hex.left(hex.size() - 16), QStringLiteral("secret"), std::nullopt},
        {"empty copy", QByteArray(), QStringLiteral("secret"), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnCryptX display;
        EXPECT_EQ(DisplaySteps::DecryptZeltoCrypt(display, c.data, c.passCode, false), c.plain);
    }
}

TEST(DisplaySteps, WritesAttachmentWorkFilesAsTheRiskSettingsAllow)
{
    const QString folder = zelto::testing::tempDir() + QLatin1Char('/');
    // UltraSensible set to 2 and NoRisk set to 1 give the levels that the case comments name for
    // each file type.
    MailClientSettings::Save(QStringLiteral("Account"), QStringLiteral("UltraSensible"), QStringLiteral("2"));
    MailClientSettings::Save(QStringLiteral("Account"), QStringLiteral("NoRisk"), QStringLiteral("1"));
    struct Case {
        const char *name;
        QByteArray data;
        bool written;
    } cases[] = {
        {"resultat.pdf", "%PDF-1.4", true}, // Fichiers, no setting: 0
        {"image.png", "PNG", true},         // NoRisk 1: written for the preview
        {"prog.exe", "MZ", false},          // UltraSensible 2: no file
        {"vide.pdf", "   ", false},         // blanks only
        {"lignes.pdf", "\r\n", true},       // not blanks
    };
    // The return value tells whether a file was written. Data that is all blanks is never written,
    // while CR LF counts as content.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QLatin1String(c.name);
        EXPECT_EQ(DisplaySteps::WriteAttachmentWorkFile(path, c.data), c.written);
        EXPECT_EQ(QFile::exists(path), c.written);
        if (c.written) {
            EXPECT_EQ(readFile(path), c.data);
            // A written work file is private to its owner.
            EXPECT_EQ(mode(path), 0600);
        }
    }
    // Deleting the Zelto_Mail group keeps the saved levels from reaching other tests.
    zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
}

// The names given to the rows of one message, in order, the display's own pages taken first.
TEST(WorkFolder, EachRowGetsANameOfItsOwn)
{
    // "temp.html" is already taken, and each name given is added to taken, so the rows depend on
    // their order.
    QSet<QString> taken = {QStringLiteral("temp.html")};
    const QString longName = QString(300, u'a') + QStringLiteral(".pdf");
    const struct {
        QString wanted, given;
    } rows[] = {
        {QStringLiteral("resultat.pdf"), QStringLiteral("resultat.pdf")},
        {QStringLiteral("resultat.pdf"), QStringLiteral("resultat (2).pdf")},
        {QStringLiteral("Resultat.PDF"), QStringLiteral("Resultat (3).PDF")},
        {QStringLiteral("resultat (2).pdf"), QStringLiteral("resultat (2) (2).pdf")},
        {QStringLiteral("Temp.html"), QStringLiteral("Temp (2).html")},
        {QStringLiteral("compte%1 rendu.tar.gz"), QStringLiteral("compte%1 rendu.tar.gz")},
        {QStringLiteral("compte%1 rendu.tar.gz"), QStringLiteral("compte%1 rendu.tar (2).gz")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
    };
    // Names are compared without regard to case, so "Temp.html" clashes with "temp.html". A clash
    // inserts " (n)" before the last extension, from 2 upward past names in use. A name already
    // ending " (2)" gets another suffix, "%1" stays literal and a slash becomes an underscore.
    for (const auto &r : rows)
        EXPECT_EQ(WorkFolder::FreeName(r.wanted, taken), r.given) << r.wanted.toStdString();
    // A 300-character name is shortened to at most 255 encoded bytes but keeps ".pdf", and two
    // such names still differ when case is ignored.
    const QString first = WorkFolder::FreeName(longName, taken), second = WorkFolder::FreeName(longName, taken);
    EXPECT_NE(first.toLower(), second.toLower());
    for (const QString &name : {first, second}) {
        EXPECT_LE(QFile::encodeName(name).size(), 255);
        EXPECT_TRUE(name.endsWith(QLatin1String(".pdf")));
    }
}

TEST(WorkFolder, IsTheUsersOwnAndEmptiedWhole)
{
    // Path lies under XDG_RUNTIME_DIR in a zelto folder, ends in "/Tmp/", and only its owner may
    // enter it.
    const QString path = WorkFolder::Path();
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zelto/")));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Tmp/")));
    EXPECT_EQ(mode(path), 0700);
    // Hidden files are included, to show that Clear removes them too.
    for (const char *name : {"Temp.html", "Temp.rtf", "piece.pdf", ".cachee"}) {
        QFile f(path + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(path + QStringLiteral("sous"));
    // Clear removes every file, hidden ones included, but leaves subfolders in place.
    WorkFolder::Clear();
    EXPECT_EQ(QDir(path).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_TRUE(QDir(path + QStringLiteral("sous")).exists()) << "files only";
    ::chmod(QFile::encodeName(path).constData(), 0755);
    EXPECT_EQ(mode(WorkFolder::Path()), 0700) << "made private again";

    // A link in its place is refused rather than followed.
    const QString runtime = zelto::testing::tempDir();
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR now points at a fresh folder whose zelto/Tmp is a symbolic link to another
    // folder. Path must throw VbError rather than use it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QDir().mkpath(runtime + QStringLiteral("/zelto"));
    const QString elsewhere = zelto::testing::tempDir();
    ASSERT_TRUE(QFile::link(elsewhere, runtime + QStringLiteral("/zelto/Tmp")));
    EXPECT_THROW(WorkFolder::Path(), zelto::VbError);
    // The previous XDG_RUNTIME_DIR is put back for later tests.
    qputenv("XDG_RUNTIME_DIR", before);
}

// One plan per shown message, made from its row: each decision the display and both views
// read, for rows of every shape.
TEST(DisplayPlan, EachRowIsPlannedOnce)
{
    const QString line = QStringLiteral("Glycémie ≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉\r\n");
    // large is about twice LargePageChars long, so it is over the large threshold.
    const QString large = line.repeated(int(2 * zelto::LargePageChars / line.size()));
    const QString head = QStringLiteral("From: labo@example.org\r\n\r\n");
    QString unclosed = QStringLiteral("<p>Début</p>");
    // unclosed grows past 139 × 1024 characters of unclosed <b> tags. Its case shows that length
    // alone does not make this page large.
    while (unclosed.size() < 139 * 1024)
        unclosed += QStringLiteral("<b>glycémie ");
    unclosed += QStringLiteral("<p>Fin</p>");
    // ownPage is TextToHTML's own frame around a text that contains "*LAB*". The plan must treat
    // it as text and find the lab block.
    const QString ownPage = zelto::TextToHTMLPage(QStringLiteral("   Examen\t\tRésultat\r\n*LAB*\r\n"));
    using Kind = DisplaySteps::MessageKind;
    const struct Case {
        const char *name;
        QString subject, text, page, head;
        Kind kind;
        bool html, large, ownTextPage, showsNothing, labBlock;
        QString shown;
    } cases[] = {
        {"a text", QStringLiteral("Bilan"), line, {}, {}, Kind::Plain, false, false, false, false, false, line},
        {"a text with its header", QStringLiteral("Bilan"), line, {}, head, Kind::Plain, false, false, false, false, false,
         head + line},
        {"a laboratory result", QStringLiteral("Bilan"), QStringLiteral("x\r\n*LAB*\r\n"), {}, {}, Kind::Plain, false,
         false, false, false, true, QStringLiteral("x\r\n*LAB*\r\n")},
        {"a page, its line end no text", QStringLiteral("Bilan"), line, QStringLiteral("<p>court</p>\r\n"), head,
         Kind::Plain, true, false, false, false, false, head + QStringLiteral("<p>court</p>")},
        {"the program's own text page is its text", QStringLiteral("Bilan"), {}, ownPage, head, Kind::Plain, false, false,
         true, false, true, head + QStringLiteral("   Examen\t\tRésultat\r\n*LAB*\r\n")},
        {"a page with nothing to read gives way to the text", QStringLiteral("Bilan"), line,
         QStringLiteral("<p>&nbsp;</p>"), {}, Kind::Plain, false, false, false, true, false, line},
        {"a page with nothing to read and no text stays", QStringLiteral("Bilan"), {}, QStringLiteral("<p>&nbsp;</p>"),
         {}, Kind::Plain, true, false, false, false, false, QStringLiteral("<p>&nbsp;</p>")},
        {"a large text", QStringLiteral("Bilan"), large, {}, {}, Kind::Plain, false, true, false, false, false, large},
        // Its road is known once it is read (off the window's thread): by its length, not yet large.
        {"a page costly for Qt's reader", QStringLiteral("Bilan"), line, unclosed, {}, Kind::Plain, true, false, false,
         false, false, unclosed},
        {"encrypted", QStringLiteral("Bilan [ZeltoCrypt]"), line, {}, {}, Kind::ZeltoCrypt, false, false, false, false,
         false, line},
        {"encrypted by the installation", QStringLiteral("Bilan"), QStringLiteral("$APICRYPT\r\nBINASCII\r\n"), {}, {},
         Kind::Apicrypt, false, false, false, false, false, QStringLiteral("$APICRYPT\r\nBINASCII\r\n")},
    };
    // By the cases: a header goes before whatever is shown. A page wins over the text and loses
    // its trailing line end. A page TextToHTML made is shown as its text, with ownTextPage set. A
    // page with nothing to read gives way to a non-empty text and sets showsNothing, but stays
    // when there is no text. Encrypted kinds show the stored text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayPlan::Plan plan = DisplayPlan::OfMessage(c.subject, c.text, c.page, c.head);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.shown.html, c.html);
        EXPECT_EQ(plan.shown.large, c.large);
        EXPECT_EQ(plan.ownTextPage, c.ownTextPage);
        EXPECT_EQ(plan.showsNothing, c.showsNothing);
        EXPECT_EQ(plan.labBlock, c.labBlock);
        EXPECT_TRUE(plan.shown.text == c.shown) << plan.shown.text.left(80).toStdString();
        // webView must give the same text as the text view for every row shape.
        EXPECT_TRUE(plan.webView().text == c.shown) << "both views show the same";
    }

    // A decrypted text replaces the stored text and page; its laboratory block counts.
    DisplayPlan::Plan decrypted = DisplayPlan::OfMessage(QStringLiteral("Bilan"), QStringLiteral("$APICRYPT BINASCII"),
                                                         QStringLiteral("<p>chiffré</p>"));
    // ShowText replaces the shown text and page with the decrypted text, puts the header first and
    // sets large and labBlock from the new text. The kind found from the stored body stays.
    DisplayPlan::ShowText(decrypted, QStringLiteral("*LAB*\r\n") + large, head);
    EXPECT_EQ(decrypted.kind, Kind::Apicrypt);
    EXPECT_FALSE(decrypted.shown.html);
    EXPECT_TRUE(decrypted.shown.large);
    EXPECT_TRUE(decrypted.labBlock);
    EXPECT_TRUE(decrypted.shown.text.startsWith(head + QStringLiteral("*LAB*")));
    // A decrypted RTF body is its page, blank for blank; data that is no RTF is its text.
    DisplayPlan::ShowRtf(decrypted, "{\\rtf1\\ansi R\\'e9sultat   9\\par}");
    EXPECT_TRUE(decrypted.shown.html);
    EXPECT_TRUE(zelto::KeepsBlanks(decrypted.shown.text));
    DisplayPlan::ShowRtf(decrypted, "pas du RTF");
    EXPECT_FALSE(decrypted.shown.html);
    EXPECT_EQ(decrypted.shown.text, QStringLiteral("pas du RTF"));
}

// An archived result: the text view shows its RTF copy, else its page, else its text; the web
// view its page. A plain text's page is its text in both, and every result is its text in the
// fixed-pitch font.
TEST(DisplayPlan, AResultShowsItsCopyPageOrText)
{
    const QString texte = QStringLiteral("   Glycémie\t1,02 g/l\r\n*LAB*\r\n");
    const QString own = zelto::TextToHTMLPage(texte);
    const QString page = QStringLiteral("<p>Glycémie 1,02 g/l</p>");
    const QString rtf = QStringLiteral("{\\rtf1\\ansi Glyc\\'e9mie\\par}");
    const struct Case {
        const char *name;
        QString html, rtf;
        bool fixedFont;
        bool textIsPage, webIsPage;
        QString text;
    } cases[] = {
        {"its RTF copy", page, rtf, false, true, true, zelto::RtfPage(rtf)},
        {"its page without a copy", page, {}, false, true, true, page},
        {"its text without either", {}, {}, false, false, true, texte},
        {"a plain text's page", own, rtf, false, false, false, texte},
        {"in the fixed-pitch font", page, rtf, true, false, true, texte},
    };
    // By the cases: with an RTF copy, the text view shows RtfPage of it as a page; without a copy
    // it shows the page, and without either it shows the text. A page TextToHTML made gives the
    // text in both views, even beside a copy. fixedFont puts the text in the text view while the
    // web view keeps the page. labBlock holds in every case, because texte carries "*LAB*".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayPlan::Plan plan = DisplayPlan::OfResult(texte, c.html, c.rtf, c.fixedFont);
        EXPECT_EQ(plan.shown.html, c.textIsPage);
        EXPECT_EQ(plan.shown.text, c.text);
        EXPECT_EQ(plan.webView().html, c.webIsPage);
        EXPECT_TRUE(plan.labBlock);
    }
}

TEST(ListColumns, LayoutAndSortLiveInTheSettings)
{
    // With the settings group gone, ReadSort still succeeds with its default: key 2, sorted,
    // ascending.
    zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
    MessageListModel model;
    QTableView view;
    view.setModel(&model);
    QHeaderView *header = view.horizontalHeader();
    header->setSectionsMovable(true);

    MessageListModel::Sort sort;
    ASSERT_TRUE(ListColumns::ReadSort(sort));
    EXPECT_EQ(sort.key, 2);
    EXPECT_TRUE(sort.sorted);
    EXPECT_FALSE(sort.descending);

    // The section moved to visual index 3 is saved as Position "4", so places are stored
    // one-based. The keys Colonne1 to Colonne5 follow the logical column plus one.
    header->moveSection(0, 3); // "De" to the fourth place
    header->resizeSection(1, 200);
    header->resizeSection(4, 0);
    ListColumns::Save(header);
    EXPECT_EQ(MailClientSettings::Get(QStringLiteral("Colonne1"), QStringLiteral("Position")), QStringLiteral("4"));
    // The 200-pixel section is stored as "3000", not in pixels, while a width of 0 stays "0".
    EXPECT_EQ(MailClientSettings::Get(QStringLiteral("Colonne2"), QStringLiteral("Width")), QStringLiteral("3000"));
    EXPECT_EQ(MailClientSettings::Get(QStringLiteral("Colonne5"), QStringLiteral("Width")), QStringLiteral("0"));

    QTableView again;
    again.setModel(&model);
    // Load into a fresh view must give back each column's place and width.
    ListColumns::Load(again.horizontalHeader());
    for (int c = 0; c < MessageListModel::Columns; ++c) {
        EXPECT_EQ(again.horizontalHeader()->visualIndex(c), header->visualIndex(c)) << c;
        EXPECT_EQ(again.horizontalHeader()->sectionSize(c), header->sectionSize(c)) << c;
    }

    // A place the list refuses ends the restore there.
    MailClientSettings::Save(QStringLiteral("Colonne2"), QStringLiteral("Position"), QStringLiteral("x"));
    MailClientSettings::Save(QStringLiteral("Colonne3"), QStringLiteral("Width"), QStringLiteral("-1500.9"));
    QTableView third;
    third.setModel(&model);
    third.horizontalHeader()->resizeSection(2, 33);
    ListColumns::Load(third.horizontalHeader());
    EXPECT_EQ(third.horizontalHeader()->visualIndex(0), 3);
    EXPECT_EQ(third.horizontalHeader()->sectionSize(2), 33) << "not reached";

    // By the stored values, a true sorted flag is saved as "-1", descending as Order "1", and the
    // column's name is saved beside its key.
    ListColumns::SaveSort({1, true, true}, QStringLiteral("Sujet"));
    for (const auto &[key, value] : {std::pair{"SortKey", "1"}, {"IsSorted", "-1"}, {"Order", "1"}, {"Column", "Sujet"}})
        EXPECT_EQ(MailClientSettings::Get(QStringLiteral("Sort"), QLatin1String(key)), QLatin1String(value)) << key;
    ASSERT_TRUE(ListColumns::ReadSort(sort));
    EXPECT_EQ(sort.key, 1);
    EXPECT_TRUE(sort.descending);
    // A sort key of 9 makes ReadSort fail.
    MailClientSettings::Save(QStringLiteral("Sort"), QStringLiteral("SortKey"), QStringLiteral("9"));
    EXPECT_FALSE(ListColumns::ReadSort(sort));

    // The arrow: one column at most; a header that carried one is drawn left-aligned.
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    ListColumns::SetHeaderSortIcon(header, &model, 3, 1, true);
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // A call with false for column 1, which carries no arrow, leaves the arrow on column 3. The
    // same call for column 3 clears the arrow and left-aligns that header.
    ListColumns::SetHeaderSortIcon(header, &model, 1, 0, false);
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    ListColumns::SetHeaderSortIcon(header, &model, 3, 0, false);
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignLeft, Qt::AlignLeft);
    zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
}

// A page file is read and built off the window's thread, as the message views read a page.
TEST(MailBrowser, ShowsLocalPagesOnlyWithTheirOwnPictures)
{
    const QString folder = zelto::testing::tempDir();
    const QString outside = zelto::testing::tempDir() + QStringLiteral("/secret.png");
    QImage(4, 4, QImage::Format_RGB32).save(folder + QStringLiteral("/pic.png"));
    QImage(4, 4, QImage::Format_RGB32).save(outside);
    QFile page(folder + QStringLiteral("/Temp.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // The page holds a Windows-1252 é, a picture from its own folder, a file URL to a picture in
    // another folder, a remote picture and a link.
    page.write("<p>Caf\xe9 <img src=\"pic.png\"><img src=\"file://" + QFile::encodeName(outside) +
               "\"><img src=\"http://example.com/t.png\"><a href=\"https://example.com/\">lien</a></p>");
    page.close();

    QList<QUrl> opened;
    // SetOpener swaps in a recorder that shows what leaves the program and returns the previous
    // opener, which is put back at the end.
    const ExternalBrowser::Opener previous = ExternalBrowser::SetOpener([&opened](const QUrl &u) {
        opened << u;
        return true;
    });
    // HeldPageBuilds keeps worker builds waiting until release, so the view can be checked empty
    // before its page is built.
    zelto::testing::HeldPageBuilds builds;
    MailBrowser browser;
    browser.Navigate(page.fileName());
    EXPECT_EQ(browser.LocationURL(), page.fileName());
    ASSERT_TRUE(builds.begun()) << "built on a worker";
    EXPECT_TRUE(browser.toPlainText().isEmpty());
    builds.release();
    // FinishLoading takes the built page into the view after the worker is released.
    browser.FinishLoading();
    EXPECT_TRUE(browser.toPlainText().startsWith(QStringLiteral("Café"))) << "read in Windows-1252";
    // A refused picture is the shared refusedPicture image, and it has no page bytes.
    const auto refused = [&browser](const QUrl &url) {
        const QImage shown = browser.document()->resource(QTextDocument::ImageResource, url).value<QImage>();
        return shown == zelto::refusedPicture() && zelto::PagePictureBytes(shown).isEmpty();
    };
    EXPECT_FALSE(refused(QUrl(QStringLiteral("pic.png"))));
    EXPECT_TRUE(refused(QUrl::fromLocalFile(outside)));
    EXPECT_TRUE(refused(QUrl(QStringLiteral("http://example.com/t.png"))));
    // The opener was not called while the page and its pictures loaded.
    EXPECT_TRUE(opened.isEmpty()) << "nothing is fetched";

    // A clicked link goes to the opener, and the browser stays on its page.
    emit browser.anchorClicked(QUrl(QStringLiteral("https://example.com/")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/"))});
    EXPECT_EQ(browser.LocationURL(), page.fileName()) << "the page stays";
    // about:blank leaves the view empty.
    browser.Navigate(QStringLiteral("about:blank"));
    EXPECT_TRUE(browser.toPlainText().isEmpty());
    ExternalBrowser::SetOpener(previous);
}

// A page file past what the window reads at once is read, decoded and told page or text on the
// worker that builds it: the view is empty until it is read, shows the beginning while the whole
// is built, and a page asked for meanwhile is the one shown, never the one before it.
TEST(MailBrowser, LargePageFilesAreReadOffTheWindowsThread)
{
    const QString folder = zelto::testing::tempDir();
    const QString page = folder + QStringLiteral("/grande.html");
    QByteArray html = "<html><body><p>DEBUT DE PAGE Caf\xe9</p>";
    // The page grows past ReadAtOnceBytes, so it must be read on the worker. Its high bytes must
    // decode as Windows-1252.
    while (html.size() <= zelto::ReadAtOnceBytes)
        html += "<p>Glyc\xe9mie 1,02 g/l, \x9c" "d\xe8me</p>\n";
    zelto::testing::writeAll(page, html + "<p>FIN DE PAGE</p></body></html>");
    const QString text = folder + QStringLiteral("/texte.html");
    QString lines = QStringLiteral("DEBUT DU TEXTE  Caf\u00e9\r\n");
    // The text page, written by TextToHTML, is also past ReadAtOnceBytes, and it must be shown as
    // text with its blanks kept.
    while (lines.size() <= zelto::ReadAtOnceBytes)
        lines += QStringLiteral("   Glyc\u00e9mie      1,02   g/l\r\n");
    TextToHTML(lines + QStringLiteral("FIN DU TEXTE"), text);
    const QString small = folder + QStringLiteral("/petite.html");
    zelto::testing::writeAll(small, "<p>Petite page</p>");

    zelto::testing::HeldPageBuilds builds;
    MailBrowser web;
    const struct {
        QString path, begins, ends;
    } cases[] = {
        {page, QStringLiteral("DEBUT DE PAGE Café"), QStringLiteral("FIN DE PAGE")},
        {text, QStringLiteral("DEBUT DU TEXTE  Café\n   Glycémie      1,02   g/l"), QStringLiteral("FIN DU TEXTE")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        web.Navigate(c.path);
        EXPECT_EQ(web.LocationURL(), c.path);
        EXPECT_TRUE(web.toPlainText().isEmpty()) << "not read on the window's thread";
        ASSERT_TRUE(builds.begun()) << "built on a worker";
        // The beginning must appear within 60 seconds while the build is still held.
        EXPECT_TRUE(QTest::qWaitFor([&] { return web.toPlainText().startsWith(c.begins); }, 60000))
            << web.toPlainText().left(80).toStdString();
        EXPECT_FALSE(web.toPlainText().contains(c.ends)) << "the beginning only, while the whole is built";
        builds.release();
        web.FinishLoading();
        EXPECT_TRUE(web.toPlainText().endsWith(c.ends));
    }

    // The large page is read and held, then another is asked for (its build waits for the one held).
    web.Navigate(page);
    ASSERT_TRUE(builds.begun());
    web.Navigate(small);
    QCoreApplication::processEvents();
    // The view is still empty: nothing of the large page shows after the small page has been asked
    // for.
    EXPECT_TRUE(web.toPlainText().isEmpty()) << "nothing of the page before";
    // There is one release for each build begun, the held large page and the small page waiting
    // behind it.
    builds.release();
    builds.release();
    web.FinishLoading();
    QCoreApplication::processEvents();
    // Only the page asked for last is shown, and the location follows it.
    EXPECT_EQ(web.toPlainText(), QStringLiteral("Petite page"));
    EXPECT_EQ(web.LocationURL(), small);
}

TEST(MailBrowser, CraftedPageShowsNoPictureFromOutsideItsFolder)
{
    // HostilePage writes its crafted page into the temporary folder.
    const zelto::testing::HostilePage crafted(zelto::testing::tempDir());
    MailBrowser browser;
    browser.Navigate(crafted.page());
    // The crafted page's text must appear, and the checks need green drawn and red never drawn.
    browser.FinishLoading();
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("œdème 25 €")));
    EXPECT_TRUE(zelto::testing::HostilePage::shows(browser.document(), Qt::green));
    EXPECT_FALSE(zelto::testing::HostilePage::shows(browser.document(), Qt::red));
}
