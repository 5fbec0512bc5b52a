// "Répondre à tous" on a message sent to very many people: the copy list without the user's
// own addresses and the sender, each address once (a linear search per address takes minutes);
// then the whole command on 100,000 recipients in ZeltoMail's window, from the click until
// the composer is started (the window's longest wait, "wait_ms"), and the composer opening
// on that request, in a process of its own as it runs: its window's longest wait from its
// showing until its boxes hold the recipients ("composer_wait_ms") and the time from its
// start until then ("composer_open_ms").
#include "apps/sendmail/frmMail.h"
#include "apps/sendmail/WholeLine.h"
#include "common/misc/Globals.h"
#include "common/procedures/ProgramProcedures.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/receive/ReceivedMail.h"
#include "platform/process/Process.h"
#include "LongestWait.h"
#include "MainWindowStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {


// `count` mailboxes as a laboratory's mailing list writes them: names beyond Windows-1252,
// quoted names holding commas, every tenth address again in other case, the user among them.
QString recipients(qsizetype count)
{
    QString field;
    for (qsizetype i = 0; i < count; ++i) {
        if (i % 10 == 9)
            field += QStringLiteral("PATIENT.%1@LABO.FR, ").arg(i - 5);
        else if (i % 1000 == 500)
            field += QStringLiteral("Moi <moi@cabinet.fr>, ");
        else
            field += QStringLiteral("\"Łukasz Œdème, n° %1\" <patient.%1@labo.fr>, ").arg(i);
    }
    return field;
}

void BM_ReplyAllRecipients(benchmark::State &state)
{
    const QString field = recipients(state.range(0));
    const QString own = QStringLiteral("§moi@cabinet.fr§secretariat@cabinet.fr§jean@labo.fr§");
    for (auto _ : state) {
        QString copy = ExtractAddresses(field, own);
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The composer's start, captured: its argument names the hand-over file.
class CapturingLauncher final : public zelto::process::Launcher {
public:
    bool start(const QString &, const QStringList &args, bool) override
    {
        arguments = args;
        return true;
    }
    QStringList arguments;
};

void settle(int ms)
{
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// The composer in a child process on `argument`: its window's longest wait and the time from
// its start until its boxes hold the recipients, in ms; -1 when it failed.
std::pair<double, double> composerWait(const QString &argument, qsizetype copyChars)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--composer"), argument, QString::number(copyChars)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return {-1, -1};
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    return {figures.value(0).toDouble(), figures.value(1).toDouble()};
}

void BM_ReplyAllWindow(benchmark::State &state)
{
    if (!startMainWindow()) {
        state.SkipWithError("ZeltoMail did not start");
        return;
    }
    frmMain &w = frmMain::instance();
    const int count = int(state.range(0));
    QByteArray to;
    for (int i = 0; i < count; ++i)
        to += (i ? ",\r\n " : "") + QByteArray("\"Patient ") + QByteArray::number(i) + "\" <patient." + QByteArray::number(i)
              + "@labo.fr>";
    MailRecord record;
    vbMime::ParseMail("From: Laboratoire <labo@labo-central.fr>\r\nTo: " + to
                          + "\r\nCc: cabinet@cabinet.fr, secretariat@cabinet.fr\r\nSubject: Information aux patients\r\n"
                            "Date: Tue, 05 Mar 2024 11:00:00 +0100\r\nMessage-ID: <liste" + QByteArray::number(count)
                          + "@labo-central.fr>\r\n\r\n"
                            "Fermeture le 1er mai.\r\n",
                      record);
    ReceivedMail::StoreRecords(Conn, {record}, QStringLiteral("Cabinet"), QDateTime::currentDateTime(), nullptr, true);
    const qint64 id = Conn.scalar(QStringLiteral("SELECT max(id) FROM Mails")).toLongLong();
    w.TV1_NodeClick(w.TV1_Node(QStringLiteral("Inbox1-§")));
    w.lvMessages_ItemClick(w.lvMessagesModel->index(w.lvMessagesModel->rowOfId(id), 0));
    settle(1000);
    if (w.ShownMessageId() != id) {
        state.SkipWithError("the message was not shown");
        return;
    }
    CapturingLauncher launcher;
    zelto::process::setLauncher(&launcher);
    LongestWait longest;
    double wait = 0, composer = 0, composerOpen = 0;
    for (auto _ : state) {
        launcher.arguments.clear();
        QElapsedTimer clock;
        clock.start();
        longest.start();
        w.cmgReplyAll_Click();
        while (launcher.arguments.isEmpty() && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        settle(300);
        wait = std::max(wait, longest.stop());
        if (launcher.arguments.size() != 1) {
            state.SkipWithError("the composer was not started");
            break;
        }
        state.PauseTiming();
        // The copy list: every recipient but the user, ";" between them.
        const qsizetype copyChars = QString::fromUtf8(to).count(u'@') * 12;
        const auto [composerWaited, opened] = composerWait(launcher.arguments.first(), copyChars);
        composer = std::max(composer, composerWaited);
        composerOpen = std::max(composerOpen, opened);
        state.ResumeTiming();
    }
    zelto::process::setLauncher(nullptr);
    state.counters["wait_ms"] = benchmark::Counter(wait);
    state.counters["composer_wait_ms"] = benchmark::Counter(composer);
    state.counters["composer_open_ms"] = benchmark::Counter(composerOpen);
}

// The composer's side: started on `argument` as ZeltoSendMail's main() starts it; prints its
// window's longest wait from its showing until its boxes hold the recipients, and the time
// from its start until then.
int composerChild(const QString &argument, qsizetype copyChars, const QElapsedTimer &sinceStart)
{
    frmMail::Form_Initialize(argument);
    frmMail &window = frmMail::instance();
    if (window.LoadFailed)
        return 1;
    LongestWait longest;
    longest.start();
    window.show();
    QTimer::singleShot(0, &window, [&window] { window.Form_Activate(); });
    QElapsedTimer clock;
    clock.start();
    while (window.txtBcc->wholeText().size() < copyChars && clock.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    const qint64 opened = sinceStart.elapsed();
    settle(500);
    const double wait = longest.stop();
    if (window.txtBcc->wholeText().size() < copyChars)
        std::printf("-1 -1\n");
    else
        std::printf("%.1f %lld\n", wait, static_cast<long long>(opened));
    return 0;
}

} // namespace

BENCHMARK(BM_ReplyAllRecipients)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// A message to ten people shows what the composer's start costs by itself.
BENCHMARK(BM_ReplyAllWindow)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && qstrcmp(argv[1], "--composer") == 0) {
        QElapsedTimer sinceStart;
        sinceStart.start();
        QApplication app(argc, argv);
        return composerChild(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3]), sinceStart);
    }
    QTemporaryDir home;
    useOwnFolders(home.path());
    QApplication app(argc, argv);
    installMainWindow(home.path());
    // Started through the capturing launcher, but it must be there to be started.
    QFile composer(home.path() + QStringLiteral("/program/ZeltoSendMail"));
    composer.open(QIODevice::WriteOnly);
    composer.setPermissions(composer.permissions() | QFileDevice::ExeOwner);
    composer.close();
    return runBenchmarks(argc, argv);
}
