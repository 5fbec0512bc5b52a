/*
 * Tests the reader and writer of Windows-style profile files, sections of key=value lines, against
 * files written byte by byte in the code page. Reads cover trimming, quotes, case-insensitive
 * names, repeated sections, defaults and cutting a value to a buffer size. Listing sections or
 * keys returns names separated by NUL. Writes must keep every other line, turn line ends into
 * CRLF, refuse what a line cannot hold, and replace the file whole while keeping its mode. The
 * helpers read files back raw, so checks compare exact bytes.
 */
#include "platform/profile/Profile.h"
#include "platform/text/Cp1252.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>

#include <sys/stat.h>

using namespace zelto::profile;

namespace {

QString folder(const QString &name)
{
    // mkpath also succeeds when the folder exists, so a test can reuse a name.
    const QString dir = zelto::testing::tempDir() + u'/' + name;
    QDir().mkpath(dir);
    return dir;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate makes a rewrite drop any earlier, longer content.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

std::optional<QByteArray> readBytes(const QString &path)
{
    QFile f(path);
    // nullopt tells a missing file apart from an empty one, which is how a write that must create
    // nothing is checked.
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

struct stat statOf(const QString &path)
{
    // Zero-initialised, so a failed stat, whose result is not checked, yields zeros.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A null QString, which the profile calls treat apart from an empty one: as a missing default, a
// request for a list of names, or a deletion.
const QString Null;

// Has CRLF and bare LF ends, blanks around names, quoted and half-quoted values, non-breaking
// spaces, a line with no '=', a section name padded with blanks, a second Medecin section in other
// case, and a section outside ASCII.
const char *const Sample =
    "; doctor's settings\r\n"
    "[Medecin]\r\n"
    "Nom = Dupont  \r\n"
    "Prenom=Jean\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "Nbsp=\u00A0v\u00A0\r\n"
    "not a key line\r\n"
    "\r\n"
    "  [ Apicrypt ]  \r\n"
    "\tPath\t=\tC:\\Apicrypt\\\r\n"
    "[medecin]\r\n"
    "Nom=Second\r\n"
    "Extra=1\r\n"
    "[Accentué]\r\n"
    "Clé=Valeur \u20AC\r\n";

} // namespace

TEST(Profile, ReadsValues)
{
    const QString file = folder(QStringLiteral("read")) + QStringLiteral("/Medecin.ini");
    // toAnsi turns the text into code-page bytes, which the reader must decode back.
    writeBytes(file, zelto::toAnsi(QString::fromUtf8(Sample)));
    // "Nom = Dupont  " gives "Dupont", with blanks trimmed. Matched quotes keep the blanks inside,
    // a lone quote stays, and non-breaking spaces are not trimmed. Only the first Medecin section
    // is read, so Extra falls back to the default. A default is trimmed too, and a null one gives
    // an empty string. The size counts a closing NUL: 4 gives "Dup", while 1 and 0 give nothing.
    struct Case { QString section, key, def; int size; QString expected; } cases[] = {
        {QStringLiteral("Medecin"), QStringLiteral("Nom"), QStringLiteral("d"), 255, QStringLiteral("Dupont")},
        {QStringLiteral("MEDECIN"), QStringLiteral("nom"), QStringLiteral("d"), 255, QStringLiteral("Dupont")},
        {QStringLiteral("Medecin"), QStringLiteral("Prenom"), QStringLiteral("d"), 255, QStringLiteral("Jean")},
        {QStringLiteral("Medecin"), QStringLiteral("Quoted"), QStringLiteral("d"), 255, QStringLiteral("  spaced  ")},
        {QStringLiteral("Medecin"), QStringLiteral("Single"), QStringLiteral("d"), 255, QStringLiteral("x")},
        {QStringLiteral("Medecin"), QStringLiteral("Half"), QStringLiteral("d"), 255, QStringLiteral("\"open")},
        {QStringLiteral("Medecin"), QStringLiteral("Empty"), QStringLiteral("d"), 255, QString()},
        {QStringLiteral("Medecin"), QStringLiteral("Nbsp"), QStringLiteral("d"), 255, QStringLiteral("\u00A0v\u00A0")},
        {QStringLiteral("Medecin"), QStringLiteral("not a key line"), QStringLiteral("d"), 255, QStringLiteral("d")},
        {QStringLiteral("Medecin"), QStringLiteral("Extra"), QStringLiteral("d"), 255, QStringLiteral("d")},
        {QStringLiteral("Medecin"), QStringLiteral("Missing"), QStringLiteral("dflt  "), 255, QStringLiteral("dflt")},
        {QStringLiteral("Medecin"), QStringLiteral("Missing"), Null, 255, QString()},
        {QStringLiteral("Missing"), QStringLiteral("Nom"), QStringLiteral("d"), 255, QStringLiteral("d")},
        {QStringLiteral("apicrypt"), QStringLiteral("PATH"), QStringLiteral("d"), 255, QStringLiteral("C:\\Apicrypt\\")},
        {QStringLiteral("ACCENTUÉ"), QStringLiteral("clÉ"), QStringLiteral("d"), 255, QStringLiteral("Valeur €")},
        {QStringLiteral("Medecin"), QStringLiteral("Nom"), QStringLiteral("d"), 4, QStringLiteral("Dup")},
        {QStringLiteral("Medecin"), QStringLiteral("Nom"), QStringLiteral("d"), 1, QString()},
        {QStringLiteral("Medecin"), QStringLiteral("Nom"), QStringLiteral("d"), 0, QString()},
        {QStringLiteral("Medecin"), QStringLiteral("Missing"), QStringLiteral("default"), 4, QStringLiteral("def")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getPrivateProfileString(c.section, c.key, c.def, file, c.size), c.expected)
            << c.section.toStdString() << '/' << c.key.toStdString() << " size " << c.size;

    // A missing file, or an empty file name, gives the default.
    EXPECT_EQ(getPrivateProfileString(QStringLiteral("Medecin"), QStringLiteral("Nom"), QStringLiteral("d"),
                                      file + QStringLiteral(".missing")), QStringLiteral("d"));
    EXPECT_EQ(getPrivateProfileString(QStringLiteral("Medecin"), QStringLiteral("Nom"), QStringLiteral("d"), QString()),
              QStringLiteral("d"));
}

TEST(Profile, ValuesCutToTheBuffer)
{
    const QString file = folder(QStringLiteral("long")) + QStringLiteral("/Long.ini");
    const QString value = QString(300, u'a') + u'b';
    writeBytes(file, "[S]\r\nK=" + zelto::toAnsi(value) + "\r\n");
    for (int size : {255, 100, 512}) {
        const QString got = getPrivateProfileString(QStringLiteral("S"), QStringLiteral("K"), QString(), file, size);
        // Size minus one characters come back: 254 for 255 and 99 for 100. For 512 the whole
        // 301-character value comes back, since left() stops at the string's end.
        EXPECT_EQ(got, value.left(size - 1)) << size;
    }
}

TEST(Profile, ListsSectionsAndKeys)
{
    const QString file = folder(QStringLiteral("lists")) + QStringLiteral("/Lists.ini");
    // The commented line, the repeated key A and the second copy [one] must not add entries to the
    // lists.
    writeBytes(file, "[One]\r\na=1\r\nB = 2\r\n; c=3\r\nA=dup\r\n[Two]\r\n[one]\r\nz=9\r\n[Three]\r\nx=\r\n");
    const QString z = QString(QChar(u'\0'));
    // "One\0Two\0Three\0" is 14 characters and fits in 15. With 14 the last name is cut to "Thre",
    // with 6 only "One" and its NUL remain, and 1 gives nothing. Keys of ONE come from the first
    // One section only. A key with an empty value is still listed.
    struct Case { QString section; int size; QString expected; } cases[] = {
        {Null, 255, QStringLiteral("One") + z + QStringLiteral("Two") + z + QStringLiteral("Three") + z},
        {Null, 15, QStringLiteral("One") + z + QStringLiteral("Two") + z + QStringLiteral("Three") + z},
        {Null, 14, QStringLiteral("One") + z + QStringLiteral("Two") + z + QStringLiteral("Thre")},
        {Null, 6, QStringLiteral("One") + z},
        {Null, 1, QString()},
        {QStringLiteral("ONE"), 255, QStringLiteral("a") + z + QStringLiteral("B") + z},
        {QStringLiteral("Two"), 255, QString()},
        {QStringLiteral("Missing"), 255, QString()},
        {QStringLiteral("Three"), 255, QStringLiteral("x") + z},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getPrivateProfileString(c.section, Null, QStringLiteral("d"), file, c.size), c.expected)
            << (c.section.isNull() ? "<sections>" : c.section.toStdString()) << " size " << c.size;
}

TEST(Profile, FindsFilesIgnoringCase)
{
    // Bare file names are looked up in this folder, which comes from the environment the tests run
    // in.
    const QString windows = qEnvironmentVariable("ZELTO_WINDOWS_DIR");
    writeBytes(windows + QStringLiteral("/ZeltoReg.reg"), "[Zelto_Mail]\r\nPath=C:\\Zelto\\\r\n");
    const QString drive = folder(QStringLiteral("drive"));
    QDir().mkpath(drive + QStringLiteral("/Pravena/Medecins"));
    writeBytes(drive + QStringLiteral("/Pravena/Medecins/Dupont.ini"), "[Medecin]\r\nNom=Dupont\r\n");
    // Windows drive paths map under this folder until the variable is removed at the end of the
    // test.
    qputenv("ZELTO_DRIVE_ROOT", QFile::encodeName(drive));

    // Each component is matched ignoring case, for mapped Windows paths and native paths alike. A
    // bare name is searched only in the Windows folder, so the bare Dupont.ini is not found and
    // the default "-" comes back.
    struct Case { QString section, file, expected; } cases[] = {
        {QStringLiteral("Zelto_Mail"), QStringLiteral("Zeltoreg.reg"), QStringLiteral("C:\\Zelto\\")},
        {QStringLiteral("Zelto_Mail"), QStringLiteral("ZELTOREG.REG"), QStringLiteral("C:\\Zelto\\")},
        {QStringLiteral("Medecin"), QStringLiteral("C:\\Pravena\\Medecins\\Dupont.ini"), QStringLiteral("Dupont")},
        {QStringLiteral("Medecin"), QStringLiteral("c:\\PRAVENA\\medecins\\DUPONT.INI"), QStringLiteral("Dupont")},
        {QStringLiteral("Medecin"), drive + QStringLiteral("/pravena/Medecins/dupont.ini"), QStringLiteral("Dupont")},
        {QStringLiteral("Medecin"), QStringLiteral("Dupont.ini"), QStringLiteral("-")}, // bare: Windows folder only
    };
    for (const Case &c : cases)
        EXPECT_EQ(getPrivateProfileString(c.section, c.section == QStringLiteral("Medecin") ? QStringLiteral("Nom")
                                                                                            : QStringLiteral("Path"),
                                          QStringLiteral("-"), c.file),
                  c.expected) << c.file.toStdString();

    // Writing through another spelling changes the existing file.
    EXPECT_TRUE(writePrivateProfileString(QStringLiteral("Medecin"), QStringLiteral("Nom"), QStringLiteral("Durand"),
                                          QStringLiteral("C:\\pravena\\MEDECINS\\dupont.INI")));
    EXPECT_EQ(readBytes(drive + QStringLiteral("/Pravena/Medecins/Dupont.ini")).value_or(""),
              QByteArray("[Medecin]\r\nNom=Durand\r\n"));
    // Still one file: the write found Dupont.ini under its on-disk spelling instead of creating a
    // second file.
    EXPECT_EQ(QDir(drive + QStringLiteral("/Pravena/Medecins")).entryList(QDir::Files).size(), 1);
    qunsetenv("ZELTO_DRIVE_ROOT");
}

TEST(Profile, WritesKeepOtherLines)
{
    const QByteArray base =
        "; top comment\r\n"
        "[Options]\r\n"
        "SendOut = 0\r\n"
        "; about To\r\n"
        "To=a@b.fr\r\n"
        "\r\n"
        "[Other]\r\n"
        "k=v\r\n";
    // before and after are nullopt for a file that does not exist.
    struct Case {
        const char *name;
        std::optional<QByteArray> before;
        QString section, key, value;
        std::optional<QByteArray> after;
    } cases[] = {
        {"replace in place", base, QStringLiteral("Options"), QStringLiteral("SendOut"), QStringLiteral("1"),
         QByteArray(base).replace("SendOut = 0", "SendOut = 1")},
        {"replace ignoring case", base, QStringLiteral("OPTIONS"), QStringLiteral("to"), QStringLiteral("c@d.fr"),
         QByteArray(base).replace("To=a@b.fr", "To=c@d.fr")},
        {"add key at end of section", base, QStringLiteral("options"), QStringLiteral("Cc"), QStringLiteral("x"),
         QByteArray(base).replace("To=a@b.fr\r\n", "To=a@b.fr\r\nCc=x\r\n")},
        {"add key to last section", base, QStringLiteral("Other"), QStringLiteral("n"), QStringLiteral("w"),
         base + "n=w\r\n"},
        {"add section", base, QStringLiteral("New"), QStringLiteral("K"), QStringLiteral("V"),
         base + "[New]\r\nK=V\r\n"},
        {"create file", std::nullopt, QStringLiteral("New"), QStringLiteral("K"), QStringLiteral("V"),
         QByteArray("[New]\r\nK=V\r\n")},
        {"delete key", base, QStringLiteral("options"), QStringLiteral("SENDOUT"), Null,
         QByteArray(base).replace("SendOut = 0\r\n", "")},
        {"delete section", base, QStringLiteral("OPTIONS"), Null, Null,
         QByteArray("; top comment\r\n[Other]\r\nk=v\r\n")},
        {"delete every copy of a section", QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n"),
         QStringLiteral("a"), Null, Null, QByteArray("[B]\r\ny=2\r\n")},
        {"delete missing key", base, QStringLiteral("Options"), QStringLiteral("Nope"), Null, base},
        {"delete missing section", base, QStringLiteral("Nope"), Null, Null, base},
        {"delete in missing file", std::nullopt, QStringLiteral("A"), QStringLiteral("k"), Null, std::nullopt},
        {"line ends become CRLF", QByteArray("[A]\nx=1\n\n[B]\ny=2"), QStringLiteral("B"), QStringLiteral("y"),
         QStringLiteral("3"), QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=3\r\n")},
        {"key into empty section", QByteArray("[A]\r\n\r\n[B]\r\n"), QStringLiteral("A"), QStringLiteral("k"),
         QStringLiteral("v"), QByteArray("[A]\r\nk=v\r\n\r\n[B]\r\n")},
        {"empty value", base, QStringLiteral("Other"), QStringLiteral("k"), QStringLiteral(""),
         QByteArray(base).replace("k=v", "k=")},
        {"not in the code page", base, QStringLiteral("Other"), QStringLiteral("k"), QStringLiteral("\u4E2D€"),
         QByteArray(base).replace("k=v", "k=?\x80")},
        {"value cut at NUL", base, QStringLiteral("Other"), QStringLiteral("k"), QStringLiteral("ab") + QChar(u'\0') + u'c',
         QByteArray(base).replace("k=v", "k=ab")},
    };
    const QString dir = folder(QStringLiteral("write"));
    // Each case uses its own file, named after the case. A null value deletes the key, and a null
    // key deletes every copy of the section, whatever its case. A new key goes after the last key
    // of its section, before any blank line. A new section goes at the end of the file. Deleting
    // what is absent changes nothing and creates no file. A character outside the code page
    // becomes '?', and a value stops at its first NUL.
    for (const Case &c : cases) {
        const QString file = dir + u'/' + QString::fromLatin1(c.name) + QStringLiteral(".ini");
        if (c.before)
            writeBytes(file, *c.before);
        EXPECT_TRUE(writePrivateProfileString(c.section, c.key, c.value, file)) << c.name;
        EXPECT_EQ(readBytes(file), c.after) << c.name;
    }
}

TEST(Profile, RefusesWhatTheFileCannotHold)
{
    const QByteArray base = "[A]\r\nk=v\r\n";
    // Each of these would break the line layout: a line break in a value, and a key that holds '='
    // or a line break, starts with '[' or ';', or is empty. A section with ']' or a line break is
    // refused too, as is a null section given with a key.
    struct Case { QString section, key, value; } cases[] = {
        {QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("two\r\nlines")},
        {QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("lf\nonly")},
        {QStringLiteral("A"), QStringLiteral("k=x"), QStringLiteral("v")},
        {QStringLiteral("A"), QStringLiteral("[k"), QStringLiteral("v")},
        {QStringLiteral("A"), QStringLiteral(";k"), QStringLiteral("v")},
        {QStringLiteral("A"), QStringLiteral(""), QStringLiteral("v")},
        {QStringLiteral("A"), QStringLiteral("k\n"), QStringLiteral("v")},
        {QStringLiteral("A]"), QStringLiteral("k"), QStringLiteral("v")},
        {QStringLiteral("A\nB"), QStringLiteral("k"), QStringLiteral("v")},
        {Null, QStringLiteral("k"), QStringLiteral("v")},
    };
    const QString file = folder(QStringLiteral("refuse")) + QStringLiteral("/r.ini");
    writeBytes(file, base);
    // Each refusal must leave the file exactly as it was.
    for (const Case &c : cases) {
        EXPECT_FALSE(writePrivateProfileString(c.section, c.key, c.value, file)) << c.key.toStdString();
        EXPECT_EQ(readBytes(file).value_or(""), base) << c.key.toStdString();
    }
    // All null: a flush request, which has nothing to do.
    EXPECT_TRUE(writePrivateProfileString(Null, Null, Null, file));
    // A missing folder is not created.
    const QString nowhere = folder(QStringLiteral("refuse")) + QStringLiteral("/none/x.ini");
    // Only the file may be created, never its folder, so the check is on the folder.
    EXPECT_FALSE(writePrivateProfileString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"), nowhere));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(nowhere).absolutePath()));
}

TEST(Profile, EveryByteSurvivesARoundTrip)
{
    // A value holds any byte but NUL and line breaks; blanks and quotes at its ends are not
    // part of it, so the value starts and ends with other bytes.
    QByteArray bytes;
    // This gives 253 bytes, every value from 1 to 255 except LF and CR. The value starts with byte
    // 1 and ends with byte 255, so reading has no blank or quote to trim at either end.
    for (int b = 1; b < 256; ++b)
        if (b != '\n' && b != '\r')
            bytes.append(char(b));
    const QString value = zelto::fromAnsi(bytes);
    const QString file = folder(QStringLiteral("bytes")) + QStringLiteral("/Bytes.ini");
    ASSERT_TRUE(writePrivateProfileString(QStringLiteral("S"), QStringLiteral("K"), value, file));
    // The file holds exactly the original bytes, so fromAnsi and the writer's encoding undo each
    // other for every byte.
    EXPECT_EQ(readBytes(file).value_or(""), "[S]\r\nK=" + bytes + "\r\n");
    EXPECT_EQ(getPrivateProfileString(QStringLiteral("S"), QStringLiteral("K"), QString(), file, 1024), value);

    // Names in the upper half of the code page match too.
    ASSERT_TRUE(writePrivateProfileString(QStringLiteral("Sécu €"), QStringLiteral("Clé œ"), QStringLiteral("v"), file));
    // Upper-case É, Œ and € match the lower-case spellings written above, so case folding reaches
    // code-page letters beyond ASCII.
    EXPECT_EQ(getPrivateProfileString(QStringLiteral("SÉCU €"), QStringLiteral("CLÉ Œ"), QString(), file),
              QStringLiteral("v"));
}

TEST(Profile, ReplacesTheFileAndKeepsItsMode)
{
    const QString file = folder(QStringLiteral("mode")) + QStringLiteral("/Mode.ini");
    writeBytes(file, "[A]\r\nk=old\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    // Comparing this inode with the one after the write shows whether the file was replaced or
    // rewritten in place.
    const ino_t before = statOf(file).st_ino;

    // A reader that opened the file before the write still reads the old content whole.
    QFile reader(file);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ASSERT_TRUE(writePrivateProfileString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("new"), file));
    // The reader opened beforehand still gets the old bytes whole, because a new file took the
    // name; the changed inode confirms it.
    EXPECT_EQ(reader.readAll(), QByteArray("[A]\r\nk=old\r\n"));
    EXPECT_NE(statOf(file).st_ino, before);
    // The new file keeps the old mode, 0640. No temporary file is left beside it, hidden ones
    // included.
    EXPECT_EQ(statOf(file).st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A read-only file is not written.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0440), 0);
    // Permission bits do not stop root, so the read-only refusal is checked only for other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(writePrivateProfileString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("x"), file));
    }
    ::chmod(QFile::encodeName(file).constData(), 0640);

    // A file the write creates (ZeltoMail.ini at first use) is the user's alone.
    const QString fresh = folder(QStringLiteral("mode")) + QStringLiteral("/ZeltoMail.ini");
    ASSERT_TRUE(writePrivateProfileString(QStringLiteral("Récents"), QStringLiteral("0"), QStringLiteral("Łukasz"), fresh));
    // A file the write creates is readable and writable by its owner only.
    EXPECT_EQ(statOf(fresh).st_mode & 07777, 0600u);
}
