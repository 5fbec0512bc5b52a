#include "ArchiveFixture.h"
#include "common/compose/ComposeRequest.h"

#include "apps/archive/ArchiveReply.h"
#include "apps/archive/ArchiveStartup.h"
#include "mainwindow/display/TextToHTML.h"
#include "platform/error/VbError.h"
#include "platform/process/Process.h"
#include "platform/textcontrol/TextControl.h"

#include <QFile>
#include <QFileInfo>

using namespace ArchiveClient;

namespace {

class Capture : public zelto::process::Launcher {
public:
    bool start(const QString &program, const QStringList &args, bool) override
    {
        starts << QStringList{QFileInfo(program).fileName()} + args;
        return true;
    }
    QList<QStringList> starts;
};

class Replies : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        QFile composer(program + QStringLiteral("/ZeltoSendMail"));
        ASSERT_TRUE(composer.open(QIODevice::WriteOnly));
        composer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        zelto::process::setLauncher(&launcher);
        resultat.open(hprim + QStringLiteral("Resultat.mdb"));
    }
    void TearDown() override
    {
        zelto::process::setLauncher(nullptr);
        resultat.close();
        ArchiveFixture::TearDown();
    }
    QByteArray handOver() const
    {
        QFile f(program + QStringLiteral("/Tmp/Temp.rtf"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    Capture launcher;
    zelto::db::Database resultat;
};

TEST(ReplyAddresses, BareAddressOfTheSender)
{
    EXPECT_EQ(ComposeRequest::Decode(ReplyFields(QStringLiteral("Labo <labo@example.org> x"), QStringLiteral("Bilan"))).value_or(QStringList()).value(0),
              QStringLiteral("labo@example.org"));
    EXPECT_EQ(ComposeRequest::Decode(ReplyFields(QStringLiteral("a@b"), QStringLiteral("Bilan\r\n\tdu & jour|§"))),
              (QStringList{"a@b", "", "", "Re: Bilandu & jour|§", "#"}));
}

TEST_F(Replies, TheComposerGetsTheFieldsAndTheQuotedBody)
{
    const struct {
        const char *rtf, *html, *texte, *expected;
    } cases[] = {
        {"", "<p>html body</p>", "", "html body"},
        {"{\\rtf1\\ansi rtf body\\par}", "", "", "rtf body"},
        {"", "", "plain <b>text</b>", "plain <b>text</b>"},
        {"", "<p>Taux ≤ 5 µg/l, Ω, 25 €, œdème, Łukasz, 🎉</p>", "", "Taux ≤ 5 µg/l, Ω, 25 €, œdème, Łukasz, 🎉"},
        {"", "", "Taux ≤ 5 µg/l, Ω, 25 €, œdème, Łukasz, 🎉", "Taux ≤ 5 µg/l, Ω, 25 €, œdème, Łukasz, 🎉"},
    };
    // A result's columns reach the composer blank for blank, also from a result stored by an
    // earlier version, whose TEXTE and RTF copy hold the lines folded but whose page holds them whole.
    const QString columns = QStringLiteral("LAB001     LABO CENTRAL\r\nDR0001     DR TEST\r\n"
                                           "   Glycémie \t 1,02   g/l  ≥ 5 µg/l");
    const QByteArray folded = "{\\rtf1\\ansi LAB001 LABO CENTRAL\\par DR0001 DR TEST\\par Glyc\\'e9mie 1,02 g/l\\par}";
    const QByteArray page = TextToHTMLPage(columns).toUtf8();
    const QByteArray wanted = columns.toUtf8();
    const struct {
        const char *rtf, *html, *texte, *expected;
    } blanks[] = {
        {folded.constData(), page.constData(), "LAB001 LABO CENTRAL", wanted.constData()},
        {"", "", wanted.constData(), wanted.constData()},
    };
    for (const auto &c : blanks) {
        const qint64 id = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), {}, QStringLiteral("-"), false,
                                    QStringLiteral("Bilan"), QString::fromUtf8(c.rtf), QString::fromUtf8(c.html),
                                    QString::fromUtf8(c.texte));
        ReplyToResult(resultat, id);
        zelto::TextControl reader;
        ASSERT_TRUE(reader.LoadFromMemory(handOver(), zelto::TextControl::Format::Rtf));
        EXPECT_TRUE(reader.Text().replace(QChar(11), QStringLiteral("\r\n")).contains(QString::fromUtf8(c.expected)))
            << reader.Text().toStdString();
    }
    for (const auto &c : cases) {
        launcher.starts.clear();
        const qint64 id = addResult(QStringLiteral("DUPONT"), QStringLiteral("Jean"), {}, QStringLiteral("-"), false,
                                    QStringLiteral("Bilan"), QString::fromUtf8(c.rtf), QString::fromUtf8(c.html),
                                    QString::fromUtf8(c.texte));
        ReplyToResult(resultat, id);
        ASSERT_EQ(launcher.starts.size(), 1);
        ASSERT_EQ(launcher.starts.first().size(), 2);
        EXPECT_EQ(launcher.starts.first().first(), QStringLiteral("ZeltoSendMail"));
        EXPECT_EQ(ComposeRequest::Decode(ComposeRequest::Received(launcher.starts.first().last()).value_or(QString())),
                  (QStringList{"labo@example.org", "", "", "Re: Bilan", "#"}));
        zelto::TextControl reader;
        ASSERT_TRUE(reader.LoadFromMemory(handOver(), zelto::TextControl::Format::Rtf));
        EXPECT_TRUE(reader.Text().contains(QStringLiteral("-----Message Original--------:"))) << c.expected;
        EXPECT_TRUE(reader.Text().contains(QString::fromUtf8(c.expected))) << reader.Text().toStdString();
        EXPECT_EQ(QFileInfo(program + QStringLiteral("/Tmp/Temp.rtf")).permissions() & 0x0077, QFileDevice::Permissions());
    }
    EXPECT_THROW(ReplyToResult(resultat, 999), zelto::VbError);
}

} // namespace
