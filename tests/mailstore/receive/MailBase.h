#pragma once
// A fresh, upgraded mail database in a folder of its own, as the mail client has it after
// its first start.
#include "mailstore/db/MailDatabase.h"
#include "support/ScriptedDialogs.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace receive_testing {

// The data folder (ending with "/") of a new data.mdb.
inline QString newMailBase()
{
    static int serial = 0;
    const QString folder = QDir(zelto::testing::tempDir()).filePath(QStringLiteral("base%1/").arg(++serial));
    QDir().mkpath(folder);
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/data.sys"), folder + QStringLiteral("data.sys")));
    zelto::db::Database db;
    MailDatabase::open(db, folder);
    MailDatabase::upgrade(db, QDate::currentDate().toString(Qt::ISODate));
    return folder;
}

} // namespace receive_testing
