/*
 * Exercises the archive helpers and the practice software's bases: how listed attachment names
 * become archived names, how result files are named, written and read back, how result and
 * attachment rows are stored, and how patients are searched, numbered, created and given report
 * records. Each test that needs a database calls Folders::make, so it gets fresh program, data,
 * HPRIM and practice folders, and no test sees another's rows. Errors are expected as VbError
 * throughout.
 */
#include "practice/PracticeFixture.h"
#include "practice/archive/ArchiveStore.h"
#include "practice/archive/Pravena.h"
#include "platform/error/VbError.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace practice_test;
using zelto::VbError;
using zelto::db::Database;

namespace {

// The pairs show what ArchiveName does: it upper-cases the name and drops ".apz" wherever it
// appears in any case ("a.apz.b.APZ" gives "A.B"). It keeps only the last path component
// ("../../etc/passwd" gives "PASSWD"), turns ".." into "__", and gives "_" for an empty name.
TEST(ArchiveFiles, Names)
{
    const struct {
        const char *listed;
        const char *archived;
    } names[] = {{"resultat.pdf.apz", "RESULTAT.PDF"}, {"Photo.JPG", "PHOTO.JPG"}, {"a.apz.b.APZ", "A.B"},
                 {"../../etc/passwd", "PASSWD"},       {"..", "__"}, {"", "_"}};
    // The listed name is streamed on failure so the failing pair can be told apart.
    for (const auto &n : names)
        EXPECT_EQ(Archive::ArchiveName(QString::fromUtf8(n.listed)), QString::fromUtf8(n.archived)) << n.listed;

    // One message's attachments each keep a name of their own.
    EXPECT_EQ(Archive::ArchiveNames({"a.pdf", "A.PDF", "a.Pdf", "b", "B", "resultat.pdf.apz", "Resultat.pdf"}),
              (QStringList{"A.PDF", "A (2).PDF", "A (3).PDF", "B", "B (2)", "RESULTAT.PDF", "RESULTAT (2).PDF"}));
    // Unlike ArchiveName, WorkName only strips the ".apz" suffix and keeps the case and the
    // accent.
    EXPECT_EQ(Archive::WorkName(QStringLiteral("Résultat.PDF.apz")), QStringLiteral("Résultat.PDF"));

    // The counter is zero-padded to five digits: 7 gives "msg00007". A counter longer than five
    // digits, such as 123456, keeps all its digits.
    EXPECT_EQ(Archive::ResultFileName(7, QStringLiteral(".hpr")), QStringLiteral("msg00007.hpr"));
    EXPECT_EQ(Archive::ResultFileName(42, QStringLiteral(".txt")), QStringLiteral("msg00042.txt"));
    EXPECT_EQ(Archive::ResultFileName(123456, QStringLiteral(".txt")), QStringLiteral("msg123456.txt"));
    // An extension carrying path separators must still give a bare file name, so the file cannot
    // land outside the export folder.
    const QString escaping = Archive::ResultFileName(1, QStringLiteral("/../../x"));
    EXPECT_FALSE(escaping.contains(u'/')) << escaping.toStdString();
}

// WriteExportFile must replace a file whole and leave it unreadable to group and others and not
// executable by the owner. It must refuse links, names climbing out with "..", and folders that
// are empty, the root, blank or relative.
TEST(ArchiveFiles, WritesOwnerOnlyAndReplaces)
{
    const QString dir = freshDir("export");
    // The longer content goes first. A write that did not truncate would leave "short" followed by
    // the remaining 17 of the first 22 bytes.
    Archive::WriteExportFile(dir, QStringLiteral("msg00001.txt"), "a longer first content");
    Archive::WriteExportFile(dir, QStringLiteral("msg00001.txt"), "short");
    QFile f(dir + QStringLiteral("msg00001.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("short")) << "no tail of the old content";
    // Only these three permission bits are checked; the owner's read and write bits are left free.
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOwner),
              QFileDevice::Permissions());

    // The link points at an existing file, so a refusal comes from the link itself and not from a
    // missing target.
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("msg00001.txt"), dir + QStringLiteral("link.txt")));
    EXPECT_THROW(Archive::WriteExportFile(dir, QStringLiteral("link.txt"), "x"), VbError) << "never through a link";
    EXPECT_THROW(Archive::WriteExportFile(dir, QStringLiteral("../x.txt"), "x"), VbError);
    for (const char *folder : {"", "/", "  ", "relative/folder/"}) {
        EXPECT_THROW(Archive::WriteExportFile(QString::fromLatin1(folder), QStringLiteral("x.txt"), "x"), VbError)
            << folder;
    }
    // This is checked relative to the current folder, where a relative-folder write would have
    // landed.
    EXPECT_FALSE(QFile::exists(QStringLiteral("relative/folder/x.txt")));
}

TEST(ArchiveFiles, WorkFilesAreFoundIgnoringCase)
{
    const QString dir = freshDir("tmp");
    QFile f(dir + QStringLiteral("Compte-Rendu.rtf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\\rtf1 x}");
    f.close();
    EXPECT_EQ(Archive::ReadWorkFile(dir, QStringLiteral("COMPTE-RENDU.RTF")), QByteArray("{\\rtf1 x}"));
    // A try/catch is used instead of EXPECT_THROW because the error number must be checked.
    // ADD_FAILURE flags a call that returned for a missing file.
    try {
        Archive::ReadWorkFile(dir, QStringLiteral("MISSING.TXT"));
        ADD_FAILURE();
    } catch (const VbError &e) {
        EXPECT_EQ(e.number(), 53);
    }
}

// InsertResult takes column/value pairs and returns the new row's Compteur. ResultColumnAt(2) and
// (13) resolve to the Nom and TEXTE columns, as the read-back shows, and an explicit "Owner"
// column is accepted alongside them.
TEST(ArchiveRows, ResultAndAttachmentRows)
{
    const Folders f = Folders::make();
    Database resultat(f.resultat());
    const qint64 first = Archive::InsertResult(
        resultat, {{Archive::ResultColumnAt(2), QStringLiteral("DUPONT")}, {Archive::ResultColumnAt(13), QStringLiteral("texte")},
                   {QStringLiteral("Owner"), QStringLiteral("-")}});
    const qint64 second = Archive::InsertResult(resultat, {{QStringLiteral("Nom"), QStringLiteral("MARTIN")}});
    // Two inserts in a row get consecutive counters.
    EXPECT_EQ(second, first + 1);
    const auto row = resultat.query(QStringLiteral("SELECT * FROM RESULTAT WHERE Compteur = ?"), {first});
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("DUPONT"));
    EXPECT_EQ(row[0].value(QStringLiteral("TEXTE")).toString(), QStringLiteral("texte"));
    // NotRead is not given in the insert and reads back as 0.
    EXPECT_EQ(row[0].value(QStringLiteral("NotRead")).toInt(), 0);
    // A column name that is not one of the table's columns is refused with VbError instead of
    // being placed in the statement. Index 14 is past the columns ResultColumnAt knows.
    EXPECT_THROW(Archive::InsertResult(resultat, {{QStringLiteral("Nom) VALUES ('x'); --"), 1}}), VbError);
    EXPECT_THROW(Archive::ResultColumnAt(14), VbError);

    Database pj(f.pj());
    // The explicit length of 10 keeps the leading NUL and the 0xff byte in the array.
    const QByteArray bytes("\x00\x01\xff binary", 10);
    // The 300-character mail value reads back as 250 characters. Zlib holds the bytes exactly as
    // given, and ZLong 0 marks them as stored without packing.
    Archive::InsertAttachment(pj, first, QStringLiteral("SCAN.PDF"), bytes, QString(300, u's'));
    const auto att = pj.query(QStringLiteral("SELECT * FROM PJ"));
    ASSERT_EQ(att.size(), 1);
    EXPECT_EQ(att[0].value(QStringLiteral("CompteurResultat")).toLongLong(), first);
    EXPECT_EQ(att[0].value(QStringLiteral("Zlib")).toByteArray(), bytes);
    EXPECT_EQ(att[0].value(QStringLiteral("ZLong")).toInt(), 0);
    EXPECT_EQ(att[0].value(QStringLiteral("Mail")).toString().size(), 250);

    // A length of 0 returns the bytes unchanged. CompressAttachment returns the packed bytes with
    // the original size (10 here), and that size inflates them back. Data that does not inflate
    // throws.
    EXPECT_EQ(Archive::AttachmentBytes(bytes, 0), bytes);
    const auto packed = Archive::CompressAttachment(bytes);
    EXPECT_EQ(packed.second, bytes.size());
    EXPECT_EQ(Archive::AttachmentBytes(packed.first, packed.second), bytes);
    EXPECT_THROW(Archive::AttachmentBytes("not zlib data", 40), VbError);
}

// The patient table ends up with five patients, numbered 10 to 14, three of them born on
// 1962-11-05.
TEST(PravenaBases, Searches)
{
    const Folders f = Folders::make();
    const QString base = f.patients();
    addPatient(base, QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("1962-11-05"), 10);
    addPatient(base, QStringLiteral("Dupond"), QStringLiteral("Jeanne"), QStringLiteral("1970-01-02"), 11);
    addPatient(base, QStringLiteral("D'ALMEIDA"), QStringLiteral("Léa"), QStringLiteral("1980-06-07"), 12);
    addPatient(base, QStringLiteral("MARTIN"), QStringLiteral("Paul"), QStringLiteral("1962-11-05"), 13);
    addPatient(base, QStringLiteral("100%"), QStringLiteral("X"), QStringLiteral("1962-11-05"), 14);
    Database db(base);
    // Collects the Numero column of each row in the order the search returned them.
    auto numeros = [](const zelto::db::Rows &rows) {
        QList<int> out;
        for (const auto &r : rows)
            out << r.value(QStringLiteral("Numero")).toInt();
        return out;
    };
    // ExactMatch compares name and first name without regard to case, together with the birth day.
    EXPECT_EQ(numeros(Pravena::ExactMatch(db, QStringLiteral("dupont"), QStringLiteral("JEAN"), QDate(1962, 11, 5))),
              QList<int>{10});
    // With '%' in it, the name finds nothing, so it is not used as a LIKE pattern.
    EXPECT_EQ(numeros(Pravena::ExactMatch(db, QStringLiteral("DUPON%"), QStringLiteral("Jean"), QDate(1962, 11, 5))),
              QList<int>{}) << "the exact match takes names literally";
    // The apostrophe in the name and the accented first name still match, "léa" finding "Léa".
    EXPECT_EQ(numeros(Pravena::ExactMatch(db, QStringLiteral("D'ALMEIDA"), QStringLiteral("léa"), QDate(1980, 6, 7))),
              QList<int>{12});
    // ListSearch gives rows matching the name and first-name prefixes, and also rows born on the
    // given day. Patient 10 matches both ways, 11 only by its prefixes, and 13 and 14 only by the
    // date.
    EXPECT_EQ(numeros(Pravena::ListSearch(db, QStringLiteral("DUP"), QStringLiteral("J"), QDate(1962, 11, 5))),
              (QList<int>{10, 11, 13, 14}));
    EXPECT_EQ(numeros(Pravena::ListSearch(db, QStringLiteral("D'"), QString(), std::nullopt)), QList<int>{12});
    // Empty criteria and no date return every patient.
    EXPECT_EQ(numeros(Pravena::ListSearch(db, QString(), QString(), std::nullopt)).size(), 5);
    EXPECT_TRUE(Pravena::MatchesPrefix(QStringLiteral("Dupond"), QStringLiteral("dup")));
    // A null value never matches, not even the empty prefix.
    EXPECT_FALSE(Pravena::MatchesPrefix(QVariant(), QString()));
    // A stored "YYYY-MM-DD hh:mm:ss" value turns into "DD/MM/YYYY", and a null value gives an
    // empty string.
    EXPECT_EQ(Pravena::FormatDay(QStringLiteral("1962-11-05 00:00:00")), QStringLiteral("05/11/1962"));
    EXPECT_EQ(Pravena::FormatDay(QVariant()), QString());
}

TEST(PravenaBases, NewNumbers)
{
    const Folders f = Folders::make();
    const QString base = f.patients();
    Database db(base);
    // The result is the larger of the given floor and the highest Numero plus one. An empty table
    // gives 132, 150 present gives 151, and a floor of 160 wins over 151.
    EXPECT_EQ(Pravena::GetNewNumero(db, 132), 132) << "empty table";
    addPatient(base, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("1950-01-01"), 150);
    EXPECT_EQ(Pravena::GetNewNumero(db, 132), 151);
    EXPECT_EQ(Pravena::GetNewNumero(db, 160), 160);

    // With the newer format, CreatePatient numbers by the same rule (151 after 150). It cuts the
    // address and the city from 70 to 64 characters and the postal code to 7 ("75011-CEDEX" gives
    // "75011-C").
    const qint32 n = Pravena::CreatePatient(
        db, true,
        {QStringLiteral("Martin"), QStringLiteral("Lucie"), QDate(1962, 11, 5), QString(70, u'a'), QStringLiteral("bis"),
         QStringLiteral("75011-CEDEX"), QString(70, u'v')});
    EXPECT_EQ(n, 151);
    const auto made = db.query(QStringLiteral("SELECT * FROM Signaletiques WHERE Numero = ?"), {n});
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0].value(QStringLiteral("Nom")).toString(), QStringLiteral("Martin"));
    // StoredDay reads the stored birth date back as a QDate.
    EXPECT_EQ(Pravena::StoredDay(made[0].value(QStringLiteral("Date de Naissance"))), QDate(1962, 11, 5));
    EXPECT_EQ(made[0].value(QStringLiteral("Adresse1")).toString().size(), 64);
    EXPECT_EQ(made[0].value(QStringLiteral("Code Postal")).toString(), QStringLiteral("75011-C"));
    EXPECT_EQ(made[0].value(QStringLiteral("Ville")).toString().size(), 64);

    // The older base is the one without the Compteur column. Its patients get consecutive numbers
    // from the insert.
    Database old(f.patients(false));
    const qint32 first = Pravena::CreatePatient(old, false, {QStringLiteral("A"), QStringLiteral("B"), QDate(1950, 1, 1)});
    EXPECT_EQ(Pravena::CreatePatient(old, false, {QStringLiteral("C"), QStringLiteral("D"), QDate(1950, 1, 1)}), first + 1);

    // A newer base taken for an older one gives no number: nothing is kept.
    const int before = db.scalar(QStringLiteral("SELECT COUNT(*) FROM Signaletiques")).toInt();
    // Treating the newer base as an older one throws, and the unchanged row count shows no partial
    // row was left behind.
    EXPECT_THROW(Pravena::CreatePatient(db, false, {QStringLiteral("X"), QStringLiteral("Y"), QDate(1950, 1, 1)}), VbError);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Signaletiques")).toInt(), before);
}

TEST(PravenaBases, ReportRecord)
{
    const Folders f = Folders::make();
    const QString cr = f.reports();
    // Patient number 0 means no patient, so the call returns without writing a row.
    Pravena::ExportPravena32(cr, "{\\rtf1 \\'e9}", QStringLiteral("texte"), 0, QDate(2024, 3, 7));
    EXPECT_EQ(rows(cr, QStringLiteral("SELECT * FROM [Compte Rendus]")).size(), 0) << "no patient, nothing written";

    // The escape "\'e9" is stored as written, while the raw byte 0xE9 comes back as 'é', so the
    // RTF bytes are read as a single-byte charset.
    Pravena::ExportPravena32(cr, "{\\rtf1 \\'e9\xe9}", QStringLiteral("texte"), 1234, QDate(2024, 3, 7));
    const auto r = rows(cr, QStringLiteral("SELECT * FROM [Compte Rendus]"));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value(QStringLiteral("Numero")).toInt(), 1234);
    // The title is "Email du " followed by the report date as DD/MM/YYYY. The date columns store
    // midnight, and Date_Modif stores today.
    EXPECT_EQ(r[0].value(QStringLiteral("Titre")).toString(), QStringLiteral("Email du 07/03/2024"));
    EXPECT_EQ(r[0].value(QStringLiteral("Date")).toString(), QStringLiteral("2024-03-07 00:00:00"));
    EXPECT_EQ(r[0].value(QStringLiteral("Date_Modif")).toString(),
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
    EXPECT_EQ(r[0].value(QStringLiteral("Taches")).toString(), QStringLiteral("A lire"));
    EXPECT_EQ(r[0].value(QStringLiteral("Txt")).toString(), QStringLiteral("texte"));
    EXPECT_EQ(r[0].value(QStringLiteral("Texte")).toString(), QStringLiteral("{\\rtf1 \\'e9é}"));

    // A missing base file and an empty path both throw.
    EXPECT_THROW(Pravena::ExportPravena32(f.pravena + QStringLiteral("missing.mdb"), "{}", {}, 1, QDate(2024, 3, 7)),
                 VbError);
    EXPECT_THROW(Pravena::ExportPravena32(QString(), "{}", {}, 1, QDate(2024, 3, 7)), VbError);
}

} // namespace
