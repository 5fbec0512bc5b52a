#pragma once
// The mail client's state for the settings windows: fresh Zelto_Mail settings, a program
// folder holding the template databases, and a data folder whose data.mdb is open on Conn.
#include "common/misc/Globals.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/Startup.h"
#include "platform/settings/Settings.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        zelto::settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        programDir = zelto::testing::tempDir();
        for (const char *name : {"data.sys", "Resultat.sys", "PJ.sys", "User.sys"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/") + QLatin1String(name),
                                    programDir + u'/' + QLatin1String(name)));
        qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(programDir));
        DataFolder = zelto::testing::tempDir() + u'/';
        MailDatabase::open(Conn, DataFolder);
        MailDatabase::upgrade(Conn, QStringLiteral("2024-01-01"));
        setting("Database", "Path", DataFolder);
        DatabaseChanged = false;
        HprimDbOk = false;
        HprimFolder.clear();
        PravenaInstalled = false;
        UserTable.clear();
        AutoExportUser.clear();
        AutoExportUserPath.clear();
        AutoExportUserPravenaPath.clear();
        AutoExportUserPravenaCRPath.clear();
    }
    void TearDown() override
    {
        Conn.close();
        qunsetenv("ZELTO_PROGRAM_DIR");
        EXPECT_TRUE(zelto::testing::scriptedDialogs().allAnswered());
    }
    static void setting(const char *section, const char *key, const QString &value)
    {
        MailClientSettings::Save(QLatin1String(section), QLatin1String(key), value);
    }
    static QString stored(const char *section, const char *key)
    {
        return MailClientSettings::Get(QLatin1String(section), QLatin1String(key), QStringLiteral("<missing>"));
    }
    // A mail in a folder of the mail database; returns its id.
    static qint64 mail(const QString &box, const QString &subject)
    {
        Conn.exec(QStringLiteral("INSERT INTO Mails (Owner, [To], [From], Date, Subject, Box) VALUES (?, ?, ?, ?, ?, ?)"),
                  {QStringLiteral("Cabinet"), QStringLiteral("moi@example.org"), QStringLiteral("labo@example.org"),
                   QStringLiteral("2024/01/01 10:00:00"), subject, box});
        return Conn.lastInsertId();
    }
    static QString boxOf(qint64 id)
    {
        return Conn.scalar(QStringLiteral("SELECT Box FROM Mails WHERE id = ?"), {id}).toString();
    }
    QString programDir;
};
