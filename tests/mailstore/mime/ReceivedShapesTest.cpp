// Mail as real mailers and laboratory robots send it, well-formed or not (the files of
// tests/fixtures/mime): every part Python's email package sees in the same bytes reaches
// the user, as the body shown or as an attachment holding that part's own bytes.
#include "mailstore/mime/vbMime.h"
#include "support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Shape {
    const char *file;
    QStringList names; // the attachments, in order
    QString shows;     // a text the shown body holds
    bool page;         // the body shown is a page (HTMLMessage), else the text
};

const std::vector<Shape> &shapes()
{
    static const std::vector<Shape> all = {
        // The covering note, never its attachment's page.
        {"transfert-page-jointe.eml", {QStringLiteral("compte-rendu.html")},
         QStringLiteral("Attention : potassium critique."), false},
        {"transfert-page-nommee.eml", {QStringLiteral("compte-rendu.html")},
         QStringLiteral("Attention : potassium critique."), false},
        // A Content-Type that is no type reads as plain text.
        {"types-invalides.eml", {}, QStringLiteral("Potassium : 6,8 mmol/l (≥ 5,0) — critique"), false},
        {"type-invalide-seul.eml", {}, QStringLiteral("Hémoglobine : 13,2 g/dl"), false},
        // An empty part after a cut delimiter never takes a real one's place.
        {"alternative-fin-coupee.eml", {}, QStringLiteral("pas d'anomalie décelable."), true},
        {"alternative-texte-seul-fin-coupee.eml", {}, QStringLiteral("Glycemie : 1,02 g/l"), false},
        // Parts without a name are named from their type, or from a parameter of their own.
        {"pieces-sans-nom.eml",
         {QStringLiteral("piece-jointe.pdf"), QStringLiteral("scan0001.pdf"), QStringLiteral("piece-jointe.bin"),
          QStringLiteral("piece-jointe-2.pdf")},
         QStringLiteral("Document numerise le 15/03/2024 10:05."), false},
        {"non-remis.eml", {QStringLiteral("rapport-de-remise.txt")}, QStringLiteral("could not"), false},
        {"images-sans-nom.eml", {QStringLiteral("image.png"), QStringLiteral("image-2.png")},
         QStringLiteral("Deux clichés joints."), false},
        // A picture of the page named in its reference keeps that name, so the page shows it.
        {"page-images-sans-nom.eml", {QStringLiteral("image001.png"), QStringLiteral("image.png")},
         QStringLiteral("Courbe :"), true},
        // Pictures of a page: two of one name (a forward beside its sender's signature), one
        // without a name whose Content-ID names no file, names with blanks.
        {"page-images-memes-noms.eml", {QStringLiteral("image001.png"), QStringLiteral("image001.png")},
         QStringLiteral("-----Message d'origine-----"), true},
        {"page-image-cid-sans-nom.eml", {QStringLiteral("image.png")}, QStringLiteral("mie sur 7 jours :"), true},
        {"page-images-noms-blancs.eml", {QStringLiteral("radiodujour.png"), QStringLiteral("schemadelaplaie.png")},
         QStringLiteral("Radio du jour :"), true},
        // An invitation: its calendar, which no view shows, is listed; the page is shown.
        {"invitation-calendrier.eml", {QStringLiteral("invitation.ics")}, QStringLiteral("vendredi 14 mars 2025"), true},
        // ASCII and Latin-1 labels over UTF-8; true Latin-1 stays so.
        {"ascii-annonce-utf8.eml", {}, QStringLiteral("Résultat ≥ 5 µg/l, 25 €, œdème, Łukasz 🎉"), false},
        {"latin1-annonce-utf8.eml", {}, QStringLiteral("Kaliémie ≥ 5 mmol/l, œdème"), true},
        {"latin1-vrai.eml", {}, QStringLiteral("Rendez-vous à 9 h, 25 €, œdème, «Ã©»"), false},
        // Same names, each its own bytes.
        {"memes-noms.eml", {QStringLiteral("resultat.pdf"), QStringLiteral("resultat.pdf"), QStringLiteral("Resultat.pdf")},
         QStringLiteral("Trois résultats, trois patients."), false},
        {"messages-memes-noms.eml",
         {QStringLiteral("message.eml"), QStringLiteral("message.eml"), QStringLiteral("resultat.txt"),
          QStringLiteral("resultat.txt"), QStringLiteral("resultat.txt")},
         QStringLiteral("Voir les messages et les resultats joints."), false},
        // Laboratory results as named text files: beside a covering note, alone (the file
        // shown as the body too), two of them in UTF-8 and in Latin-1.
        {"resultat-joint.eml", {QStringLiteral("MARTIN.hpr")}, QStringLiteral("Résultats ci-joints.\r\nŁukasz Nowak"), false},
        {"resultat-seul.eml", {QStringLiteral("DUPONT.hpr")}, QStringLiteral("\r\nZoë\r\n"), false},
        {"resultats-deux.eml", {QStringLiteral("BERNARD.hpr"), QStringLiteral("PETIT.HPR")},
         QStringLiteral("TSH ≥ 2 à recontrôler."), false},
        // A text and a page side by side: both in the page, the text as it was written.
        {"texte-et-page.eml", {}, QStringLiteral("Cher confrère,  voici   mon courrier :"), true},
        // Files sent without transfer encoding (8bit, none, binary) keep every byte 0.
        {"binaires-octets-nuls.eml",
         {QStringLiteral("scan0002.pdf"), QStringLiteral("piece-jointe.bin"), QStringLiteral("releve.bin")},
         QStringLiteral("Ordonnance numerisee et releves de l'appareil ci-joints."), false},
    };
    return all;
}

// Python walks each message as the user should meet it: an enclosed message or a delivery
// report is one piece, everything else down to its leaves. Texts are read by the suite's
// rules: labels as browsers read them, an ASCII or Latin-1 label over valid UTF-8 as UTF-8,
// no label UTF-8 when valid, else Windows-1252 (its five unused bytes kept).
const char *const kPythonReader = R"PY(
import base64, codecs, email, email.header, json, re, sys
from email import policy

codecs.register_error('ansi', lambda e: (''.join(chr(b) for b in e.object[e.start:e.end]), e.end))
ANSI = {'windows-1252', 'cp1252', 'x-cp1252'}
UTF8_FIRST = {'us-ascii', 'ascii', 'ansi_x3.4-1968', 'iso-8859-1', 'iso8859-1', 'iso88591', 'iso_8859-1', 'latin1',
              'l1', 'cp819', 'ibm819', 'csisolatin1', 'iso-ir-100', 'iso_8859-1:1987'}

def text(data, label):
    label = (label or '').lower()
    if label in ANSI:
        return data.decode('cp1252', 'ansi')
    if label and label not in UTF8_FIRST:
        try:
            return data.decode(label, 'replace')
        except LookupError:
            pass
    try:
        return data.decode('utf-8')
    except UnicodeDecodeError:
        return data.decode('cp1252', 'ansi')

def words(value):
    return ''.join(text(b if isinstance(b, bytes) else b.encode('utf-8', 'surrogateescape'), c)
                   for b, c in email.header.decode_header(value or ''))

def leaf_text(part, data):
    label = part.get_content_charset()
    if part.get_content_type() == 'text/html' and not label:
        m = re.search(rb'<meta[^>]*charset\s*=\s*["\']?([-\w:.]+)', data[:4096], re.I)
        label = m.group(1).decode() if m else None
    return text(data, label)

def summary(msg):
    return {'subject': words(msg['Subject']),
            'texts': [leaf_text(p, p.get_payload(decode=True)) for p in msg.walk()
                      if not p.is_multipart() and p.get_content_maintype() == 'text']}

def leaves(part, alternative, out):
    ctype = part.get_content_type()
    if ctype in ('message/rfc822', 'message/global'):
        out.append({'kind': 'message', 'type': ctype, 'alternative': alternative, 'summary': summary(part.get_payload(0))})
    elif ctype.endswith('delivery-status'):
        fields = [k + ': ' + str(v) for block in part.get_payload() for k, v in block.items()]
        out.append({'kind': 'report', 'type': ctype, 'alternative': alternative, 'fields': fields})
    elif part.is_multipart():
        for sub in part.get_payload():
            leaves(sub, alternative or ctype == 'multipart/alternative', out)
    else:
        data = part.get_payload(decode=True) or b''
        entry = {'kind': 'leaf', 'type': ctype, 'alternative': alternative, 'bytes': base64.b64encode(data).decode(),
                 'cid': str(part['Content-ID'] or '').strip().strip('<>')}
        if part.get_content_maintype() == 'text':
            entry['text'] = leaf_text(part, data)
        out.append(entry)
    return out

out = {}
for path in sys.argv[1:]:
    # From bytes: a file read through Python's text layer loses the CR of each CR LF, in
    # an 8-bit file's bytes too.
    with open(path, 'rb') as f:
        msg = email.message_from_bytes(f.read(), policy=policy.default)
    if path.endswith('.eml') and '/fixtures/' in path:
        out[path] = {'subject': words(msg['Subject']), 'leaves': leaves(msg, False, [])}
    else:
        out[path] = summary(msg)
json.dump(out, sys.stdout)
)PY";

QString unixLines(QString s)
{
    return s.replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ReceivedShapes, EverythingPythonSeesReachesTheUserInItsPlace)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        ZELTO_SERVER_MISSING("python3 missing");
    const QString fixtures = QStringLiteral(ZELTO_SOURCE_DIR "/tests/fixtures/mime/");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::map<std::string, MailRecord> records;
    QStringList files;
    for (const Shape &s : shapes()) {
        const QString path = fixtures + QLatin1String(s.file);
        const QByteArray raw = readAll(path);
        ASSERT_FALSE(raw.isEmpty()) << s.file;
        MailRecord &r = records[s.file];
        vbMime::ParseMail(raw, r);
        files << path;
        for (qsizetype k = 0; k < r.Attachments.size(); ++k) {
            const QString ours = dir.filePath(QStringLiteral("%1-%2").arg(QLatin1String(s.file)).arg(k));
            QFile f(ours);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(vbMime::DecodeAttachment(r.Attachments[k].Lines));
            files << ours;
        }
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(kPythonReader)} + files);
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject judged = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

    for (const Shape &s : shapes()) {
        SCOPED_TRACE(s.file);
        const MailRecord &r = records[s.file];
        const QJsonObject python = judged.value(fixtures + QLatin1String(s.file)).toObject();
        QStringList names;
        for (const MailAttachment &a : r.Attachments)
            names << a.Name;
        EXPECT_EQ(names, s.names);
        EXPECT_EQ(r.Subject, python.value("subject").toString());
        EXPECT_EQ(!r.HTMLMessage.isEmpty(), s.page) << r.HTMLMessage.toStdString();
        const QString shown = s.page ? r.HTMLMessage : r.Message;
        EXPECT_TRUE(shown.contains(s.shows)) << shown.toStdString();

        // Each part Python sees: an attachment of its own (each attachment taken once), else
        // a text in the body.
        QList<bool> used(r.Attachments.size(), false);
        const auto takeAttachment = [&](const std::function<bool(qsizetype)> &matches) {
            for (qsizetype k = 0; k < r.Attachments.size(); ++k) {
                if (!used[k] && matches(k)) {
                    used[k] = true;
                    return true;
                }
            }
            return false;
        };
        const auto ours = [&](qsizetype k) {
            return dir.filePath(QStringLiteral("%1-%2").arg(QLatin1String(s.file)).arg(k));
        };
        for (const QJsonValue &v : python.value("leaves").toArray()) {
            const QJsonObject leaf = v.toObject();
            const QString kind = leaf.value("kind").toString();
            SCOPED_TRACE(leaf.value("type").toString().toStdString());
            if (kind == u"message") {
                EXPECT_TRUE(takeAttachment([&](qsizetype k) {
                    return judged.value(ours(k)).toObject() == leaf.value("summary").toObject();
                })) << "the enclosed message is an attachment holding it";
            } else if (kind == u"report") {
                EXPECT_TRUE(takeAttachment([&](qsizetype k) {
                    const QString held = QString::fromUtf8(vbMime::DecodeAttachment(r.Attachments[k].Lines));
                    for (const QJsonValue &field : leaf.value("fields").toArray())
                        if (!held.contains(field.toString()))
                            return false;
                    return true;
                })) << "the report is an attachment holding its fields";
            } else {
                // A text's line breaks are CR LF on the wire; Python gives them as LF.
                const bool isText = leaf.contains("text");
                const auto lineEnds = [isText](QByteArray b) { return isText ? b.replace("\r\n", "\n") : b; };
                const QByteArray bytes = lineEnds(QByteArray::fromBase64(leaf.value("bytes").toString().toLatin1()));
                // With the Content-ID by which the page names it.
                if (takeAttachment([&](qsizetype k) {
                        return lineEnds(vbMime::DecodeAttachment(r.Attachments[k].Lines)) == bytes
                               && r.Attachments[k].ContentId == leaf.value("cid").toString();
                    }))
                    continue;
                ASSERT_TRUE(leaf.contains("text")) << "a part that is neither attachment nor text is lost";
                const QString text = unixLines(leaf.value("text").toString());
                if (text.isEmpty())
                    continue; // nothing to show
                const bool html = leaf.value("type").toString() == u"text/html";
                const bool inBody = html ? unixLines(r.HTMLMessage).contains(text)
                                         : unixLines(r.Message).contains(text)
                                               && (r.HTMLMessage.isEmpty() || leaf.value("alternative").toBool()
                                                   || unixLines(r.HTMLMessage).contains(text.toHtmlEscaped()));
                EXPECT_TRUE(inBody) << text.toStdString() << "\nMessage: " << r.Message.toStdString()
                                    << "\nHTMLMessage: " << r.HTMLMessage.toStdString();
            }
        }
        EXPECT_FALSE(used.contains(false)) << "every attachment is a part Python sees";
    }
}

} // namespace
