#pragma once
// A fresh program folder holding the template databases made by the build, pointed at
// by ZELTO_PROGRAM_DIR for the duration of a test.
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "platform/db/Database.h"

namespace zelto::testing {

inline QString makeProgramFolder()
{
    static int serial = 0;
    const QString dir = tempDir() + QStringLiteral("/program%1").arg(++serial);
    QDir().mkpath(dir);
    for (const char *name : {"data.sys", "AdressBook.sys", "Resultat.sys", "PJ.sys", "User.sys"}) {
        const QString from = QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/") + QLatin1String(name);
        EXPECT_TRUE(QFile::copy(from, dir + u'/' + QLatin1String(name))) << "missing template " << name;
    }
    qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(dir));
    return dir;
}

// Every table's definition and rows, to tell whether anything changed.
inline QStringList dumpDatabase(db::Database &db)
{
    QStringList out;
    const db::Rows objects =
        db.query(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
    for (const QSqlRecord &o : objects) {
        out << o.value(0).toString() + u' ' + o.value(1).toString() + u' ' + o.value(2).toString();
        if (o.value(0).toString() != QLatin1String("table"))
            continue;
        for (const QSqlRecord &row :
             db.query(QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(o.value(1).toString()) +
                      QStringLiteral(" ORDER BY rowid"))) {
            QStringList cells;
            for (int i = 0; i < row.count(); ++i)
                cells << (row.isNull(i) ? QStringLiteral("<null>") : row.value(i).toString());
            out << QStringLiteral("  ") + cells.join(u'|');
        }
    }
    return out;
}

} // namespace zelto::testing
