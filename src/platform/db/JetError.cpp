/*
 * Maps SQLite results to the suite's Jet error numbers and wraps them as VbError. jetNumber picks
 * the number from the extended result code and, for plain SQLITE_ERROR, from the message text. The
 * jetError overloads build the error from a raw code or from a QSqlError, and jetOutcome builds
 * one straight from a number.
 */
#include "platform/db/JetError.h"

#include <QSqlError>
#include <sqlite3.h>

namespace zelto::db {

int jetNumber(int code, const QString &message)
{
    // The full extended code is tested first, because unique and primary-key violations share the
    // primary code SQLITE_CONSTRAINT with other constraint failures that must stay generic.
    switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return vberr::JetDuplicateKey;
    default:
        break;
    }
    // Masking keeps the primary result: SQLITE_BUSY_SNAPSHOT, 517, gives 517 & 0xFF = 5, which is
    // SQLITE_BUSY and so means file in use.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return vberr::JetFileInUse;
    case SQLITE_FULL:
        return vberr::DiskFull;
    case SQLITE_ERROR:
        if (message.contains(QLatin1String("no such table"), Qt::CaseInsensitive))
            return vberr::JetTableNotFound;
        if (message.contains(QLatin1String("duplicate column name"), Qt::CaseInsensitive))
            return vberr::JetFieldExists;
        if (message.contains(QLatin1String("already exists"), Qt::CaseInsensitive))
            return vberr::JetObjectExists;
        break;
    default:
        break;
    }
    return vberr::JetGeneric;
}

VbError jetError(int code, const QString &message, const QString &source)
{
    const int n = jetNumber(code, message);
    // Only the generic number keeps SQLite's own message; every mapped number gets the suite's
    // description instead.
    return VbError(n, n == vberr::JetGeneric ? message : vbErrorDescription(n), source);
}

VbError jetError(const QSqlError &error, const QString &source)
{
    bool ok = false;
    // A native code that does not parse as an integer is treated as SQLITE_ERROR, so only the
    // message text can refine it.
    int code = error.nativeErrorCode().toInt(&ok);
    if (!ok)
        code = SQLITE_ERROR;
    QString message = error.databaseText();
    if (message.isEmpty())
        message = error.driverText();
    return jetError(code, message, source);
}

VbError jetOutcome(int number, const QString &source)
{
    return VbError(number, vbErrorDescription(number), source);
}

} // namespace zelto::db
