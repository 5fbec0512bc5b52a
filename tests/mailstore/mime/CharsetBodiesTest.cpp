// Bodies and subjects in many charsets and transfer encodings, read by the parser and by
// Python's email package from the same files; both must give the same text.
#include "mailstore/mime/vbMime.h"
#include "support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each case is written to disk twice by ParserReadsWhatPythonReads, once as stored here and once
// with LF line ends.
struct BodyCase {
    const char *name;
    QByteArray raw; // CR LF form
};

// Every line gets its own CR LF, including the last: {"a", "b"} gives "a\r\nb\r\n", so a body
// always ends with a line break.
QByteArray lines(std::initializer_list<QByteArray> ls)
{
    QByteArray out;
    for (const QByteArray &l : ls)
        out += l + "\r\n";
    return out;
}

// The reader's rules in Python's words: labels as browsers read them, no label (or an ASCII
// or Latin-1 one, which robots write over UTF-8) UTF-8 when valid, else Windows-1252; an
// HTML part without a label may name its charset itself.
const char *const kPythonReader = R"PY(
import codecs, email, email.header, json, re, sys
from email import policy

ANSI = {'windows-1252', 'cp1252'}
UTF8_FIRST = {'iso-8859-1', 'iso8859-1', 'latin1', 'us-ascii', 'ascii'}
WIDER = {'shift_jis': 'cp932', 'euc-kr': 'cp949', 'gb2312': 'gb18030', 'gbk': 'gb18030'}

def text(data, label):
    label = (label or '').lower()
    try:
        codecs.lookup(WIDER.get(label, label or 'utf-8'))
    except LookupError:
        label = ''
    if label in ANSI:
        return data.decode('cp1252', 'replace')
    if label in UTF8_FIRST:
        label = ''
    if label:
        return data.decode(WIDER.get(label, label), 'replace')
    try:
        return data.decode('utf-8')
    except UnicodeDecodeError:
        return data.decode('cp1252', 'replace')

out = {}
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        msg = email.message_from_binary_file(f, policy=policy.compat32)
    plain, html = [], []
    for part in msg.walk():
        if part.is_multipart() or part.get_content_maintype() != 'text':
            continue
        data = part.get_payload(decode=True)
        label = part.get_content_charset()
        if part.get_content_subtype() == 'html':
            if not label:
                m = re.search(rb'<meta[^>]*charset\s*=\s*["\']?([-\w:.]+)', data[:4096], re.I)
                label = m.group(1).decode() if m else None
            html.append(text(data, label))
        else:
            plain.append(text(data, label))
    words = email.header.decode_header(msg.get('Subject', ''))
    subject = ''.join(text(b if isinstance(b, bytes) else b.encode('utf-8', 'surrogateescape'), c)
                      for b, c in words)
    out[path] = {'plain': '\r\n'.join(plain), 'html': '\r\n'.join(html), 'subject': subject}
json.dump(out, sys.stdout)
)PY";

// The list is rebuilt on every call. KnownTexts and its subject check depend on the names and on
// the position of each case.
std::vector<BodyCase> bodyCases()
{
    // This one UTF-8 sample is reused, as raw 8-bit text, as base64 and unlabelled. Its decoded
    // form is spelled out in KnownTexts under "utf8-8bit".
    const QByteArray utf8 = "Corps accentu\xC3\xA9 \xE2\x89\xA5 5 \xC2\xB5g/l, \xC5\x81ukasz, \xF0\x9F\x8E\x89";
    return {
        {"utf8-8bit", lines({"Subject: =?UTF-8?B?UsOpc3VsdGF0IOKJpSA1?=", "Content-Type: text/plain; charset=UTF-8",
                             "Content-Transfer-Encoding: 8bit", "", utf8, "ligne deux"})},
        {"utf8-qp", lines({"Subject: =?utf-8?Q?Taux_=E2=89=A4_5?=", "Content-Type: text/plain; charset=\"utf-8\"",
                           "Content-Transfer-Encoding: quoted-printable", "",
                           "Corps accentu=C3=A9 =E2=89=A5 5 =C2=B5g/l, =C5=81uka=", "sz, =F0=9F=8E=89"})},
        {"utf8-base64", lines({"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64", "",
                               utf8.toBase64()})},
        {"utf8-html-qp", lines({"Content-Type: text/html; charset=UTF-8", "Content-Transfer-Encoding: quoted-printable",
                                "", "<p>R=C3=A9sultat =E2=89=A5 5 mmol/L</p>"})},
        // A character cut between two encoded words is read whole.
        {"subject-split-utf8", lines({"Subject: =?UTF-8?Q?=C5?= =?UTF-8?Q?=81ukasz?=", "", "x"})},
        {"iso-8859-1-8bit", lines({"Subject: =?iso-8859-1?Q?R=E9sultat_=E0_5?=",
                                   "Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: 8bit",
                                   "", "R\xE9sultat \xE0 5 \xB5g/l \xB1 2 \xBD"})},
        // Browsers read this label as Windows-1252: 0x80 is the euro sign.
        {"iso-8859-1-euro-qp", lines({"Subject: =?ISO-8859-1?Q?25_=80?=",
                                      "Content-Type: text/plain; charset=ISO-8859-1",
                                      "Content-Transfer-Encoding: quoted-printable", "", "25 =80 =9Cd=E8me"})},
        {"iso-8859-15-qp", lines({"Content-Type: text/plain; charset=iso-8859-15",
                                  "Content-Transfer-Encoding: quoted-printable", "", "25 =A4 =BDd=E8me =A6=E1rka"})},
        {"windows-1252-8bit", lines({"Content-Type: text/plain; charset=windows-1252", "", "25 \x80, \x9C" "d\xE8me \x96 fin"})},
        // Robots label UTF-8 as ASCII or Latin-1; Windows-1252 said outright stays so.
        {"us-ascii-over-utf8", lines({"Subject: =?us-ascii?Q?R=C3=A9sultat?=", "Content-Type: text/plain; charset=us-ascii",
                                      "Content-Transfer-Encoding: 8bit", "", utf8})},
        {"latin1-over-utf8-qp", lines({"Content-Type: text/plain; charset=ISO-8859-1",
                                       "Content-Transfer-Encoding: quoted-printable", "", "R=C3=A9sultat =E2=89=A5 5"})},
        {"windows-1252-over-utf8", lines({"Content-Type: text/plain; charset=windows-1252", "", "R\xC3\xA9sultat"})},
        {"no-label-utf8", lines({"Content-Type: text/plain", "", utf8})},
        {"no-type-latin1", lines({"Subject: caf\xE9", "", "R\xE9sultat \xE0 5 \xB5g/l"})},
        {"unknown-label-utf8", lines({"Content-Type: text/plain; charset=x-unknown", "", utf8})},
        {"html-meta-charset", lines({"Content-Type: text/html", "",
                                     "<html><head><meta charset=\"iso-8859-2\"></head><body>\xA3\xF3" "d\xBC</body></html>"})},
        {"iso-2022-jp", lines({"Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "Content-Type: text/plain; charset=ISO-2022-JP",
                               "Content-Transfer-Encoding: 7bit", "", "\x1B$BF|K\\8l$N7k2L\x1B(B"})},
        {"shift-jis-base64", lines({"Content-Type: text/plain; charset=Shift_JIS", "Content-Transfer-Encoding: base64",
                                    "", QByteArray("\x93\xFA\x96{\x8C\xEA\x82\xCC\x8C\x8B\x89\xCA").toBase64()})},
        {"euc-kr", lines({"Content-Type: text/plain; charset=euc-kr", "Content-Transfer-Encoding: 8bit", "",
                          "\xC7\xD1\xB1\xB9\xBE\xEE"})},
        {"koi8-r-qp", lines({"Content-Type: text/plain; charset=koi8-r", "Content-Transfer-Encoding: quoted-printable",
                             "", "=E1=CE=C1=CC=C9=DA =CB=D2=CF=D7=C9"})},
        // Each alternative in its own charset.
        {"alternative-two-charsets",
         lines({"Content-Type: multipart/alternative; boundary=\"b1\"", "", "--b1",
                "Content-Type: text/plain; charset=iso-8859-15", "Content-Transfer-Encoding: quoted-printable", "",
                "=A4 =BDuvre", "--b1", "Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: base64",
                "", QByteArray("<p>\xE2\x82\xAC \xC5\x93uvre \xE2\x89\xA4</p>").toBase64(), "--b1--"})},
    };
}

// Takes its argument by value, so only the copy is changed. The comparison then ignores whether
// lines ended in CR LF or LF.
QString unixLines(QString s)
{
    return s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

TEST(CharsetBodies, ParserReadsWhatPythonReads)
{
    // Python's email package is the judge: missing in CI, that is a broken set-up.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        ZELTO_SERVER_MISSING("python3 missing");
    // The folder and its .eml files are removed when dir goes out of scope at the end of the test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    // Keeps the exact bytes of each file, so the parser reads the same input Python read from
    // disk.
    std::map<QString, QByteArray> raws;
    for (const BodyCase &c : bodyCases()) {
        QByteArray lf = c.raw;
        lf.replace("\r\n", "\n");
        // The LF copy checks that the parser gives the same text whatever line ends the file had,
        // since Python reads both copies as well.
        for (const auto &[form, bytes] : {std::pair{"crlf", c.raw}, std::pair{"lf", lf}}) {
            const QString path = dir.filePath(QString::fromLatin1(c.name) + u'.' + QLatin1String(form) + QStringLiteral(".eml"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            files << path;
            raws[path] = bytes;
        }
    }
    QProcess python;
    // The script gets the file paths as its arguments and prints a JSON object keyed by those same
    // paths, with plain, html and subject text for each.
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(kPythonReader)} + files);
    // Waits up to a minute for the script to finish. If it fails, the assertion below prints its
    // error output.
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject expected = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // Case names are distinct, so there is one JSON entry for each written file. A missing entry
    // means the script dropped a file.
    ASSERT_EQ(expected.size(), files.size());

    for (const QString &path : files) {
        // Names the failing .eml file in every message from this loop, so the case and its
        // line-end form can be told apart.
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        MailRecord r;
        vbMime::ParseMail(raws[path], r);
        const QJsonObject want = expected.value(path).toObject();
        // The parser gives CR LF line ends whatever the file had.
        EXPECT_EQ(unixLines(r.Message).trimmed().toStdString(), unixLines(want.value("plain").toString()).trimmed().toStdString());
        EXPECT_EQ(unixLines(r.HTMLMessage).trimmed().toStdString(), unixLines(want.value("html").toString()).trimmed().toStdString());
        // Subjects are compared exactly, because decoded headers carry no line ends.
        EXPECT_EQ(r.Subject.toStdString(), want.value("subject").toString().toStdString());
        // Only the plain body is checked for U+FFFD, since Python and the parser could both put
        // replacement characters in the same places.
        EXPECT_FALSE(r.Message.contains(QChar::ReplacementCharacter));
    }
}

// The few texts every reader must agree on, spelled out: a fault in both Python and the
// rules above would otherwise pass unseen.
TEST(CharsetBodies, KnownTexts)
{
    // Only the cases where the reading rules decide the result are listed, such as the Latin-1
    // label read with the euro sign, UTF-8 under a Latin-1 label, and an explicit Windows-1252
    // label that stays Windows-1252 even over UTF-8 bytes.
    const std::map<std::string, QString> want = {
        {"utf8-8bit", QStringLiteral("Corps accentué ≥ 5 µg/l, Łukasz, 🎉\r\nligne deux")},
        {"iso-8859-1-euro-qp", QStringLiteral("25 € œdème")},
        {"iso-8859-15-qp", QStringLiteral("25 € œdème Šárka")},
        {"no-type-latin1", QStringLiteral("Résultat à 5 µg/l")},
        {"latin1-over-utf8-qp", QStringLiteral("Résultat ≥ 5")},
        {"windows-1252-over-utf8", QStringLiteral("RÃ©sultat")},
        {"iso-2022-jp", QStringLiteral("日本語の結果")},
        {"shift-jis-base64", QStringLiteral("日本語の結果")},
    };
    // Cases not in want are skipped, so adding a case to bodyCases does not require an entry here.
    for (const BodyCase &c : bodyCases()) {
        const auto it = want.find(c.name);
        if (it == want.end())
            continue;
        MailRecord r;
        vbMime::ParseMail(c.raw, r);
        // The comparison keeps CR LF, since the parser gives CR LF line ends; this is why the
        // "utf8-8bit" entry contains "\r\n" between its two lines.
        EXPECT_EQ(r.Message.trimmed().toStdString(), it->second.toStdString()) << c.name;
    }
    MailRecord r;
    // Index 4 is "subject-split-utf8". Inserting or reordering cases before it would make this
    // test check a different message.
    vbMime::ParseMail(bodyCases()[4].raw, r);
    // The two encoded words each carry part of one character and must be joined before decoding,
    // or the first letter would be lost.
    EXPECT_EQ(r.Subject, QStringLiteral("Łukasz"));
}

} // namespace
