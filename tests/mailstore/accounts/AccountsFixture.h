/*
 * Gives each test a fresh data folder. SetUp copies the built data.sys into a temporary directory,
 * opens Conn on it and upgrades the base. TearDown then closes Conn.
 */
#pragma once
// A data folder holding an up-to-date data.mdb opened on Conn.
#include "common/misc/Globals.h"
#include "mailstore/db/MailDatabase.h"
#include "support/ScriptedDialogs.h"

#include <QFile>
#include <gtest/gtest.h>

class MailBaseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        DataFolder = zelto::testing::tempDir() + QStringLiteral("/");
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD "/data.sys"), DataFolder + QStringLiteral("data.sys")));
        MailDatabase::open(Conn, DataFolder);
        MailDatabase::upgrade(Conn, QStringLiteral("2024-01-01"));
    }
    void TearDown() override { Conn.close(); }
};
