// Where a received message's results are: the body, else its text attachments.
#include "practice/PracticeFixture.h"
#include "practice/hprim/MessageResults.h"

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
        return HprimText::ResultsOf(body, attachments.size(), [this](qsizetype i, qint64 limit) {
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
    // A result file with a NUL after its beginning: no text.
    const QByteArray damaged = martinUtf8 + QByteArray(HprimText::ResultProbeBytes, ' ') + '\0';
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
        {"a damaged result file", Note, {damaged}, false, {}, {}},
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
        if (c.attachments.contains(pdf))
            EXPECT_FALSE(m.reads.contains(std::pair<qsizetype, qint64>(0, HprimText::LargestAttachedResult + 1)));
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
    // Megabytes of text on few lines, and a result too large to be one.
    const QByteArray oneLine(3 << 20, 'a');
    QByteArray huge = result(QStringLiteral("MARTIN"), QStringLiteral("Paul")).join(QStringLiteral("\r\n")).toUtf8();
    huge += QByteArray(HprimText::LargestAttachedResult, 'x');
    Message m{Note, {oneLine, huge}, {}};
    const HprimText::MessageResults found = m.results();
    EXPECT_TRUE(found.attached.isEmpty());
    const QList<std::pair<qsizetype, qint64>> reads = {{0, HprimText::ResultProbeBytes},
                                                        {1, HprimText::ResultProbeBytes},
                                                        {1, HprimText::LargestAttachedResult + 1}};
    EXPECT_EQ(m.reads, reads);
}

TEST(MessageResults, FileLinesAndSameLines)
{
    EXPECT_EQ(HprimText::CutFileLines(QStringLiteral("a\r\nb\nc\rd\r\n")), (QStringList{"a", "b", "c", "d", ""}));
    EXPECT_EQ(HprimText::CutFileLines(QString()), QStringList());
    EXPECT_TRUE(HprimText::SameLines(QStringLiteral("a\nb\n\n"), QStringLiteral("a\r\nb")));
    EXPECT_FALSE(HprimText::SameLines(QStringLiteral("a\nb "), QStringLiteral("a\r\nb")));
    EXPECT_FALSE(HprimText::SameLines(QStringLiteral("\na\nb"), QStringLiteral("a\r\nb")));
}

} // namespace
