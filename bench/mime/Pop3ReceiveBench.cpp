// A full POP3 receive of the generated corpus from a local Dovecot: every message fetched
// over one connection and parsed into its record, as receiving does before storing.
// Where curl is installed the same run times curl fetching the same messages over one
// connection: the ratio of the two is a headline figure.
#include "BenchRun.h"
#include "mailstore/mime/vbMime.h"
#include "mime/MimeCorpus.h"
#include "support/DovecotServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using zelto::testing::DovecotServer;

const QString User = QStringLiteral("moi");
const QString Password = QStringLiteral("secret");
DovecotServer *server = nullptr;
int messageCount = 0;
qint64 corpusBytes = 0;
QString curlConfig;

void setCounters(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.SetBytesProcessed(state.iterations() * corpusBytes);
}

// One receive; false with the failure when it did not succeed.
bool receiveAll(QString *failure)
{
    vbMime mime;
    mime.setDelMail(false);
    bool done = false;
    QEventLoop loop;
    qsizetype records = 0;
    QObject::connect(&mime, &vbMime::RecordsReady, [&] {
        records += mime.MailRecords.size();
        mime.RecordsStored(QList<bool>(mime.MailRecords.size(), true));
    });
    QObject::connect(&mime, &vbMime::ReceivedSuccesful, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(&mime, &vbMime::MimeFailed, [&](const QString &text) {
        *failure = text;
        loop.quit();
    });
    int port = server->port();
    mime.GetMail(User, Password, server->address(), port);
    if (!done && failure->isEmpty())
        loop.exec();
    if (done && records != messageCount)
        *failure = QStringLiteral("%1 records for %2 messages").arg(records).arg(messageCount);
    return done && failure->isEmpty();
}

void BM_Receive_Zelto(benchmark::State &state)
{
    for (auto _ : state) {
        QString failure;
        if (!receiveAll(&failure)) {
            state.SkipWithError(failure.toLocal8Bit().constData());
            return;
        }
    }
    setCounters(state);
}

bool curlAll(QString *failure)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"-s", "-S", "-K", curlConfig, "-u", User + ":" + Password});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        *failure = QStringLiteral("curl failed: ") + QString::fromLocal8Bit(curl.readAllStandardError());
        return false;
    }
    return true;
}

void BM_Receive_Curl(benchmark::State &state)
{
    for (auto _ : state) {
        QString failure;
        if (!curlAll(&failure)) {
            state.SkipWithError(failure.toLocal8Bit().constData());
            return;
        }
    }
    setCounters(state);
}

// Real time: the work is shared with the server, and curl's with curl's process.
ZELTO_BENCH_FIGURE("POP3 receive of the corpus", "BM_Receive_Zelto", "time_ms", 0.8, "BM_Receive_Curl", "curl");

int logins()
{
    return int(server->log().count(QStringLiteral("Login: user=")));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString why = DovecotServer::unavailableReason();
    if (!why.isEmpty()) {
        std::printf("POP3 receive benchmark skipped: %s\n", qPrintable(why));
        return 0;
    }
    DovecotServer dovecot(QList<DovecotServer::User>{{User, Password}});
    server = &dovecot;
    if (!dovecot.error().isEmpty()) {
        // Installed and allowed, yet it did not start: nothing was measured.
        std::printf("POP3 receive benchmark failed: Dovecot did not start: %s\n", qPrintable(dovecot.error()));
        return 1;
    }
    {
        const mimebench::Corpus corpus = mimebench::makeCorpus();
        for (const QByteArray &m : corpus.messages)
            dovecot.deliver(User, m);
        messageCount = int(corpus.messages.size());
        corpusBytes = corpus.totalBytes;
    }
    std::printf("Dovecot on port %d holds %d messages, %.1f MB\n", dovecot.port(), messageCount,
                corpusBytes / 1048576.0);

    // The first receive lets Dovecot index the mailbox; it is not timed.
    QString failure;
    if (!receiveAll(&failure)) {
        std::printf("receive failed: %s\n%s\n", qPrintable(failure), qPrintable(dovecot.log()));
        return 1;
    }

    const bool haveCurl = !QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty();
    QTemporaryDir dir;
    if (haveCurl) {
        curlConfig = dir.filePath("urls.txt");
        QFile f(curlConfig);
        if (f.open(QIODevice::WriteOnly)) {
            for (int n = 1; n <= messageCount; ++n)
                f.write(QStringLiteral("url = \"pop3://127.0.0.1:%1/%2\"\noutput = \"/dev/null\"\n")
                            .arg(dovecot.port())
                            .arg(n)
                            .toUtf8());
        }
        benchmark::RegisterBenchmark("BM_Receive_Curl", BM_Receive_Curl)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    }
    benchmark::RegisterBenchmark("BM_Receive_Zelto", BM_Receive_Zelto)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

    benchmark::Initialize(&argc, argv);
    const int loginsBefore = logins();
    const int status = benchrun::run();
    std::printf("%d logins for the timed runs\n", logins() - loginsBefore);
    if (!haveCurl)
        std::printf("curl not installed: no peer\n");
    benchmark::Shutdown();
    return status;
}
