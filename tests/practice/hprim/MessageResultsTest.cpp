// Where a received message's results are: the body, else its text attachments.
#include "practice/PracticeFixture.h"
#include "practice/hprim/MessageResults.h"
#include "platform/text/Cp1252.h"

#include <QHash>
#include <QList>
#include <gtest/gtest.h>

using namespace practice_test;

namespace {

// A result in fixed columns, a name beyond Windows-1252, as a laboratory robot writes it.
QStringList result(const QString &nom, const QString &prenom)
{
    return header(nom, prenom, QStringLiteral("05/11/1962"))
           << QStringLiteral("   Examen          Résultat   Unité    Normes   ")
           << QStringLiteral("   Créatinine\t\t9          mg/l     ≥ 5 µg/l") << QStringLiteral("*FIN") << QString();
}

const QString Note = QStringLiteral("Résultats ci-joints.\r\nŁukasz, secrétariat 🎉\r\n");

struct Message {
    QString body;
    QList<QByteArray> attachments;
    // What the recognition reads: (attachment, limit) in order.
    QList<std::pair<qsizetype, qint64>> reads;

    HprimText::MessageResults results()
    {
        QStringList names;
        for (qsizetype i = 0; i < attachments.size(); ++i)
            names << QStringLiteral("fichier%1.txt").arg(i);
        return HprimText::ResultsOf(body, names, [this](qsizetype i, qint64 limit) {
            reads.append({i, limit});
            return limit < 0 ? attachments[i] : attachments[i].left(limit);
        });
    }
};

TEST(MessageResults, ResultsSentAsTextAttachments)
{
    const QStringList martin = result(QStringLiteral("MARTIN"), QStringLiteral("Łukasz"));
    const QStringList dupont = result(QStringLiteral("DUPONT"), QStringLiteral("Zoë"));
    const QByteArray martinUtf8 = martin.join(QStringLiteral("\r\n")).toUtf8();
    // Windows-1252, lines ended by LF alone (written on another system).
    QByteArray dupontAnsi = "CODE01\nDUPONT\nZo\xEB\n12 rue des Lilas\n\n75011 PARIS\n05/11/1962\n1620575011001\n"
                            "D2024-001\n07/03/2024\nLAB001     LABO CENTRAL\nDR0001     DR MEDECIN\n"
                            "   Cr\xE9" "atinine\t\t9          mg/l     >= 5\n*FIN\n";
    const QByteArray pdf = QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nstream\n") + QByteArray(20000, '\0');
    const QByteArray letter = "Cher confrère,\r\nvoici les résultats.\r\n";
    // A result file padded with a NUL after its beginning (and tabs in its values): a result.
    const QByteArray padded = martinUtf8 + QByteArray(HprimText::ResultProbeBytes, ' ') + '\0';
    // The body as a mailer shows a result: the file's lines, then the sender's footer.
    const QString martinAndFooter = martin.join(QStringLiteral("\r\n")) + QStringLiteral("Envoyé par le laboratoire\r\n");
    // Another result of the same patient: its own file number.
    QStringList martinLater = martin;
    martinLater[8] = QStringLiteral("D2024-999");
    const QByteArray martinLaterUtf8 = martinLater.join(QStringLiteral("\r\n")).toUtf8();

    const struct {
        const char *what;
        QString body;
        QList<QByteArray> attachments;
        bool inBody;
        QList<qsizetype> attached;
        QList<qsizetype> resultFiles;
    } cases[] = {
        {"a result beside the covering note", Note, {pdf, martinUtf8}, false, {1}, {1}},
        {"two results, a letter between them", Note, {martinUtf8, letter, dupontAnsi}, false, {0, 2}, {0, 2}},
        {"no note at all", QString(), {dupontAnsi}, false, {0}, {0}},
        // The message was only the file: the body shows it, and the file is that result.
        {"the result alone", martin.join(QStringLiteral("\r\n")), {martinUtf8}, true, {}, {0}},
        // Beside a result in the body, another patient's file is a result of its own; the
        // body's own file, whatever the view adds around it, is not.
        {"a result in the body, another attached", martin.join(QStringLiteral("\r\n")), {dupontAnsi, pdf}, true, {0}, {0}},
        {"a result in the body with a footer, and its file", martinAndFooter, {martinUtf8}, true, {}, {0}},
        {"the same patient's other result attached", martinAndFooter, {martinLaterUtf8, martinUtf8}, true, {0}, {0, 1}},
        {"a note, a PDF and a letter", Note, {pdf, letter}, false, {}, {}},
        {"a result file holding a NUL byte", Note, {padded}, false, {0}, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Message m{c.body, c.attachments, {}};
        const HprimText::MessageResults found = m.results();
        EXPECT_EQ(found.inBody, c.inBody);
        QList<qsizetype> attached;
        for (const HprimText::AttachedResult &r : found.attached)
            attached << r.attachment;
        EXPECT_EQ(attached, c.attached);
        EXPECT_EQ(found.resultFiles, c.resultFiles);
        // Only a file whose beginning may be a result is read whole.
        for (const auto &[index, limit] : m.reads)
            EXPECT_TRUE(limit == HprimText::ResultProbeBytes || m.attachments[index].size() > HprimText::ResultProbeBytes)
                << index;
        if (c.attachments.contains(pdf)) {
            EXPECT_FALSE(m.reads.contains(std::pair<qsizetype, qint64>(0, -1)));
        }
    }

    // The texts as they were written: UTF-8 and Windows-1252, each line in its columns.
    Message two{Note, {martinUtf8, dupontAnsi}, {}};
    const HprimText::MessageResults found = two.results();
    ASSERT_EQ(found.attached.size(), 2);
    EXPECT_EQ(found.attached[0].lines, martin);
    EXPECT_EQ(found.attached[0].text, martin.join(QStringLiteral("\r\n")));
    EXPECT_EQ(found.attached[1].lines.value(2), QStringLiteral("Zoë"));
    EXPECT_EQ(found.attached[1].lines.value(12), QStringLiteral("   Créatinine\t\t9          mg/l     >= 5"));
}

TEST(MessageResults, LargeAttachmentsAreNotReadWhole)
{
    // Megabytes of text on few lines, and a result file of megabytes: read whole only once its
    // beginning may be a result.
    const QByteArray oneLine(3 << 20, 'a');
    QByteArray huge = result(QStringLiteral("MARTIN"), QStringLiteral("Paul")).join(QStringLiteral("\r\n")).toUtf8();
    huge += QByteArray(9 << 20, 'x');
    Message m{Note, {oneLine, huge}, {}};
    const HprimText::MessageResults found = m.results();
    ASSERT_EQ(found.attached.size(), 1);
    EXPECT_EQ(found.attached[0].attachment, 1);
    const QList<std::pair<qsizetype, qint64>> reads = {{0, HprimText::ResultProbeBytes},
                                                        {1, HprimText::ResultProbeBytes},
                                                        {1, -1}};
    EXPECT_EQ(m.reads, reads);
}

// Results forwarded inside enclosed messages, read through a reader that stands for the
// mail parser: each is an attached result of the enclosing attachment, under the name of
// the file it is (or of its message, for a body), with its own bytes, at any depth and size.
// A part that cannot be read is named; a file that holds no result is told apart.
TEST(MessageResults, ResultsInsideEnclosedMessages)
{
    const QByteArray bernard = result(QStringLiteral("BERNARD"), QStringLiteral("Élise")).join(QStringLiteral("\r\n")).toUtf8();
    const QByteArray petit = result(QStringLiteral("PETIT"), QStringLiteral("René Łukasz")).join(QStringLiteral("\n")).toUtf8();
    // A scan of megabytes: only its beginning is read.
    const QByteArray scan = "%PDF-1.4\n" + QByteArray(9 << 20, '\x9c');
    QList<std::pair<QString, qint64>> scanReads;
    // Enclosed messages by their bytes: "M" + a number.
    QHash<QByteArray, HprimText::Enclosed> messages;
    messages.insert("M1", HprimText::Enclosed::of(Note, {{QStringLiteral("bernard.txt"), bernard}, {QStringLiteral("petit.txt"), petit}}));
    messages.insert("M2", HprimText::Enclosed::of(QString::fromUtf8(bernard), {}));
    messages.insert("M3", HprimText::Enclosed::of(QStringLiteral("Je transfère."), {{QStringLiteral("Résultats.eml"), "M1"}}));
    messages.insert("M4", HprimText::Enclosed::of(Note, {{QStringLiteral("lettre.pdf"), "%PDF-1.4"}}));
    HprimText::Enclosed withScan = HprimText::Enclosed::of(Note, {{QStringLiteral("scan.pdf"), scan}, {QStringLiteral("petit.txt"), petit}});
    withScan.read = [read = withScan.read, &scanReads, names = withScan.names](qsizetype i, qint64 limit) {
        scanReads.append({names.at(i), limit});
        return read(i, limit);
    };
    messages.insert("M5", withScan);
    HprimText::Enclosed encrypted = HprimText::Enclosed::of(QStringLiteral("$APICRYPT BINASCII"), {{QStringLiteral("bilan.hpr.apz"), "x"}});
    encrypted.textEncrypted = true;
    messages.insert("M6", encrypted);
    // A forwarded message that was only its file: its body shows the file.
    messages.insert("M7", HprimText::Enclosed::of(QString::fromUtf8(bernard), {{QStringLiteral("bernard.txt"), bernard}}));
    // A chain of fifty forwards, a patient at each level.
    for (int k = 10; k < 60; ++k) {
        QList<std::pair<QString, QByteArray>> files{{QStringLiteral("niveau%1.txt").arg(k), k % 2 ? petit : bernard}};
        if (k < 59)
            files.prepend({QStringLiteral("suite.eml"), "M" + QByteArray::number(k + 1)});
        messages.insert("M" + QByteArray::number(k), HprimText::Enclosed::of(Note, files));
    }
    const HprimText::EnclosureReader reader = [&](const QByteArray &bytes) -> std::optional<HprimText::Enclosed> {
        if (!messages.contains(bytes))
            return std::nullopt;
        return messages.value(bytes);
    };
    struct Found {
        qsizetype attachment;
        QString name;
        QByteArray bytes;
    };
    QList<Found> chain;
    for (int k = 10; k < 60; ++k)
        chain.append({0, QStringLiteral("niveau%1.txt").arg(k), k % 2 ? petit : bernard});
    const struct {
        const char *what;
        QString body;
        QList<std::pair<QString, QByteArray>> attachments;
        QList<Found> attached;
        QList<qsizetype> resultFiles;
        QStringList unread = {};
        QStringList others = {};
    } cases[] = {
        {"two files of a forwarded message", Note, {{"scan.pdf", "%PDF"}, {"Résultats.eml", "M1"}},
         {{1, "bernard.txt", bernard}, {1, "petit.txt", petit}}, {1}},
        {"a forwarded message whose body is the result", Note, {{"Bilan.EML", "M2"}}, {{0, "Bilan.txt", bernard}}, {0}},
        {"a forward of a forward", Note, {{"Tr.eml", "M3"}}, {{0, "bernard.txt", bernard}, {0, "petit.txt", petit}}, {0}},
        {"a forwarded message without results, and one that is no message", Note,
         {{"Lettre.eml", "M4"}, {"Autre.eml", "pas un message"}}, {}, {}, {"« Autre.eml »"}, {"lettre.pdf"}},
        {"fifty forwards deep", Note, {{"Tr.eml", "M10"}}, chain, {0}},
        {"a result beside a large scan", Note, {{"Tr.eml", "M5"}}, {{0, "petit.txt", petit}}, {0}, {}, {"scan.pdf"}},
        {"encrypted for another reader", Note, {{"Chiffré.eml", "M6"}, {"pièce.apz", "x"}}, {}, {},
         {"« Chiffré.eml »", "« bilan.hpr.apz » du message joint « Chiffré.eml »", "« pièce.apz »"}},
        {"a forwarded message that was only its file", Note, {{"Bilan.eml", "M7"}}, {{0, "Bilan.txt", bernard}}, {0}},
        // Beside its own result in the body, a forward of the same result is the body's.
        {"a forward of the body's own result", QString::fromUtf8(bernard), {{"Bilan.eml", "M2"}}, {}, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scanReads.clear();
        QStringList names;
        for (const auto &a : c.attachments)
            names << a.first;
        const HprimText::MessageResults found = HprimText::ResultsOf(
            c.body, names,
            [&](qsizetype i, qint64 limit) {
                const QByteArray &b = c.attachments[i].second;
                return limit < 0 ? b : b.left(limit);
            },
            reader);
        ASSERT_EQ(found.attached.size(), c.attached.size());
        for (qsizetype k = 0; k < found.attached.size(); ++k) {
            const HprimText::AttachedResult &r = found.attached[k];
            EXPECT_EQ(r.attachment, c.attached[k].attachment) << k;
            EXPECT_EQ(r.name, c.attached[k].name) << k;
            EXPECT_TRUE(r.enclosed);
            EXPECT_EQ(r.bytes, c.attached[k].bytes) << k;
            EXPECT_EQ(r.text, QString::fromUtf8(c.attached[k].bytes)) << k;
            EXPECT_TRUE(r.utf8);
        }
        EXPECT_EQ(found.resultFiles, c.resultFiles);
        EXPECT_EQ(found.unread, c.unread);
        QStringList others;
        for (const auto &[attachment, name] : found.enclosedOthers)
            others << name;
        EXPECT_EQ(others, c.others);
        for (const auto &[name, limit] : scanReads)
            EXPECT_TRUE(name != QLatin1String("scan.pdf") || limit == HprimText::ResultProbeBytes) << limit;
    }
    // Without a reader, an enclosed message is only a file that holds no result.
    const HprimText::MessageResults plain =
        HprimText::ResultsOf(Note, {QStringLiteral("Résultats.eml")}, [](qsizetype, qint64) { return QByteArray("M1"); });
    EXPECT_TRUE(plain.attached.isEmpty());
}

// A result file cut between its patients: each part holds that patient's results alone, in
// the order they came, with what ends the file, in the file's own charset and line ends.
TEST(MessageResults, FilesSplitByPatient)
{
    const auto lines = [](const QString &nom, const QString &prenom, const QString &born, const QString &value) {
        return header(nom, prenom, born) << value << QStringLiteral("*FIN");
    };
    const QStringList b1 = lines(QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("12/04/1979"),
                                 QStringLiteral("   TSH             2,41       mUI/l"));
    const QStringList p = lines(QStringLiteral("PETIT"), QStringLiteral("René Łukasz"), QStringLiteral("30/12/1948"),
                                QStringLiteral("   Ferritine       ≥ 5        µg/l"));
    const QStringList pAnsi = lines(QStringLiteral("PETIT"), QStringLiteral("René"), QStringLiteral("30/12/1948"),
                                    QStringLiteral("   Ferritine       18         µg/l"));
    // The same patient written otherwise: case, accents, blanks and the date's form aside.
    const QStringList b2 = lines(QStringLiteral("Bernard "), QStringLiteral("ELISE"), QStringLiteral("12-04-79"),
                                 QStringLiteral("   T4 libre        14         pmol/l"));
    // A namesake born another day is another patient.
    const QStringList other = lines(QStringLiteral("BERNARD"), QStringLiteral("Élise"), QStringLiteral("01/01/2001"),
                                    QStringLiteral("   Glycémie        1,02       g/l"));
    const QString end = QStringLiteral("*FIN FICHIER");
    const struct {
        const char *what;
        QString text;
        bool utf8;
        QStringList names;
        QList<QByteArray> parts;
    } cases[] = {
        {"two patients, CR LF, UTF-8", (b1 + p + QStringList{end, QString()}).join(QStringLiteral("\r\n")), true,
         {"BERNARD Élise", "PETIT René Łukasz"},
         {(b1 + QStringList{end, QString()}).join(QStringLiteral("\r\n")).toUtf8(),
          (p + QStringList{end, QString()}).join(QStringLiteral("\r\n")).toUtf8()}},
        {"one patient's results around another's, LF, Windows-1252", (b1 + pAnsi + b2 + QStringList{QString()}).join(u'\n'),
         false, {"BERNARD Élise", "PETIT René"},
         {zelto::toAnsi((b1 + b2 + QStringList{QString()}).join(u'\n')), zelto::toAnsi((pAnsi + QStringList{QString()}).join(u'\n'))}},
        {"namesakes", (b1 + other).join(u'\r'), true, {"BERNARD Élise", "BERNARD Élise"},
         {b1.join(u'\r').toUtf8(), other.join(u'\r').toUtf8()}},
        {"one patient", (b1 + b2).join(QStringLiteral("\r\n")), true, {"BERNARD Élise"},
         {(b1 + b2).join(QStringLiteral("\r\n")).toUtf8()}},
        {"no result", QStringLiteral("Cher confrère,\r\n"), true, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<HprimText::PatientPart> parts = HprimText::PartsByPatient(c.text, c.utf8);
        QStringList names;
        QList<QByteArray> bytes;
        for (const HprimText::PatientPart &part : parts) {
            names << part.name;
            bytes << part.bytes;
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(bytes, c.parts);
        QStringList patients;
        for (const HprimText::TextPatient &patient : HprimText::PatientsOf(HprimText::CutLines(c.text)))
            patients << patient.name;
        EXPECT_EQ(patients, c.names);
    }
}

TEST(MessageResults, SameLines)
{
    EXPECT_TRUE(HprimText::SameLines(QStringLiteral("a\nb\n\n"), QStringLiteral("a\r\nb")));
    EXPECT_FALSE(HprimText::SameLines(QStringLiteral("a\nb "), QStringLiteral("a\r\nb")));
    EXPECT_FALSE(HprimText::SameLines(QStringLiteral("\na\nb"), QStringLiteral("a\r\nb")));
}

} // namespace
