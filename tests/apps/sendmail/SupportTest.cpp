// The composer's small procedures: ZeltoMail.ini, the combo test, stamps, the address
// found in a practice document, the printed line width and printing, the language pack.
#include "apps/sendmail/ApiCryptSend.h"
#include "apps/sendmail/SenderProcedures.h"
#include "apps/sendmail/clsLanguagePack.h"
#include "apps/sendmail/frmMail.h"
#include "apps/sendmail/modLDAP.h"
#include "platform/error/VbError.h"
#include "platform/textcontrol/TextControl.h"
#include "support/ScriptedDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

class Support : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = zelto::testing::tempDir();
        qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(program));
    }
    QString program;
};

TEST_F(Support, SenderIniReadsBackTrimmedAndCut)
{
    EXPECT_NE(WriteSenderIni(QStringLiteral("Last Addresses"), QStringLiteral("0"), QStringLiteral("  a@b.fr  ")), 0);
    const QString longAddress = QString(110, QLatin1Char('x')) + QStringLiteral("@b.fr");
    WriteSenderIni(QStringLiteral("Last Addresses"), QStringLiteral("1"), longAddress);

    EXPECT_EQ(ReadSenderIni(QStringLiteral("Last Addresses"), QStringLiteral("0")), QStringLiteral("a@b.fr"));
    EXPECT_EQ(ReadSenderIni(QStringLiteral("Last Addresses"), QStringLiteral("1")), longAddress.left(99));
    EXPECT_EQ(ReadSenderIni(QStringLiteral("Last Addresses"), QStringLiteral("7")), QString());
    EXPECT_EQ(ReadSenderIni(QStringLiteral("Nothing"), QStringLiteral("0")), QString());
    EXPECT_TRUE(QFile::exists(program + QStringLiteral("/ZeltoMail.ini")));
}

TEST_F(Support, ComboContainsListItemsOnly)
{
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({QStringLiteral("a@b.fr"), QStringLiteral("C@d.fr")});
    combo.setEditText(QStringLiteral("typed@x.fr"));
    EXPECT_TRUE(ComboContains(&combo, QStringLiteral("a@b.fr")));
    EXPECT_FALSE(ComboContains(&combo, QStringLiteral("c@d.fr")));
    EXPECT_FALSE(ComboContains(&combo, QStringLiteral("typed@x.fr")));
    EXPECT_FALSE(ComboContains(&combo, QString()));
}

TEST_F(Support, RenameFileNeverReplaces)
{
    const QString a = program + QStringLiteral("/a b.txt"), b = program + QStringLiteral("/a_b.txt");
    QFile(a).open(QIODevice::WriteOnly);
    EXPECT_TRUE(RenameFile(a, b));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(RenameFile(a, b));
    QFile(a).open(QIODevice::WriteOnly);
    EXPECT_FALSE(RenameFile(a, b));
    EXPECT_TRUE(QFile::exists(a));
}

TEST_F(Support, AttachmentStamp)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    const struct {
        QDateTime when;
        const char *stamp;
    } cases[] = {
        {QDateTime(QDate(2014, 12, 12), QTime(14, 30), local), "5459_60416666667"},
        {QDateTime(QDate(2025, 12, 14), QTime(12, 0), local), "9479_5"},
        {QDateTime(QDate(2000, 1, 3), QTime(0, 0), local), "2_0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApiCrypt::AttachmentStamp(c.when), QLatin1String(c.stamp));
}

TEST_F(Support, AddressAroundTheFirstAt)
{
    const struct {
        const char *text, *address;
    } cases[] = {
        {"Dr Martin <martin@medecin.fr>, cabinet", "martin@medecin.fr"},
        {"Mail:martin@medecin.fr.", "martin@medecin.fr"},
        {"(martin.p@medecin.fr);x", "martin.p@medecin.fr"},
        {"\"martin@medecin.fr\"", "martin@medecin.fr"},
        {"martin@medecin.fr", "martin@medecin.fr"},
        {"Ecrire a\r\nx@y.fr\tou z@w.fr", "x@y.fr"},
        {"pas d'adresse", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddressAroundAt(QString::fromUtf8(c.text)), QString::fromUtf8(c.address)) << c.text;
}

TEST_F(Support, PriorityItems)
{
    EXPECT_EQ(PriorityFromItem(QStringLiteral("Haute")), 1);
    EXPECT_EQ(PriorityFromItem(QStringLiteral("Normale")), 3);
    EXPECT_EQ(PriorityFromItem(QStringLiteral("Basse")), 5);
}

TEST_F(Support, LineWidthIsThePageLessBothMargins)
{
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    zelto::TextControl box;
    const int width = FitRtfToPrinter(&box, 300, 300, &printer);
    // A4 is 595.28 points wide: 11906 twips, whatever the printer cannot reach.
    EXPECT_EQ(width, 11906 - 600);
    EXPECT_EQ(box.lineWrapMode(), QTextEdit::FixedPixelWidth);
    EXPECT_EQ(box.lineWrapColumnOrWidth(), (11906 - 600 + 7) / 15);
}

TEST_F(Support, ThreePagesPrintAsOneJobOfThreePages)
{
    zelto::TextControl box;
    QStringList lines;
    for (int i = 0; i < 150; ++i)
        lines << QStringLiteral("Ligne %1 du compte rendu").arg(i);
    box.setText(lines.join(QStringLiteral("\r\n")));
    const QString pdf = program + QStringLiteral("/body.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    ASSERT_TRUE(PrintRTF(&box, 720, 720, 720, 720, &printer));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const qsizetype pages = QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]")));
    EXPECT_EQ(pages, 3);
}

TEST_F(Support, LanguagePackChangesTheNamedWindowOnly)
{
    const QString file = program + QStringLiteral("/fr.lng");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; traduction\r\n"
                "[frmMail]\r\n"
                "Caption=\"Nouveau\"\r\n"
                "Command1.Caption=\"Envoyer, vite,   maintenant\"\r\n"
                "Command1.ToolTip=\"Envoi\"\r\n"
                "Label9.Caption=\"Objet\"\r\n"
                "Other.ToolTip=\"Renomme\"\r\n"
                "[frmMail.End]\r\n"
                "Ignored.Caption=\"rien\"\r\n"
                "[frmAutre]\r\n"
                "Caption=\"Autre\"\r\n");
    }
    clsLanguagePack pack;
    pack.LoadLanguagePack(file);
    ASSERT_EQ(pack.sections().size(), 2);
    const auto &controls = pack.sections().first().controls;
    ASSERT_EQ(controls.size(), 2);
    EXPECT_EQ(controls[0].caption, QStringLiteral("Envoyer, vite, maintenant"));
    // A tool tip without its own caption item renames the control before it.
    EXPECT_EQ(controls[1].name, QStringLiteral("Other"));
    EXPECT_EQ(controls[1].toolTip, QStringLiteral("Renomme"));

    QDialog window;
    window.setObjectName(QStringLiteral("frmMail"));
    window.setWindowTitle(QStringLiteral("avant"));
    auto *button = new QPushButton(QStringLiteral("avant"), &window);
    button->setObjectName(QStringLiteral("Command1"));
    auto *label = new QLabel(QStringLiteral("avant"), &window);
    label->setObjectName(QStringLiteral("Label2"));
    pack.SetaLinguagemnoForm(&window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Nouveau"));
    EXPECT_EQ(button->text(), QStringLiteral("Envoyer, vite, maintenant"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Envoi"));
    EXPECT_EQ(label->text(), QStringLiteral("avant"));

    QDialog other;
    other.setObjectName(QStringLiteral("FRMMAIL"));
    other.setWindowTitle(QStringLiteral("inchangé"));
    pack.SetLanguageInForm(&other);
    EXPECT_EQ(other.windowTitle(), QStringLiteral("inchangé"));
}

TEST_F(Support, LanguagePackFailuresAndListing)
{
    clsLanguagePack pack;
    EXPECT_THROW(pack.LoadLanguagePack(program + QStringLiteral("/missing.lng")), zelto::VbError);
    {
        QFile f(program + QStringLiteral("/early.lng"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Caption=\"avant toute section\"\r\n");
    }
    EXPECT_THROW(pack.LoadLanguagePack(program + QStringLiteral("/early.lng")), zelto::VbError);

    for (const char *name : {"b.lng", "a.lng", "c.txt"})
        QFile(program + QLatin1Char('/') + QLatin1String(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(pack.EnumeraPacotesdeLinguagem(program, QStringLiteral("*.lng")), QStringLiteral("a.lng|b.lng|early.lng"));
    zelto::testing::scriptedDialogs().answerMessage(zelto::dialogs::vbOK, QStringLiteral("n'existe pas."));
    EXPECT_EQ(pack.EnumLanguagePacks(program + QStringLiteral("/nowhere"), QStringLiteral("*.lng")), QString());
}

TEST_F(Support, LdapFilterValuesAreEscaped)
{
    EXPECT_EQ(modLDAP::SearchFilter(QStringLiteral("dup")),
              QStringLiteral("(&(objectClass=person)(|(sn=dup*)(cn=dup*)(mail=*dup*)))"));
    EXPECT_EQ(modLDAP::EscapeFilterValue(QStringLiteral("a*b(c)d\\e'f")), QStringLiteral("a\\2ab\\28c\\29d\\5ce'f"));
}

} // namespace
