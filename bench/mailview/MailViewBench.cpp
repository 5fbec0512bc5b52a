// The main window on a large mail database: opening a folder of 100,000 messages until
// its first rows are painted, switching between two such folders, and showing a message
// of 50 KB and of 8 MB (plain text, and HTML) and one with 30 attachments of 4 MB in the
// reading pane, until its text is shown. Large HTML comes in every shape a mail may take
// (many paragraphs, one big table, one line without a break, deep nesting): each prints the
// time to its beginning, the time to the whole, the window's longest wait from the click until the
// text view holds the whole ("wait_ms") and the peak memory of the display.
// Each shape is also read to its end in each view: the move to the end is pressed from the
// click on, until the last words are on screen; the window's longest wait meanwhile, the
// display's own memory and what stays after leaving the message are printed. "Fonte
// Courier" is ticked and unticked on a laid-out large page, and three messages of 10 MB are
// clicked in quick succession: the window's longest wait, the reader's place and the memory.
// Newsletters of 5 to 80 KB (layout tables nested 4 to 6 deep, a style sheet of classes) are
// shown one after the other: the window's longest wait for each (its 90th percentile over
// the set) and what stays after going to a small message.
// Pages of thousands of pictures (in one paragraph, floating) and one picture named 300 ways
// are shown and painted in each view; and a small message is chosen while a large one is
// built: the time until it is on show.
// ZeltoMail runs offscreen on a data.mdb filled here.
#include "common/misc/Globals.h"
#include "mailstore/db/MailDatabase.h"
#include "mainwindow/frmMain.h"
#include "platform/db/Template.h"
#include "platform/textcontrol/FittedPictures.h"
#include "platform/textcontrol/PageBuild.h"
#include "practice/hprim/MessageResults.h"
#include "LongestWait.h"
#include "MainWindowStart.h"
#include "ProgramFiles.h"
#include "support/Newsletter.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int FolderRows = 100000;
qint64 plainId = 0;
qint64 htmlId = 0;
qint64 largePlainId = 0;
qint64 largeHtmlId = 0;
qint64 attachmentsId = 0;
qint64 forwardId = 0;
enum Shape { Paragraphs, Table, OneLine, Nesting, ShapeCount };
qint64 shapeIds[ShapeCount] = {};
// Units of layout, each page within the length bounds (as in bench_hostile_mail).
enum Unit { Pictures, ManyPictures, Floats, Marks, BigType, ListItems, Siblings, UnitCount };
qint64 unitIds[UnitCount] = {};
constexpr int QuickCount = 3;
qint64 quickIds[QuickCount] = {};
constexpr qsizetype QuickBytes = 10 * 1024 * 1024;
constexpr qsizetype LargeBytes = 8 * 1024 * 1024;
constexpr int NewsletterCount = 200;
std::vector<qint64> newsletterIds;
qint64 smallLetterId = 0;
enum PictureShape { OneParagraph, Floating, LongRun, NamedManyWays, PictureShapeCount };
qint64 pictureIds[PictureShapeCount] = {};
const QString PictureWords = QStringLiteral("Fin des vignettes : œdème, 25 €");
constexpr int AttachmentCount = 30;
constexpr qsizetype AttachmentBytes = 4 * 1024 * 1024;
// A forwarded message of 8.1 MB, its results looked for whatever its size.
constexpr qsizetype ForwardBytes = 8100 * 1024;

QString bigText(qsizetype bytes)
{
    QString text;
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral("Ligne %1 : glycémie à jeun 1,02 g/l (0,70 - 1,10), créatinine 9 mg/l, "
                               "résultat contrôlé & validé <normal>\r\n")
                    .arg(i);
    return text;
}

// The words that end a shape's page.
QString lastWords(int shape)
{
    return QStringLiteral("Fin de la forme %1 : œdème, 25 €").arg(shape);
}

// An HTML page of about `bytes` in one of the shapes large mail takes.
QString shapedHtml(Shape shape, qsizetype bytes)
{
    const QString cell = QStringLiteral("glycémie 1,02 g/l ≥ 0,70 – œdème, Łukasz");
    QString html = QStringLiteral("<html><body>");
    html.reserve(bytes + 1024);
    switch (shape) {
    case Paragraphs: // 200,000 short paragraphs
        for (int i = 0; html.size() < bytes; ++i)
            html += QStringLiteral("<p>%1 %2</p>\r\n").arg(i).arg(cell.left(30));
        break;
    case Table: // one table of three columns
        html += QStringLiteral("<table border=\"1\">");
        for (int i = 0; html.size() < bytes; ++i)
            html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\r\n").arg(i).arg(cell, QStringLiteral("N"));
        html += QStringLiteral("</table>");
        break;
    case OneLine: // one paragraph without a line break
        html += QStringLiteral("<p>");
        for (int i = 0; html.size() < bytes; ++i)
            html += QStringLiteral("%1 %2 ").arg(i).arg(cell);
        html += QStringLiteral("</p>");
        break;
    case Nesting: { // blocks inside blocks, thousands deep, again and again
        constexpr int Depth = 2000;
        while (html.size() < bytes) {
            for (int d = 0; d < Depth; ++d)
                html += QStringLiteral("<div><span>") + QString::number(d) + QLatin1Char(' ');
            html += cell;
            for (int d = 0; d < Depth; ++d)
                html += QStringLiteral("</span></div>");
            html += QStringLiteral("\r\n");
        }
        break;
    }
    case ShapeCount:
        break;
    }
    return html + QStringLiteral("<p>") + lastWords(shape) + QStringLiteral("</p></body></html>");
}

// 4,000 pictures in one paragraph, 48,000 of them, 5,000 floating pictures, 15 letters of
// 15,000 combining marks, 200 KB in 192 px type, a list of 24,000 items, 100 sibling selectors
// that walk every paragraph before over 5,000 paragraphs.
QString unitHtml(Unit unit)
{
    QString html = QStringLiteral("<html><body><p>DEBUT DE PAGE</p>");
    const auto repeat = [&html](const QString &s, int n) {
        html.reserve(html.size() + s.size() * n);
        for (int i = 0; i < n; ++i)
            html += s;
    };
    switch (unit) {
    case Pictures: case ManyPictures:
        html += QStringLiteral("<p>");
        repeat(QStringLiteral("<img>"), unit == Pictures ? 4000 : 48000);
        html += QStringLiteral("</p>");
        break;
    case Floats:
        repeat(QStringLiteral("<p><img src=\"cid:logo\" style=\"float:left\">x</p>"), 5000);
        break;
    case Marks:
        for (int i = 0; i < 15; ++i)
            html += QStringLiteral("<p>") + QChar(u'a' + i) + QString(15000, QChar(0x0301)) + QStringLiteral("</p>");
        break;
    case BigType:
        html += QStringLiteral("<div style=\"font-size:192px\">");
        repeat(QStringLiteral("glycémie 1,02 g/l "), 200 * 1024 / 18);
        html += QStringLiteral("</div>");
        break;
    case ListItems:
        html += QStringLiteral("<ul>");
        repeat(QStringLiteral("<li>x</li>"), 24000);
        html += QStringLiteral("</ul>");
        break;
    case Siblings: {
        QString sheet = QStringLiteral("<style>");
        for (int i = 0; i < 100; ++i)
            sheet += QStringLiteral("h6.c%1 ~ p { color: red }\n").arg(i);
        html = QStringLiteral("<html><head>") + sheet + QStringLiteral("</style></head><body><p>DEBUT DE PAGE</p>");
        repeat(QStringLiteral("<p>x</p>"), 5000);
        break;
    }
    case UnitCount:
        break;
    }
    return html + QStringLiteral("<p>FIN DE PAGE</p></body></html>");
}

// A newsletter of about `bytes` in the common templates' shape (the tests' fixture, its
// article repeated), in 0 to 2 more layout tables of the full width.
QString newsletter(qsizetype bytes, std::mt19937 &random)
{
    static const QString letter = zelto::testing::newsletterLetter(QStringLiteral(ZELTO_SOURCE_DIR "/tests/fixtures"));
    const int wrappers = int(random() % 3);
    int articles = 1;
    while (zelto::testing::newsletter(letter, articles, wrappers).size() < bytes)
        ++articles;
    return zelto::testing::newsletter(letter, articles, wrappers);
}

// A page of pictures as crafted mail holds them: 4,000 in one paragraph (20 KB), 5,000
// floating ones, 48,000 in one paragraph (240 KB), and one inline picture (the part named
// "scan.png") named 300 ways.
QString picturePage(PictureShape shape)
{
    QString html = QStringLiteral("<html><body><p>Vignettes : glycémie ≥ 5 µg/l</p>");
    switch (shape) {
    case OneParagraph:
        html += QStringLiteral("<p>") + QStringLiteral("<img>").repeated(4000) + QStringLiteral("</p>");
        break;
    case Floating:
        for (int i = 0; i < 5000; ++i)
            html += QStringLiteral("<img src=\"logo%1.png\" style=\"float:left\">").arg(i % 10);
        break;
    case LongRun:
        html += QStringLiteral("<p>") + QStringLiteral("<img>").repeated(48000) + QStringLiteral("</p>");
        break;
    case NamedManyWays:
        html += QStringLiteral("<p><img src=\"cid:scan@cabinet.fr\"></p><p>");
        for (int i = 1; i <= 300; ++i)
            html += QStringLiteral("<img src=\"scan.png?%1\" width=\"48\" height=\"48\"> ").arg(i);
        html += QStringLiteral("</p>");
        break;
    case PictureShapeCount:
        break;
    }
    return html + QStringLiteral("<p>") + PictureWords + QStringLiteral("</p></body></html>");
}

// A scanned picture that does not compress: about 4.3 MB of PNG.
QByteArray scannedPicture()
{
    QImage picture(1200, 1200, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = 0xFF000000 | (random.generate() & 0xFFFFFF);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG", 0);
    return png;
}

// A memory figure of the process ("VmHWM": the peak since the last reset, "VmRSS": now) in MB.
double megabytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ':';
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Two folders of FolderRows received messages each, and the two large messages.
bool fillDatabase(const QString &dataFolder)
{
    zelto::db::createFromTemplate(QString::fromUtf8(qgetenv("ZELTO_PROGRAM_DIR")) + QStringLiteral("/data.sys"),
                                  dataFolder + QStringLiteral("data.mdb"));
    zelto::db::Database db(dataFolder + QStringLiteral("data.mdb"));
    MailDatabase::upgrade(db, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // The folders of the large messages and of the newsletters, in the tree before the start:
    // mail of a folder the tree does not show is moved back to the inbox.
    db.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Grand')"));
    db.exec(QStringLiteral("INSERT INTO InBox (Box) VALUES ('Lettres')"));
    sqlite3 *h = db.handle();
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    const char *sql = "INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Size, Box, NotRead, Priority, "
                      "Patient) VALUES ('Cabinet', 'moi@example.org', ?1, ?2, ?3, 'Bonjour', ?4, ?5, ?6, ?7, ?8)";
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK)
        return false;
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
    for (int folder = 0; folder < 2; ++folder) {
        const QByteArray box = folder == 0 ? QByteArray("§") : QByteArray("Archives");
        for (int i = 0; i < FolderRows; ++i) {
            const QByteArray from = QStringLiteral("labo%1@example.org").arg(i % 97).toUtf8();
            const QByteArray date = start.addSecs(qint64(i) * 60 + folder).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toUtf8();
            const QByteArray subject = QStringLiteral("Résultats d'analyses n°%1").arg(i).toUtf8();
            const QByteArray patient = i % 5 == 0 ? QStringLiteral("DUPONT Jean").toUtf8() : QByteArray();
            sqlite3_bind_text(st, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, date.constData(), int(date.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, subject.constData(), int(subject.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 4, 1000 + (i * 37) % 90000);
            sqlite3_bind_text(st, 5, box.constData(), int(box.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 6, i % 3 == 0 ? -1 : 0);
            sqlite3_bind_int(st, 7, i % 7 == 0 ? 1 : 3);
            sqlite3_bind_text(st, 8, patient.constData(), int(patient.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(st) != SQLITE_DONE)
                return false;
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    int second = 0;
    const auto addPlain = [&](const QString &text) {
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Size, Box) "
                               "VALUES ('Cabinet', 'moi', 'grand@example.org', ?, 'Texte', ?, ?, 'Grand')"),
                {QStringLiteral("2019/01/01 00:00:%1").arg(second++, 2, 10, QLatin1Char('0')), text, int(text.size())});
        return db.lastInsertId();
    };
    const auto addHtml = [&](const QString &text) {
        QString html = QStringLiteral("<html><body>");
        for (const QString &line : text.split(QStringLiteral("\r\n")))
            html += QStringLiteral("<p><b>") + line.toHtmlEscaped().left(12) + QStringLiteral("</b>") +
                    line.toHtmlEscaped().mid(12) + QStringLiteral("</p>\r\n");
        html += QStringLiteral("</body></html>");
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Size, Box) "
                               "VALUES ('Cabinet', 'moi', 'grand@example.org', ?, 'Page', 'Page', ?, ?, 'Grand')"),
                {QStringLiteral("2019/01/01 00:00:%1").arg(second++, 2, 10, QLatin1Char('0')), html, int(html.size())});
        std::fprintf(stderr, "HTML message of %lld bytes\n", static_cast<long long>(html.size()));
        return db.lastInsertId();
    };
    const QString text = bigText(50 * 1024);
    plainId = addPlain(text);
    htmlId = addHtml(text);
    const QString large = bigText(LargeBytes);
    largePlainId = addPlain(large);
    largeHtmlId = addHtml(large);
    for (int shape = 0; shape < ShapeCount; ++shape) {
        const QString html = shapedHtml(Shape(shape), LargeBytes);
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Size, Box) "
                               "VALUES ('Cabinet', 'moi', 'grand@example.org', ?, 'Forme', 'Forme', ?, ?, 'Grand')"),
                {QStringLiteral("2019/01/01 00:01:%1").arg(shape, 2, 10, QLatin1Char('0')), html, int(html.size())});
        shapeIds[shape] = db.lastInsertId();
    }
    for (int unit = 0; unit < UnitCount; ++unit) {
        const QString html = unitHtml(Unit(unit));
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Size, Box) "
                               "VALUES ('Cabinet', 'moi', 'grand@example.org', ?, 'Unites', 'Unites', ?, ?, 'Grand')"),
                {QStringLiteral("2019/01/01 00:03:%1").arg(unit, 2, 10, QLatin1Char('0')), html, int(html.size())});
        unitIds[unit] = db.lastInsertId();
    }
    // Three messages of 10 MB, clicked one after the other.
    for (int i = 0; i < QuickCount; ++i) {
        const QString html = shapedHtml(Paragraphs, QuickBytes);
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Size, Box) "
                               "VALUES ('Cabinet', 'moi', 'grand@example.org', ?, 'Dix', 'Dix', ?, ?, 'Grand')"),
                {QStringLiteral("2019/01/01 00:02:%1").arg(i, 2, 10, QLatin1Char('0')), html, int(html.size())});
        quickIds[i] = db.lastInsertId();
    }
    // Newsletters of 5 to 80 KB, and a short text beside them.
    std::mt19937 random(20240611);
    for (int i = 0; i < NewsletterCount; ++i) {
        const qsizetype bytes = 5 * 1024 + qsizetype(random() % (75 * 1024));
        const QString html = newsletter(bytes, random);
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Size, Box) "
                               "VALUES ('Cabinet', 'moi', 'lettre@example.org', ?, 'Lettre', 'Lettre', ?, ?, 'Lettres')"),
                {QStringLiteral("2019/02/01 00:%1:%2").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                 html, int(html.size())});
        newsletterIds.push_back(db.lastInsertId());
    }
    db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, Size, Box) "
                           "VALUES ('Cabinet', 'moi', 'collegue@example.org', '2019/03/01 00:00:00', 'Court', ?, 24, 'Lettres')"),
            {QStringLiteral("Bonjour, à demain. Łukasz")});
    smallLetterId = db.lastInsertId();
    for (int shape = 0; shape < PictureShapeCount; ++shape) {
        const QString html = picturePage(PictureShape(shape));
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Size, Box) "
                               "VALUES ('Cabinet', 'moi', 'vignettes@example.org', ?, 'Vignettes', 'Vignettes', ?, ?, 'Grand')"),
                {QStringLiteral("2019/01/01 00:03:%1").arg(shape, 2, 10, QLatin1Char('0')), html, int(html.size())});
        pictureIds[shape] = db.lastInsertId();
    }
    const QByteArray scan = scannedPicture();
    std::fprintf(stderr, "inline picture of %lld bytes\n", static_cast<long long>(scan.size()));
    db.exec(QStringLiteral("INSERT INTO attachments (email, filename, contentid, filedata) VALUES (?, 'scan.png', "
                           "'scan@cabinet.fr', ?)"),
            {pictureIds[NamedManyWays], scan});
    // A short text with thirty scanned reports of 4 MB each.
    attachmentsId = addPlain(QStringLiteral("Voici les comptes rendus."));
    QByteArray report(AttachmentBytes, '\0');
    for (qsizetype i = 0; i < report.size(); ++i)
        report[i] = char((i * 131 + i / 4096) & 0xff);
    for (int i = 0; i < AttachmentCount; ++i)
        db.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata) VALUES (?, ?, ?)"),
                {attachmentsId, QStringLiteral("compte-rendu-%1.pdf").arg(i + 1), report});
    // A forwarded message of 8.1 MB: two patients' results and a scanned report, enclosed.
    forwardId = addPlain(QStringLiteral("Je vous transfère les résultats."));
    QByteArray enclosed = "From: labo@example.org\r\nSubject: Resultats\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"sep\"\r\n\r\n--sep\r\n"
                          "Content-Type: text/plain\r\n\r\nVoici les resultats.\r\n";
    for (const char *patient : {"BERNARD", "PETIT"}) {
        const QByteArray result = QByteArray("CODE01\r\n") + patient + "\r\nJean\r\n1 rue\r\n\r\n69002 LYON\r\n"
                                  "12/04/1979\r\n1790469\r\nD1\r\n11/03/2024\r\nLAB\r\nDR\r\n   TSH   2,41\r\n*FIN\r\n";
        enclosed += QByteArray("--sep\r\nContent-Type: text/plain; name=\"") + patient +
                    ".txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + result.toBase64() + "\r\n";
    }
    // Its base64 lines (76 characters and CR LF).
    QByteArray raw((ForwardBytes - 16 * 1024) / 78 * 76 / 4 * 3, '\0');
    for (qsizetype i = 0; i < raw.size(); ++i)
        raw[i] = char((i * 131 + i / 4096) & 0xff);
    const QByteArray encoded = raw.toBase64();
    enclosed += "--sep\r\nContent-Type: application/pdf; name=\"scan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        enclosed += encoded.mid(at, 76) + "\r\n";
    enclosed += "--sep--\r\n";
    std::fprintf(stderr, "enclosed message of %lld bytes\n", static_cast<long long>(enclosed.size()));
    db.exec(QStringLiteral("INSERT INTO attachments (email, filename, filedata) VALUES (?, 'Resultats.eml', ?)"),
            {forwardId, enclosed});
    db.close();
    return true;
}

// Until the display under way has ended (its row read, its page built), the window's loop
// running; painted meanwhile as the user sees it.
void waitForDisplay(frmMain &w)
{
    while (w.DisplayUnderWay())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    w.HtmlMailText->FinishLoading();
}

// Chooses a folder node and paints the list: the time until its first rows are on screen.
void openFolder(frmMain &w, const QString &key)
{
    w.TV1_NodeClick(w.TV1_Node(key));
    w.lvMessages->viewport()->repaint();
}

void BM_OpenFolder(benchmark::State &state)
{
    frmMain &w = frmMain::instance();
    for (auto _ : state) {
        openFolder(w, QStringLiteral("Inbox1-§"));
        benchmark::DoNotOptimize(w.lvMessagesModel->rowCount());
    }
    if (w.lvMessagesModel->rowCount() != FolderRows)
        state.SkipWithError("the folder did not list every message");
}

// The list's own part: the ids of the folder in the list's order, sorted on the date
// (the default), the sender, the subject or the size, either way.
void BM_FillList(benchmark::State &state)
{
    MessageListModel model;
    model.setDatabase(&Conn);
    const MessageListModel::Sort sort{int(state.range(0)), true, state.range(1) != 0};
    for (auto _ : state)
        model.fill(QStringLiteral("Mails"), QStringLiteral("§"), sort);
}

// A click on a column header of an open folder: the same rows in another order.
void BM_SortRows(benchmark::State &state)
{
    MessageListModel model;
    model.setDatabase(&Conn);
    model.fill(QStringLiteral("Mails"), QStringLiteral("§"), {2, true, false});
    const int key = int(state.range(0));
    bool descending = false;
    for (auto _ : state) {
        descending = !descending;
        model.sortRows({key, true, descending});
    }
    if (model.rowCount() != FolderRows)
        state.SkipWithError("the folder did not list every message");
}

void BM_SwitchFolders(benchmark::State &state)
{
    frmMain &w = frmMain::instance();
    bool inbox = false;
    for (auto _ : state) {
        openFolder(w, inbox ? QStringLiteral("Inbox1-§") : QStringLiteral("Inbox-Archives"));
        inbox = !inbox;
    }
}

// The HTML view ticked or not, without the box's own handling (its security question).
void setWebView(frmMain &w, bool webView)
{
    w.CheckHTML->blockSignals(true);
    w.CheckHTML->setChecked(webView);
    w.CheckHTML->blockSignals(false);
}

// The row of message `id` in the folder of the large messages, shown in the web view or the
// text view; -1 when it is not listed.
int listedIn(frmMain &w, qint64 id, bool webView)
{
    openFolder(w, QStringLiteral("Inbox-Grand"));
    setWebView(w, webView);
    return w.lvMessagesModel->rowOfId(id);
}

// Notes when a view is first painted.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer &clock) : clock_(clock) {}
    qint64 at = -1;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && at < 0)
            at = clock_.nsecsElapsed();
        return false;
    }

private:
    const QElapsedTimer &clock_;
};

// The time from the display's start until the message's text is painted in the view
// (the web view for an HTML message shown there, else the text view): a large page
// shows its beginning while the whole is built. "whole_ms" is the time until the whole
// text is in the view, the display has ended and the page is laid out to its end;
// "peak_MB" the process's peak memory during the display, "display_MB" that peak above
// what the process held just before (the display's own share).
void BM_DisplayMessage(benchmark::State &state, const qint64 *id, bool webView, qsizetype bytes)
{
    frmMain &w = frmMain::instance();
    const int row = listedIn(w, *id, webView);
    if (row < 0) {
        state.SkipWithError("the large message is not listed");
        return;
    }
    QAbstractScrollArea *view = webView ? static_cast<QAbstractScrollArea *>(w.HtmlMail)
                                        : static_cast<QAbstractScrollArea *>(w.HtmlMailText);
    QElapsedTimer clock;
    FirstPaint painted(clock);
    view->viewport()->installEventFilter(&painted);
    double whole = 0;
    double peak = 0;
    double own = 0;
    double wait = 0;
    LongestWait longest;
    for (auto _ : state) {
        resetPeak();
        const double before = megabytes("VmRSS");
        painted.at = -1;
        clock.start();
        longest.start();
        w.DisplayMessage(row);
        view->viewport()->repaint();
        // The display ends once its row is read and the large page is whole.
        waitForDisplay(w);
        wait = std::max(wait, longest.stop());
        zelto::PageBuild::of(w.HtmlMail)->finish();
        // Laid out to its end, as when the user drags the scroll bar down.
        benchmark::DoNotOptimize((webView ? w.HtmlMail->document() : w.HtmlMailText->document())->size());
        whole += double(clock.nsecsElapsed()) / 1e6;
        const double reached = megabytes("VmHWM");
        peak = std::max(peak, reached);
        own = std::max(own, reached - before);
        state.SetIterationTime(double(painted.at) / 1e9);
    }
    view->viewport()->removeEventFilter(&painted);
    state.counters["whole_ms"] = benchmark::Counter(whole / double(state.iterations()));
    state.counters["wait_ms"] = benchmark::Counter(wait);
    state.counters["peak_MB"] = benchmark::Counter(peak);
    state.counters["display_MB"] = benchmark::Counter(own);
    setWebView(w, false);
    if (w.HtmlMailText->Text().isEmpty() && !webView)
        state.SkipWithError("the text was not shown");
    state.SetBytesProcessed(state.iterations() * bytes);
}

// A page of units of layout shown in the text view (at 150 % for the marks, as a reader
// zooms them) or the web view: "wait_ms" is the window's longest wait from the display's start
// until a second after the page is whole in the view, "display_MB" the peak memory above what
// the process held before.
void BM_DisplayUnits(benchmark::State &state, Unit unit, bool webView)
{
    frmMain &w = frmMain::instance();
    const int row = listedIn(w, unitIds[unit], webView);
    const int small = w.lvMessagesModel->rowOfId(plainId);
    if (row < 0 || small < 0) {
        state.SkipWithError("the messages are not listed");
        return;
    }
    const int zoom = w.HtmlMailText->zoom();
    if (unit == Marks && !webView)
        w.HtmlMailText->setZoom(150);
    const auto settle = [](int ms) {
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    };
    double wait = 0, own = 0, whole = 0;
    LongestWait longest;
    for (auto _ : state) {
        w.DisplayMessage(small);
        waitForDisplay(w);
        settle(1000);
        malloc_trim(0);
        const double before = megabytes("VmRSS");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        longest.start();
        w.DisplayMessage(row);
        while ((w.DisplayUnderWay() || w.HtmlMailText->Loading() || zelto::PageBuild::of(w.HtmlMail)->pending()) &&
               clock.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        // The layout that follows the page's arrival.
        settle(1000);
        wait = std::max(wait, longest.stop());
        own = std::max(own, megabytes("VmHWM") - before);
        whole = std::max(whole, ms);
        state.SetIterationTime(ms / 1e3);
    }
    w.HtmlMailText->setZoom(zoom);
    setWebView(w, false);
    state.counters["wait_ms"] = benchmark::Counter(wait);
    state.counters["whole_ms"] = benchmark::Counter(whole);
    state.counters["display_MB"] = benchmark::Counter(own);
    const QString shown = webView ? w.HtmlMail->toPlainText() : w.HtmlMailText->Text();
    if (!shown.contains(QStringLiteral("FIN DE PAGE")))
        state.SkipWithError("the page was not shown to its end");
}

// Whether the view shows the page's last words, without laying anything out.
bool showsEnd(QAbstractScrollArea *view, QTextDocument *doc, const QString &words)
{
    const QTextBlock last = doc->lastBlock();
    if (!last.text().contains(words) || !last.layout() || last.layout()->lineCount() == 0)
        return false;
    const QRectF r = doc->documentLayout()->blockBoundingRect(last);
    const int top = view->verticalScrollBar()->value();
    return r.bottom() > top && r.top() < top + view->viewport()->height();
}

// The time Qt takes to lay out `text` whole as plain paragraphs, `width` pixels wide in
// `font`: the peer of a large page's display. What it allocated is given back before the next
// measure.
double plainLayoutMs(QString text, const QFont &font, qreal width)
{
    QElapsedTimer clock;
    clock.start();
    {
        QTextDocument plain;
        plain.setUndoRedoEnabled(false);
        plain.setDefaultFont(font);
        plain.setTextWidth(width);
        plain.setPlainText(text);
        benchmark::DoNotOptimize(plain.documentLayout()->documentSize());
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    text = QString();
    malloc_trim(0);
    return ms;
}

// A click on the shape, then the move to the end pressed every 50 ms (Ctrl+End in the text
// view, End in the web view) until the last words are on screen; then a small message.
// "end_ms": click to the last words shown; "wait_ms": the window's longest wait from the
// click to then; "page_MB": the peak above what the process held before the click;
// "left_MB": what the process holds once the small message is shown, above that, the least of
// the runs: the allocator's scattered pages move the baseline by tens of MB either way from
// run to run (less than nothing is seen), while what the program keeps stays in each run.
// "own_wait_ms" is the wait less the time the window's thread stood ready for a processor
// another program held, "own_end_ms" the time to the last words times the share of the time
// its threads were ready to run that the process had a processor (LongestWait.h): the headline
// figures, which the machine's load does not stretch.
// "peer_ms" is the peer of the time to the last words, measured in the same iteration: the
// same words laid out plainly by Qt (the page's text, its paragraphs as the view has them, set
// as plain text in a document of the view's font and width and laid out whole), so that the
// machine's load weighs on both; "paired_end_ms" is the time to the last words of the
// iteration whose ratio to its peer is the worst.
void BM_ReadToEnd(benchmark::State &state, int shape, bool webView)
{
    const qint64 *id = &shapeIds[shape];
    const QString words = lastWords(shape);
    frmMain &w = frmMain::instance();
    openFolder(w, QStringLiteral("Inbox-Grand"));
    const int row = w.lvMessagesModel->rowOfId(*id);
    const int small = w.lvMessagesModel->rowOfId(plainId);
    if (row < 0 || small < 0) {
        state.SkipWithError("the messages are not listed");
        return;
    }
    setWebView(w, webView);
    QAbstractScrollArea *view = webView ? static_cast<QAbstractScrollArea *>(w.HtmlMail)
                                        : static_cast<QAbstractScrollArea *>(w.HtmlMailText);
    const auto document = [&] { return webView ? w.HtmlMail->document() : w.HtmlMailText->document(); };
    double end = 0, wait = 0, page = 0, ownEnd = 0, ownWait = 0, pairedEnd = 0, peer = 0;
    double left = std::numeric_limits<double>::max();
    bool reached = true;
    LongestWait longest;
    for (auto _ : state) {
        w.DisplayMessage(small);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        // What the process needs before the message: freed memory the allocator kept from
        // the shapes before is given back first.
        malloc_trim(0);
        const double before = megabytes("VmRSS");
        resetPeak();
        QElapsedTimer clock;
        qint64 shown = -1;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (shown >= 0)
                return;
            if (showsEnd(view, document(), words)) {
                shown = clock.nsecsElapsed();
                return;
            }
            QKeyEvent key(QEvent::KeyPress, Qt::Key_End, webView ? Qt::NoModifier : Qt::ControlModifier);
            QApplication::sendEvent(view, &key);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_End, webView ? Qt::NoModifier : Qt::ControlModifier);
            QApplication::sendEvent(view, &up);
            if (showsEnd(view, document(), words))
                shown = clock.nsecsElapsed();
        });
        const QHash<QString, SchedTimes> schedBefore = threadsSchedTimes();
        clock.start();
        longest.start();
        press.start(50);
        w.DisplayMessage(row);
        QElapsedTimer limit;
        limit.start();
        // Waiting as the window waits: a loop that spins would take the processor the page's
        // workers share with it.
        while (shown < 0 && limit.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        press.stop();
        const double share = runShareSince(schedBefore);
        wait = std::max(wait, longest.stop());
        ownWait = std::max(ownWait, longest.own());
        reached = reached && shown >= 0;
        end = std::max(end, double(shown) / 1e6);
        ownEnd = std::max(ownEnd, double(shown) * share / 1e6);
        page = std::max(page, megabytes("VmHWM") - before);
        // The peer: the same words, as the view has them; all it took is given back before
        // what the page leaves is measured.
        const double peerMs = plainLayoutMs(document()->toPlainText(), document()->defaultFont(), view->viewport()->width());
        w.DisplayMessage(small);
        settle.restart();
        while (settle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        left = std::min(left, std::max(0.0, megabytes("VmRSS") - before));
        if (shown >= 0 && (pairedEnd == 0 || double(shown) / 1e6 / peerMs > pairedEnd / peer)) {
            pairedEnd = double(shown) / 1e6;
            peer = peerMs;
        }
        state.SetIterationTime(double(std::max<qint64>(shown, 0)) / 1e9);
    }
    state.counters["end_ms"] = benchmark::Counter(end);
    state.counters["wait_ms"] = benchmark::Counter(wait);
    state.counters["page_MB"] = benchmark::Counter(page);
    state.counters["left_MB"] = benchmark::Counter(left);
    state.counters["own_end_ms"] = benchmark::Counter(ownEnd);
    state.counters["own_wait_ms"] = benchmark::Counter(ownWait);
    state.counters["paired_end_ms"] = benchmark::Counter(pairedEnd);
    state.counters["peer_ms"] = benchmark::Counter(peer);
    setWebView(w, false);
    if (!reached)
        state.SkipWithError("the last words were not shown within a minute");
}

// "Fonte Courier" ticked, then unticked, on the large page of paragraphs laid out in the text
// view, the reader in its middle. "tick_wait_ms", "untick_wait_ms": the window's longest wait
// from the click until the page is whole in the new font; "tick_ms", "untick_ms": that time;
// "font_MB": the peak above what the process held with the page shown. The paragraph at the
// top of the view must stay the reader's.
void BM_FixedFont(benchmark::State &state)
{
    frmMain &w = frmMain::instance();
    const int row = listedIn(w, shapeIds[Paragraphs], false);
    if (row < 0) {
        state.SkipWithError("the message is not listed");
        return;
    }
    w.Fonte->setChecked(false);
    w.SetFonte();
    double tickWait = 0, untickWait = 0, tick = 0, untick = 0, font = 0;
    bool kept = true;
    LongestWait longest;
    for (auto _ : state) {
        w.DisplayMessage(row);
        waitForDisplay(w);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        QScrollBar *bar = w.HtmlMailText->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        const int top = w.HtmlMailText->cursorForPosition(QPoint(0, 0)).block().blockNumber();
        malloc_trim(0);
        const double before = megabytes("VmRSS");
        resetPeak();
        double whole = 0;
        for (const bool on : {true, false}) {
            QElapsedTimer clock;
            clock.start();
            longest.start();
            w.Fonte->click();
            while (w.HtmlMailText->Loading())
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            QApplication::processEvents();
            const double wait = longest.stop();
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            (on ? tickWait : untickWait) = std::max(on ? tickWait : untickWait, wait);
            (on ? tick : untick) = std::max(on ? tick : untick, ms);
            whole += ms;
            kept = kept && w.Fonte->isChecked() == on &&
                   w.HtmlMailText->cursorForPosition(QPoint(0, 0)).block().blockNumber() == top;
        }
        font = std::max(font, megabytes("VmHWM") - before);
        state.SetIterationTime(whole / 1e3);
    }
    state.counters["tick_wait_ms"] = benchmark::Counter(tickWait);
    state.counters["untick_wait_ms"] = benchmark::Counter(untickWait);
    state.counters["tick_ms"] = benchmark::Counter(tick);
    state.counters["untick_ms"] = benchmark::Counter(untick);
    state.counters["font_MB"] = benchmark::Counter(font);
    if (!kept)
        state.SkipWithError("the reader's place was not kept");
}

// Three messages of 10 MB clicked one after the other, 100 ms apart, as the user's choices
// in the list: "wait_ms" is the window's longest wait from the first click until the last
// message is whole on show; "whole_ms" that time.
void BM_QuickClicks(benchmark::State &state)
{
    frmMain &w = frmMain::instance();
    openFolder(w, QStringLiteral("Inbox-Grand"));
    const int small = w.lvMessagesModel->rowOfId(plainId);
    int rows[QuickCount];
    for (int i = 0; i < QuickCount; ++i)
        rows[i] = w.lvMessagesModel->rowOfId(quickIds[i]);
    if (small < 0 || std::find(std::begin(rows), std::end(rows), -1) != std::end(rows)) {
        state.SkipWithError("the messages are not listed");
        return;
    }
    setWebView(w, false);
    const auto choose = [&w](int row) { w.lvMessages->setCurrentIndex(w.lvMessagesModel->index(row, 1)); };
    double wait = 0, whole = 0;
    bool shown = true;
    LongestWait longest;
    for (auto _ : state) {
        choose(small);
        waitForDisplay(w);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        QElapsedTimer clock;
        clock.start();
        longest.start();
        for (int i = 0; i < QuickCount; ++i) {
            choose(rows[i]);
            QElapsedTimer gap;
            gap.start();
            while (gap.elapsed() < 100)
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        while (w.DisplayUnderWay() || w.ShownMessageId() != quickIds[QuickCount - 1])
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        wait = std::max(wait, longest.stop());
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        whole = std::max(whole, ms);
        shown = shown && w.HtmlMailText->Text().endsWith(lastWords(Paragraphs));
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["wait_ms"] = benchmark::Counter(wait);
    state.counters["whole_ms"] = benchmark::Counter(whole);
    if (!shown)
        state.SkipWithError("the last message was not shown whole");
}

// The newsletters shown one after the other, in the text view or the web view, as the user
// reads them: "p90_wait_ms" is the 90th percentile, over the set, of the window's longest wait
// from the click until the page is whole and laid out and the window has been idle a moment
// ("max_wait_ms" the longest); "left_MB" what the process holds once a small message is shown
// after them, above what it held before the first.
void BM_Newsletters(benchmark::State &state, bool webView)
{
    frmMain &w = frmMain::instance();
    openFolder(w, QStringLiteral("Inbox-Lettres"));
    std::vector<int> rows;
    for (const qint64 id : newsletterIds)
        rows.push_back(w.lvMessagesModel->rowOfId(id));
    const int small = w.lvMessagesModel->rowOfId(smallLetterId);
    if (small < 0 || std::find(rows.begin(), rows.end(), -1) != rows.end()) {
        state.SkipWithError("the newsletters are not listed");
        return;
    }
    setWebView(w, webView);
    const auto idle = [](int ms) {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    };
    std::vector<double> waits;
    double left = 0, p90 = 0, longestWait = 0;
    LongestWait longest;
    for (auto _ : state) {
        w.DisplayMessage(small);
        waitForDisplay(w);
        idle(1000);
        malloc_trim(0);
        const double before = megabytes("VmRSS");
        waits.clear();
        QElapsedTimer clock;
        clock.start();
        for (const int row : rows) {
            longest.start();
            w.DisplayMessage(row);
            while (w.DisplayUnderWay() || w.HtmlMailText->Loading() || zelto::PageBuild::of(w.HtmlMail)->pending() ||
                   !zelto::PageBuild::of(webView ? static_cast<QTextEdit *>(w.HtmlMail) : w.HtmlMailText)->laidOut())
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            // What the window does once the page is in (pictures, painting) counts too.
            idle(150);
            waits.push_back(longest.stop());
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        w.DisplayMessage(small);
        waitForDisplay(w);
        idle(1000);
        left = std::max(left, megabytes("VmRSS") - before);
        std::sort(waits.begin(), waits.end());
        p90 = std::max(p90, waits[(waits.size() * 9 + 9) / 10 - 1]);
        longestWait = std::max(longestWait, waits.back());
    }
    state.counters["p90_wait_ms"] = benchmark::Counter(p90);
    state.counters["max_wait_ms"] = benchmark::Counter(longestWait);
    state.counters["left_MB"] = benchmark::Counter(left);
    setWebView(w, false);
}

// A page of pictures shown (a click on it), then painted as the user sees it with its
// pictures decoded: "wait_ms" is the window's longest wait from the click until then,
// "shown_ms" that time, "page_MB" the peak above what the process held before the click.
void BM_PicturePage(benchmark::State &state, PictureShape shape, bool webView)
{
    frmMain &w = frmMain::instance();
    const int row = listedIn(w, pictureIds[shape], webView);
    const int small = w.lvMessagesModel->rowOfId(plainId);
    if (row < 0 || small < 0) {
        state.SkipWithError("the messages are not listed");
        return;
    }
    QAbstractScrollArea *view = webView ? static_cast<QAbstractScrollArea *>(w.HtmlMail)
                                        : static_cast<QAbstractScrollArea *>(w.HtmlMailText);
    double wait = 0, shown = 0, page = 0;
    bool whole = true;
    LongestWait longest;
    for (auto _ : state) {
        w.DisplayMessage(small);
        waitForDisplay(w);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        malloc_trim(0);
        const double before = megabytes("VmRSS");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        longest.start();
        w.DisplayMessage(row);
        waitForDisplay(w);
        zelto::PageBuild::of(w.HtmlMail)->finish();
        view->viewport()->repaint();
        while (zelto::PicturesBeingDecoded() > 0)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        view->viewport()->repaint();
        wait = std::max(wait, longest.stop());
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        shown = std::max(shown, ms);
        page = std::max(page, megabytes("VmHWM") - before);
        whole = whole && (webView ? w.HtmlMail->toPlainText() : w.HtmlMailText->Text()).contains(PictureWords);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["wait_ms"] = benchmark::Counter(wait);
    state.counters["shown_ms"] = benchmark::Counter(shown);
    state.counters["page_MB"] = benchmark::Counter(page);
    setWebView(w, false);
    if (!whole)
        state.SkipWithError("the page was not shown whole");
}

// A message of 8 MB chosen in the list, then 300 ms later a small one, as the user's choices:
// "acted_ms" is the time from the second choice until the small message is on show and its
// display over; "wait_ms" the window's longest wait from the first choice until then.
void BM_ChoiceDuringLargeBuild(benchmark::State &state)
{
    frmMain &w = frmMain::instance();
    openFolder(w, QStringLiteral("Inbox-Grand"));
    const int large = w.lvMessagesModel->rowOfId(shapeIds[Paragraphs]);
    const int small = w.lvMessagesModel->rowOfId(plainId);
    const int other = w.lvMessagesModel->rowOfId(htmlId);
    if (large < 0 || small < 0 || other < 0) {
        state.SkipWithError("the messages are not listed");
        return;
    }
    setWebView(w, false);
    const auto choose = [&w](int row) { w.lvMessages->setCurrentIndex(w.lvMessagesModel->index(row, 1)); };
    const auto run = [](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    };
    double acted = 0, wait = 0;
    bool shown = true;
    LongestWait longest;
    for (auto _ : state) {
        choose(other);
        waitForDisplay(w);
        // The builds of the iteration before are over.
        while (zelto::PageBuild::anyBusy())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        run(1000);
        longest.start();
        choose(large);
        run(300);
        QElapsedTimer clock;
        clock.start();
        choose(small);
        while (w.DisplayUnderWay() || w.ShownMessageId() != plainId)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        wait = std::max(wait, longest.stop());
        acted = std::max(acted, ms);
        shown = shown && w.HtmlMailText->Text().startsWith(QStringLiteral("Ligne 0 : "));
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["acted_ms"] = benchmark::Counter(acted);
    state.counters["wait_ms"] = benchmark::Counter(wait);
    if (!shown)
        state.SkipWithError("the small message was not shown");
}

} // namespace

BENCHMARK(BM_OpenFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FillList)->ArgNames({"column", "descending"})->Args({2, 0})->Args({2, 1})->Args({0, 0})->Args({0, 1})
    ->Args({1, 0})->Args({1, 1})->Args({3, 0})->Args({3, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRows)->ArgName("column")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchFolders)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_DisplayMessage, plain_50KB, &plainId, false, 50 * 1024)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_DisplayMessage, html_50KB, &htmlId, false, 50 * 1024)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_DisplayMessage, plain_8MB, &largePlainId, false, LargeBytes)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_DisplayMessage, plain_8MB_web_view, &largePlainId, true, LargeBytes)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB, &largeHtmlId, false, LargeBytes)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB_web_view, &largeHtmlId, true, LargeBytes)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB_paragraphs, &shapeIds[Paragraphs], false, LargeBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB_table, &shapeIds[Table], false, LargeBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB_one_line, &shapeIds[OneLine], false, LargeBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB_nesting, &shapeIds[Nesting], false, LargeBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB_paragraphs_web_view, &shapeIds[Paragraphs], true, LargeBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB_table_web_view, &shapeIds[Table], true, LargeBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB_one_line_web_view, &shapeIds[OneLine], true, LargeBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_DisplayMessage, html_8MB_nesting_web_view, &shapeIds[Nesting], true, LargeBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadToEnd, paragraphs, Paragraphs, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadToEnd, table, Table, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadToEnd, one_line, OneLine, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadToEnd, nesting, Nesting, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadToEnd, paragraphs_web_view, Paragraphs, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadToEnd, table_web_view, Table, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadToEnd, one_line_web_view, OneLine, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ReadToEnd, nesting_web_view, Nesting, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
#define UNIT(name, unit)                                                                                          \
    BENCHMARK_CAPTURE(BM_DisplayUnits, name, unit, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1); \
    BENCHMARK_CAPTURE(BM_DisplayUnits, name##_web_view, unit, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
UNIT(pictures_4000, Pictures);
UNIT(pictures_48000, ManyPictures);
UNIT(floats_5000, Floats);
UNIT(marks_15x15000, Marks);
UNIT(type_192px_200KB, BigType);
UNIT(list_24000_items, ListItems);
UNIT(siblings_100_rules_5000, Siblings);
// Held to Qt's plain layout of the same words, measured in the same iteration. Reached: 0.9 to
// 3.0 for the pages of text (the load moves between ours and the peer's) and 3.3 to 5.5 for the
// page nested 2,000 deep (whose markup is most of it), at a load of 23 to 44; 1.5 to 2.0 s of
// the text view's own time for paragraphs and a table, 1.7 to 3.6 s the web view's (3.4 to 4.8 s
// before).
ZELTO_BENCH_FIGURE("8 MB page of text: click to its last words",
                   "BM_ReadToEnd/paragraphs|BM_ReadToEnd/table|BM_ReadToEnd/one_line|BM_ReadToEnd/paragraphs_web_view|"
                   "BM_ReadToEnd/table_web_view|BM_ReadToEnd/one_line_web_view",
                   "paired_end_ms", 4.0, "", "Qt's plain layout of its words", "peer_ms");
ZELTO_BENCH_FIGURE("8 MB page nested 2,000 deep: click to its last words", "BM_ReadToEnd/nesting|BM_ReadToEnd/nesting_web_view",
                   "paired_end_ms", 8.0, "", "Qt's plain layout of its words", "peer_ms");
ZELTO_BENCH_FIGURE("8 MB page: the window's longest wait", "BM_ReadToEnd", "own_wait_ms", 250);
// Reached: 153 to 243 MB, the web view's with its text view behind (which reads the same
// clean page); 0 to 57 MB left in single runs, at a load of 1 to 3.
ZELTO_BENCH_FIGURE("8 MB page: peak memory above idle", "BM_ReadToEnd", "page_MB", 300);
ZELTO_BENCH_FIGURE("8 MB page: memory left after it", "BM_ReadToEnd", "left_MB", 50);
BENCHMARK(BM_FixedFont)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_QuickClicks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_Newsletters, text_view, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Newsletters, web_view, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ChoiceDuringLargeBuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_PicturePage, pictures_4000_one_paragraph, OneParagraph, false)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_PicturePage, pictures_4000_one_paragraph_web_view, OneParagraph, true)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_PicturePage, floating_5000, Floating, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_PicturePage, floating_5000_web_view, Floating, true)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_PicturePage, pictures_48000_one_paragraph, LongRun, false)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_PicturePage, pictures_48000_one_paragraph_web_view, LongRun, true)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_PicturePage, one_picture_300_names, NamedManyWays, false)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_PicturePage, one_picture_300_names_web_view, NamedManyWays, true)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_DisplayMessage, attachments_30x4MB, &attachmentsId, false, AttachmentCount * AttachmentBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_DisplayMessage, forward_8MB, &forwardId, false, ForwardBytes)
    ->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useOwnFolders(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dataFolder = installMainWindow(home.path());

    QElapsedTimer filling;
    filling.start();
    if (!fillDatabase(dataFolder)) {
        std::fprintf(stderr, "the mail database could not be filled\n");
        return 1;
    }
    std::fprintf(stderr, "data.mdb with %d messages in two folders filled in %lld ms\n", 2 * FolderRows,
                 static_cast<long long>(filling.elapsed()));

    if (!startMainWindow()) {
        std::fprintf(stderr, "ZeltoMail did not start\n");
        return 1;
    }
    frmMain::instance().TV1_Set();

    return runBenchmarks(argc, argv);
}
