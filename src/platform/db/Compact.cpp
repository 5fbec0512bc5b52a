#include "platform/db/Compact.h"

#include "platform/db/FileLock.h"
#include "platform/db/JetError.h"
#include "platform/db/JetText.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto::db {
namespace {

const QString kSource = QStringLiteral("zelto::db::compactInPlace");

void syncPath(const QByteArray &native, int flags)
{
    const int fd = ::open(native.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        throw vbErrorFromErrnoValue(errno, kSource);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw vbErrorFromErrnoValue(err, kSource);
}

VbError sqliteFailure(sqlite3 *db, int rc)
{
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return jetError(code, message, kSource);
}

// VACUUM INTO with the collation of our schemas installed, so that indexes rebuild.
void vacuumInto(const QByteArray &source, const QByteArray &target)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(source.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        VbError e = sqliteFailure(db, rc);
        sqlite3_close(db);
        throw e;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    rc = registerJetText(db);
    sqlite3_stmt *stmt = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(stmt, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        VbError e = sqliteFailure(db, rc);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        throw e;
    }
    sqlite3_finalize(stmt);
    rc = sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw jetError(rc, QString::fromUtf8(sqlite3_errstr(rc)), kSource);
}

} // namespace

void compactInPlace(const QString &path, const QString &tempPath)
{
    const QByteArray original = QFile::encodeName(path);
    const QByteArray temp = QFile::encodeName(tempPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());

    ExclusiveLock lock = ExclusiveLock::acquire(path);

    if (::unlink(temp.constData()) != 0 && errno != ENOENT)
        throw vbErrorFromErrnoValue(errno, kSource);

    try {
        vacuumInto(original, temp);
        struct stat st {};
        if (::fstat(lock.fd(), &st) != 0 || ::chmod(temp.constData(), st.st_mode & 07777) != 0)
            throw vbErrorFromErrnoValue(errno, kSource);
        syncPath(temp, O_RDONLY);
        if (::rename(temp.constData(), original.constData()) != 0)
            throw vbErrorFromErrnoValue(errno, kSource);
    } catch (...) {
        ::unlink(temp.constData());
        throw;
    }
    // The new file is in place; a failing folder flush only weakens durability.
    try {
        syncPath(folder, O_RDONLY | O_DIRECTORY);
    } catch (const VbError &) {
    }
}

} // namespace zelto::db
