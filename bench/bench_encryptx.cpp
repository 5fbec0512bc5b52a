// EnCryptX beside OpenSSL's Blowfish-CBC on the same buffers, in MB/s; and the two taking
// turns on 64 MB, the pair of the headline figures.
#include "crypt/EnCryptX.h"
#include "BenchRun.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

namespace {

const QString Key = QStringLiteral("Zk7#Lm2!Qx9@Tr4&W");

QByteArray plainOf(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 131) ^ (i >> 7));
    return data;
}

void EnCryptX_Encrypt(benchmark::State &state)
{
    const QByteArray plain = plainOf(state.range(0));
    EnCryptX x;
    x.Key(Key);
    for (auto _ : state) {
        QByteArray data = plain;
        x.EncryptByte(data);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void EnCryptX_Decrypt(benchmark::State &state)
{
    QByteArray frame = plainOf(state.range(0));
    EnCryptX x;
    x.EncryptByte(frame, Key);
    for (auto _ : state) {
        QByteArray data = frame;
        if (!x.DecryptByte(data))
            state.SkipWithError("decryption failed");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpenSSL_BF_CBC(benchmark::State &state, int direction)
{
    const QByteArray key = Key.toLatin1();
    BF_KEY bk;
    BF_set_key(&bk, int(key.size()), reinterpret_cast<const unsigned char *>(key.constData()));
    const QByteArray in = plainOf(state.range(0));
    QByteArray out(in.size(), Qt::Uninitialized);
    for (auto _ : state) {
        unsigned char iv[8] = {};
        BF_cbc_encrypt(reinterpret_cast<const unsigned char *>(in.constData()),
                       reinterpret_cast<unsigned char *>(out.data()), long(in.size()), &bk, iv, direction);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpenSSL_Encrypt(benchmark::State &state) { OpenSSL_BF_CBC(state, BF_ENCRYPT); }
void OpenSSL_Decrypt(benchmark::State &state) { OpenSSL_BF_CBC(state, BF_DECRYPT); }

// A pass of EnCryptX, then one of OpenSSL, on the same buffer, so that both meet the machine
// as it is then (one after the other, their ratio varies by a half on a loaded machine): the
// processor time of each per pass, "ours_ms" and "openssl_ms".
void Pair(benchmark::State &state, bool encrypt)
{
    const QByteArray plain = plainOf(state.range(0));
    EnCryptX x;
    x.Key(Key);
    QByteArray frame = plain;
    x.EncryptByte(frame, Key);
    const QByteArray key = Key.toLatin1();
    BF_KEY bk;
    BF_set_key(&bk, int(key.size()), reinterpret_cast<const unsigned char *>(key.constData()));
    QByteArray out(plain.size(), Qt::Uninitialized);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double start = benchrun::threadCpuMs();
        QByteArray data = encrypt ? plain : frame;
        if (encrypt)
            x.EncryptByte(data);
        else if (!x.DecryptByte(data))
            state.SkipWithError("decryption failed");
        benchmark::DoNotOptimize(data.data());
        const double between = benchrun::threadCpuMs();
        unsigned char iv[8] = {};
        BF_cbc_encrypt(reinterpret_cast<const unsigned char *>(plain.constData()),
                       reinterpret_cast<unsigned char *>(out.data()), long(plain.size()), &bk, iv,
                       encrypt ? BF_ENCRYPT : BF_DECRYPT);
        benchmark::DoNotOptimize(out.data());
        ours += between - start;
        theirs += benchrun::threadCpuMs() - between;
    }
    state.counters["ours_ms"] = ours / double(state.iterations());
    state.counters["openssl_ms"] = theirs / double(state.iterations());
}

void EncryptPair(benchmark::State &state) { Pair(state, true); }
void DecryptPair(benchmark::State &state) { Pair(state, false); }

constexpr int64_t MB = 1 << 20;

} // namespace

BENCHMARK(EnCryptX_Encrypt)->Arg(MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSL_Encrypt)->Arg(MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);
BENCHMARK(EnCryptX_Decrypt)->Arg(MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSL_Decrypt)->Arg(MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);
BENCHMARK(EncryptPair)->Arg(64 * MB)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(DecryptPair)->Arg(64 * MB)->Unit(benchmark::kMillisecond)->Iterations(4);
// Reached: 1.3 to 1.6 times OpenSSL's time to encrypt, 0.8 to 1.4 to decrypt, at a load of 20 to 45.
ZELTO_BENCH_FIGURE("EnCryptX encryption of 64 MB", "EncryptPair/67108864", "ours_ms", 2.0, "EncryptPair/67108864",
                   "OpenSSL Blowfish-CBC", "openssl_ms");
ZELTO_BENCH_FIGURE("EnCryptX decryption of 64 MB", "DecryptPair/67108864", "ours_ms", 2.0, "DecryptPair/67108864",
                   "OpenSSL Blowfish-CBC", "openssl_ms");

ZELTO_BENCHMARK_MAIN()
