#pragma once
// EnCryptX: the suite's Blowfish cipher in CBC mode with a zero IV, inside a frame
// of two random words, the plain length and zero padding.  Every program of the
// suite must produce exactly these bytes: tables, key schedule, byte orders and
// frame layout are a stored and exchanged format.
//
// Where this differs from the published cipher: each key word is built with the OR
// of the key bytes before it (k0, k0|k1, k0|k1|k2, k0|k1|k2|k3).  The S-boxes hold
// the published words in the published arrangement (box 0 the first 256, ...), so
// a key whose bytes are all equal schedules exactly as the published cipher.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

class EnCryptX : public QObject {
    Q_OBJECT
public:
    explicit EnCryptX(QObject *parent = nullptr);
    ~EnCryptX() override;

    // Replaces the plain bytes by their encrypted frame (N + 12 rounded up to 8 bytes).
    // An empty key keeps the current schedule.
    void EncryptByte(QByteArray &byteArray, const QString &Key = {}, bool ShowProgressBar = false);
    // Replaces an encrypted frame by its plain bytes.  False when the frame is not
    // one (wrong key, damaged or truncated data); the array is then emptied, so
    // garbage is never taken for plain text.
    [[nodiscard]] bool DecryptByte(QByteArray &byteArray, const QString &Key = {}, bool ShowProgressBar = false);

    // Text forms: 8-bit text (one Windows-1252 character per byte) or upper-case hex.
    // An empty text gives an empty text at once, without touching the key.
    QString EncryptString(const QString &Text, const QString &Key = {}, bool OutputInHex = false,
                          bool ShowProgressBar = false);
    // nullopt when the text does not decrypt with this key (callers then show
    // WrongKeyMessage or their own text) or when decryption failed otherwise (a
    // message box "Erreur de décryptage" has then been shown).
    std::optional<QString> DecryptString(const QString &Text, const QString &Key = {}, bool IsTextInHex = false,
                                         bool ShowProgressBar = false);

    // Applies a key; the same key text again costs nothing.  An empty text is ignored.
    void Key(const QString &New_Value);

    // Whole-file forms, without the progress window; false on any failure (missing,
    // unreadable or empty input, existing output without Overwrite, wrong key,
    // output not writable).  The output is written owner-only.
    bool EncryptFile(const QString &InFile, const QString &OutFile, bool Overwrite, const QString &Key = {});
    bool DecryptFile(const QString &InFile, const QString &OutFile, bool Overwrite, const QString &Key = {});

    // One 8-byte block with the current schedule (left and right words).
    void EncryptBlock(std::uint32_t &L, std::uint32_t &R) const;
    void DecryptBlock(std::uint32_t &L, std::uint32_t &R) const;

    // The suite's built-in key: setting BuiltInKey of section [ZeltoCrypt] in the
    // install-wide Zeltoreg.reg, the same for every program; DefaultBuiltInKey when
    // the file or the setting is missing or empty.
    static QString BuiltInKey();
    static const QString DefaultBuiltInKey;
    static constexpr const char *BuiltInKeySection = "ZeltoCrypt";
    static constexpr const char *BuiltInKeyName = "BuiltInKey";

    // What callers show when a text does not decrypt with the key given.
    static const QString WrongKeyMessage;

    // Largest plain length a frame can carry (its length field is a signed 32-bit word).
    static constexpr qsizetype MaxPlainLength = 0x7FFFFFFF - 19;

signals:
    void Progress(int Percent);

private:
    struct ProgressRun;
    void encryptCbc(unsigned char *data, qsizetype size, ProgressRun &run);
    void decryptCbc(unsigned char *data, qsizetype size, ProgressRun &run);
    void resetTables();

    std::uint32_t P_[18];
    std::uint32_t S_[4][256];
    QString currentKey_;
};
