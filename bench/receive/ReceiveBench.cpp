// A full receive of the benchmark corpus from a local Dovecot into data.mdb, through the
// mail client's own code: the POP3 session parses every message, the records are stored
// with their decoded attachments and sorted by the rules on the store's thread while the
// session receives on, as the main window does.  The same run times the session alone
// (records received and parsed, nothing stored), and prints the ratio.  One sender's
// results are received into an empty base and into one holding 100,000 of them (the
// duplicate look-up stays flat), and ten 30 MB messages show the resident peak a receive
// adds.  Needs root, as Dovecot does.
#include "BenchRun.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "mailstore/receive/RulesOnReceipt.h"
#include "mime/MimeCorpus.h"
#include "platform/db/Database.h"
#include "support/DovecotServer.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

const QString User = QStringLiteral("bench");
const QString Lab = QStringLiteral("labo");
const QString Large = QStringLiteral("large");
const QString Password = QStringLiteral("corpus");
constexpr int LabCount = 1500;
constexpr int LargeCount = 10;
constexpr qsizetype LargeBytes = 30 * 1024 * 1024;

std::unique_ptr<zelto::testing::DovecotServer> server;
qsizetype corpusBytes = 0;
qsizetype corpusCount = 0;
double sessionSeconds = 0;
double fullSeconds = 0;

// One result of a laboratory that writes every result under one sender and subject.
QByteArray labMessage(int n)
{
    return "From: Laboratoire <labo@bio.fr>\r\nTo: moi@cabinet.fr\r\nSubject: Resultats\r\n"
           "Date: Mon, 15 Jan 2024 "
           + QByteArray::number(n / 3600 % 24).rightJustified(2, '0') + ':'
           + QByteArray::number(n / 60 % 60).rightJustified(2, '0') + ':'
           + QByteArray::number(n % 60).rightJustified(2, '0') + " +0100\r\nMessage-ID: <" + QByteArray::number(n)
           + "@bio.fr>\r\n\r\nResultat " + QByteArray::number(n) + "\r\n"
           + QByteArray(2000, 'x') + "\r\n";
}

// A message with one attachment of `bytes` raw bytes (base64 in the message).
QByteArray largeMessage(int n, qsizetype bytes)
{
    QByteArray body = QByteArray(bytes * 3 / 4, char('a' + n)).toBase64();
    QByteArray lines;
    lines.reserve(body.size() + body.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < body.size(); i += 76)
        lines += body.mid(i, 76) + "\r\n";
    return "From: imagerie@radio.fr\r\nTo: moi@cabinet.fr\r\nSubject: Examen " + QByteArray::number(n)
           + "\r\nMessage-ID: <big" + QByteArray::number(n)
           + "@radio.fr>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
             "Content-Type: text/plain\r\n\r\nCi-joint.\r\n--b\r\nContent-Type: application/octet-stream; "
             "name=\"examen.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + lines + "--b--\r\n";
}

// The process's resident peak since the last reset, in bytes (Linux).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

qint64 residentKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// One receive of a whole mailbox (kept on the server). With a base, the batches are
// stored on the store's thread as they come and the rules run at the end, as the main
// window does; without, the session alone runs. False when the receive failed.
bool receive(const QString &user, zelto::db::Database *db, qsizetype expected)
{
    vbMime mime;
    mime.setDelMail(false);
    ReceivedMail::BackgroundStore store;
    QEventLoop loop;
    bool ok = false;
    int stored = 0;
    int waitMs = ReceivedMail::BaseWaitMs();
    QObject::connect(&mime, &vbMime::RecordsReady, &mime, [&] {
        if (!db) {
            mime.RecordsStored(QList<bool>(mime.MailRecords.size(), true));
            return;
        }
        store.start(db->path(), std::exchange(mime.MailRecords, {}), user, QDateTime::currentDateTime(), waitMs,
                    true);
    });
    QObject::connect(&store, &ReceivedMail::BackgroundStore::stored, &mime,
                     [&](const ReceivedMail::StoreResult &result, int left) {
                         waitMs = left;
                         stored += result.stored;
                         mime.RecordsStored(result.kept, !result.stop);
                     });
    QObject::connect(&mime, &vbMime::ReceivedSuccesful, &loop, [&] {
        ok = true;
        loop.quit();
    });
    QObject::connect(&mime, &vbMime::MimeFailed, &loop, [&](const QString &text) {
        std::fprintf(stderr, "receive failed: %s\n", qPrintable(text));
        loop.quit();
    });
    int port = server->port();
    mime.GetMail(user, Password, server->address(), port);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (!ok)
        loop.exec();
    if (ok && db) {
        RèglesMessages(*db);
        if (stored != expected)
            std::fprintf(stderr, "stored %d of %lld\n", stored, static_cast<long long>(expected));
    }
    return ok;
}

// A fresh data.mdb in `dir`, upgraded, with one rule.
void freshBase(QTemporaryDir &dir, zelto::db::Database &db)
{
    QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/data.sys"), dir.filePath(QStringLiteral("data.sys")));
    MailDatabase::open(db, dir.path() + QLatin1Char('/'));
    MailDatabase::upgrade(db, QDate::currentDate().toString(Qt::ISODate));
    db.exec(QStringLiteral("INSERT INTO Regles (Ordre, Nom, Rule) VALUES (1, 'labo', ?)"),
            {QStringLiteral("Si°Expéditeur°labo#¤Labo")});
}

// `rows` messages of the laboratory's sender, already stored (other results of it).
void storeEarlierResults(zelto::db::Database &db, int rows)
{
    MailRecord like;
    vbMime::ParseMail(labMessage(0), like);
    zelto::db::Transaction t(db);
    for (int i = 0; i < rows; ++i)
        db.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], [Date], Subject, Header, Box, MessageKey) "
                               "VALUES (?, ?, ?, ?, ?, ?, '§', ?)"),
                {Lab, like.To, like.From, QStringLiteral("2020/01/01 00:00:00"), like.Subject, like.Header,
                 QStringLiteral("mid:<old%1@bio.fr> raw:%1").arg(i)});
    t.commit();
}

// Messages and bytes delivered to each user's mailbox.
struct Mailbox {
    qsizetype count = 0;
    qsizetype bytes = 0;
};
std::map<QString, Mailbox> mailboxes;

void BM_Receive(benchmark::State &state, const QString &user, bool store, int earlierRows)
{
    const Mailbox box = mailboxes[user];
    double seconds = 0;
    qint64 peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        zelto::db::Database db;
        if (store)
            freshBase(dir, db);
        if (earlierRows > 0)
            storeEarlierResults(db, earlierRows);
        // Freed memory of earlier runs goes back to the system, so that it does not hide
        // what this receive needs.
        ::malloc_trim(0);
        const qint64 before = residentKb("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        if (!receive(user, store ? &db : nullptr, box.count)) {
            state.SkipWithError("receive failed");
            return;
        }
        seconds += t.nsecsElapsed() / 1e9;
        peakKb = std::max(peakKb, residentKb("VmHWM:") - before);
    }
    if (user == User)
        (store ? fullSeconds : sessionSeconds) = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * box.count);
    state.SetBytesProcessed(state.iterations() * box.bytes);
    state.counters["messages/s"] =
        benchmark::Counter(double(box.count) * double(state.iterations()), benchmark::Counter::kIsRate);
    // What the receive added to the resident peak.
    state.counters["peak MB"] = double(peakKb) / 1024.0;
}

} // namespace

BENCHMARK_CAPTURE(BM_Receive, SessionOnly, User, false, 0)
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_Receive, IntoDataMdb, User, true, 0)
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// One sender's results into an empty base and into one that holds 100,000 of them.
BENCHMARK_CAPTURE(BM_Receive, LabIntoEmptyBase, Lab, true, 0)
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_Receive, LabWith100000FromSender, Lab, true, 100000)
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// Ten messages of 30 MB: the peak stays near one message, not the mailbox.
BENCHMARK_CAPTURE(BM_Receive, TenLargeIntoDataMdb, Large, true, 0)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // A machine without Dovecot (or a user who cannot start it) measures nothing here; a
    // Dovecot that should start and does not is a failure.
    const QString why = zelto::testing::DovecotServer::unavailableReason();
    if (!why.isEmpty()) {
        std::printf("receive benchmark skipped: %s\n", qPrintable(why));
        return 0;
    }
    server = std::make_unique<zelto::testing::DovecotServer>(QList<zelto::testing::DovecotServer::User>{
        {User, Password}, {Lab, Password}, {Large, Password}});
    if (!server->error().isEmpty()) {
        std::fprintf(stderr, "receive benchmark failed: Dovecot did not start: %s\n", qPrintable(server->error()));
        return 1;
    }
    const auto deliver = [](const QString &user, const QByteArray &m) {
        server->deliver(user, m);
        ++mailboxes[user].count;
        mailboxes[user].bytes += m.size();
    };
    {
        const mimebench::Corpus corpus = mimebench::makeCorpus();
        for (const QByteArray &m : corpus.messages)
            deliver(User, m);
    }
    for (int i = 0; i < LabCount; ++i)
        deliver(Lab, labMessage(i));
    for (int i = 0; i < LargeCount; ++i)
        deliver(Large, largeMessage(i, LargeBytes));
    corpusBytes = mailboxes[User].bytes;
    corpusCount = mailboxes[User].count;
    const int status = benchrun::run();
    if (sessionSeconds > 0 && fullSeconds > 0)
        std::printf("Full receive into data.mdb: %.0f messages/s, %.2f x the session alone (%.0f messages/s)\n",
                    double(corpusCount) / fullSeconds, fullSeconds / sessionSeconds,
                    double(corpusCount) / sessionSeconds);
    server.reset();
    benchmark::Shutdown();
    return status;
}
