// Messages enclosed in a message (forwarded as an attachment, a digest's entries, the
// original inside a bounce): each is one attachment holding the message's bytes, named
// from its subject, and its preview shows its header and text. Python's email package,
// reading the same files and the attachments we give back, is the judge.
#include "mailstore/mime/vbMime.h"
#include "practice/export/DocumentText.h"
#include "practice/hprim/MessageResults.h"
#include "support/TestServers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray lines(std::initializer_list<QByteArray> ls)
{
    QByteArray out;
    for (const QByteArray &l : ls)
        out += l + "\r\n";
    out.chop(2);
    return out;
}

// A laboratory result in UTF-8 with a document of its own: enclosed, it stays one piece.
const QByteArray Result = lines({
    "From: =?UTF-8?Q?Laboratoire_=C5=81ukasz?= <labo@labo-central.fr>",
    "To: Dr Martin <martin@cabinet.fr>",
    "Date: Mon, 07 Mar 2024 10:15:00 +0100",
    "Subject: =?UTF-8?Q?R=C3=A9sultats_=E2=89=A5_5_=C2=B5g/l_=F0=9F=8E=89?=",
    "Message-ID: <r1@labo-central.fr>",
    "MIME-Version: 1.0",
    "Content-Type: multipart/mixed; boundary=\"inner\"",
    "",
    "--inner",
    "Content-Type: text/plain; charset=utf-8",
    "Content-Transfer-Encoding: 8bit",
    "",
    "Glyc\xC3\xA9mie \xE2\x89\xA5 5 \xC2\xB5g/l, 25 \xE2\x82\xAC, \xC5\x93" "d\xC3\xA8me",
    "LAB001     LABO CENTRAL",
    "--inner",
    "Content-Type: application/pdf; name=\"cr.pdf\"",
    "Content-Transfer-Encoding: base64",
    "",
    "JVBERi0xLjQK",
    "--inner--",
    ""});

const QByteArray Note = lines({
    "From: secretariat@cabinet.fr",
    "To: martin@cabinet.fr",
    "Date: Tue, 08 Mar 2024 09:00:00 +0100",
    "Subject: Rappel: rendez-vous",
    "Content-Type: text/plain; charset=iso-8859-1",
    "",
    "Rendez-vous \xE0 9 h"});

// No subject, and a page only.
const QByteArray Untitled = lines({
    "From: a@x.fr",
    "To: b@y.fr",
    "Date: Wed, 09 Mar 2024 08:00:00 +0100",
    "Content-Type: text/html; charset=utf-8",
    "",
    "<p>Page seule, \xC5\x81ukasz</p>"});

struct Enclosing {
    const char *what;
    QByteArray raw;
    QList<QByteArray> enclosed; // the bytes each enclosed message's attachment must hold, in order
    QStringList names;          // the names they are listed under
    QStringList others = {};    // the other attachments (what is no message)
};

std::vector<Enclosing> cases()
{
    const QString resultName = QStringLiteral("Résultats ≥ 5 µg/l 🎉.eml");
    return {
        {"forwarded as an attachment, named by the mailer",
         lines({"From: martin@cabinet.fr", "To: durand@cabinet.fr", "Subject: Fwd: bilan", "MIME-Version: 1.0",
                "Content-Type: multipart/mixed; boundary=\"outer\"", "", "--outer",
                "Content-Type: text/plain; charset=utf-8", "", "Voir le message joint.", "--outer",
                "Content-Type: message/rfc822; name=\"Bilan.eml\"",
                "Content-Disposition: attachment; filename=\"Bilan.eml\"", "", Result, "--outer--"}),
         {Result}, {QStringLiteral("Bilan.eml")}},
        {"forwarded as an attachment without a name",
         lines({"From: martin@cabinet.fr", "Subject: TR: bilan", "MIME-Version: 1.0",
                "Content-Type: multipart/mixed; boundary=\"outer\"", "", "--outer",
                "Content-Type: text/plain", "", "Voir le message joint.", "--outer",
                "Content-Type: message/rfc822", "Content-Disposition: attachment", "", Result, "--outer--"}),
         {Result}, {resultName}},
        {"a digest",
         lines({"From: liste@cabinet.fr", "Subject: Recueil", "MIME-Version: 1.0",
                "Content-Type: multipart/digest; boundary=\"d\"", "", "--d", "", Note, "--d", "", Untitled, "--d",
                "Content-Type: message/rfc822", "", Result, "--d--"}),
         {Note, Untitled, Result},
         {QStringLiteral("Rappel: rendez-vous.eml"), QStringLiteral("message.eml"), resultName}},
        {"a bounce with the original",
         lines({"From: MAILER-DAEMON@cabinet.fr", "Subject: Undelivered Mail Returned to Sender", "MIME-Version: 1.0",
                "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"", "", "--r",
                "Content-Type: text/plain", "", "Le message n'a pas pu \xEAtre remis.", "--r",
                "Content-Type: message/delivery-status", "", "Reporting-MTA: dns; cabinet.fr", "",
                "Final-Recipient: rfc822; nobody@cabinet.fr", "Action: failed", "Status: 5.1.1", "--r",
                "Content-Type: message/rfc822", "", Note, "--r--"}),
         {Note}, {QStringLiteral("Rappel: rendez-vous.eml")}, {QStringLiteral("rapport-de-remise.txt")}},
        {"one nested in multipart/alternative inside multipart/related",
         lines({"From: martin@cabinet.fr", "Subject: Transfert", "MIME-Version: 1.0",
                "Content-Type: multipart/related; boundary=\"rel\"", "", "--rel",
                "Content-Type: multipart/alternative; boundary=\"alt\"", "", "--alt",
                "Content-Type: text/plain; charset=utf-8", "", "Texte", "--alt",
                "Content-Type: text/html; charset=utf-8", "", "<p>Texte</p>", "--alt",
                "Content-Type: message/rfc822", "", Result, "--alt--", "--rel--"}),
         {Result}, {resultName}},
    };
}

// For each file: the messages enclosed at its top (never those inside them), each with its
// decoded header fields, its text and the parts it holds; then the same for each file of
// our attachments, read as a message of its own.
const char *const kPythonReader = R"PY(
import email, email.header, json, sys
from email import policy

def words(value):
    if value is None:
        return ''
    out = ''
    for b, c in email.header.decode_header(value):
        out += b.decode(c or 'utf-8', 'replace') if isinstance(b, bytes) else b
    return out

def summary(msg):
    texts, parts = [], []
    for part in msg.walk():
        if part.is_multipart():
            continue
        parts.append(part.get_content_type())
        if part.get_content_maintype() == 'text':
            data = part.get_payload(decode=True)
            texts.append(data.decode(part.get_content_charset() or 'utf-8', 'replace'))
    return {'from': words(msg['From']), 'to': words(msg['To']), 'date': words(msg['Date']),
            'subject': words(msg['Subject']), 'id': msg['Message-ID'] or '', 'texts': texts, 'parts': parts}

def enclosed(part, found):
    if part.get_content_type() == 'message/rfc822':
        found.append(summary(part.get_payload(0)))
    elif part.is_multipart():
        for sub in part.get_payload():
            enclosed(sub, found)
    return found

out = {}
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        msg = email.message_from_binary_file(f, policy=policy.compat32)
    out[path] = enclosed(msg, []) if path.endswith('.mail') else summary(msg)
json.dump(out, sys.stdout)
)PY";

QJsonObject judge(const QStringList &files)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(kPythonReader)} + files);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(EnclosedMessages, EachIsOneAttachmentHoldingTheMessageAsPythonReadsIt)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        ZELTO_SERVER_MISSING("python3 missing");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Enclosing> all = cases();
    QStringList files;
    std::vector<MailRecord> records(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const QString mail = dir.filePath(QStringLiteral("case%1.mail").arg(i));
        write(mail, all[i].raw);
        files << mail;
        vbMime::ParseMail(all[i].raw, records[i]);
        for (qsizetype k = 0; k < records[i].Attachments.size(); ++k) {
            const QString ours = dir.filePath(QStringLiteral("case%1-%2.eml").arg(i).arg(k));
            write(ours, vbMime::DecodeAttachment(records[i].Attachments[k].Lines));
            files << ours;
        }
    }
    const QJsonObject python = judge(files);

    for (size_t i = 0; i < all.size(); ++i) {
        const Enclosing &c = all[i];
        SCOPED_TRACE(c.what);
        const MailRecord &r = records[i];
        const QJsonArray expected = python.value(dir.filePath(QStringLiteral("case%1.mail").arg(i))).toArray();
        ASSERT_EQ(expected.size(), c.enclosed.size()) << "Python finds the enclosed messages the table names";
        // One attachment per enclosed message, none of its parts.
        QList<qsizetype> messages;
        QStringList others;
        for (qsizetype k = 0; k < r.Attachments.size(); ++k) {
            if (r.Attachments[k].Name.endsWith(QLatin1String(".eml")))
                messages << k;
            else
                others << r.Attachments[k].Name;
        }
        EXPECT_EQ(others, c.others);
        ASSERT_EQ(messages.size(), c.enclosed.size());
        for (qsizetype m = 0; m < c.enclosed.size(); ++m) {
            SCOPED_TRACE(m);
            const qsizetype k = messages[m];
            const QJsonObject want = expected[m].toObject();
            EXPECT_EQ(r.Attachments[k].Name, c.names[m]);
            // The bytes as they arrived, and Python reads in them the message it found enclosed.
            EXPECT_EQ(vbMime::DecodeAttachment(r.Attachments[k].Lines), c.enclosed[m]);
            EXPECT_EQ(python.value(dir.filePath(QStringLiteral("case%1-%2.eml").arg(i).arg(k))).toObject(), want);

            // The preview: who, to whom, when, what, then the text.
            const QString preview = DocumentText::TextOf(vbMime::DecodeAttachment(r.Attachments[k].Lines),
                                                         DocumentText::Kind::Message);
            const QStringList shown = preview.split(QStringLiteral("\r\n"));
            EXPECT_TRUE(shown.contains(QStringLiteral("De : ") + want.value("from").toString())) << preview.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("À : ") + want.value("to").toString())) << preview.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("Date : ") + want.value("date").toString())) << preview.toStdString();
            if (!want.value("subject").toString().isEmpty()) {
                EXPECT_TRUE(shown.contains(QStringLiteral("Objet : ") + want.value("subject").toString()))
                    << preview.toStdString();
            }
            QString text = want.value("texts").toArray().first().toString().trimmed();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            if (text.startsWith(u'<'))
                text = QStringLiteral("Page seule, Łukasz");
            EXPECT_TRUE(QString(preview).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).contains(text))
                << preview.toStdString();
        }
    }
}

// What the table above cannot show through Python: transfer encodings around the message,
// one standing alone as the whole message, and what is known of each text.
TEST(EnclosedMessages, EncodedAloneAndKnownTexts)
{
    const QByteArray base64 = lines({"Content-Type: multipart/mixed; boundary=b", "", "--b", "", "corps", "--b",
                                     "Content-Type: message/rfc822", "Content-Transfer-Encoding: base64", "",
                                     Note.toBase64(), "--b--"});
    MailRecord r;
    vbMime::ParseMail(base64, r);
    ASSERT_EQ(r.AttachmentCount(), 1);
    EXPECT_EQ(r.Attachments[0].Name, QStringLiteral("Rappel: rendez-vous.eml"));
    EXPECT_EQ(vbMime::DecodeAttachment(r.Attachments[0].Lines), Note);
    EXPECT_EQ(r.Message.trimmed(), QStringLiteral("corps"));

    // A sender's name without ".eml" gets it, so that the message previews as one.
    vbMime::ParseMail(lines({"Content-Type: multipart/mixed; boundary=b", "", "--b",
                             "Content-Type: message/rfc822; name=\"original\"", "", Note, "--b--"}),
                      r);
    ASSERT_EQ(r.AttachmentCount(), 1);
    EXPECT_EQ(r.Attachments[0].Name, QStringLiteral("original.eml"));

    // A subject that would hide the file or its kind.
    vbMime::ParseMail(lines({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: message/rfc822", "",
                             "Subject: ..secret.. ", "", "x", "--b--"}),
                      r);
    ASSERT_EQ(r.AttachmentCount(), 1);
    EXPECT_EQ(r.Attachments[0].Name, QStringLiteral("secret.eml"));

    // The whole message is the enclosed one.
    vbMime::ParseMail("Content-Type: message/rfc822\r\n\r\n" + Note, r);
    ASSERT_EQ(r.AttachmentCount(), 1);
    EXPECT_EQ(vbMime::DecodeAttachment(r.Attachments[0].Lines), Note);

    const QString preview = DocumentText::TextOf(Result, DocumentText::Kind::Message);
    EXPECT_EQ(preview.section(QStringLiteral("\r\n\r\n"), 0, 0),
              QStringLiteral("De : Laboratoire Łukasz <labo@labo-central.fr>\r\nÀ : Dr Martin <martin@cabinet.fr>\r\n"
                             "Date : Mon, 07 Mar 2024 10:15:00 +0100\r\nObjet : Résultats ≥ 5 µg/l 🎉"));
    EXPECT_TRUE(preview.contains(QStringLiteral("Glycémie ≥ 5 µg/l, 25 €, œdème\r\nLAB001     LABO CENTRAL")))
        << preview.toStdString();
    EXPECT_TRUE(DocumentText::TextOf(Note, DocumentText::Kind::Message).endsWith(QStringLiteral("Rendez-vous à 9 h")));
    EXPECT_THROW(DocumentText::TextOf(QByteArray(), DocumentText::Kind::Message), zelto::VbError);
}


// Mail nested as deep as its sender makes it: multiparts past the parser's depth are read as
// text, so the words at the top, at the bottom and after the nesting stay; messages enclosed
// within one another, each holding all the deeper ones, are read for results as far as the bytes
// read stay within their bound of the message's, the one past it named among the unread parts.
TEST(EnclosedMessages, NestingThousandsDeepKeepsItsWordsAndItsCost)
{
    constexpr int Deep = 10000;
    // `depth` levels opened, the bottom, then the levels closed in turn.
    const auto nested = [](int depth, const std::function<QByteArray(int)> &open, const std::function<QByteArray(int)> &close,
                           const QByteArray &bottom) {
        QByteArrayList closes;
        QByteArray raw;
        for (int i = 0; i < depth; ++i) {
            raw += open(i);
            closes.prepend(close(i));
        }
        return raw + bottom + closes.join();
    };
    // `ends`: the outermost holds a text before and after the rest.
    const auto multiparts = [&](const QByteArray &type, int depth, bool prefixed, bool ends) {
        // Each boundary begins with the one around it, or is its own.
        const auto boundary = [prefixed](int i) { return prefixed ? QByteArray(i + 2, 'b') : "b" + QByteArray::number(i); };
        return "From: labo@labo-central.fr\r\nSubject: Imbrication\r\nMIME-Version: 1.0\r\n" +
               nested(
                   depth,
                   [&](int i) {
                       return "Content-Type: " + type + "; boundary=\"" + boundary(i) + "\"\r\n\r\n--" + boundary(i) + "\r\n" +
                              (i == 0 && ends ? "Content-Type: text/plain\r\n\r\nDEBUT DE PAGE\r\n--" + boundary(i) + "\r\n" : QByteArray());
                   },
                   [&](int i) {
                       return "\r\n--" + boundary(i) +
                              (i == 0 && ends ? "\r\nContent-Type: text/plain\r\n\r\nFIN DE PAGE\r\n--" + boundary(i) : QByteArray()) + "--\r\n";
                   },
                   "Content-Type: text/plain\r\n\r\nAU FOND\r\n");
    };
    // Each message holds a line of text and the next message.
    const QByteArray enclosed = nested(
        Deep,
        [](int i) {
            const QByteArray b = "e" + QByteArray::number(i);
            return "From: labo@labo-central.fr\r\nSubject: Niveau " + QByteArray::number(i) +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
                   "\r\nContent-Type: text/plain\r\n\r\n" + (i == 0 ? "DEBUT DE PAGE FIN DE PAGE" : "Transfert") + "\r\n--" + b +
                   "\r\nContent-Type: message/rfc822\r\n\r\n";
        },
        [](int i) { return "\r\n--e" + QByteArray::number(i) + "--\r\n"; },
        "From: labo@labo-central.fr\r\nSubject: Fond\r\n\r\nAU FOND\r\n");
    const struct {
        const char *what;
        QByteArray raw;
        QStringList words;   // in the message's text
        qsizetype enclosures; // messages enclosed at its top
    } cases[] = {
        {"multiparts", multiparts("multipart/mixed", Deep, false, true), {"DEBUT DE PAGE", "AU FOND", "FIN DE PAGE"}, 0},
        {"multiparts whose boundaries begin with the outer ones", multiparts("multipart/mixed", 200, true, true),
         {"DEBUT DE PAGE", "AU FOND", "FIN DE PAGE"}, 0},
        // Of alternatives the last that holds a text is kept: the one that holds the rest.
        {"alternatives", multiparts("multipart/alternative", Deep, false, false), {"AU FOND"}, 0},
        {"enclosed messages", enclosed, {"DEBUT DE PAGE", "FIN DE PAGE"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MailRecord r;
        vbMime::ParseMail(c.raw, r);
        for (const QString &words : c.words)
            EXPECT_TRUE(r.Message.contains(words)) << words.toStdString() << " in " << r.Message.left(200).toStdString();
        EXPECT_LE(r.Message.size(), c.raw.size());
        ASSERT_EQ(r.Attachments.size(), c.enclosures);
        if (c.enclosures == 0)
            continue;
        // Looked for results in as the message is shown: each message read is counted.
        const QByteArray attachment = vbMime::DecodeAttachment(r.Attachments[0].Lines);
        qint64 reads = 0, bytes = 0;
        const HprimText::MessageResults found = HprimText::ResultsOf(
            r.Message, {r.Attachments[0].Name},
            [&](qsizetype, qint64 limit) { return limit < 0 ? attachment : attachment.left(limit); },
            [&](const QByteArray &message) {
                ++reads;
                bytes += message.size();
                return DocumentText::EnclosedMessage(message);
            });
        EXPECT_LE(bytes, HprimText::EnclosureReadFactor * (attachment.size() + (1 << 20)));
        EXPECT_GE(reads, 2);
        const QString past = QStringLiteral("Niveau %1.eml").arg(reads + 1);
        EXPECT_EQ(found.unread, QStringList{QStringLiteral("« %1 » du message joint « %2 »").arg(past, r.Attachments[0].Name)});
        // Its preview shows the message it is.
        EXPECT_TRUE(DocumentText::TextOf(attachment, DocumentText::Kind::Message).contains(QStringLiteral("Transfert")));
    }
}

} // namespace
