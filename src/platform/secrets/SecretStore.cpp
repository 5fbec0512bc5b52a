#include "platform/secrets/SecretStore.h"

#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto {

const QString SecretStore::Prefix = QStringLiteral("zsb1:");

namespace {

constexpr const char *KeyFileName = "secrets.key";
const QString Source = QStringLiteral("SecretStore");

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key however the scope is left.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

void ensureSodium()
{
    if (sodium_init() < 0)
        throw VbError(vberr::DeviceIo, QStringLiteral("La bibliothèque de chiffrement (libsodium) ne démarre pas."), Source);
}

QString userDir()
{
    const QByteArray env = qgetenv("XDG_CONFIG_HOME");
    const QString base = env.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : QFile::decodeName(env);
    return base + QStringLiteral("/zelto");
}

// Whoever may write a key file or its folder may swap the key, and whoever owns them may
// read every secret: an install-wide key counts only when both belong to root and no one
// else may write them; a personal one only when they are the user's own.
bool ownedSafely(const struct stat &st, uid_t owner)
{
    return st.st_uid == owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool safeFolder(const QString &dir, uid_t owner)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && ownedSafely(st, owner);
}

// Reads a key file of exactly the key's size belonging to owner; false when missing,
// malformed, a link, or open to someone else.
bool readKey(const QString &path, Key &key, uid_t owner)
{
    if (!safeFolder(QFileInfo(path).absolutePath(), owner))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ownedSafely(st, owner) &&
              st.st_size == off_t(key.size());
    if (ok) {
        size_t got = 0;
        while (got < key.size()) {
            const ssize_t r = ::read(fd, key.data() + got, key.size() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += size_t(r);
        }
        ok = got == key.size();
    }
    ::close(fd);
    return ok;
}

bool readInstallKey(Key &key) { return readKey(SecretStore::installKeyFile(), key, 0); }
bool readUserKey(Key &key) { return readKey(SecretStore::userKeyFile(), key, ::geteuid()); }

// Makes a new key file in `dir`, mode 0600, never visible half written: the key is
// written to a temporary file that is then linked under the final name.  When
// another program got there first, its key is the one used.
bool createKey(const QString &dir, Key &key, uid_t owner)
{
    const QByteArray folder = QFile::encodeName(dir);
    if (!safeFolder(dir, owner) || ::access(folder.constData(), W_OK | X_OK) != 0)
        return false;
    QByteArray tmpl = folder + "/.secrets.key.XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    randombytes_buf(key.data(), key.size());
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t put = 0;
    while (ok && put < key.size()) {
        const ssize_t w = ::write(fd, key.data() + put, key.size() - put);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            ok = false;
        else
            put += size_t(w);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    const QByteArray target = folder + '/' + KeyFileName;
    if (ok && ::link(tmpl.constData(), target.constData()) != 0)
        ok = errno == EEXIST && readKey(QFile::decodeName(target), key, owner);
    ::unlink(tmpl.constData());
    return ok;
}

QByteArray sealedBytes(const QString &stored)
{
    return QByteArray::fromBase64(stored.mid(SecretStore::Prefix.size()).toLatin1(),
                                  QByteArray::AbortOnBase64DecodingErrors);
}

bool open(const QByteArray &sealed, const Key &key, QByteArray &clear)
{
    const qsizetype boxLen = sealed.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    if (boxLen < qsizetype(crypto_secretbox_MACBYTES))
        return false;
    clear.resize(boxLen - qsizetype(crypto_secretbox_MACBYTES));
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    return crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(clear.data()),
                                      nonce + crypto_secretbox_NONCEBYTES, quint64(boxLen), nonce,
                                      key.data()) == 0;
}

} // namespace

QString SecretStore::installKeyFile()
{
    return paths::windowsDir() + QLatin1Char('/') + QLatin1String(KeyFileName);
}

QString SecretStore::userKeyFile()
{
    return userDir() + QLatin1Char('/') + QLatin1String(KeyFileName);
}

bool SecretStore::isProtected(const QString &stored)
{
    return stored.startsWith(Prefix);
}

QString SecretStore::protect(const QString &secret)
{
    if (secret.isEmpty())
        return {};
    ensureSodium();
    KeyHolder k;
    bool have = readInstallKey(k.key) || readUserKey(k.key);
    // Only root makes the install-wide key; everyone else seals under a personal one.
    if (!have && ::geteuid() == 0)
        have = createKey(paths::windowsDir(), k.key, 0);
    if (!have) {
        QDir().mkpath(userDir());
        QFile::setPermissions(userDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        have = createKey(userDir(), k.key, ::geteuid());
    }
    if (!have)
        throw VbError(vberr::PathFileAccess,
                      QStringLiteral("Le fichier de clé secrets.key ne peut être ni lu ni créé."), Source);

    QByteArray clear = secret.toUtf8();
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + clear.size(),
                      Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(clear.constData()), quint64(clear.size()),
                          nonce, k.key.data());
    sodium_memzero(clear.data(), size_t(clear.size()));
    return Prefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretStore::reveal(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    ensureSodium();
    const QByteArray sealed = sealedBytes(stored);
    // Both places are tried: a key may have appeared in the Windows folder after
    // this user's first secrets were sealed under the personal one.
    for (bool (*read)(Key &) : {readInstallKey, readUserKey}) {
        KeyHolder k;
        QByteArray clear;
        if (read(k.key) && open(sealed, k.key, clear)) {
            const QString secret = QString::fromUtf8(clear);
            sodium_memzero(clear.data(), size_t(clear.size()));
            return secret;
        }
    }
    return std::nullopt;
}

} // namespace zelto
