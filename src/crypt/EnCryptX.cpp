/*
 * Implements EnCryptX's byte, text and file forms on one key schedule held in P_ and S_. Key()
 * rebuilds that schedule from the initial tables whenever the key text changes. EncryptByte builds
 * the frame in place and runs encryptCbc over it; DecryptByte runs decryptCbc, then checks the
 * length word to accept the result or wipe it. The string and file forms convert text or read a
 * file and then call these two, so they all share the current key, and a call with an empty key
 * reuses the last one. ProgressRun carries each run's percent events and the shared progress
 * window between the loop and its caller.
 */
#include "crypt/EnCryptX.h"

#include "common/misc/Wait.h"
#include "crypt/BlowfishTables.h"
#include "crypt/frmEncryption.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/profile/Profile.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Hex.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <exception>

// BuiltInKey's fallback. Frames made with it decrypt only with this same text, so the text is part
// of the shared format.
const QString EnCryptX::DefaultBuiltInKey = QStringLiteral("Zk7#Lm2!Qx9@Tr4&W");
const QString EnCryptX::WrongKeyMessage = QStringLiteral("Décryptage impossible : la clef ne correspond pas.");

namespace {

// Round function: the four bytes of x, high byte first, index boxes 0 to 3, and the results
// combine as ((S0 + S1) ^ S2) + S3 with 32-bit wraparound.
inline std::uint32_t F(const std::uint32_t (&S)[4][256], std::uint32_t x)
{
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

// P[0] whitens the left input, P[1] to P[16] serve one round each, and P[17] whitens the output;
// the halves leave swapped.
inline void encryptWords(const std::uint32_t *P, const std::uint32_t (&S)[4][256], std::uint32_t &left,
                         std::uint32_t &right)
{
    std::uint32_t L = left ^ P[0];
    std::uint32_t R = right;
    R ^= F(S, L) ^ P[1];
    L ^= F(S, R) ^ P[2];
    R ^= F(S, L) ^ P[3];
    L ^= F(S, R) ^ P[4];
    R ^= F(S, L) ^ P[5];
    L ^= F(S, R) ^ P[6];
    R ^= F(S, L) ^ P[7];
    L ^= F(S, R) ^ P[8];
    R ^= F(S, L) ^ P[9];
    L ^= F(S, R) ^ P[10];
    R ^= F(S, L) ^ P[11];
    L ^= F(S, R) ^ P[12];
    R ^= F(S, L) ^ P[13];
    L ^= F(S, R) ^ P[14];
    R ^= F(S, L) ^ P[15];
    L ^= F(S, R) ^ P[16];
    left = R ^ P[17];
    right = L;
}

// Exact inverse of encryptWords, applying P[17] down to P[0], so a block round-trips only with the
// same P_ and S_.
inline void decryptWords(const std::uint32_t *P, const std::uint32_t (&S)[4][256], std::uint32_t &left,
                         std::uint32_t &right)
{
    std::uint32_t L = right ^ P[16];
    std::uint32_t R = left ^ P[17];
    L ^= F(S, R);
    R ^= F(S, L) ^ P[15];
    L ^= F(S, R) ^ P[14];
    R ^= F(S, L) ^ P[13];
    L ^= F(S, R) ^ P[12];
    R ^= F(S, L) ^ P[11];
    L ^= F(S, R) ^ P[10];
    R ^= F(S, L) ^ P[9];
    L ^= F(S, R) ^ P[8];
    R ^= F(S, L) ^ P[7];
    L ^= F(S, R) ^ P[6];
    R ^= F(S, L) ^ P[5];
    L ^= F(S, R) ^ P[4];
    R ^= F(S, L) ^ P[3];
    L ^= F(S, R) ^ P[2];
    R ^= F(S, L) ^ P[1];
    left = L ^ P[0];
    right = R;
}

// Cipher blocks are read and written big-endian, while the frame's header and length words are
// little-endian; both byte orders belong to the stored format.
inline std::uint32_t loadBig(const unsigned char *p) { return qFromBigEndian<quint32>(p); }
inline void storeBig(unsigned char *p, std::uint32_t v) { qToBigEndian<quint32>(v, p); }

// Round half to even (the default rounding mode), as the original integer conversion does.
qint64 roundEven(double v)
{
    return qint64(std::nearbyint(v));
}

// ok is true only when the file opened and was read without error. An empty file gives ok with
// empty data, which the file forms then refuse.
QByteArray readWholeFile(const QString &path, bool *ok)
{
    *ok = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    *ok = f.error() == QFileDevice::NoError;
    return data;
}

// A fresh owner-only file holding exactly `data`; nothing is left behind on failure.
bool writeNewFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // NewOnly makes the open fail when the file exists, so callers must remove old output first.
    // The new file gets owner read and write only.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const bool written = f.write(data) == data.size() && f.flush();
    f.close();
    if (!written || f.error() != QFileDevice::NoError) {
        QFile::remove(path);
        return false;
    }
    return true;
}

} // namespace

// Progress of one byte operation: the Progress event at each whole percent, the
// event pump and the bar position with it.  Pumping at each percent rather than at
// each block keeps large inputs fast and the window just as alive.
struct EnCryptX::ProgressRun {
    qint64 size = 0;
    qint64 threshold = 0;
    int last = -1;
    bool showBar = false;

    // Offsets are block starts, so a threshold that falls between two blocks fires at the next
    // block.
    bool due(qint64 offset) const { return offset >= threshold; }
    void step(EnCryptX &owner, qint64 offset)
    {
        // Example with size 800: offset 0 gives percent 0 and threshold round(0.01*800+1)=9, so
        // the next step is at offset 16 (percent 2, threshold 25). Offsets stay below size, so the
        // loop never reports 100 itself.
        const int percent = int(offset * 100 / size);
        threshold = roundEven(double(percent + 1) / 100.0 * double(size) + 1.0);
        last = percent;
        emit owner.Progress(percent);
        Wait::PumpEvents(1);
        if (showBar && frmEncryption::isLoaded())
            frmEncryption::instance().Progress->setValue(int(offset));
    }
    void finish(EnCryptX &owner)
    {
        // Supplies, once, the final 100 the loop never reaches; DecryptByte calls this only for an
        // accepted frame.
        if (last != 100) {
            last = 100;
            emit owner.Progress(100);
        }
    }
};

EnCryptX::EnCryptX(QObject *parent)
    : QObject(parent)
{
    resetTables();
}

EnCryptX::~EnCryptX()
{
    // The schedule is key material.
    volatile std::uint32_t *p = &P_[0];
    // The writes go through volatile pointers so the compiler cannot drop them as dead stores to
    // an object that is ending.
    for (std::size_t i = 0; i < sizeof(P_) / sizeof(P_[0]); ++i)
        p[i] = 0;
    volatile std::uint32_t *s = &S_[0][0];
    for (std::size_t i = 0; i < sizeof(S_) / sizeof(S_[0][0]); ++i)
        s[i] = 0;
}

void EnCryptX::resetTables()
{
    // Restoring the initial tables first makes the schedule depend only on the new key, not on the
    // one before it.
    std::memcpy(P_, zelto::blowfish::InitialP, sizeof(P_));
    std::memcpy(S_, zelto::blowfish::InitialS, sizeof(S_));
}

void EnCryptX::EncryptBlock(std::uint32_t &L, std::uint32_t &R) const
{
    encryptWords(P_, S_, L, R);
}

void EnCryptX::DecryptBlock(std::uint32_t &L, std::uint32_t &R) const
{
    decryptWords(P_, S_, L, R);
}

void EnCryptX::Key(const QString &New_Value)
{
    // Returning on an empty text also keeps the modulo below from dividing by zero.
    if (New_Value.isEmpty() || New_Value == currentKey_)
        return;
    currentKey_ = New_Value;
    resetTables();

    QByteArray key = zelto::toAnsi(New_Value);
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const qsizetype n = key.size();
    qsizetype pos = 0;
    // Key bytes cycle four per word. Example key "AB" (0x41, 0x42): the bytes 41, 42, 41, 42 build
    // 0x41434343, and every P word is XORed with that same word.
    for (int i = 0; i < 18; ++i) {
        std::uint32_t w = 0;
        for (int j = 0; j < 4; ++j) {
            // Shift up, keep the low byte, OR the next key byte into it.
            w = (w << 8) | (w & 0xFF);
            w |= k[pos];
            pos = (pos + 1) % n;
        }
        P_[i] ^= w;
    }
    // Wipes the Windows-1252 copy of the key once it has been used.
    key.fill('\0');

    // Starting from an all-zero block, each encryption uses the tables as built so far and
    // replaces the next two words: all 18 P words, then the 1024 S words box by box, 521
    // encryptions in all.
    std::uint32_t L = 0, R = 0;
    for (int i = 0; i < 18; i += 2) {
        encryptWords(P_, S_, L, R);
        P_[i] = L;
        P_[i + 1] = R;
    }
    for (auto &box : S_) {
        for (int j = 0; j < 256; j += 2) {
            encryptWords(P_, S_, L, R);
            box[j] = L;
            box[j + 1] = R;
        }
    }
}

void EnCryptX::encryptCbc(unsigned char *data, qsizetype size, ProgressRun &run)
{
    // Zero IV: the first block is XORed with zero and each later one with the ciphertext just
    // produced. size is always a whole number of 8-byte blocks.
    std::uint32_t prevL = 0, prevR = 0;
    for (qsizetype o = 0; o < size; o += 8) {
        std::uint32_t L = loadBig(data + o) ^ prevL;
        std::uint32_t R = loadBig(data + o + 4) ^ prevR;
        encryptWords(P_, S_, L, R);
        storeBig(data + o, L);
        storeBig(data + o + 4, R);
        prevL = L;
        prevR = R;
        if (run.due(o)) [[unlikely]]
            run.step(*this, o);
    }
}

void EnCryptX::decryptCbc(unsigned char *data, qsizetype size, ProgressRun &run)
{
    std::uint32_t prevL = 0, prevR = 0;
    qsizetype o = 0;
    // Blocks decrypt independently of each other: two at a time fill the pipeline.
    for (; o + 16 <= size; o += 16) {
        // Both ciphertext blocks are read before anything is overwritten: c0 chains into the
        // second block's plain text and c1 into the next pair.
        const std::uint32_t c0L = loadBig(data + o), c0R = loadBig(data + o + 4);
        const std::uint32_t c1L = loadBig(data + o + 8), c1R = loadBig(data + o + 12);
        std::uint32_t L0 = c0L, R0 = c0R, L1 = c1L, R1 = c1R;
        decryptWords(P_, S_, L0, R0);
        decryptWords(P_, S_, L1, R1);
        storeBig(data + o, L0 ^ prevL);
        storeBig(data + o + 4, R0 ^ prevR);
        storeBig(data + o + 8, L1 ^ c0L);
        storeBig(data + o + 12, R1 ^ c0R);
        prevL = c1L;
        prevR = c1R;
        // Either block of the pair may cross the threshold, so both offsets are checked.
        if (run.due(o)) [[unlikely]]
            run.step(*this, o);
        if (run.due(o + 8)) [[unlikely]]
            run.step(*this, o + 8);
    }
    // Handles the last block when the count is odd. Example: a 24-byte frame decrypts one pair,
    // then the block at 16.
    for (; o < size; o += 8) {
        const std::uint32_t cL = loadBig(data + o), cR = loadBig(data + o + 4);
        std::uint32_t L = cL, R = cR;
        decryptWords(P_, S_, L, R);
        storeBig(data + o, L ^ prevL);
        storeBig(data + o + 4, R ^ prevR);
        prevL = cL;
        prevR = cR;
        if (run.due(o)) [[unlikely]]
            run.step(*this, o);
    }
}

void EnCryptX::EncryptByte(QByteArray &byteArray, const QString &key, bool ShowProgressBar)
{
    if (!key.isEmpty())
        Key(key);
    const qsizetype n = byteArray.size();
    // Checked before resizing so the length fits the frame's signed 32-bit field; an input that is
    // too long throws VbError 6.
    if (n > MaxPlainLength)
        throw zelto::VbError(6, zelto::vbErrorDescription(6), QStringLiteral("EnCryptX.EncryptByte"));
    // Frame size is 12 header bytes plus the plain bytes, rounded up to whole blocks. Examples:
    // n=0 or n=4 give 16, n=5 gives 24. The padding is 0 to 7 zero bytes, so c - n always lies
    // between 12 and 19.
    const qsizetype c = (n + 12 + 7) / 8 * 8;
    byteArray.resize(c);
    auto *data = reinterpret_cast<unsigned char *>(byteArray.data());
    // memmove because the ranges overlap: the plain bytes slide up 12 to make room for the header.
    std::memmove(data + 12, data, size_t(n));
    std::memset(data + 12 + n, 0, size_t(c - 12 - n));
    // Length goes at offset 8, little-endian. Offsets 0 and 4 take the random words, so equal
    // plain texts under one key give different frames.
    qToLittleEndian<quint32>(quint32(n), data + 8);
    // Header words from the operating system's random source, top bit clear.
    QRandomGenerator *random = QRandomGenerator::system();
    qToLittleEndian<quint32>(random->generate() & 0x7FFFFFFFu, data);
    qToLittleEndian<quint32>(random->generate() & 0x7FFFFFFFu, data + 4);

    ProgressRun run;
    run.size = c;
    run.showBar = ShowProgressBar;
    if (ShowProgressBar) {
        frmEncryption &w = frmEncryption::instance();
        w.Label1->setText(QStringLiteral("Cryptage en cours..."));
        // The range 0 to c-1 matches the block offsets that step() writes to the bar.
        w.Progress->setRange(0, int(c - 1));
        w.Progress->setValue(0);
        w.showNoWait();
    }
    encryptCbc(data, c, run);
    run.finish(*this);
    if (ShowProgressBar) {
        frmEncryption::Unload();
        Wait::PumpEvents(20);
    }
}

bool EnCryptX::DecryptByte(QByteArray &byteArray, const QString &key, bool ShowProgressBar)
{
    if (!key.isEmpty())
        Key(key);
    const qsizetype c = byteArray.size();
    // A frame is whole blocks and holds at least the header and length.
    if (c < 16 || c % 8 != 0 || c > MaxPlainLength + 19) {
        byteArray.clear();
        return false;
    }

    ProgressRun run;
    run.size = c;
    run.showBar = ShowProgressBar;
    if (ShowProgressBar) {
        frmEncryption &w = frmEncryption::instance();
        w.Label1->setText(QStringLiteral("Décryptage en cours..."));
        w.Progress->setRange(0, int(c - 1));
        w.Progress->setValue(0);
        w.showNoWait();
    }
    auto *data = reinterpret_cast<unsigned char *>(byteArray.data());
    decryptCbc(data, c, run);

    const qint32 n = qint32(qFromLittleEndian<quint32>(data + 8));
    // The length must leave 12 header bytes plus 0 to 7 padding. Example c=24: only n from 5 to 12
    // passes. A wrong key yields a near-random length that almost always fails.
    const bool accepted = n >= 0 && c - n >= 12 && c - n <= 19;
    if (accepted) {
        std::memmove(data, data + 12, size_t(n));
        byteArray.truncate(n);
        run.finish(*this);
    } else {
        // Wiped before clearing, since a rejected buffer still holds the cipher's output over its
        // whole length.
        byteArray.fill('\0');
        byteArray.clear();
    }
    if (ShowProgressBar) {
        frmEncryption::Unload();
        Wait::PumpEvents(20);
    }
    return accepted;
}

QString EnCryptX::EncryptString(const QString &Text, const QString &key, bool OutputInHex, bool ShowProgressBar)
{
    if (Text.isEmpty())
        return {};
    QByteArray bytes = zelto::toAnsi(Text);
    EncryptByte(bytes, key, ShowProgressBar);
    // Hex doubles the length in upper case; otherwise each byte becomes one Windows-1252
    // character.
    if (OutputInHex)
        return QString::fromLatin1(bytes.toHex().toUpper());
    return zelto::fromAnsi(bytes);
}

namespace {

// Two characters at a time (one at an odd end), read leniently: reading stops at
// the first character that is not a hex digit, and no digit at all gives 0.
QByteArray fromLenientHex(const QString &text)
{
    QByteArray out;
    out.reserve((text.size() + 1) / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        int value = 0;
        // Example "4G1": the pair "4G" stops at G and gives 0x04, and the lone "1" gives 0x01.
        // DecryptByte then refuses this two-byte result because it is not a frame.
        for (qsizetype j = i; j < i + 2 && j < text.size(); ++j) {
            const int d = zelto::hexDigitValue(text.at(j).unicode());
            if (d < 0)
                break;
            value = value * 16 + d;
        }
        out.append(char(value));
    }
    return out;
}

} // namespace

std::optional<QString> EnCryptX::DecryptString(const QString &Text, const QString &key, bool IsTextInHex,
                                               bool ShowProgressBar)
{
    if (Text.isEmpty())
        return QString();
    try {
        // Conversion and DecryptByte may throw. A VbError shows its own description, and any other
        // exception is first turned into one by toVbError.
        QByteArray bytes = IsTextInHex ? fromLenientHex(Text) : zelto::toAnsi(Text);
        if (!DecryptByte(bytes, key, ShowProgressBar))
            return std::nullopt;
        return zelto::fromAnsi(bytes);
    } catch (const zelto::VbError &e) {
        zelto::dialogs::msgBox(QStringLiteral("Erreur de décryptage : \r\n") + e.description(),
                               zelto::dialogs::vbExclamation, QStringLiteral("Erreur..."));
    } catch (const std::exception &) {
        zelto::dialogs::msgBox(QStringLiteral("Erreur de décryptage : \r\n") +
                                   zelto::toVbError(std::current_exception()).description(),
                               zelto::dialogs::vbExclamation, QStringLiteral("Erreur..."));
    }
    // An exception can leave the progress window open, so it is closed here.
    if (ShowProgressBar && frmEncryption::isLoaded())
        frmEncryption::Unload();
    return std::nullopt;
}

bool EnCryptX::EncryptFile(const QString &InFile, const QString &OutFile, bool Overwrite, const QString &key)
{
    // Fails before reading when the input is not a regular file, or when the output exists and
    // Overwrite is false.
    if (!QFileInfo(InFile).isFile() || (QFileInfo::exists(OutFile) && !Overwrite))
        return false;
    try {
        bool ok = false;
        QByteArray data = readWholeFile(InFile, &ok);
        if (!ok || data.isEmpty())
            return false;
        EncryptByte(data, key, false);
        // writeNewFile refuses an existing file, so the old output is removed, and only once
        // encryption has succeeded.
        if (QFileInfo::exists(OutFile) && !QFile::remove(OutFile))
            return false;
        return writeNewFile(OutFile, data);
    } catch (const std::exception &) {
        return false;
    }
}

bool EnCryptX::DecryptFile(const QString &InFile, const QString &OutFile, bool Overwrite, const QString &key)
{
    if (!QFileInfo(InFile).isFile() || (QFileInfo::exists(OutFile) && !Overwrite))
        return false;
    try {
        bool ok = false;
        QByteArray data = readWholeFile(InFile, &ok);
        if (!ok || data.isEmpty() || !DecryptByte(data, key, false))
            return false;
        if (QFileInfo::exists(OutFile) && !QFile::remove(OutFile))
            return false;
        const bool written = writeNewFile(OutFile, data);
        // The plain bytes are wiped after writing, whether or not the write worked.
        data.fill('\0');
        return written;
    } catch (const std::exception &) {
        return false;
    }
}

QString EnCryptX::BuiltInKey()
{
    const QString value = zelto::profile::getPrivateProfileString(
        QString::fromLatin1(BuiltInKeySection), QString::fromLatin1(BuiltInKeyName), QString(),
        QStringLiteral("Zeltoreg.reg"));
    // An empty setting counts as missing, so the key returned is never empty.
    return value.isEmpty() ? DefaultBuiltInKey : value;
}
