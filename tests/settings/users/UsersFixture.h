#pragma once
// A HPRIM folder with its User.mdb (with the later columns) and an open connection to it.
#include "platform/db/Database.h"
#include "platform/db/Template.h"
#include "settings/SettingsFixture.h"

#include <optional>

class UsersFixture : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        HprimFolder = zelto::testing::tempDir() + u'/';
        zelto::db::createFromTemplate(programDir + QStringLiteral("/User.sys"), HprimFolder + QStringLiteral("User.mdb"));
        users.emplace(HprimFolder + QStringLiteral("User.mdb"));
        for (const char *column : {"ExportPath", "Other1", "Other2", "Other3", "Other4"})
            users->exec(QStringLiteral("ALTER TABLE [User] ADD COLUMN %1 TEXT").arg(QLatin1String(column)));
    }
    void TearDown() override
    {
        users.reset();
        SettingsFixture::TearDown();
    }
    std::optional<zelto::db::Database> users;
};
