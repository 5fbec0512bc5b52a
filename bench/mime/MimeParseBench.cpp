// Parsing and decoding the generated corpus: every message parsed into its record and
// every attachment decoded, as receiving and storing do.  Where GMime 3 is installed the
// same run times it on the same corpus, decoding the same parts: the ratio of the two
// processor times is a headline figure. Then the largest message is parsed in a process of
// its own to measure its peak memory, held to four times the message.
#ifdef ZELTO_HAVE_GMIME
// Before Qt, whose "signals" keyword is a field name in GLib's headers.
#include <gmime/gmime.h>
#endif

#include "BenchRun.h"
#include "mailstore/mime/vbMime.h"
#include "mime/MimeCorpus.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const mimebench::Corpus &corpus()
{
    static const mimebench::Corpus c = mimebench::makeCorpus();
    return c;
}

void setCounters(benchmark::State &state)
{
    const auto &c = corpus();
    state.SetBytesProcessed(state.iterations() * c.totalBytes);
    state.SetItemsProcessed(state.iterations() * qint64(c.messages.size()));
}

void BM_ParseDecode_Zelto(benchmark::State &state)
{
    const auto &c = corpus();
    for (auto _ : state) {
        qsizetype decoded = 0;
        for (const QByteArray &m : c.messages) {
            MailRecord r;
            vbMime::ParseMail(m, r);
            decoded += r.Message.size() + r.HTMLMessage.size() + r.Subject.size() + r.From.size() + r.Date.size();
            for (const MailAttachment &a : r.Attachments)
                decoded += vbMime::DecodeAttachment(a.Lines).size();
        }
        benchmark::DoNotOptimize(decoded);
    }
    setCounters(state);
}
BENCHMARK(BM_ParseDecode_Zelto)->Unit(benchmark::kMillisecond)->MinTime(3);

#ifdef ZELTO_HAVE_GMIME
void decodePart(GMimeObject *, GMimeObject *object, gpointer data)
{
    auto &decoded = *static_cast<qsizetype *>(data);
    if (!GMIME_IS_PART(object))
        return;
    GMimePart *part = GMIME_PART(object);
    if (const char *name = g_mime_part_get_filename(part))
        decoded += qsizetype(std::strlen(name));
    if (GMIME_IS_TEXT_PART(object) && !g_mime_part_is_attachment(part)) {
        // A body: decoded and turned into text, as the record's bodies are.
        if (char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(object))) {
            decoded += qsizetype(std::strlen(text));
            g_free(text);
        }
        return;
    }
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return;
    GMimeStream *out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    decoded += qsizetype(g_mime_stream_length(out));
    g_object_unref(out);
}

void BM_ParseDecode_GMime(benchmark::State &state)
{
    const auto &c = corpus();
    for (auto _ : state) {
        qsizetype decoded = 0;
        for (const QByteArray &m : c.messages) {
            GMimeStream *stream = g_mime_stream_mem_new_with_buffer(m.constData(), size_t(m.size()));
            GMimeParser *parser = g_mime_parser_new_with_stream(stream);
            g_object_unref(stream);
            GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
            g_object_unref(parser);
            if (!message)
                continue;
            if (const char *subject = g_mime_message_get_subject(message))
                decoded += qsizetype(std::strlen(subject));
            benchmark::DoNotOptimize(g_mime_message_get_date(message));
            for (InternetAddressList *list : {g_mime_message_get_from(message), g_mime_message_get_to(message)}) {
                char *text = internet_address_list_to_string(list, nullptr, FALSE);
                decoded += text ? qsizetype(std::strlen(text)) : 0;
                g_free(text);
            }
            g_mime_message_foreach(message, decodePart, &decoded);
            g_object_unref(message);
        }
        benchmark::DoNotOptimize(decoded);
    }
    setCounters(state);
}
BENCHMARK(BM_ParseDecode_GMime)->Unit(benchmark::kMillisecond)->MinTime(3);
#endif
ZELTO_BENCH_FIGURE("MIME parse + decode of the corpus", "BM_ParseDecode_Zelto", "cpu_ms", 1.0, "BM_ParseDecode_GMime",
                   "GMime 3");

qint64 statusKb(const char *field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::strlen(field)));
    }
    return -1;
}

// The child: parse one message and decode its attachments; print the peak above the
// baseline in bytes.
int peakChild(const char *path)
{
    std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak from here
    const qint64 baseline = statusKb("VmRSS:");
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    QByteArray raw(f.size(), Qt::Uninitialized);
    if (f.read(raw.data(), raw.size()) != raw.size())
        return 1;
    MailRecord r;
    vbMime::ParseMail(raw, r);
    qsizetype decoded = 0;
    for (const MailAttachment &a : r.Attachments)
        decoded += vbMime::DecodeAttachment(a.Lines).size();
    benchmark::DoNotOptimize(decoded);
    std::printf("%lld\n", (statusKb("VmHWM:") - baseline) * 1024);
    return 0;
}

// False when the peak could not be measured or is beyond its bound.
bool measurePeak()
{
    const QByteArray &largest = corpus().messages[size_t(corpus().largestIndex)];
    QTemporaryDir dir;
    QFile f(dir.filePath("largest.eml"));
    if (!f.open(QIODevice::WriteOnly) || f.write(largest) != largest.size()) {
        std::printf("peak memory: the message could not be written\n");
        return false;
    }
    f.close();
    QProcess child;
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(), {"--peak-child", f.fileName()});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        std::printf("peak memory: the measuring process failed\n");
        return false;
    }
    const double peak = child.readAllStandardOutput().trimmed().toDouble();
    return benchrun::report({"MIME peak memory above the baseline, largest message", peak / 1048576.0, "MB", 4.0,
                             "the message", largest.size() / 1048576.0});
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--peak-child") == 0)
        return peakChild(argv[2]);
    const auto &c = corpus();
    std::printf("Corpus: %zu messages, %.1f MB, largest %.2f MB\n", c.messages.size(), c.totalBytes / 1048576.0,
                c.messages[size_t(c.largestIndex)].size() / 1048576.0);
#ifdef ZELTO_HAVE_GMIME
    g_mime_init();
#endif
    benchmark::Initialize(&argc, argv);
    int status = benchrun::run();
#ifndef ZELTO_HAVE_GMIME
    std::printf("GMime 3 was not found at build time (libgmime-3.0-dev): no peer\n");
#endif
    if (!measurePeak())
        status = 1;
    benchmark::Shutdown();
#ifdef ZELTO_HAVE_GMIME
    g_mime_shutdown();
#endif
    return status;
}
