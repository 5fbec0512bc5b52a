#include "platform/db/Template.h"

#include "platform/db/JetError.h"
#include "platform/paths/FileUpdate.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace zelto::db {
namespace {

const QString kSource = QStringLiteral("zelto::db::createFromTemplate");

} // namespace

void createFromTemplate(const QString &templatePath, const QString &path)
{
    QFile source(templatePath);
    if (!QFileInfo(templatePath).isFile())
        throw VbError(vberr::FileNotFound, vbErrorDescription(vberr::FileNotFound), kSource);
    if (QFileInfo::exists(path))
        throw VbError(vberr::FileAlreadyExists, vbErrorDescription(vberr::FileAlreadyExists), kSource);
    if (!source.open(QIODevice::ReadOnly))
        throw vbErrorFromErrnoValue(errno ? errno : EACCES, kSource);

    const QString folder = QFileInfo(path).absolutePath();
    QTemporaryFile copy(folder + QStringLiteral("/.zelto-template-XXXXXX"));
    if (!copy.open())
        throw vbErrorFromErrnoValue(QFileInfo(folder).isDir() ? EACCES : ENOTDIR, kSource);
    for (;;) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty())
            break;
        if (copy.write(chunk) != chunk.size())
            throw vbErrorFromErrnoValue(ENOSPC, kSource);
    }
    if (source.error() != QFileDevice::NoError)
        throw vbErrorFromErrnoValue(EIO, kSource);
    // A base holds medical mail and sealed secrets: its owner's alone, or its folder's
    // group's too where the folder is shared with a group (a practice's HPRIM folder).
    if (!paths::applyShare(copy.handle(), paths::folderShare(folder)))
        throw vbErrorFromErrnoValue(errno ? errno : EACCES, kSource);
    if (!copy.flush() || ::fsync(copy.handle()) != 0)
        throw vbErrorFromErrnoValue(errno ? errno : EIO, kSource);

    // link() puts the copy in place only while nothing has that name: a base another
    // program created meanwhile is never replaced.
    const QByteArray from = QFile::encodeName(copy.fileName());
    const QByteArray to = QFile::encodeName(path);
    if (::link(from.constData(), to.constData()) != 0)
        throw vbErrorFromErrnoValue(errno, kSource);
}

void keepYesNo(Database &db, const QString &table, const QStringList &columns)
{
    const QStringList existing = db.columns(table);
    for (const QString &column : columns) {
        bool found = false;
        for (const QString &e : existing)
            found = found || e.compare(column, Qt::CaseInsensitive) == 0;
        if (!found)
            continue;
        const QString t = quoteIdentifier(table);
        const QString c = quoteIdentifier(column);
        const QString name = QStringLiteral("JetYesNo_%1_%2").arg(table, column);
        const QString ins = name + QStringLiteral("_ins");
        const QString upd = name + QStringLiteral("_upd");
        // Both triggers there: the column was put right when they were made and they have
        // kept it right since, so the whole table is not read again at every start.
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN (?, ?)"),
                      {ins, upd})
                .toInt() == 2)
            continue;
        const QString wrong = QStringLiteral("NEW.%1 IS NULL OR NEW.%1 NOT IN (0, -1)").arg(c);
        const QString fix = QStringLiteral("UPDATE %1 SET %2 = CASE WHEN %2 IS NULL OR %2 = 0 THEN 0 ELSE -1 END")
                                .arg(t, c);
        // One savepoint: the triggers never stand without the one pass that fixes the rows.
        db.exec(QStringLiteral("SAVEPOINT keepyesno"));
        try {
            db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 WHEN %3 BEGIN %4 WHERE rowid = "
                                   "NEW.rowid; END")
                        .arg(quoteIdentifier(ins), t, wrong, fix));
            db.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %2 ON %3 WHEN %4 BEGIN %5 WHERE "
                                   "rowid = NEW.rowid; END")
                        .arg(quoteIdentifier(upd), c, t, wrong, fix));
            db.exec(fix + QStringLiteral(" WHERE %1 IS NULL OR %1 NOT IN (0, -1)").arg(c));
        } catch (...) {
            db.exec(QStringLiteral("ROLLBACK TO keepyesno"));
            db.exec(QStringLiteral("RELEASE keepyesno"));
            throw;
        }
        db.exec(QStringLiteral("RELEASE keepyesno"));
    }
}

} // namespace zelto::db
