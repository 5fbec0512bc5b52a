#include "platform/db/JetError.h"

#include <QSqlError>
#include <sqlite3.h>

namespace zelto::db {

int jetNumber(int code, const QString &message)
{
    switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return vberr::JetDuplicateKey;
    default:
        break;
    }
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

namespace {

// SQLite's own messages are English; the user reads what went wrong in French.
QString genericDescription(int code)
{
    switch (code & 0xFF) {
    case SQLITE_FULL: return QStringLiteral("La base de données ou le disque est plein.");
    case SQLITE_IOERR: return QStringLiteral("Erreur d'entrée/sortie sur le disque de la base de données.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("Format de base de données non reconnu ou base endommagée.");
    case SQLITE_READONLY: return QStringLiteral("La base de données est en lecture seule.");
    case SQLITE_CANTOPEN: return QStringLiteral("Impossible d'ouvrir le fichier de base de données.");
    case SQLITE_PERM:
    case SQLITE_AUTH: return QStringLiteral("Accès à la base de données refusé.");
    case SQLITE_NOMEM: return QStringLiteral("Mémoire insuffisante.");
    case SQLITE_TOOBIG: return QStringLiteral("Valeur trop grande pour la base de données.");
    case SQLITE_MISMATCH: return QStringLiteral("Type de données incompatible.");
    case SQLITE_INTERRUPT: return QStringLiteral("Opération interrompue.");
    case SQLITE_CONSTRAINT:
        if (code == SQLITE_CONSTRAINT_NOTNULL)
            return QStringLiteral("Un champ obligatoire n'a pas de valeur.");
        return QStringLiteral("Une valeur ne respecte pas les règles de la table.");
    default: return QStringLiteral("Erreur de la base de données.");
    }
}

} // namespace

VbError jetError(int code, const QString &message, const QString &source)
{
    const int n = jetNumber(code, message);
    return VbError(n, n == vberr::JetGeneric ? genericDescription(code) : vbErrorDescription(n), source);
}

VbError jetError(const QSqlError &error, const QString &source)
{
    bool ok = false;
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
