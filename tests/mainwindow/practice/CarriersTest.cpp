// Laboratory results in every shape a message carries them, made by a seeded generator: one to
// four patients' results, separated as laboratories separate them, carried by a body, files,
// an Apicrypt attachment, an EnCryptX body or forwards nested 1 to 12 deep (and 50), beside a note or
// not, sized just under and just over each bound. Each carrier goes through the display and the
// export, and each of its result files through the import (named as filed before, and filed
// again on "Oui"): every row, and every store of it, holds its own patient's names and values
// alone; every result is filed once by each road, whole.
//
// The seed of the build covers every part, separator and bound; ZELTO_CARRIER_SEED=n runs
// another. A carrier that fails is printed with its seed.
#include "apps/archive/ArchiveResults.h"
#include "common/smallwindows/frmAfficheMessage.h"
#include "mainwindow/practice/PracticeWindowFixture.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageDocument.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"
#include "practice/export/frmImportFiles.h"
#include "practice/hprim/MessageResults.h"
#include "support/LabReports.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QFile>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>

namespace {

enum class Part { Body, Files, OneFile, Apicrypt, EnCryptX, Forward, Count };
enum class Between {
    Nothing, BlankLine, BlankLines, FormFeed, Dashes, EqualSigns, Footer, ExtraHeaderLine, FinLowerCase, NoFin,
    EarlyEndOfFile, LeadingBlankLines, BlanksAfterNames, Count
};
enum class Size {
    Small, ProbeUnder, ProbeOver, PageUnder, PageOver, ForwardUnder, ForwardOver, DepthUnder, DepthOver, DepthFar, Count
};
enum class End { Cr, Lf, CrLf, Count };

const char *const PartNames[] = {"body", "files", "one file", "Apicrypt", "EnCryptX", "forward"};
const char *const BetweenNames[] = {"nothing", "a blank line", "blank lines", "a form feed", "dashes", "equal signs",
                                    "a footer", "an extra header line", "*fin", "no *FIN", "an early *FIN FICHIER",
                                    "leading blank lines", "blanks after the names"};
const char *const SizeNames[] = {"small", "just under the probe", "just over the probe", "just under a page",
                                 "just over a page", "a forward just under 8 MB", "a forward of 8.1 MB",
                                 "forwarded 8 deep", "forwarded 9 deep", "forwarded 50 deep"};
const char *const EndNames[] = {"CR", "LF", "CR LF"};

// The patients: names and values told apart by their capitals (their first names are beyond
// ASCII, and beyond Windows-1252 in UTF-8 files), a laboratory's coded name among them, birth
// dates in the forms laboratories write.
struct Patient {
    QString nom, prenom, prenomAnsi, born, marker, value;
};
const Patient Pool[] = {
    {"BERNARD", "Łucja", "Élise", "12/04/1979", "TSH", "   TSH             2,41       mUI/l"},
    {"PETIT", "René", "René", "30121948", "FERRITINE", "   FERRITINE       18         ug/l"},
    {"MOREAU", "Zoë", "Zoë", "1962-11-05", "KALIEMIE", "   KALIEMIE        4,1        mmol/l"},
    {"LEFEBVRE", "Noël 🎉", "Noël", "23-08-1985", "HBA1C", "   HBA1C           6,2        %"},
    {"P000417", "X7", "X7", "01/02/1960", "VITAMINE", "   VITAMINE D      32         ng/ml"},
};

constexpr qint64 EnclosureBound = 8 << 20;
constexpr int DepthBound = 8;
constexpr int FarDepth = 50;

// A result of a carrier: what its checks look for is ASCII (the laboratories' reports below
// are checked line by line, every value as written).
struct Result {
    int patient;   // in Pool
    QString file;  // its file number: each result's own
    QString last;  // its last line before "*FIN"
};

struct Carrier {
    unsigned seed = 0;
    int index = 0;
    Part part = Part::Body;
    Between between = Between::Nothing;
    Size size = Size::Small;
    End end = End::CrLf;
    bool utf8 = true;
    bool note = false;
    int depth = 0; // forwards
    QList<Result> results;
    QList<std::pair<QString, QByteArray>> files; // the result files, as written
    QString noteText;

    QString lineEnd() const
    {
        return end == End::Cr ? QStringLiteral("\r") : end == End::Lf ? QStringLiteral("\n") : QStringLiteral("\r\n");
    }
    QString describe() const
    {
        QString d = QStringLiteral("carrier %1 of seed %2: %3, %4, %5, %6, %7, %8 patients' results")
                        .arg(index)
                        .arg(seed)
                        .arg(QLatin1String(PartNames[int(part)]), QLatin1String(BetweenNames[int(between)]),
                             QLatin1String(SizeNames[int(size)]), QLatin1String(EndNames[int(end)]),
                             utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252"))
                        .arg(results.size());
        if (note)
            d += QStringLiteral(", beside a note");
        if (depth > 0)
            d += QStringLiteral(", forwarded %1 deep").arg(depth);
        for (const auto &[name, bytes] : files) {
            QString shown = zelto::decodeMailText(bytes.left(4000), {});
            shown.replace(QStringLiteral("\r"), QStringLiteral("<CR>"));
            shown.replace(QStringLiteral("\n"), QStringLiteral("<LF>\n"));
            shown.replace(QStringLiteral("\f"), QStringLiteral("<FF>"));
            d += QStringLiteral("\n--- %1 (%2 bytes):\n%3").arg(name).arg(bytes.size()).arg(shown);
        }
        return d;
    }
};

// The lines of one patient's result.
QStringList resultLines(const Carrier &c, const Result &r, bool blanksAfterNames, bool address)
{
    const Patient &p = Pool[r.patient];
    const QString after = blanksAfterNames ? QStringLiteral("    ") : QString();
    QStringList lines = {QStringLiteral("P0%1").arg(r.patient), p.nom + after, (c.utf8 ? p.prenom : p.prenomAnsi) + after,
                         address ? QStringLiteral("12 rue des Lilas") : QString(), QString(), QStringLiteral("75011 PARIS"),
                         p.born, QStringLiteral("1790475011002"), r.file, QStringLiteral("07/03/2024"),
                         QStringLiteral("LAB001     LABO CENTRAL"), QStringLiteral("DR0001     DR DURAND")};
    lines << p.value;
    lines << (c.utf8 ? QStringLiteral("   Norme : ≥ 5 µg/l, œdème") : QStringLiteral("   Norme : >= 5 µg/l, œdème"));
    lines << r.last;
    return lines;
}

const QStringList Footer = {QStringLiteral("COMPTE RENDU VALIDÉ ÉLECTRONIQUEMENT"), QStringLiteral("LABORATOIRE CENTRAL"),
                            QStringLiteral("Tél 01 23 45 67 89")};

// The text of `results` as one file, separated as the carrier says.
QStringList textLines(const Carrier &c, const QList<Result> &results, std::mt19937 &random)
{
    QStringList lines;
    if (c.between == Between::LeadingBlankLines)
        lines << QString() << QStringLiteral("  ");
    for (qsizetype k = 0; k < results.size(); ++k) {
        if (k > 0) {
            switch (c.between) {
            case Between::BlankLine: lines << QString(); break;
            case Between::BlankLines: lines << QString() << QStringLiteral("   ") << QString(); break;
            case Between::FormFeed: lines << QStringLiteral("\f"); break;
            case Between::Dashes: lines << QString(40, u'-'); break;
            case Between::EqualSigns: lines << QString(40, u'='); break;
            case Between::ExtraHeaderLine: lines << QStringLiteral("RÉSULTATS DU JOUR"); break;
            case Between::EarlyEndOfFile:
                if (k == 1)
                    lines << QStringLiteral("*FIN FICHIER");
                break;
            default: break;
            }
        }
        // After a footer, a patient without an address line: the footer's ninth line is that
        // patient's birth date.
        const bool address = !(c.between == Between::Footer && k > 0 && random() % 2);
        lines << resultLines(c, results[k], c.between == Between::BlanksAfterNames, address);
        if (c.between == Between::NoFin)
            lines << QString();
        else
            lines << (c.between == Between::FinLowerCase ? QStringLiteral("*fin") : QStringLiteral("*FIN"));
        if (c.between == Between::Footer)
            lines << Footer;
    }
    lines << QStringLiteral("*FINFICHIER");
    return lines;
}

QByteArray encoded(const Carrier &c, const QString &text)
{
    return c.utf8 ? text.toUtf8() : zelto::toAnsi(text);
}

// Pads the last result of a text (its line before "*FIN") so that the file is `length` bytes
// long, or the text `length` characters.
QByteArray paddedTo(const Carrier &c, QStringList lines, Result &last, qsizetype length, bool bytes)
{
    const qsizetype at = lines.lastIndexOf(last.last);
    const QString text = lines.join(c.lineEnd());
    const qsizetype room = length - (bytes ? encoded(c, text).size() : text.size()) + last.last.size();
    EXPECT_GT(room, 20);
    last.last = QStringLiteral("   Commentaire ") + QString(room - 15, u'x');
    lines[at] = last.last;
    return encoded(c, lines.join(c.lineEnd()));
}

// A message as a mailer writes it, each part in base64 so that its bytes stay as they are.
QByteArray part(const QByteArray &type, const QByteArray &bytes, const QByteArray &name = {})
{
    QByteArray p = "Content-Type: " + type + "\r\n";
    if (!name.isEmpty())
        p += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    p += "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray b64 = bytes.toBase64();
    for (qsizetype at = 0; at < b64.size(); at += 76)
        p += b64.mid(at, 76) + "\r\n";
    return p;
}

QByteArray mail(const QByteArray &subject, const QList<QByteArray> &parts)
{
    QByteArray m = "From: labo@example.org\r\nTo: dr@example.org\r\nSubject: " + subject +
                   "\r\nDate: Thu, 07 Mar 2024 10:15:00 +0100\r\nMIME-Version: 1.0\r\n";
    if (parts.size() == 1)
        return m + parts.first();
    // Each message its own boundary, which none of its parts holds (an enclosed message's
    // own is another).
    static int made = 0;
    const QByteArray boundary = "=_part" + QByteArray::number(++made);
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    for (const QByteArray &p : parts)
        m += "--" + boundary + "\r\n" + p;
    return m + "--" + boundary + "--\r\n";
}

QByteArray forwarded(const QByteArray &inner, int level, int carrier)
{
    return mail("Tr niveau " + QByteArray::number(level) + " " + QByteArray::number(carrier),
                {part("text/plain; charset=utf-8", "Je vous transfère ce message.\r\n"),
                 "Content-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n" + inner + "\r\n"});
}

class Carriers : public PracticeMainWindow {
public:
    // The ways a carrier is received.
    using PracticeMainWindow::addApicrypt;
    using PracticeMainWindow::addEncrypted;
    using PracticeMainWindow::receiveMail;

protected:
    // What each stored text of a row holds: its text, page, RTF copy, "msg" file, attachments
    // and their copies, and the record the archive client shows.
    QStringList stores(const QSqlRecord &row)
    {
        const qint64 n = row.value(QStringLiteral("Compteur")).toLongLong();
        QStringList kept{row.value(QStringLiteral("TEXTE")).toString()};
        const QString html = row.value(QStringLiteral("HtmlMessage")).toString();
        kept << zelto::TextOfTextPage(html).value_or(zelto::PageText(html));
        kept << zelto::PageText(zelto::RtfPage(row.value(QStringLiteral("RtfMessage")).toString()));
        QFile msg(hprim + QStringLiteral("Messages/msg%1.txt").arg(n, 5, 10, QLatin1Char('0')));
        kept << (msg.open(QIODevice::ReadOnly) ? zelto::fromAnsi(msg.readAll()) : QStringLiteral("(no msg file)"));
        zelto::db::Database pj(hprim + QStringLiteral("PJ.mdb"));
        for (const QSqlRecord &a : pj.query(QStringLiteral("SELECT Zlib FROM PJ WHERE CompteurResultat = ?"), {n}))
            kept << zelto::decodeMailText(a.value(0).toByteArray(), {});
        const QString folder = hprim + QStringLiteral("Messages/") + QString::number(n) + u'/';
        for (const QString &copy : QDir(folder).entryList(QDir::Files)) {
            QFile file(folder + copy);
            kept << (file.open(QIODevice::ReadOnly) ? zelto::decodeMailText(file.readAll(), {}) : QString());
        }
        return kept;
    }

    // The rows written for `results`: each patient's names and values alone in every store,
    // each result in one row, whole. `pageNote`: the note its page shows after it.
    void checkRows(const zelto::db::Rows &rows, const QList<Result> &results, const QString &pageNote)
    {
        ASSERT_EQ(rows.size(), results.size()) << "one row per result";
        QSet<int> patients;
        for (const Result &r : results)
            patients.insert(r.patient);
        for (const QSqlRecord &row : rows) {
            const QString nom = row.value(QStringLiteral("Nom")).toString();
            const auto own = std::find_if(std::begin(Pool), std::end(Pool), [&](const Patient &p) { return p.nom == nom; });
            ASSERT_NE(own, std::end(Pool)) << "a row named " << nom.toStdString();
            const int p = int(own - std::begin(Pool));
            EXPECT_TRUE(patients.contains(p)) << nom.toStdString();
            const QStringList kept = stores(row);
            for (const int other : patients) {
                if (other == p)
                    continue;
                for (qsizetype k = 0; k < kept.size(); ++k) {
                    EXPECT_FALSE(kept[k].contains(Pool[other].nom)) << nom.toStdString() << " store " << k << " holds "
                                                                    << Pool[other].nom.toStdString();
                    EXPECT_FALSE(kept[k].contains(Pool[other].marker)) << nom.toStdString() << " store " << k << " holds "
                                                                       << Pool[other].marker.toStdString();
                }
            }
        }
        // Each result in one row of its patient, whole: its text, its page and its RTF copy.
        for (const Result &r : results) {
            int found = 0;
            for (const QSqlRecord &row : rows) {
                const QStringList kept = stores(row);
                if (!kept[0].contains(r.file))
                    continue;
                ++found;
                EXPECT_EQ(row.value(QStringLiteral("Nom")).toString(), Pool[r.patient].nom);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_TRUE(kept[k].contains(Pool[r.patient].value)) << r.file.toStdString() << " store " << k;
                    EXPECT_TRUE(kept[k].contains(r.last)) << r.file.toStdString() << " store " << k << " ends with "
                                                          << kept[k].right(80).toStdString();
                }
                if (!pageNote.isEmpty()) {
                    for (int k = 1; k < 3; ++k)
                        EXPECT_TRUE(kept[k].trimmed().endsWith(pageNote.trimmed().section(u'\n', -1).trimmed()))
                            << r.file.toStdString() << " page " << k << " ends with " << kept[k].right(80).toStdString();
                }
            }
            EXPECT_EQ(found, 1) << r.file.toStdString() << " filed once";
        }
    }

    // The export's windows: the matching window of each result, then the notice.
    void answerExport(qsizetype results)
    {
        for (qsizetype k = 0; k < results; ++k)
            scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [](QDialog *d) {
                static_cast<frmHPRIM *>(d)->Command1_Click();
                return QDialog::Accepted;
            });
        auto notice = std::make_shared<QString>();
        scriptedDialogs().answerDialog(QStringLiteral("frmAfficheMessage"), [notice](QDialog *) {
            *notice = frmAfficheMessage::instance().MessageCmd->text();
            return QDialog::Accepted;
        });
        noticeText_ = notice;
    }
    std::shared_ptr<QString> noticeText_;
};

// The carriers of a seed: every part, separator, size and line end met at least once, the
// rest drawn.
QList<Carrier> carriersOf(unsigned seed)
{
    std::mt19937 random(seed);
    const auto shuffled = [&](int count) {
        std::vector<int> order(count);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        return order;
    };
    const std::vector<int> parts = shuffled(int(Part::Count)), betweens = shuffled(int(Between::Count)),
                           sizes = shuffled(int(Size::Count));
    QList<Carrier> carriers;
    std::set<int> metParts;
    const int count = std::max({int(Part::Count), int(Between::Count), int(Size::Count)});
    for (int i = 0; carriers.size() < count || metParts.size() < size_t(Part::Count); ++i) {
        Carrier c;
        c.seed = seed;
        c.index = i;
        c.between = Between(i < count ? betweens[i % betweens.size()] : int(random() % int(Between::Count)));
        c.size = Size(i < count ? sizes[i % sizes.size()] : int(Size::Small));
        c.part = Part(i < count ? parts[i % parts.size()] : *std::find_if(parts.begin(), parts.end(), [&](int p) {
            return !metParts.count(p);
        }));
        c.end = End(i % int(End::Count));
        c.utf8 = (i / int(End::Count)) % 2 == 0;
        // A size is the bound of a part.
        if (c.size >= Size::ForwardUnder)
            c.part = Part::Forward;
        else if ((c.size == Size::ProbeUnder || c.size == Size::ProbeOver) &&
                 (c.part == Part::Body || c.part == Part::EnCryptX))
            c.part = Part::OneFile;
        metParts.insert(int(c.part));
        c.note = c.part != Part::Body && c.part != Part::EnCryptX ? true : random() % 2 == 0;
        if (c.part == Part::Forward) {
            c.depth = c.size == Size::DepthUnder ? DepthBound
                      : c.size == Size::DepthOver ? DepthBound + 1
                      : c.size == Size::DepthFar  ? FarDepth
                      : c.size >= Size::ForwardUnder ? 1 + int(random() % 2)
                                                     : 1 + int(random() % 12);
        }
        // Results of one to four patients, two at least where something stands between them;
        // a patient may come back after another.
        const bool between = c.between != Between::Nothing && c.between != Between::LeadingBlankLines &&
                             c.between != Between::BlanksAfterNames;
        const int patients = between ? 2 + int(random() % 3) : 1 + int(random() % 4);
        std::vector<int> who = shuffled(int(std::size(Pool)));
        for (int k = 0; k < patients; ++k)
            c.results.append({who[k], QStringLiteral("D%1-%2").arg(i).arg(k), QStringLiteral("   Fin du resultat %1").arg(k)});
        if (patients >= 3 && random() % 3 == 0)
            c.results.append({who[0], QStringLiteral("D%1-%2").arg(i).arg(patients), QStringLiteral("   Controle %1").arg(patients)});
        carriers << c;
    }
    // One patient's result just over a page, alone in a body and in a file beside a note.
    for (const Part part : {Part::Body, Part::OneFile}) {
        Carrier c;
        c.seed = seed;
        c.index = int(carriers.size());
        c.part = part;
        c.size = Size::PageOver;
        c.note = part == Part::OneFile;
        c.results.append({int(random() % std::size(Pool)), QStringLiteral("D%1-0").arg(c.index),
                          QStringLiteral("   Fin du resultat 0")});
        carriers << c;
    }
    return carriers;
}

// Builds the carrier's files and note.
void build(Carrier &c, std::mt19937 &random)
{
    c.noteText = QStringLiteral("Bonjour,\r\nvoici les résultats du jour ; à recontrôler dans un mois.\r\n");
    const bool perPatient = c.part == Part::Files || (c.part == Part::Forward && random() % 2);
    QList<QList<Result *>> groups;
    if (perPatient) {
        QHash<int, qsizetype> group;
        for (Result &r : c.results) {
            if (!group.contains(r.patient)) {
                group.insert(r.patient, groups.size());
                groups.append(QList<Result *>());
            }
            groups[group.value(r.patient)] << &r;
        }
    } else {
        groups.append(QList<Result *>());
        for (Result &r : c.results)
            groups.last() << &r;
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QList<Result> results;
        for (const Result *r : groups[g])
            results << *r;
        QStringList lines = textLines(c, results, random);
        QByteArray bytes = encoded(c, lines.join(c.lineEnd()));
        const qsizetype target = c.size == Size::ProbeUnder ? HprimText::ResultProbeBytes - 1
                                 : c.size == Size::ProbeOver ? HprimText::ResultProbeBytes + 1
                                                             : 0;
        const bool page = c.size == Size::PageUnder || c.size == Size::PageOver;
        // A body beside a note is one text: the note grows instead.
        const bool inBody = c.part == Part::Body || c.part == Part::EnCryptX;
        if (target > 0 || (page && !(inBody && c.note))) {
            // The last result grows: a file about the probe, or a text about a page.
            const qsizetype want = target > 0 ? target : zelto::LargePageChars + (c.size == Size::PageOver ? 64 : -64);
            bytes = paddedTo(c, lines, results.last(), want, target > 0);
            groups[g].last()->last = results.last().last;
        }
        const QString name = perPatient ? Pool[results.first().patient].nom.toLower() + QStringLiteral(".hpr")
                                        : QStringLiteral("resultats.hpr");
        c.files.append({name, bytes});
    }
    if (c.note && (c.size == Size::PageUnder || c.size == Size::PageOver)) {
        QString note;
        for (int i = 0; note.size() < zelto::LargePageChars; ++i)
            note += QStringLiteral("Ligne %1 du courrier : contrôle à prévoir, œdème.\r\n").arg(i);
        note += QStringLiteral("Fin du courrier, merci.\r\n");
        const qsizetype want = zelto::LargePageChars + (c.size == Size::PageOver ? 64 : -64);
        c.noteText = note.right(want);
    }
}

// The carrier as a received message; its id.
qint64 deliver(Carriers &t, Carrier &c, std::mt19937 &random)
{
    const QByteArray charset = c.utf8 ? "utf-8" : "windows-1252";
    // Each carrier a message of its own (the store keeps one of a date and subject).
    const QByteArray subject = "Resultats " + QByteArray::number(c.index);
    const QString date = QStringLiteral("2024/03/07 10:%1:00").arg(c.index % 60, 2, 10, QLatin1Char('0'));
    const QByteArray note = encoded(c, c.noteText);
    QList<QByteArray> files;
    for (const auto &[name, bytes] : c.files)
        files << part("application/octet-stream", bytes, name.toUtf8());
    switch (c.part) {
    case Part::Body: {
        QByteArray body = c.files.first().second;
        if (c.note)
            body += encoded(c, c.lineEnd()) + note;
        return Carriers::receiveMail(mail(subject, {part("text/plain; charset=" + charset, body)}));
    }
    case Part::Files:
    case Part::OneFile:
        return Carriers::receiveMail(mail(subject, QList<QByteArray>{part("text/plain; charset=" + charset, note)} + files));
    case Part::Forward: {
        QList<QByteArray> inner = QList<QByteArray>{part("text/plain; charset=" + charset, note)} + files;
        QByteArray message = mail(subject, inner);
        if (c.size == Size::ForwardUnder || c.size == Size::ForwardOver) {
            // A scan beside the results, so that the enclosure is just about the bound.
            const qint64 target = c.size == Size::ForwardUnder ? EnclosureBound - 64 * 1024 : EnclosureBound + EnclosureBound / 80;
            const qint64 levels = c.depth * 400;
            const qint64 scan = (target - message.size() - levels) / 78 * 57;
            inner << part("application/pdf", QByteArray(scan, '\x9c'), "scan.pdf");
            message = mail(subject, inner);
        }
        for (int level = 1; level < c.depth; ++level)
            message = forwarded(message, level, c.index);
        return Carriers::receiveMail(forwarded(message, c.depth, c.index));
    }
    case Part::EnCryptX: {
        QString text = zelto::decodeMailText(c.files.first().second, {});
        if (c.note)
            text += c.lineEnd() + c.noteText;
        zelto::TextControl rtf;
        rtf.setText(text);
        return Carriers::addEncrypted(rtf.SaveToMemory(zelto::TextControl::Format::Rtf), QStringLiteral("labo@x"), date);
    }
    case Part::Apicrypt:
        return t.addApicrypt(c.noteText, c.files, date);
    case Part::Count:
        break;
    }
    Q_UNUSED(random);
    return 0;
}

TEST_F(Carriers, EachPatientsRecordHoldsTheirOwnResultsAloneWhateverCarriedThem)
{
    const QByteArray chosen = qgetenv("ZELTO_CARRIER_SEED");
    const unsigned seed = chosen.isEmpty() ? 78u : chosen.toUInt();
    frmMain &w = startWith(false);
    ASSERT_NO_FATAL_FAILURE(installApicrypt());
    const QString watched = zelto::testing::tempDir() + QStringLiteral("/surveille/");
    QDir().mkpath(watched);
    setting("FileSurvey", "Path", watched);
    setting("FileSurvey", "Ext", QStringLiteral(".hpr"));

    std::set<int> parts, betweens, sizes, ends;
    std::mt19937 random(seed);
    for (Carrier c : carriersOf(seed)) {
        build(c, random);
        SCOPED_TRACE(c.describe().toStdString());
        parts.insert(int(c.part));
        betweens.insert(int(c.between));
        sizes.insert(int(c.size));
        ends.insert(int(c.end));

        // The message, through the display and the export.
        const qint64 id = deliver(*this, c, random);
        show(w, id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.DisplayUnderWay(); }, 120000));
        EXPECT_EQ(w.ExportHPRIM->text(), QStringLiteral("E&xporter HPRIM"));
        if (c.part == Part::Forward) {
            // The forward is one enclosed message, as a mailer attaches it.
            ASSERT_EQ(w.lvAttachments->topLevelItemCount(), 1);
            EXPECT_TRUE(w.lvAttachments->topLevelItem(0)->text(0).endsWith(QLatin1String(".eml")));
        }
        qsizetype before = results().size();
        answerExport(c.results.size());
        w.ExportHPRIM->click();
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        scriptedDialogs().reset();
        EXPECT_FALSE(noticeText_->isEmpty()) << "the notice was shown";
        // Beside a covering note, each row's page shows its result, then the note: a forward's
        // own.
        const QString pageNote = c.part == Part::Forward ? QStringLiteral("Je vous transfère ce message.")
                                 : c.part == Part::Files || c.part == Part::OneFile ? c.noteText
                                                                                    : QString();
        checkRows(results().mid(before), c.results, pageNote);

        // Each result file, through the import.
        for (const auto &[name, bytes] : c.files) {
            SCOPED_TRACE(name.toStdString());
            QFile file(watched + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            QList<Result> inFile;
            for (const Result &r : c.results) {
                if (zelto::decodeMailText(bytes, {}).contains(r.file))
                    inFile << r;
            }
            before = results().size();
            scriptedDialogs().answerDialog(QStringLiteral("frmImportFiles"), [&](QDialog *d) {
                // The message's export filed them: named, and filed again on "Oui".
                scriptedDialogs().answerMessage(zelto::dialogs::vbYes,
                                                QStringLiteral("Tous les résultats du fichier « %1 » ont déjà été classés").arg(name));
                answerExport(inFile.size());
                static_cast<frmImportFiles *>(d)->btn_Import_Click();
                return QDialog::Accepted;
            });
            w.MsgTool[9]->click();
            EXPECT_TRUE(scriptedDialogs().allAnswered());
            scriptedDialogs().reset();
            EXPECT_FALSE(QFileInfo::exists(watched + name)) << "the file is put away";
            checkRows(results().mid(before), inFile, QString());
        }
        if (HasFailure())
            break;
    }
    if (chosen.isEmpty()) {
        EXPECT_EQ(parts.size(), size_t(Part::Count));
        EXPECT_EQ(betweens.size(), size_t(Between::Count));
        EXPECT_EQ(sizes.size(), size_t(Size::Count));
        EXPECT_EQ(ends.size(), size_t(End::Count));
    }
}

} // namespace

namespace {

using zelto::testing::LabFile;
using zelto::testing::LabFileShape;

// A laboratory's complement to report `r`, after its "*FIN": lines of no header, a date alone
// among them, closed by their own "*FIN" (that patient's, as the model says).
void addComplement(LabFile &file, int r)
{
    const int at = file.results[r].end;
    const QString fin = file.lines[at - 1];
    if (!fin.contains(QLatin1String("FIN"), Qt::CaseInsensitive))
        return;
    const QStringList lines = {QStringLiteral("Résultat complémentaire"), QStringLiteral("14/10/2024"),
                               QStringLiteral("   Vitamine D %1 ng/ml (≥ 30)").arg(20 + r), fin};
    for (qsizetype k = 0; k < lines.size(); ++k) {
        file.lines.insert(at + k, lines[k]);
        file.owner.insert(at + k, file.results[r].patient);
    }
    for (auto &other : file.results) {
        if (other.first >= at) {
            other.first += int(lines.size());
            other.end += int(lines.size());
        }
    }
}

// The user of the laboratory reports' roads: reads each window as a person would and answers
// from the file's model (whose each line is), never from the walk.
class LabUser : public zelto::dialogs::Backend {
public:
    const LabFile *file = nullptr;
    QString declined;   // the file number of the result whose matching window is declined
    bool doubtsYes = true;
    QStringList asked;  // the doubt questions
    QStringList again;  // the questions naming results filed before (answered "Oui": each road files its own)
    QStringList notices;
    QStringList unexpected;
    // The passages the user confirmed for a patient or left out: first line, end, owner.
    struct Passage {
        int first = 0, end = 0, owner = -1;
        bool filed = false;
    };
    QList<Passage> passages;
    std::function<void()> onImportWindow;

    int messageBox(const zelto::dialogs::MessageBoxRequest &r, QWidget *) override
    {
        using namespace zelto::dialogs;
        if (r.prompt.contains(QStringLiteral("ne peut pas être attribué")) ||
            r.prompt.contains(QStringLiteral("ne peuvent pas être attribués"))) {
            asked << r.prompt;
            if (!doubtsYes) {
                // Each passage left out, as the question lists them.
                static const QRegularExpression where(QStringLiteral("lignes (\\d+) à (\\d+)"));
                for (auto m = where.globalMatch(r.prompt); m.hasNext();) {
                    const auto one = m.next();
                    const int first = one.captured(1).toInt() - 1;
                    passages.append({first, one.captured(2).toInt(), file->owner.value(first, -1), false});
                }
            }
            return doubtsYes ? vbYes : vbNo;
        }
        if (r.prompt.contains(QStringLiteral("une seconde fois"))) {
            again << r.prompt;
            return vbYes;
        }
        if (r.prompt.contains(QStringLiteral("ne plus exporter automatiquement")))
            return vbNo;
        if (r.prompt.contains(QStringLiteral("La date de naissance de l'entête HPRIM")))
            return vbOK;
        unexpected << r.prompt;
        return r.buttons() == vbYesNo ? vbNo : vbOK;
    }
    std::optional<QString> inputBox(const zelto::dialogs::InputBoxRequest &r, QWidget *) override
    {
        unexpected << r.prompt;
        return std::nullopt;
    }
    QStringList fileDialog(const zelto::dialogs::FileDialogRequest &, QWidget *) override { return {}; }
    int execDialog(QDialog *d) override
    {
        if (d->objectName() == QLatin1String("frmAfficheMessage")) {
            notices << frmAfficheMessage::instance().Text();
            return QDialog::Accepted;
        }
        if (d->objectName() == QLatin1String("frmImportFiles") && onImportWindow) {
            onImportWindow();
            return QDialog::Accepted;
        }
        if (auto *w = qobject_cast<frmHPRIM *>(d)) {
            matching(w);
            return w->result();
        }
        unexpected << d->objectName();
        return QDialog::Rejected;
    }

private:
    bool resultStartsAt(int line) const
    {
        return std::any_of(file->results.cbegin(), file->results.cend(), [&](const auto &r) { return r.first == line; });
    }
    void typeIdentity(frmHPRIM *w, const zelto::testing::LabPatient &p)
    {
        w->Text1[1]->setText(p.nom);
        w->Text1[2]->setText(p.prenom);
        typeBirth(w, p.birth);
    }
    // A birth date the laboratory left blank is typed in, as the window asks.
    void typeBirth(frmHPRIM *w, const QDate &birth)
    {
        const QDate d = birth.isValid() ? birth : QDate(1950, 1, 1);
        if (birth.isValid() || w->Text1[6]->text().isEmpty()) {
            w->Text1[6]->setText(d.toString(QStringLiteral("dd")));
            w->Text1[61]->setText(d.toString(QStringLiteral("MM")));
            w->Text1[62]->setText(d.toString(QStringLiteral("yyyy")));
        }
    }
    void matching(frmHPRIM *w)
    {
        if (!w->windowTitle().contains(QStringLiteral("confirmez"))) {
            // A result's own header.
            if (!declined.isEmpty() && w->Text1[8]->text() == declined) {
                w->Command2_Click();
                return;
            }
            if (w->Text1[6]->text().isEmpty())
                typeBirth(w, QDate());
            w->Command1_Click();
            return;
        }
        // Lines the walk could not tell: the user reads them and says whose they are.
        static const QRegularExpression where(QStringLiteral("lignes (\\d+) à (\\d+)"));
        const auto m = where.match(w->Notice->text());
        if (!m.hasMatch()) {
            unexpected << w->Notice->text();
            w->Command2_Click();
            return;
        }
        const int first = m.captured(1).toInt() - 1;
        const int owner = file->owner.value(first, -1);
        // Shown as a header of their own that no report begins with: not that reading.
        const bool ownReading = w->Text1[0]->text() == file->lines.value(first).left(10);
        if (owner < 0 || (ownReading && !resultStartsAt(first))) {
            w->Command2_Click();
            if (owner < 0 || !ownReading)
                passages.append({first, m.captured(2).toInt(), owner, false});
            return;
        }
        typeIdentity(w, file->patients[owner]);
        w->Command1_Click();
        passages.append({first, m.captured(2).toInt(), owner, true});
    }
};

// Each report of a laboratory's file, as the model says, against the rows one road wrote:
// every row named after a patient of the file, each report whole in one row of its patient,
// the lines only a patient's reports hold in no other patient's row, every value as written.
void checkReports(const LabFile &file, const zelto::db::Rows &rows, const QSet<int> &filed, const LabUser &user,
                  const QString &hprim, bool parts)
{
    QHash<QString, QSet<int>> owners; // a line's owners
    for (qsizetype k = 0; k < file.lines.size(); ++k)
        owners[file.lines[k]].insert(file.owner[k]);
    const auto upper = [](const QString &s) { return s.trimmed().toUpper(); };
    QHash<int, QList<qsizetype>> rowsOf; // by patient
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString nom = upper(rows[i].value(QStringLiteral("Nom")).toString());
        const QString prenom = upper(rows[i].value(QStringLiteral("Prenom")).toString());
        QSet<int> named; // one name, the same patient's (a namesake is another)
        for (qsizetype k = 0; k < file.patients.size(); ++k) {
            if (upper(file.patients[k].nom) == nom && upper(file.patients[k].prenom) == prenom)
                named.insert(int(k));
        }
        ASSERT_FALSE(named.isEmpty()) << "a row named " << nom.toStdString() << " " << prenom.toStdString();
        // Namesakes: their patient codes tell them apart.
        const QString code = rows[i].value(QStringLiteral("CodePatient")).toString();
        if (named.size() > 1) {
            for (const int p : QSet<int>(named)) {
                if (file.patients[p].code != code)
                    named.remove(p);
            }
        }
        for (const int p : named)
            rowsOf[p] << i;
    }
    const auto texte = [&](qsizetype i) { return rows[i].value(QStringLiteral("TEXTE")).toString(); };
    // A line of the file as a whole line of a row (a row's lines end with CR LF).
    const auto holds = [&](qsizetype i, const QString &line) {
        return (QStringLiteral("\r\n") + texte(i)).contains(QStringLiteral("\r\n") + line + QStringLiteral("\r\n"));
    };
    // Lines the user confirmed for a patient are in a row of theirs; lines left out in none.
    for (const LabUser::Passage &p : user.passages) {
        if (p.filed) {
            for (int k = p.first; k < p.end; ++k) {
                const QList<qsizetype> own = rowsOf.value(p.owner);
                EXPECT_TRUE(std::any_of(own.cbegin(), own.cend(), [&](qsizetype i) { return holds(i, file.lines[k]); }))
                    << "line " << k << " confirmed for " << file.patients[p.owner].nom.toStdString();
            }
            continue;
        }
        for (int k = p.first; k < p.end; ++k) {
            if (owners.value(file.lines[k]).size() != 1 || file.lines[k].trimmed().size() < 12)
                continue;
            for (qsizetype i = 0; i < rows.size(); ++i)
                EXPECT_FALSE(texte(i).contains(file.lines[k])) << "line " << k << " left out, filed all the same";
        }
    }
    for (qsizetype r = 0; r < file.results.size(); ++r) {
        const auto &report = file.results[r];
        // Its first body line that none of its header's lines is (a letterhead may repeat one).
        QString firstBody;
        for (int k = report.first + 12; k < report.end && firstBody.isEmpty(); ++k) {
            if (!file.lines[k].trimmed().isEmpty() && !file.lines.mid(report.first, 12).contains(file.lines[k]))
                firstBody = file.lines[k];
        }
        QList<qsizetype> holding;
        for (const qsizetype i : rowsOf.value(report.patient)) {
            // Its file number and its first body line: this report's row.
            if (holds(i, file.lines[report.first + 8]) && holds(i, firstBody))
                holding << i;
        }
        if (!filed.contains(int(r))) {
            EXPECT_TRUE(holding.isEmpty()) << "report " << r << " filed though not";
            continue;
        }
        ASSERT_EQ(holding.size(), 1) << "report " << r << " of " << file.patients[report.patient].nom.toStdString();
        const bool outOfIt = [&] {
            for (const LabUser::Passage &p : user.passages)
                if (!p.filed && p.first >= report.first && p.first < report.end)
                    return true;
            return false;
        }();
        for (int k = report.first + 12; k < report.end && !outOfIt; ++k)
            EXPECT_TRUE(holds(holding.first(), file.lines[k])) << "report " << r << " line " << k << ": " << file.lines[k].toStdString();
        // The record the archive client shows holds it too.
        zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb")), pj(hprim + QStringLiteral("PJ.mdb"));
        const qint64 n = rows[holding.first()].value(QStringLiteral("Compteur")).toLongLong();
        const ArchiveClient::ShownResult shown = ArchiveClient::LoadResult(resultat, pj, n);
        EXPECT_TRUE(ArchiveClient::ResultText(shown.texte, shown.html).contains(firstBody)) << "report " << r;
    }
    // No row holds a line that only another patient's reports hold; nor its file's part.
    for (auto it = rowsOf.cbegin(); it != rowsOf.cend(); ++it) {
        for (const qsizetype i : it.value()) {
            QStringList stored{texte(i)};
            if (parts) {
                zelto::db::Database pj(hprim + QStringLiteral("PJ.mdb"));
                for (const QSqlRecord &a : pj.query(QStringLiteral("SELECT Zlib FROM PJ WHERE CompteurResultat = ?"),
                                                    {rows[i].value(QStringLiteral("Compteur"))}))
                    stored << zelto::decodeMailText(a.value(0).toByteArray(), {});
            }
            for (qsizetype k = 0; k < file.lines.size(); ++k) {
                const QSet<int> o = owners.value(file.lines[k]);
                if (o.size() != 1 || *o.cbegin() < 0 || *o.cbegin() == it.key() || file.lines[k].trimmed().size() < 12)
                    continue;
                for (const QString &s : std::as_const(stored))
                    EXPECT_FALSE(s.contains(file.lines[k])) << file.patients[it.key()].nom.toStdString() << " holds line " << k;
            }
        }
    }
}

} // namespace

// Laboratories' reports as they write them (pages, letterheads, collection and signature
// blocks, earlier results by date, addresses, antibiograms, free text with a date alone),
// coded names, every birth date form, UTF-8 and Windows-1252 files with values beyond ASCII,
// through the display and its export, the automatic export, the import and the previewed
// attachment; a patient declined, doubts answered "Oui" and "Non".
TEST_F(Carriers, LaboratoriesReportsReachEachPatientWholeOnEveryRoad)
{
    const QByteArray chosen = qgetenv("ZELTO_CARRIER_SEED");
    const unsigned seed = chosen.isEmpty() ? 85u : chosen.toUInt();
    frmMain &w = startWith(false);
    const QString watched = zelto::testing::tempDir() + QStringLiteral("/labos/");
    QDir().mkpath(watched);
    setting("FileSurvey", "Path", watched);
    setting("FileSurvey", "Ext", QStringLiteral(".hpr"));
    // A user of the practice software, for the previewed attachment's road.
    const QString pravena = practice_test::freshDir("pravena-labos");
    practice_test::createBase(pravena + QStringLiteral("Patients.mdb"), "Patients.sql");

    LabUser user;
    int answeredYes = 0, answeredNo = 0;
    zelto::dialogs::Backend *previous = zelto::dialogs::setBackend(&user);
    for (int i = 0; i < 8; ++i) {
        LabFileShape shape;
        shape.results = 1 + i % 4;
        shape.patients = i == 5 ? 2 : 0;
        shape.ansi = i % 2 == 1;
        shape.coded = i == 3 || i == 6;
        LabFile file = zelto::testing::makeLabFile(seed * 100 + unsigned(i), shape);
        if (i < 4)
            addComplement(file, 0);
        SCOPED_TRACE(file.describe().toStdString());
        const QString text = file.text(i % 3 == 0 ? QStringLiteral("\r\n") : i % 3 == 1 ? QStringLiteral("\n") : QStringLiteral("\r"));
        const QByteArray bytes = shape.ansi ? zelto::toAnsi(text) : text.toUtf8();
        user.file = &file;
        user.doubtsYes = i % 2 == 0;
        // A Windows-1252 file holds what such a laboratory can write.
        if (shape.ansi)
            file.lines.replaceInStrings(QStringLiteral("≥"), QStringLiteral(">="));
        // The second result of a batch is declined on the message and import roads: the export
        // stops there, the import goes on with the next result.
        const int declinedAt = shape.results >= 2 && i % 2 == 1 ? 1 : -1;
        QSet<int> all, upToDecline, butDeclined;
        for (int r = 0; r < file.results.size(); ++r) {
            all.insert(r);
            if (declinedAt < 0 || r < declinedAt)
                upToDecline.insert(r);
            if (r != declinedAt)
                butDeclined.insert(r);
        }
        const auto road = [&](const char *name, const std::function<void()> &run, const QSet<int> &filed, bool parts) {
            SCOPED_TRACE(name);
            user.asked.clear();
            user.notices.clear();
            user.unexpected.clear();
            user.passages.clear();
            user.again.clear();
            const qsizetype before = results().size();
            run();
            EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join(u'\n').toStdString();
            EXPECT_LE(user.asked.size(), 1) << "one question for a file's doubts";
            // What an earlier road filed is named once, as this file's patients' results.
            EXPECT_LE(user.again.size(), 1);
            for (const QString &asked : std::as_const(user.again)) {
                static const QRegularExpression named(QStringLiteral("\r\n     - ([^(\r]+) \\(lignes"));
                for (auto m = named.globalMatch(asked); m.hasNext();) {
                    const QString who = m.next().captured(1);
                    EXPECT_TRUE(std::any_of(file.patients.cbegin(), file.patients.cend(), [&](const auto &p) {
                        return HprimText::FoldedName(p.nom + u' ' + p.prenom) == HprimText::FoldedName(who);
                    })) << who.toStdString();
                }
            }
            (user.doubtsYes ? answeredYes : answeredNo) += int(user.asked.size());
            checkReports(file, results().mid(before), filed, user, hprim, parts);
            for (const LabUser::Passage &p : std::as_const(user.passages)) {
                if (!p.filed && !user.notices.isEmpty())
                    EXPECT_TRUE(user.notices.last().contains(QStringLiteral("lignes %1 à %2").arg(p.first + 1).arg(p.end)))
                        << user.notices.last().toStdString();
            }
        };

        // The file beside a note, through the display and the export.
        const QByteArray charset = shape.ansi ? "windows-1252" : "utf-8";
        // One sender, one date: each message is its own all the same.
        const qint64 id = receiveMail(mail("Labo " + QByteArray::number(i),
                                           {part("text/plain; charset=" + charset, "Bonjour,\r\nci-joint.\r\n"),
                                            part("application/octet-stream", bytes, "labo.hpr")}));
        user.declined = declinedAt >= 0 ? file.lines[file.results[declinedAt].first + 8] : QString();
        road("export", [&] {
            show(w, id);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w.DisplayUnderWay(); }, 120000));
            w.ExportHPRIM->click();
        }, upToDecline, true);

        // The file as a body, exported as the display shows it.
        user.declined.clear();
        AutoExportOn = true;
        road("automatic export", [&] {
            const qint64 body = receiveMail(mail("Labo auto " + QByteArray::number(i), {part("text/plain; charset=" + charset, bytes)}));
            show(w, body);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w.DisplayUnderWay(); }, 120000));
        }, all, false);
        AutoExportOn = false;

        // The file through the watched folder.
        user.declined = declinedAt >= 0 ? file.lines[file.results[declinedAt].first + 8] : QString();
        road("import", [&] {
            QFile f(watched + QStringLiteral("labo%1.hpr").arg(i));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            user.onImportWindow = [&] {
                auto *window = w.findChild<frmImportFiles *>();
                ASSERT_NE(window, nullptr);
                window->btn_Import_Click();
            };
            w.MsgTool[9]->click();
            user.onImportWindow = {};
        }, butDeclined, false);

        // The file previewed, then exported for a user of the practice software.
        user.declined.clear();
        UserTable = {{QStringLiteral("-> Vers tous les utilisateurs "), {}, {}, {}, {}},
                     {QStringLiteral("DR MARCHAND"), QStringLiteral("Cabinet"), QString(), pravena + QStringLiteral("Patients.mdb"), {}}};
        auto *entry = new QAction(QStringLiteral("DR MARCHAND"), &w);
        w.mnuUser.append(entry);
        road("previewed attachment", [&] {
            show(w, id);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w.DisplayUnderWay(); }, 120000));
            ASSERT_EQ(w.lvAttachments->topLevelItemCount(), 1);
            w.lvAttachments_ItemClick(w.lvAttachments->topLevelItem(0));
            w.lvAttachments_Click();
            w.TXTextPreview->FinishLoading();
            w.ExportPJ->click();
        }, all, false);
        w.mnuUser.removeAll(entry);
        delete entry;
        UserTable = {{QStringLiteral("-> Vers tous les utilisateurs "), {}, {}, {}, {}}};
        if (HasFailure())
            break;
    }
    if (chosen.isEmpty()) {
        EXPECT_GT(answeredYes, 0) << "doubts answered Oui";
        EXPECT_GT(answeredNo, 0) << "doubts answered Non";
    }
    // ZeltoMessage lists no patient named from a report's body.
    zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
    for (const ArchiveClient::Patient &p : ArchiveClient::Patients(resultat, QStringLiteral("(NotRead=0 or NotRead=-1)"), QStringLiteral("-"), QString()))
        EXPECT_FALSE(p.nom.contains(QStringLiteral("DOCTEUR")) || p.nom.contains(QStringLiteral("INDICATION")) ||
                     p.prenom.contains(QStringLiteral("Fosfomycine")) || p.nom.contains(QStringLiteral("VALIDÉ")))
            << p.nom.toStdString() << " " << p.prenom.toStdString();
    zelto::dialogs::setBackend(previous);
}

// Two patients of one laboratory's mail, of one text and one date and without file numbers,
// the second declined. Exported again, only the first is named as filed before and the second
// is filed; a third export names both and, "Non", files nothing. ZeltoMessage lists each
// patient once, with their own result.
TEST_F(Carriers, TwoPatientsOfOneTextAndDateAreTwoResults)
{
    frmMain &w = startWith(false);
    const auto one = [](const char *code, const char *nom, const char *prenom, const char *born) {
        QStringList lines = practice_test::header(QString::fromUtf8(nom), QString::fromUtf8(prenom), QString::fromUtf8(born));
        lines[0] = QString::fromUtf8(code);
        lines[8].clear();
        return lines << QStringLiteral("Sérologie toxoplasmose : négative") << QStringLiteral("*FIN");
    };
    const QStringList text = one("P000401", "ROUX", "Céline", "01/06/1992") + one("P000402", "LEROY", "Inès", "17/09/1988") +
                             QStringList{QStringLiteral("*FIN FICHIER")};
    const qint64 id = receiveMail(mail("Serologies", {part("text/plain; charset=utf-8", text.join(QStringLiteral("\r\n")).toUtf8())}));
    const auto exported = [&] {
        return Conn.scalar(QStringLiteral("SELECT HPRIMExported FROM Mails WHERE id = ?"), {id}).toInt();
    };
    const auto exportShown = [&](const QList<bool> &windows, const QList<std::pair<int, const char *>> &boxes) {
        show(w, id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.DisplayUnderWay(); }, 60000));
        for (const auto &[answer, text] : boxes)
            scriptedDialogs().answerMessage(answer, QString::fromUtf8(text));
        for (const bool take : windows)
            scriptedDialogs().answerDialog(QStringLiteral("frmHPRIM"), [take](QDialog *d) {
                auto *matching = static_cast<frmHPRIM *>(d);
                take ? matching->Command1_Click() : matching->Command2_Click();
                return matching->result();
            });
        auto notice = std::make_shared<QString>();
        scriptedDialogs().answerDialog(QStringLiteral("frmAfficheMessage"), [notice](QDialog *) {
            *notice = frmAfficheMessage::instance().Text();
            return QDialog::Accepted;
        });
        const qsizetype before = scriptedDialogs().messageTexts().size();
        w.ExportHPRIM->click();
        EXPECT_TRUE(scriptedDialogs().allAnswered());
        return std::make_pair(scriptedDialogs().messageTexts().mid(before), *notice);
    };
    const auto names = [&] {
        QStringList out;
        for (const QSqlRecord &r : results())
            out << r.value(QStringLiteral("Nom")).toString();
        return out;
    };

    // ROUX taken, LEROY declined: the notice names him, the message stays to be exported.
    auto [asked, notice] = exportShown({true, false}, {});
    EXPECT_EQ(names(), QStringList{"ROUX"});
    EXPECT_TRUE(notice.contains(QStringLiteral("LEROY Inès"))) << notice.toStdString();
    EXPECT_EQ(exported(), 0);

    // Again: only ROUX's is named; "Non" files LEROY's alone, and the message is marked.
    std::tie(asked, notice) = exportShown({true}, {{zelto::dialogs::vbNo, "une seconde fois"}});
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("     - ROUX Céline (lignes 1 à 14"))) << asked[0].toStdString();
    EXPECT_FALSE(asked[0].contains(QStringLiteral("LEROY"))) << asked[0].toStdString();
    EXPECT_EQ(names(), QStringList({"ROUX", "LEROY"}));
    EXPECT_TRUE(notice.contains(QStringLiteral("n'ont pas été exportés une seconde fois"))) << notice.toStdString();
    EXPECT_EQ(exported(), -1);

    // Once more, after « recommencer » : both named, "Non" files nothing and says so.
    std::tie(asked, notice) = exportShown({}, {{zelto::dialogs::vbYes, "recommencer l'exportation"},
                                               {zelto::dialogs::vbNo, "une seconde fois"}});
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].contains(QStringLiteral("ROUX Céline")) && asked[1].contains(QStringLiteral("LEROY Inès")))
        << asked[1].toStdString();
    EXPECT_EQ(names(), QStringList({"ROUX", "LEROY"}));
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Aucun résultat n'a été exporté."))) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("Fichier")));

    // ZeltoMessage: each patient once, with their own result.
    zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb")), pj(hprim + QStringLiteral("PJ.mdb"));
    QStringList listed;
    for (const ArchiveClient::Patient &p : ArchiveClient::Patients(resultat, QStringLiteral("(NotRead=0 or NotRead=-1)"),
                                                                  QStringLiteral("-"), QString())) {
        listed << p.nom + u' ' + p.prenom + QStringLiteral(" (%1)").arg(p.nombre);
        for (const ArchiveClient::ResultEntry &e : ArchiveClient::Results(resultat, QStringLiteral("(NotRead=0 or NotRead=-1)"),
                                                                          QStringLiteral("-"), p)) {
            const ArchiveClient::ShownResult shown = ArchiveClient::LoadResult(resultat, pj, e.compteur);
            const QString shownText = ArchiveClient::ResultText(shown.texte, shown.html);
            EXPECT_TRUE(shownText.contains(p.nom) && shownText.contains(QStringLiteral("toxoplasmose")));
            EXPECT_FALSE(shownText.contains(p.nom == QLatin1String("ROUX") ? QStringLiteral("LEROY") : QStringLiteral("ROUX")));
        }
    }
    listed.sort();
    EXPECT_EQ(listed, QStringList({"LEROY Inès (1)", "ROUX Céline (1)"}));
}
