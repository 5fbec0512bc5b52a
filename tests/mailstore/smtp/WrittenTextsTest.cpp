// What the composer writes reads back as it was written: the message its writer builds, read
// by this suite's parser and by Python's email package.
#include "mailstore/mime/vbMime.h"
#include "mailstore/smtp/MimeWriter.h"
#include "support/PythonEmail.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServers.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The text a reader gives back, its line ends as the writer wrote them and without the line
// end that closes the part.
QString asWritten(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

TEST(WrittenTexts, ReadBackAsWritten)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        ZELTO_SERVER_MISSING("python3 missing");
    QString words;
    for (int i = 0; words.size() < 3000; ++i) words += QStringLiteral("r%1 ").arg(i);
    const struct Case {
        QString text;
        // A name no line can hold is cut into several encoded words, between which Python's
        // address reader puts a blank of its own.
        bool wholeName = true;
    } cases[] = {
        {QStringLiteral("Compte rendu")},
        {QStringLiteral("café, µg/l, à 9 h")},
        {QStringLiteral("25 € — œdème")},
        {QStringLiteral("Taux ≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉")},
        // Latin-1 text whose bytes form UTF-8 (the charset fuzz target's finding).
        {QStringLiteral("Ã©")},
        {QStringLiteral("Taux Â°")},
        {QStringLiteral("ï»¿")},
        {QStringLiteral("\uFEFFdébut")},
        // Plain ASCII that looks like an encoded word, or that no line can hold.
        {QStringLiteral("voir =?utf-8?Q?caf=C3=A9?= ici")},
        {QStringLiteral("lien ") + QString(2000, u'x'), false},
        {QStringLiteral("RE: ") + words.trimmed()},
        {QStringLiteral("a   b  c")},
    };
    const QString folder = zelto::testing::tempDir();
    QStringList files;
    QList<MailRecord> records;
    for (const Case &c : cases) {
        const QString &text = c.text;
        MimeWriter::Message m;
        m.from = {QStringLiteral("dr@cabinet.test"), text};
        m.to = {{QStringLiteral("labo@analyses.test"), QString()}};
        m.subject = text;
        m.body = text + QStringLiteral("\nligne 2 : ") + text;
        const QByteArray raw = MimeWriter::Build(m);
        for (const QByteArray &line : raw.split('\n'))
            EXPECT_LE(line.size(), 999) << text.toStdString();
        const QString file = folder + QStringLiteral("/%1.eml").arg(files.size());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(raw);
        files << file;
        records.append(MailRecord{});
        vbMime::ParseMail(raw, records.last());
    }

    const QJsonArray judged = zelto::testing::readByPython(
        QStringLiteral("{'subject': str(m['subject']), 'name': m['from'].addresses[0].display_name,"
                       " 'body': m.get_body(('plain',)).get_content()}"),
        files);
    ASSERT_EQ(judged.size(), files.size());

    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &text = cases[i].text;
        SCOPED_TRACE(text.left(60).toStdString());
        const QString body = text + QStringLiteral("\nligne 2 : ") + text;
        EXPECT_EQ(records[i].Subject.toStdString(), text.toStdString());
        EXPECT_EQ(asWritten(records[i].Message).toStdString(), body.toStdString());
        const QJsonObject python = judged[i].toObject();
        EXPECT_EQ(python.value("subject").toString().toStdString(), text.toStdString());
        if (cases[i].wholeName)
            EXPECT_EQ(python.value("name").toString().toStdString(), text.toStdString());
        EXPECT_EQ(asWritten(python.value("body").toString()).toStdString(), body.toStdString());
    }
}

} // namespace
