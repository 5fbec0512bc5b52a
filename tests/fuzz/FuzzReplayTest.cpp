// Each fuzz target on its seeds and on the inputs that once made it fail (kept under
// tests/fixtures/fuzz/<target>/): a crash, a sanitizer report or a broken check fails here.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

extern "C" {
// The five fuzz entry points are declared with C linkage, so these names bind to them unmangled.
// The test treats any nonzero return as a failure, the same as a crash or a broken check.
int fuzz_mime_one(const std::uint8_t *data, std::size_t size);
int fuzz_charsets_one(const std::uint8_t *data, std::size_t size);
int fuzz_rtf_one(const std::uint8_t *data, std::size_t size);
int fuzz_hprim_one(const std::uint8_t *data, std::size_t size);
int fuzz_page_one(const std::uint8_t *data, std::size_t size);
}

TEST(FuzzReplay, SeedsAndFormerFailures)
{
    // Each target's name is used twice: as its subfolder under the seed corpus and as its
    // subfolder under the fixtures' fuzz folder. The function beside the name is fed every file in
    // both subfolders.
    const struct {
        const char *name;
        int (*one)(const std::uint8_t *, std::size_t);
    } targets[] = {{"mime", fuzz_mime_one},
                   {"charsets", fuzz_charsets_one},
                   {"rtf", fuzz_rtf_one},
                   {"hprim", fuzz_hprim_one},
                   {"page", fuzz_page_one}};
    for (const auto &t : targets) {
        // This counts files across both folders together. A target fails only when neither folder
        // yields a file, and a folder that does not exist simply lists none.
        int replayed = 0;
        for (const QString &folder : {QStringLiteral(ZELTO_FUZZ_CORPUS "/") + QLatin1String(t.name),
                                      QStringLiteral(ZELTO_FIXTURES_DIR "/fuzz/") + QLatin1String(t.name)}) {
            const QDir dir(folder);
            // Only regular files are replayed, and in name order, so every run feeds them in the
            // same sequence.
            for (const QFileInfo &file : dir.entryInfoList(QDir::Files, QDir::Name)) {
                SCOPED_TRACE(file.filePath().toStdString());
                QFile f(file.filePath());
                // An unreadable file stops the whole test here rather than being skipped.
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                const QByteArray bytes = f.readAll();
                EXPECT_EQ(t.one(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())), 0);
                ++replayed;
            }
        }
        EXPECT_GT(replayed, 0) << t.name << ": no seed";
    }
}
