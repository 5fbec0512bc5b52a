// A full receive of the benchmark corpus from a local Dovecot into data.mdb, through the
// mail client's own code: the POP3 session parses every message, the records are stored
// with their decoded attachments and sorted by the rules, as the main window does.  The
// same run times the session alone (records received and parsed, nothing stored), and
// prints the ratio.  Needs root, as Dovecot does.
#include "mailstore/db/MailDatabase.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "mailstore/receive/RulesOnReceipt.h"
#include "mime/MimeCorpus.h"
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
#include <memory>
#include <unistd.h>

namespace {

const QString User = QStringLiteral("bench");
const QString Password = QStringLiteral("corpus");

std::unique_ptr<zelto::testing::DovecotServer> server;
qsizetype corpusBytes = 0;
qsizetype corpusCount = 0;
double sessionSeconds = 0;
double fullSeconds = 0;

// One receive of the whole mailbox (kept on the server). With a base, the records are
// stored and sorted; without, the session alone runs. False when the receive failed.
bool receive(zelto::db::Database *db)
{
    vbMime mime;
    mime.setDelMail(false);
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&mime, &vbMime::RecordsReady, &mime, [&] {
        if (!db) {
            mime.RecordsStored(QList<bool>(mime.MailRecords.size(), true));
            mime.ClearMails();
            return;
        }
        const auto result = ReceivedMail::StoreRecords(*db, mime.MailRecords, User);
        mime.RecordsStored(result.kept);
        mime.ClearMails();
        RèglesMessages(*db);
        if (result.stored != corpusCount)
            std::fprintf(stderr, "stored %d of %lld\n", result.stored, static_cast<long long>(corpusCount));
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
    mime.GetMail(User, Password, server->address(), port);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (!ok)
        loop.exec();
    return ok;
}

void BM_Receive(benchmark::State &state, bool store)
{
    if (!server) {
        state.SkipWithError("no Dovecot (run as root with dovecot-pop3d installed)");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        zelto::db::Database db;
        if (store) {
            QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/data.sys"), dir.filePath(QStringLiteral("data.sys")));
            MailDatabase::open(db, dir.path() + QLatin1Char('/'));
            MailDatabase::upgrade(db, QDate::currentDate().toString(Qt::ISODate));
            db.exec(QStringLiteral("INSERT INTO Regles (Ordre, Nom, Rule) VALUES (1, 'labo', ?)"),
                    {QStringLiteral("Si°Expéditeur°labo#¤Labo")});
        }
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        if (!receive(store ? &db : nullptr)) {
            state.SkipWithError("receive failed");
            return;
        }
        seconds += t.nsecsElapsed() / 1e9;
    }
    (store ? fullSeconds : sessionSeconds) = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * corpusCount);
    state.SetBytesProcessed(state.iterations() * corpusBytes);
    state.counters["messages/s"] =
        benchmark::Counter(double(corpusCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(BM_Receive, SessionOnly, false)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_Receive, IntoDataMdb, true)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (::geteuid() == 0) {
        const mimebench::Corpus corpus = mimebench::makeCorpus();
        server = std::make_unique<zelto::testing::DovecotServer>(
            QList<zelto::testing::DovecotServer::User>{{User, Password}});
        if (!server->error().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(server->error()));
            server.reset();
        } else {
            for (const QByteArray &m : corpus.messages)
                server->deliver(User, m);
            corpusBytes = corpus.totalBytes;
            corpusCount = qsizetype(corpus.messages.size());
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    if (sessionSeconds > 0 && fullSeconds > 0)
        std::printf("Full receive into data.mdb: %.0f messages/s, %.2f x the session alone (%.0f messages/s)\n",
                    double(corpusCount) / fullSeconds, fullSeconds / sessionSeconds,
                    double(corpusCount) / sessionSeconds);
    server.reset();
    benchmark::Shutdown();
    return 0;
}
