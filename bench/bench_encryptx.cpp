// EnCryptX beside OpenSSL's Blowfish-CBC on the same buffers, in MB/s.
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

constexpr int64_t MB = 1 << 20;

} // namespace

BENCHMARK(EnCryptX_Encrypt)->Arg(MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSL_Encrypt)->Arg(MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);
BENCHMARK(EnCryptX_Decrypt)->Arg(MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSL_Decrypt)->Arg(MB)->Arg(64 * MB)->Unit(benchmark::kMillisecond);

ZELTO_BENCHMARK_MAIN()
