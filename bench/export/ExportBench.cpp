// The export of a laboratory's daily file: one message holding the results of 500 patients,
// filed on a first day (no practice base: each result's header is checked in "Entête HPRIM"
// and taken with "Ok"). The processor time of each result, from one matching window to the
// next, at the start of the file and at its end: a flat pace keeps them alike.
#include "BenchRun.h"
#include "ProgramFiles.h"
#include "common/procedures/ArchiveDatabases.h"
#include "platform/db/Database.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/settings/Settings.h"
#include "practice/export/ExportRoad.h"
#include "practice/hprim/HprimText.h"
#include "practice/windows/frmHPRIM.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <numeric>
#include <optional>
#include <vector>

namespace {

using namespace zelto::dialogs;

// The user's part: each header taken as it is, the notice closed; the time of each header.
class Answers : public Backend {
public:
    int messageBox(const MessageBoxRequest &, QWidget *) override { return vbOK; }
    std::optional<QString> inputBox(const InputBoxRequest &, QWidget *) override { return std::nullopt; }
    QStringList fileDialog(const FileDialogRequest &, QWidget *) override { return {}; }
    int execDialog(QDialog *dialog) override
    {
        if (auto *matching = qobject_cast<frmHPRIM *>(dialog)) {
            headers.push_back(benchrun::threadCpuMs());
            matching->OKButton_Click();
            return matching->result();
        }
        return QDialog::Accepted;
    }
    std::vector<double> headers; // processor time at each matching window
};

// A laboratory's file: `patients` results of a dozen values each, one after another.
QStringList laboratoryFile(int patients)
{
    QStringList lines;
    for (int p = 0; p < patients; ++p) {
        const QString n = QString::number(p + 1);
        lines << QStringLiteral("P%1").arg(p + 1, 6, 10, QLatin1Char('0')) << QStringLiteral("PATIENT") + n
              << QStringLiteral("Éloïse") << QStringLiteral("%1 rue des Lilas").arg(p % 90 + 1) << QString()
              << QStringLiteral("75011 PARIS")
              << QStringLiteral("%1/%2/19%3").arg(p % 28 + 1, 2, 10, QLatin1Char('0')).arg(p % 12 + 1, 2, 10, QLatin1Char('0')).arg(40 + p % 60)
              << QStringLiteral("1620575011001") << QStringLiteral("D2026-%1").arg(p + 1, 5, 10, QLatin1Char('0'))
              << QStringLiteral("16/12/2026") << QStringLiteral("LAB001     LABO CENTRAL")
              << QStringLiteral("DR0001     DR MEDECIN");
        const char *const values[] = {"Glycémie", "Créatinine", "Urée", "Sodium", "Potassium", "Chlore",
                                      "Calcium", "Ferritine", "TSH", "Cholestérol total", "HDL", "LDL"};
        for (const char *v : values)
            lines << QStringLiteral("   %1").arg(QString::fromUtf8(v), -24) + QStringLiteral("%1  mmol/l   (3,5 - 5,0)").arg(p % 7 + 3);
        lines << QStringLiteral("*FIN");
    }
    lines << QStringLiteral("*FIN FICHIER");
    return lines;
}

// The process's resident memory, in MB.
double residentMb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    double kb = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> kb;
            break;
        }
    }
    return kb / 1024;
}

// The export for every user, into `hprim`, of a program folder without a practice base.
practice::ExportEnvironment environment(const QString &program, const QString &hprim)
{
    practice::ExportEnvironment env;
    env.programDir = program;
    env.workFolder = program + QStringLiteral("/Tmp/");
    env.hprimFolder = hprim;
    env.users = {{QStringLiteral("-> Vers tous les utilisateurs "), {}, {}, {}, {}}};
    return env;
}

// A laboratory's mail shown as an HPRIM result whose text is `lines`.
practice::ExportMessage laboratoryMessage(const QStringList &lines)
{
    practice::ExportMessage message;
    message.id = QStringLiteral("1");
    message.subject = QStringLiteral("Résultats du 16/12/2026");
    message.from = QStringLiteral("labo@labo-central.fr");
    message.date = QStringLiteral("2026/12/16 07:30:00");
    message.owner = QStringLiteral("cabinet");
    message.hprim = true;
    message.lines = lines;
    message.body = HprimText::BodyText(lines, 12);
    return message;
}

double mean(std::vector<double>::const_iterator from, std::vector<double>::const_iterator to)
{
    return to > from ? std::accumulate(from, to, 0.0) / double(to - from) : 0;
}

void BM_ExportOfADailyFile(benchmark::State &state)
{
    const int patients = int(state.range(0));
    QTemporaryDir root;
    useOwnFolders(root.path());
    const QString program = root.path() + QStringLiteral("/program");
    copyProgramFiles(program);
    QDir().mkpath(program + QStringLiteral("/Tmp"));
    const QStringList file = laboratoryFile(patients);
    double first = 0, last = 0, total = 0;
    int runs = 0;
    for (auto _ : state) {
        // The HPRIM folder as the options make it.
        const QString hprim = root.path() + QStringLiteral("/hprim%1/").arg(runs);
        QDir().mkpath(hprim);
        zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"),
                                     hprim);
        if (!OpenHprimDatabases()) {
            state.SkipWithError("the HPRIM folder's bases could not be made");
            break;
        }
        {
            zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
            UpgradeResultat(resultat);
        }
        practice::ExportEnvironment env = environment(program, hprim);
        practice::ExportMessage message = laboratoryMessage(file);
        Answers answers;
        Backend *previous = setBackend(&answers);
        const double start = benchrun::threadCpuMs();
        practice::ExportRoad road(env, message);
        const practice::ExportOutcome outcome = road.ExportShownMessage();
        total += benchrun::threadCpuMs() - start;
        setBackend(previous);
        if (outcome.results.size() != qsizetype(patients) || int(answers.headers.size()) != patients) {
            state.SkipWithError("the export did not file every result");
            break;
        }
        // The time of each result but the last: from its window to the next one's.
        std::vector<double> each;
        for (size_t i = 1; i < answers.headers.size(); ++i)
            each.push_back(answers.headers[i] - answers.headers[i - 1]);
        const auto tenth = std::max<std::ptrdiff_t>(1, std::ptrdiff_t(each.size()) / 10);
        first += mean(each.cbegin(), each.cbegin() + tenth);
        last += mean(each.cend() - tenth, each.cend());
        ++runs;
    }
    if (runs > 0) {
        state.counters["first_ms"] = first / runs;
        state.counters["last_ms"] = last / runs;
        state.counters["total_ms"] = total / runs;
    }
}

BENCHMARK(BM_ExportOfADailyFile)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

// The user's part on a mail that makes the road ask: the time and memory at its first window
// or question; then every doubt left out and the first result declined, which ends it.
class FirstWindow : public Backend {
public:
    int messageBox(const MessageBoxRequest &, QWidget *) override
    {
        seen();
        return vbNo;
    }
    std::optional<QString> inputBox(const InputBoxRequest &, QWidget *) override { return std::nullopt; }
    QStringList fileDialog(const FileDialogRequest &, QWidget *) override { return {}; }
    int execDialog(QDialog *dialog) override
    {
        seen();
        if (auto *matching = qobject_cast<frmHPRIM *>(dialog)) {
            matching->Command2_Click();
            return matching->result();
        }
        return QDialog::Accepted;
    }
    std::chrono::steady_clock::time_point start;
    double firstMs = -1;
    double rssMb = 0;

private:
    void seen()
    {
        if (firstMs >= 0)
            return;
        firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        rssMb = residentMb();
    }
};

// A result whose body of `lines` lines each nearly makes a header: names, birth dates and
// result dates where a header has them, every twelve-line window of it a candidate.
QStringList nearlyHeaders(int lines)
{
    QStringList file = {QStringLiteral("P000001"), QStringLiteral("BERNARD"), QStringLiteral("Élise"),
                        QStringLiteral("12 rue des Lilas"), QString(), QStringLiteral("75011 PARIS"),
                        QStringLiteral("12/04/1979"), QStringLiteral("1790475011002"), QStringLiteral("D2026-00001"),
                        QStringLiteral("16/12/2026"), QStringLiteral("LAB001     LABO CENTRAL"),
                        QStringLiteral("DR0001     DR MEDECIN")};
    const QString cycle[] = {QStringLiteral("12/03/2024"), QStringLiteral("MARTIN"), QStringLiteral("Élise"),
                             QStringLiteral("12/03/2024"), QStringLiteral("Résultats antérieurs"), QStringLiteral("≥ 5 µg/l")};
    for (int k = 0; k < lines; ++k)
        file << cycle[k % 6];
    file << QStringLiteral("*FIN");
    return file;
}

void BM_FirstWindowOfALargeMail(benchmark::State &state)
{
    QTemporaryDir root;
    useOwnFolders(root.path());
    const QString program = root.path() + QStringLiteral("/program");
    copyProgramFiles(program);
    QDir().mkpath(program + QStringLiteral("/Tmp"));
    const QString hprim = root.path() + QStringLiteral("/hprim/");
    QDir().mkpath(hprim);
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), hprim);
    if (!OpenHprimDatabases()) {
        state.SkipWithError("the HPRIM folder's bases could not be made");
        return;
    }
    double first = 0, memory = 0;
    int runs = 0;
    for (auto _ : state) {
        practice::ExportEnvironment env = environment(program, hprim);
        practice::ExportMessage message = laboratoryMessage(nearlyHeaders(int(state.range(0))));
        FirstWindow answers;
        Backend *previous = setBackend(&answers);
        const double before = residentMb();
        answers.start = std::chrono::steady_clock::now();
        practice::ExportRoad road(env, message);
        road.ExportShownMessage();
        setBackend(previous);
        if (answers.firstMs < 0) {
            state.SkipWithError("nothing was asked");
            break;
        }
        first += answers.firstMs;
        memory += answers.rssMb - before;
        ++runs;
    }
    if (runs > 0) {
        state.counters["first_ms"] = first / runs;
        state.counters["memory_MB"] = memory / runs;
    }
}

BENCHMARK(BM_FirstWindowOfALargeMail)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

// An HPRIM folder whose Resultat.mdb holds `rows` results of the laboratory's sender and day,
// each with its page and RTF copy as the export stores them, among them the results of
// laboratoryFile(filed) as the export wrote them. Made once per program.
QString archiveOfManyRows(const QString &root, int rows, int filed)
{
    static QString made;
    if (!made.isEmpty())
        return made;
    const QString hprim = root + QStringLiteral("/hprim-many/");
    QDir().mkpath(hprim);
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), hprim);
    if (!OpenHprimDatabases())
        return {};
    zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
    UpgradeResultat(resultat);
    const QString page = QStringLiteral("<html><body><pre>%1</pre></body></html>").arg(QString(900, QLatin1Char('x')));
    const QString rtf = QStringLiteral("{\\rtf1\\ansi %1}").arg(QString(900, QLatin1Char('y')));
    const QStringList file = laboratoryFile(filed);
    const QList<HprimText::ResultSpan> spans = HprimText::ResultSpans(file);
    QSqlQuery insert(resultat.connection());
    insert.prepare(QStringLiteral("INSERT INTO RESULTAT (CodePatient, Nom, Prenom, naissance, NumeroDossier, [date], TEXTE, "
                                  "[From], DateMail, Sujet, Owner, HtmlMessage, RtfMessage) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, 'labo@labo-central.fr', '2026/12/16 07:30:00', "
                                  "'Résultats du 16/12/2026', '-', ?, ?)"));
    resultat.begin();
    for (int k = 0; k < rows; ++k) {
        QStringList header;
        QString text;
        if (k < spans.size()) {
            header = file.mid(spans[k].first, 12);
            for (int i = spans[k].first; i < spans[k].end; ++i)
                text += file[i] + QStringLiteral("\r\n");
        } else {
            header = laboratoryFile(1).mid(0, 12);
            header[0] = QStringLiteral("X%1").arg(k);
            header[1] = QStringLiteral("AUTRE%1").arg(k);
            header[8] = QStringLiteral("X2026-%1").arg(k);
            text = header.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + QString(450, QLatin1Char('z')) +
                   QStringLiteral("\r\n*FIN\r\n");
        }
        for (const QVariant &v : {QVariant(header[0]), QVariant(header[1]), QVariant(header[2]), QVariant(header[6]),
                                  QVariant(header[8]), QVariant(header[9]), QVariant(text), QVariant(page), QVariant(rtf)})
            insert.addBindValue(v);
        if (!insert.exec())
            return {};
    }
    resultat.commit();
    made = hprim;
    return made;
}

// The export of a laboratory's file of `range(0)` patients, all filed before, beside an archive
// of 100,000 results of the same sender and day: the time and memory to its first question (the
// results filed before), which "Non" answers.
void BM_FirstWindowBesideManyRows(benchmark::State &state)
{
    const int patients = int(state.range(0));
    static QTemporaryDir root;
    useOwnFolders(root.path());
    const QString program = root.path() + QStringLiteral("/program");
    copyProgramFiles(program);
    QDir().mkpath(program + QStringLiteral("/Tmp"));
    const QString hprim = archiveOfManyRows(root.path(), 100000, 3000);
    if (hprim.isEmpty()) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    zelto::settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), QStringLiteral("HPRIMPath"), hprim);
    const QStringList file = laboratoryFile(patients);
    // The mail database, as the mail client holds it while it exports.
    static zelto::db::Database mail;
    if (!mail.isOpen()) {
        QFile::copy(program + QStringLiteral("/data.sys"), root.path() + QStringLiteral("/data.mdb"));
        mail.open(root.path() + QStringLiteral("/data.mdb"));
    }
    double first = 0, memory = 0;
    int runs = 0;
    for (auto _ : state) {
        practice::ExportEnvironment env = environment(program, hprim);
        env.mail = &mail;
        practice::ExportMessage message = laboratoryMessage(file);
        FirstWindow answers;
        Backend *previous = setBackend(&answers);
        const double before = residentMb();
        answers.start = std::chrono::steady_clock::now();
        practice::ExportRoad road(env, message);
        const practice::ExportOutcome outcome = road.ExportShownMessage();
        setBackend(previous);
        if (answers.firstMs < 0 || !outcome.results.isEmpty()) {
            state.SkipWithError("the results filed before were not asked about");
            break;
        }
        first += answers.firstMs;
        memory += answers.rssMb - before;
        ++runs;
    }
    if (runs > 0) {
        state.counters["first_ms"] = first / runs;
        state.counters["memory_MB"] = memory / runs;
    }
}

BENCHMARK(BM_FirstWindowBesideManyRows)->Arg(30)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
// From "Exporter HPRIM" to the question naming the results filed before, the worse of 30 and
// 3,000 patients, with 100,000 results of that sender and day in the archive.
ZELTO_BENCH_FIGURE("Export beside 100,000 filed results: first window", "BM_FirstWindowBesideManyRows", "first_ms", 1000);
ZELTO_BENCH_FIGURE("Export beside 100,000 filed results: memory at its first window", "BM_FirstWindowBesideManyRows",
                   "memory_MB", 100);
// From "Exporter HPRIM" to its first window or question, and what it took in memory meanwhile.
ZELTO_BENCH_FIGURE("Export of a mail of 200,000 nearly-header lines: first window", "BM_FirstWindowOfALargeMail/200000",
                   "first_ms", 1000);
ZELTO_BENCH_FIGURE("Export of a mail of 200,000 nearly-header lines: memory at its first window",
                   "BM_FirstWindowOfALargeMail/200000", "memory_MB", 40);
// The time of a result in the file's last tenth against its first tenth.
ZELTO_BENCH_FIGURE("Export of 500 results: a result at the end", "BM_ExportOfADailyFile/500", "last_ms", 1.5,
                   "BM_ExportOfADailyFile/500", "one at the start", "first_ms");

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int status = benchrun::run();
    benchmark::Shutdown();
    return status;
}
