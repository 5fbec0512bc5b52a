// ZeltoMail on years of mail: bases of 10,000 and 100,000 (and, on demand, 1,000,000)
// received messages of realistic size (bodies of a few KB, HTML in some, attachments in
// some), against an empty base. Measured: the start until the main window is shown and
// until it answers (each start in a fresh process, with its peak memory), the first start
// after the upgrade that adds the unread index, a start that compacts the base, the unread
// count, a read mark, a folder switch, a sort on every column and the receipt of 500 new
// messages.
//
// The bases are generated once and kept in $ZELTO_BENCH_DATA (default: a folder under
// the system's temporary folder); ZELTO_BENCH_MILLION=1 adds the 1,000,000-message base
// (about 7 GB and a few minutes to generate the first time). The benchmarks of one base
// are named after its size: --benchmark_filter=/100000 keeps those of 100,000.
// ZELTO_BENCH_PACE_LOG=<file> appends each compaction's counts over time to that file (the
// form of tests/mailstore/db/compact-pace.txt, every 50 ms), to replay them through the
// estimator.
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mainwindow/frmMain.h"
#include "platform/db/Template.h"
#include "platform/error/VbError.h"
#include "BenchRun.h"
#include "MainWindowStart.h"
#include "ProgramFiles.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTextStream>
#include <QThread>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QElapsedTimer sinceMain;

// Where the messages of a base go: most are filed, a fifth stay in the inbox.
const char *const Folders[] = {"§", "Archives", "Archives", "Archives", "Laboratoire", "Radiologie", "§",
                               "Archives", "Courrier", "Archives"};

QByteArray resultText(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "Ligne " + QByteArray::number(i) +
                " : glycémie à jeun 1,02 g/l (0,70 - 1,10), créatinine 9 mg/l, ≥ 5 µg/l, contrôlé et validé\r\n";
    return text;
}

bool step(sqlite3 *h, const char *sql)
{
    if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(h));
    return false;
}

// A base of `count` received messages in `dataFolder`, as an up-to-date program leaves it:
// rows written straight into SQLite in one transaction, the indexes built once at the end
// by the upgrade.
bool generate(const QString &dataFolder, int count)
{
    const QString path = dataFolder + QStringLiteral("data.mdb");
    QFile::remove(path);
    zelto::db::createFromTemplate(QString::fromUtf8(qgetenv("ZELTO_PROGRAM_DIR")) + QStringLiteral("/data.sys"), path);
    zelto::db::Database db(path);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    MailDatabase::upgrade(db, today);
    sqlite3 *h = db.handle();
    for (const char *index : {"IdxRecievedMessage", "IdxMailsBoxDate", "IdxMailsBoxFrom", "IdxMailsBoxSubject",
                              "IdxMailsBoxSize", "IdxMailsUnread"})
        if (!step(h, ("DROP INDEX IF EXISTS " + QByteArray(index)).constData()))
            return false;
    if (!step(h, "PRAGMA journal_mode = OFF") || !step(h, "PRAGMA synchronous = OFF") || !step(h, "BEGIN"))
        return false;
    sqlite3_stmt *mail = nullptr;
    sqlite3_stmt *attachment = nullptr;
    const char *sql = "INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Message, HTMLMessage, Header, Size, "
                      "ToFull, NotRead, HPRIMExported, Priority, ReadConfirm, Box, RecievedDate, Patient, MessageKey) "
                      "VALUES ('Cabinet', 'cabinet@example.org', ?1, ?2, ?3, ?4, ?5, ?6, ?7, 'cabinet@example.org', "
                      "?8, 0, ?9, 0, ?10, ?11, ?12, ?13)";
    if (sqlite3_prepare_v2(h, sql, -1, &mail, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(h, "INSERT INTO attachments (email, filename, filedata) VALUES (?1, ?2, ?3)", -1,
                              &attachment, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(h));
        return false;
    }
    const QByteArray bodies[] = {resultText(30), resultText(45), resultText(60), resultText(20)};
    QByteArray html = "<html><body><table>";
    for (const QByteArray &line : resultText(40).split('\n'))
        html += "<tr><td><b>" + line.left(10) + "</b></td><td>" + line.mid(10) + "</td></tr>\n";
    html += "</table></body></html>";
    const QByteArray pdf(24 * 1024, 'P');
    const QDateTime start(QDate(2019, 1, 1), QTime(8, 0));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        const QDateTime when = start.addSecs(qint64(i) * 90);
        const QByteArray from = "laboratoire" + QByteArray::number(i % 211) + "@example.org";
        const QByteArray date = when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toUtf8();
        const QByteArray subject = "Résultats d'analyses n°" + QByteArray::number(i);
        const QByteArray &body = bodies[i % 4];
        const bool withHtml = i % 4 == 1;
        const QByteArray messageId = "<" + QByteArray::number(i) + ".bench@laboratoire.example.org>";
        QByteArray header = "Return-Path: <" + from + ">\r\nReceived: from mx.example.org by pop.example.org; " + date +
                            "\r\nMessage-ID: " + messageId + "\r\nFrom: " + from + "\r\nTo: cabinet@example.org\r\n"
                            "Subject: " + subject + "\r\nDate: " + date +
                            "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b" +
                            QByteArray::number(i) + "\"\r\nX-Mailer: laboratoire 4.2\r\n";
        header += QByteArray(400, 'x') + "\r\n";
        const QByteArray folder(Folders[i % 10]);
        // Half unread: a practice that reads its results in the patient files leaves most
        // of its mail unread here, and the unread count must not follow their number.
        const bool unread = i % 2 == 0;
        const QByteArray received = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        const QByteArray patient = i % 3 == 0 ? "DUPONT Jean " + QByteArray::number(i % 1000) : QByteArray();
        const QByteArray key = "mid:" + messageId;
        sqlite3_bind_text(mail, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(mail, 2, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(mail, 3, subject.constData(), int(subject.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(mail, 4, body.constData(), int(body.size()), SQLITE_STATIC);
        if (withHtml)
            sqlite3_bind_text(mail, 5, html.constData(), int(html.size()), SQLITE_STATIC);
        else
            sqlite3_bind_null(mail, 5);
        sqlite3_bind_text(mail, 6, header.constData(), int(header.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(mail, 7, int(header.size() + body.size() + (withHtml ? html.size() : 0) +
                                      (i % 20 == 0 ? pdf.size() * 4 / 3 : 0)));
        sqlite3_bind_int(mail, 8, unread ? -1 : 0);
        sqlite3_bind_int(mail, 9, i % 7 == 0 ? 1 : 3);
        sqlite3_bind_text(mail, 10, folder.constData(), int(folder.size()), SQLITE_STATIC);
        sqlite3_bind_text(mail, 11, received.constData(), int(received.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(mail, 12, patient.constData(), int(patient.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(mail, 13, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(mail) != SQLITE_DONE) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(h));
            return false;
        }
        sqlite3_reset(mail);
        if (i % 20 == 0) {
            const QByteArray name = "CR_" + QByteArray::number(i) + ".pdf";
            sqlite3_bind_int64(attachment, 1, sqlite3_last_insert_rowid(h));
            sqlite3_bind_text(attachment, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(attachment, 3, pdf.constData(), int(pdf.size()), SQLITE_STATIC);
            if (sqlite3_step(attachment) != SQLITE_DONE) {
                std::fprintf(stderr, "%s\n", sqlite3_errmsg(h));
                return false;
            }
            sqlite3_reset(attachment);
        }
        if (i > 0 && i % 100000 == 0)
            std::fprintf(stderr, "  %d messages, %lld s\n", i, static_cast<long long>(clock.elapsed() / 1000));
    }
    sqlite3_finalize(mail);
    sqlite3_finalize(attachment);
    for (const char *folder : {"Laboratoire", "Radiologie", "Courrier"})
        step(h, ("INSERT INTO InBox (Box) VALUES ('" + QByteArray(folder) + "')").constData());
    if (!step(h, "COMMIT"))
        return false;
    MailDatabase::upgrade(db, today);
    step(h, "CREATE TABLE BenchGenerated (Messages INTEGER, HalfUnread INTEGER)");
    step(h, ("INSERT INTO BenchGenerated VALUES (" + QByteArray::number(count) + ", 1)").constData());
    db.close();
    return true;
}

// The base of `count` messages, generated when missing.
QString baseFolder(int count)
{
    QString root = qEnvironmentVariable("ZELTO_BENCH_DATA");
    if (root.isEmpty())
        root = QDir::tempPath() + QStringLiteral("/zelto-bench");
    const QString folder = root + QStringLiteral("/base-%1/").arg(count);
    QDir().mkpath(folder);
    bool ready = false;
    if (QFile::exists(folder + QStringLiteral("data.mdb"))) {
        try {
            zelto::db::Database db(folder + QStringLiteral("data.mdb"));
            ready = db.hasTable(QStringLiteral("BenchGenerated"))
                    && db.scalar(QStringLiteral("SELECT Messages FROM BenchGenerated WHERE HalfUnread = 1")).toInt()
                           == count;
        } catch (const zelto::VbError &) {
        }
    }
    if (!ready) {
        std::fprintf(stderr, "generating a base of %d messages in %s\n", count, qPrintable(folder));
        QElapsedTimer clock;
        clock.start();
        if (!generate(folder, count))
            return {};
        std::fprintf(stderr, "  done in %lld s, %lld MB\n", static_cast<long long>(clock.elapsed() / 1000),
                     static_cast<long long>(QFileInfo(folder + QStringLiteral("data.mdb")).size() >> 20));
    }
    return folder;
}

// ---- one start in a child process ------------------------------------------------------

// Starts ZeltoMail on `dataFolder` (compacting it first when `compact`) and prints the
// milliseconds since main() until the window is shown and until the event loop is free
// again after its first activation, and the peak memory in KB.
int startChild(const QString &dataFolder, bool compact)
{
    MailClientSettings::Save(QStringLiteral("Database"), QStringLiteral("Path"), dataFolder);
    MailClientSettings::Save(QStringLiteral("Account"), QStringLiteral("CompactDB"),
                             compact ? QStringLiteral("1") : QStringLiteral("0"));
    Forms::SetEnder([](int) {});
    if (frmMain::Form_Initialize() != frmMain::StartResult::Started)
        return 1;
    const qint64 shown = sinceMain.elapsed();
    qint64 answering = -1;
    // A zero timer runs only when the event loop is free: the first one after the
    // activation is the first moment a click would be handled.
    std::function<void()> probe = [&] {
        if (MainWindowActivated && answering < 0)
            answering = sinceMain.elapsed();
        else
            QTimer::singleShot(0, probe);
    };
    QTimer::singleShot(0, probe);
    while (answering < 0 && sinceMain.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld %lld %ld\n", static_cast<long long>(shown), static_cast<long long>(answering), usage.ru_maxrss);
    std::fflush(stdout);
    ::_exit(answering < 0 ? 1 : 0);
}

struct StartTimes {
    double shown = 0, answering = 0, peakMB = 0;
    bool ok = false;
};

StartTimes startOnce(const QString &dataFolder, bool compact = false)
{
    QProcess child;
    QStringList args{QStringLiteral("--start-child"), dataFolder};
    if (compact)
        args << QStringLiteral("--compact");
    child.start(QCoreApplication::applicationFilePath(), args);
    StartTimes t;
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return t;
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 3)
        return t;
    t.shown = parts[0].toDouble() / 1000.0;
    t.answering = parts[1].toDouble() / 1000.0;
    t.peakMB = parts[2].toDouble() / 1024.0;
    t.ok = true;
    return t;
}

// Timed to the window shown; the time it answers and the peak memory as counters.
void timeStarts(benchmark::State &state, const QString &folder, bool compact, const std::function<void()> &before)
{
    for (auto _ : state) {
        if (before)
            before();
        const StartTimes t = startOnce(folder, compact);
        if (!t.ok) {
            state.SkipWithError("ZeltoMail did not start");
            return;
        }
        state.SetIterationTime(t.shown);
        state.counters["answering_ms"] = t.answering * 1000;
        state.counters["peak_MB"] = t.peakMB;
    }
}

void BM_StartShown(benchmark::State &state, QString folder)
{
    timeStarts(state, folder, false, {});
}

// The first start of a program that adds the unread index to a base without it.
void BM_StartAddingUnreadIndex(benchmark::State &state, QString folder)
{
    timeStarts(state, folder, false, [&folder] {
        zelto::db::Database db(folder + QStringLiteral("data.mdb"));
        db.exec(QStringLiteral("DROP INDEX IF EXISTS IdxMailsUnread"));
    });
}

// A start with the compaction option on (the base copied whole, then put in its place).
void BM_StartCompacting(benchmark::State &state, QString folder)
{
    timeStarts(state, folder, true, {});
}

// Nothing of an earlier compaction still on its way to disk, nor its old base still being
// freed (which a compaction leaves to a thread of its own): the free space stands still.
void settleDisk(const QString &folder)
{
    ::sync();
    QStorageInfo disk(folder);
    qint64 last = -1;
    for (QElapsedTimer waited; !waited.isValid() || waited.elapsed() < 120000;) {
        if (!waited.isValid())
            waited.start();
        disk.refresh();
        if (disk.bytesFree() == last)
            return;
        last = disk.bytesFree();
        QThread::msleep(2000);
    }
}

// The compaction's own estimate of the time left, as the splash shows it, against the time it
// really took: "left_ratio_min" and "left_ratio_max" are the extremes of figure shown / real
// time left over the moments it showed a figure with at least two seconds still to go (1 is
// exact; "a few seconds" is no figure), "outside" the share of those moments beyond 0.67 to
// 1.5, "shown" how many there were. --benchmark_repetitions gives several runs.
void BM_CompactTimeLeft(benchmark::State &state, QString folder)
{
    double lowest = 0, highest = 0, outside = 0, shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settleDisk(folder);
        state.ResumeTiming();
        struct Seen {
            MailDatabase::CompactProgressState state;
            qint64 left;
        };
        std::vector<Seen> seen;
        try {
            MailDatabase::CompactPace pace;
            MailDatabase::compact(folder, [&seen, &pace](const MailDatabase::CompactProgressState &s) {
                seen.push_back({s, pace.secondsLeft(s)});
            });
        } catch (const zelto::VbError &e) {
            state.SkipWithError(qPrintable(e.userText()));
            return;
        }
        // The last word comes once the base is replaced, on the same clock.
        const qint64 total = seen.empty() ? 0 : seen.back().state.elapsedMs;
        // The counts over time, to replay through the estimator.
        if (const QString log = qEnvironmentVariable("ZELTO_BENCH_PACE_LOG"); !log.isEmpty() && !seen.empty()) {
            QFile file(log);
            if (file.open(QIODevice::Append | QIODevice::Text)) {
                QTextStream out(&file);
                const MailDatabase::CompactProgressState &last = seen.back().state;
                out << "= " << QDateTime::currentDateTime().toString(Qt::ISODate) << ' ' << last.bytes << ' '
                    << last.rowSteps << ' ' << last.entrySteps << '\n';
                for (const Seen &s : seen)
                    out << s.state.elapsedMs << ' ' << s.state.read << ' ' << s.state.steps << ' ' << s.state.done
                        << ' ' << s.state.runMs << ' ' << s.state.waitMs << '\n';
            }
        }
        state.SetIterationTime(double(total) / 1000.0);
        lowest = 1e9;
        highest = 0;
        int figures = 0, beyond = 0;
        for (const Seen &s : seen) {
            const double real = double(total - s.state.elapsedMs) / 1000.0;
            if (s.left <= 0 || real < 2.0)
                continue;
            const double ratio = double(s.left) / real;
            lowest = std::min(lowest, ratio);
            highest = std::max(highest, ratio);
            ++figures;
            beyond += ratio < 0.67 || ratio > 1.5 ? 1 : 0;
        }
        shown = figures;
        outside = figures > 0 ? double(beyond) / figures : 0;
    }
    state.counters["left_ratio_min"] = lowest;
    state.counters["left_ratio_max"] = highest;
    state.counters["outside"] = outside;
    state.counters["shown"] = shown;
}

void BM_StartAnswering(benchmark::State &state, QString folder)
{
    for (auto _ : state) {
        const StartTimes t = startOnce(folder);
        if (!t.ok) {
            state.SkipWithError("ZeltoMail did not start");
            return;
        }
        state.SetIterationTime(t.answering);
    }
}

// ---- in this process, on one started window ---------------------------------------------

bool ensureStarted(const QString &folder)
{
    if (MainWindowActivated)
        return true;
    MailClientSettings::Save(QStringLiteral("Database"), QStringLiteral("Path"), folder);
    return startMainWindow(120000);
}

void openFolder(frmMain &w, const QString &key)
{
    w.TV1_NodeClick(w.TV1_Node(key));
    w.lvMessages->viewport()->repaint();
}

#define STARTED_ON(folder)                                                                                           \
    if (!ensureStarted(folder)) {                                                                                      \
        state.SkipWithError("ZeltoMail did not start");                                                              \
        return;                                                                                                        \
    }                                                                                                                  \
    frmMain &w = frmMain::instance()

void BM_UnreadCount(benchmark::State &state, QString folder)
{
    STARTED_ON(folder);
    for (auto _ : state)
        w.IsNewMsg();
}

void BM_MarkRead(benchmark::State &state, QString folder)
{
    STARTED_ON(folder);
    openFolder(w, QStringLiteral("Inbox1-§"));
    if (w.lvMessagesModel->rowCount() == 0) {
        state.SkipWithError("the inbox is empty");
        return;
    }
    w.lvMessages_ItemClick(w.lvMessagesModel->index(0, 0));
    bool read = false;
    for (auto _ : state) {
        read = !read;
        read ? w.mnulu_Click() : w.mnuNonLu_Click();
    }
}

void BM_SwitchFolder(benchmark::State &state, QString folder)
{
    STARTED_ON(folder);
    bool inbox = false;
    for (auto _ : state) {
        openFolder(w, inbox ? QStringLiteral("Inbox1-§") : QStringLiteral("Inbox-Archives"));
        inbox = !inbox;
    }
}

// A click on a column header of the inbox: every column, each way.
void BM_Sort(benchmark::State &state, QString folder)
{
    STARTED_ON(folder);
    openFolder(w, QStringLiteral("Inbox1-§"));
    const int column = int(state.range(0));
    for (auto _ : state) {
        w.lvMessages_ColumnClick(column);
        w.lvMessages->viewport()->repaint();
    }
}

// 500 new messages handed over by the mail reader, as at the end of a receipt: stored,
// filed by the rules, the unread folders and the list shown again.
int receiptSerial = 0;

void BM_Receive500(benchmark::State &state, QString folder)
{
    STARTED_ON(folder);
    openFolder(w, QStringLiteral("Inbox1-§"));
    const QByteArray body = resultText(40);
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 lastId = Conn.scalar(QStringLiteral("SELECT IFNULL(MAX(id), 0) FROM Mails")).toLongLong();
        QList<MailRecord> records;
        for (int i = 0; i < 500; ++i) {
            const int n = ++receiptSerial;
            MailRecord r;
            const QString id = QStringLiteral("<%1.%2.new@laboratoire.example.org>").arg(::getpid()).arg(n);
            r.From = QStringLiteral("nouveau%1@example.org").arg(n % 37);
            r.To = QStringLiteral("cabinet@example.org");
            r.Subject = QStringLiteral("Nouveau résultat n°%1").arg(n);
            r.Date = QDateTime::currentDateTime().addSecs(n).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
            r.Header = QStringLiteral("Message-ID: ") + id + QStringLiteral("\r\nFrom: ") + r.From +
                       QStringLiteral("\r\nSubject: ") + r.Subject;
            r.Message = QString::fromUtf8(body);
            r.Size = int(r.Header.size() + r.Message.size());
            r.Box = QStringLiteral("@");
            r.Priority = 3;
            r.Digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex();
            records.append(r);
        }
        w.Mime->MailRecords = records;
        state.ResumeTiming();
        {
            // The batch is stored on the store's thread; the window takes the result first.
            QEventLoop stored;
            QObject::connect(w.findChild<ReceivedMail::BackgroundStore *>(), &ReceivedMail::BackgroundStore::stored,
                             &stored, &QEventLoop::quit);
            w.Mime_RecordsReady();
            stored.exec();
        }
        state.PauseTiming();
        // The base stays the size it is for the next round.
        if (Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Mails WHERE id > ?"), {lastId}).toInt() != 500)
            state.SkipWithError("the 500 messages were not all stored");
        Conn.exec(QStringLiteral("DELETE FROM Mails WHERE id > ?"), {lastId});
        state.ResumeTiming();
    }
}

void registerFor(int count, const QString &folder)
{
    const std::string n = std::to_string(count);
    benchmark::RegisterBenchmark(("BM_StartAddingUnreadIndex/" + n).c_str(), BM_StartAddingUnreadIndex, folder)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_StartShown/" + n).c_str(), BM_StartShown, folder)
        ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_StartAnswering/" + n).c_str(), BM_StartAnswering, folder)
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_StartCompacting/" + n).c_str(), BM_StartCompacting, folder)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_CompactTimeLeft/" + n).c_str(), BM_CompactTimeLeft, folder)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_UnreadCount/" + n).c_str(), BM_UnreadCount, folder)->Unit(benchmark::kMillisecond);
    // The empty base has no message to mark.
    if (count > 0)
        benchmark::RegisterBenchmark(("BM_MarkRead/" + n).c_str(), BM_MarkRead, folder)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_SwitchFolder/" + n).c_str(), BM_SwitchFolder, folder)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Sort/" + n).c_str(), BM_Sort, folder)
        ->ArgName("column")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Receive500/" + n).c_str(), BM_Receive500, folder)
        ->Iterations(5)->Unit(benchmark::kMillisecond);
}

} // namespace

// One base in this process: its window benchmarks run on one start of ZeltoMail.
int runBase(int count, int argc, char **argv)
{
    const QString root = QDir::tempPath() + QStringLiteral("/zelto-bench-run-%1").arg(::getpid());
    // The settings, program and Windows folders of this base (its start children share them).
    useOwnFolders(root);
    QApplication app(argc, argv);
    copyProgramFiles(root + QStringLiteral("/program"));

    const QString folder = baseFolder(count);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "the base of %d messages could not be generated\n", count);
        return 1;
    }
    // The starts measure a base as this program leaves it (a base kept from an older run
    // gets its indexes here, once).
    {
        zelto::db::Database db(folder + QStringLiteral("data.mdb"));
        MailDatabase::upgrade(db, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }
    std::fprintf(stderr, "base of %d messages: %lld MB\n", count,
                 static_cast<long long>(QFileInfo(folder + QStringLiteral("data.mdb")).size() >> 20));
    registerFor(count, folder);

    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run();
    benchmark::Shutdown();
    if (frmMain::isLoaded())
        frmMain::instance().m_Exit_Click();
    QDir(root).removeRecursively();
    return status;
}

int main(int argc, char **argv)
{
    sinceMain.start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && qstrcmp(argv[1], "--start-child") == 0) {
        QApplication app(argc, argv);
        return startChild(QString::fromLocal8Bit(argv[2]), argc > 3 && qstrcmp(argv[3], "--compact") == 0);
    }
    if (argc >= 3 && qstrcmp(argv[1], "--base") == 0) {
        std::vector<char *> rest{argv[0]};
        rest.insert(rest.end(), argv + 3, argv + argc);
        int restCount = int(rest.size());
        return runBase(std::atoi(argv[2]), restCount, rest.data());
    }
    // One process per base, one after the other.
    QCoreApplication app(argc, argv);
    QList<int> sizes{0, 10000, 100000};
    if (qEnvironmentVariableIntValue("ZELTO_BENCH_MILLION") != 0)
        sizes.append(1000000);
    int status = 0;
    for (int count : sizes) {
        QStringList args{QStringLiteral("--base"), QString::number(count)};
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(), args);
        if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
            status = 1;
    }
    return status;
}
