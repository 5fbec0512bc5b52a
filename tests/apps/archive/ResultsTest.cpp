#include "ArchiveFixture.h"

#include "apps/archive/ArchiveResults.h"
#include "apps/archive/ArchiveStartup.h"
#include "practice/archive/ArchiveStore.h"
#include "platform/error/VbError.h"

#include <QFile>
#include <QFileInfo>

using namespace ArchiveClient;

namespace {

class ResultLists : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        ASSERT_TRUE(LocateArchiveDatabases());
        resultat.open(hprim + QStringLiteral("Resultat.mdb"));
        pj.open(hprim + QStringLiteral("PJ.mdb"));
    }
    void TearDown() override
    {
        resultat.close();
        pj.close();
        ArchiveFixture::TearDown();
    }
    QStringList patientRows(const QString &filter, const QString &user, const QString &search = {})
    {
        QStringList out;
        for (const Patient &p : Patients(resultat, filter, user, search))
            out << QStringLiteral("%1/%2/%3=%4").arg(p.nom, p.prenom, p.naissance).arg(p.nombre);
        return out;
    }
    zelto::db::Database resultat, pj;
};

const QString me = QStringLiteral("MARTIN Paul");

TEST_F(ResultLists, PatientsOfTheUserGroupedAndFiltered)
{
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me);
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, true);
    addResult(QStringLiteral("dupuis"), QStringLiteral("Léa"), QStringLiteral("03/04/1960"), QStringLiteral("-"));
    addResult(QStringLiteral("-"), QStringLiteral("Messages"), QStringLiteral("01/01/1901"), me);
    addResult(QStringLiteral("-"), QStringLiteral("Messages"), QStringLiteral("01/01/1901"), QStringLiteral("-"));
    addResult(QStringLiteral("DURAND"), QStringLiteral("Eve"), QStringLiteral("05/06/1970"), QStringLiteral("AUTRE Marc"));
    addResult(QStringLiteral("BERNARD"), QStringLiteral("Luc"), QStringLiteral("07/08/1980"), QStringLiteral("martin paul"));
    // The same patient as a laboratory wrote them, blanks after the names.
    addResult(QStringLiteral("BERNARD   "), QStringLiteral("Luc "), QStringLiteral("07/08/1980"), me);

    const QString unread = ReadFilters.at(0), read = ReadFilters.at(1), all = ReadFilters.at(2);
    const struct {
        QString filter, search;
        QStringList rows;
    } cases[] = {
        {unread, {}, {"-/Messages/01/01/1901=2", "BERNARD/Luc/07/08/1980=2", "DUPONT/Jean/01/02/1950=1", "dupuis/Léa/03/04/1960=1"}},
        {read, {}, {"DUPONT/Jean/01/02/1950=1"}},
        {all, {}, {"-/Messages/01/01/1901=2", "BERNARD/Luc/07/08/1980=2", "DUPONT/Jean/01/02/1950=2", "dupuis/Léa/03/04/1960=1"}},
        {all, QStringLiteral("du"), {"DUPONT/Jean/01/02/1950=2", "dupuis/Léa/03/04/1960=1"}},
        {all, QStringLiteral("DUP*N"), {"DUPONT/Jean/01/02/1950=2"}},
        {all, QStringLiteral("x"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(patientRows(c.filter, me, c.search), c.rows) << c.filter.toStdString() << " " << c.search.toStdString();
    const Patient luc = Patients(resultat, all, me, QStringLiteral("BER")).value(0);
    EXPECT_EQ(ArchiveClient::Results(resultat, all, me, luc).size(), 2) << "both results under one patient";
}

TEST_F(ResultLists, OutsideTextStaysAValue)
{
    const QString odd = QStringLiteral("O'BRIEN Ann' OR '1'='1");
    addResult(QStringLiteral("O'HARA"), QStringLiteral("Kim"), QStringLiteral("01/01/2000"), odd);
    addResult(QStringLiteral("SMITH"), QStringLiteral("Kim"), QStringLiteral("01/01/2000"), QStringLiteral("X Y"));
    EXPECT_EQ(patientRows(ReadFilters.at(0), odd, QStringLiteral("O'")), QStringList{"O'HARA/Kim/01/01/2000=1"});
    EXPECT_TRUE(patientRows(ReadFilters.at(0), QStringLiteral("%"), {}).isEmpty());
    EXPECT_THROW(Patients(resultat, QStringLiteral("1=1"), me, {}), zelto::VbError) << "filters come from the fixed list";
}

TEST_F(ResultLists, ResultsOfOnePatientInTheOrderAdded)
{
    const qint64 a = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me);
    const qint64 b = addResult(QStringLiteral("dupont"), QStringLiteral("JEAN"), QStringLiteral("01/02/1950"), QStringLiteral("-"));
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("02/02/1950"), me);
    addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), QStringLiteral("AUTRE Marc"));
    {
        // A patient without birth date is still listed with its results.
        resultat.exec(QStringLiteral("INSERT INTO RESULTAT (Nom, Prenom, Owner, NotRead) VALUES ('NOBIRTH', 'X', ?, 0)"), {me});
    }
    const Patient jean{QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), 0};
    const QList<ResultEntry> list = ArchiveClient::Results(resultat, ReadFilters.at(0), me, jean);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).compteur, a);
    EXPECT_EQ(list.at(1).compteur, b);
    EXPECT_TRUE(list.at(1).unread);
    EXPECT_EQ(list.at(1).owner, QStringLiteral("-"));

    const Patient nobirth{QStringLiteral("NOBIRTH"), QStringLiteral("X"), QString(), 0};
    EXPECT_EQ(ArchiveClient::Results(resultat, ReadFilters.at(0), me, nobirth).size(), 1);

    SetReadMark(resultat, a, true);
    EXPECT_EQ(ArchiveClient::Results(resultat, ReadFilters.at(0), me, jean).size(), 1);
    EXPECT_EQ(ArchiveClient::Results(resultat, ReadFilters.at(1), me, jean).size(), 1);
    EXPECT_EQ(resultat.scalar(QStringLiteral("SELECT NotRead FROM RESULTAT WHERE Compteur = ?"), {a}).toInt(), -1);
}

TEST_F(ResultLists, ShownResultWritesItsWorkFiles)
{
    const qint64 id = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), QStringLiteral("01/02/1950"), me, false,
                                QStringLiteral("Bilan"), QStringLiteral("{\\rtf1 x}"), QStringLiteral("<p>é ≥ Ł 🎉</p>"),
                                QStringLiteral("texte"));
    const QByteArray big(5000, 'p');
    const auto packed = Archive::CompressAttachment(big);
    addAttachment(id, QStringLiteral("a.txt"), QByteArray("plain"), 0);
    addAttachment(id, QStringLiteral("b.pdf"), packed.first, packed.second);
    addAttachment(id, QStringLiteral("report\r\nx.txt"), QByteArray("r"), 0);
    addAttachment(id, QStringLiteral("a.txt"), QByteArray("second"), 0);
    addAttachment(id, QString(), QByteArray("skipped"), 0);
    addAttachment(id, QStringLiteral("../../evil"), QByteArray("e"), 0);
    addAttachment(id, QStringLiteral("bad.z"), QByteArray("not zlib"), 10);

    const ShownResult shown = LoadResult(resultat, pj, id);
    ASSERT_TRUE(shown.found);
    EXPECT_EQ(shown.sujet, QStringLiteral("Bilan"));
    EXPECT_EQ(shown.texte, QStringLiteral("texte"));
    QStringList names, sizes, contents;
    for (const ShownAttachment &a : shown.attachments) {
        names << a.name;
        if (a.damaged) {
            EXPECT_TRUE(a.file.isEmpty());
            continue;
        }
        sizes << QString::number(a.size);
        QFile f(a.file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << a.file.toStdString();
        contents << QString::number(f.size());
        EXPECT_EQ(QFileInfo(a.file).absolutePath() + u'/', ResultFolder()) << "stays inside the work folder";
        EXPECT_EQ(QFileInfo(a.file).permissions() & 0x0077, QFileDevice::Permissions()) << "owner only";
    }
    EXPECT_EQ(names, (QStringList{"a.txt", "b.pdf", "report\r\nx.txt", "a.txt", "../../evil", "bad.z"}))
        << "an attachment that does not decompress is still listed";
    EXPECT_TRUE(shown.attachments.last().damaged);
    EXPECT_EQ(sizes, (QStringList{"5", "5000", "1", "6", "1"}));
    EXPECT_EQ(contents, sizes);
    EXPECT_TRUE(QFileInfo::exists(ResultFolder() + QStringLiteral("reportx.txt")));
    EXPECT_NE(shown.attachments.at(0).file, shown.attachments.at(3).file) << "one name, two files";

    QFile html(ResultFolder() + QStringLiteral("Temp.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_EQ(html.readAll(), QByteArray("<p>\xe9 &#8805; &#321; &#127881;</p>\r\n")) << "every character kept";

    // The next display leaves nothing of this one behind.
    const qint64 other = addResult(QStringLiteral("X"), QStringLiteral("Y"), QString(), me);
    const ShownResult next = LoadResult(resultat, pj, other);
    EXPECT_TRUE(next.attachments.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(shown.attachments.at(1).file));
    ClearResultFolder();
    EXPECT_FALSE(QFileInfo::exists(ResultFolder() + QStringLiteral("Temp.html")));
}

} // namespace
