#pragma once
// A program folder with the templates, an HPRIM folder holding Resultat.mdb, PJ.mdb and
// User.mdb made from them, and helpers that fill them as the mail client's export does.
#include "mailstore/db/ProgramFolder.h"

#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "common/procedures/ArchiveDatabases.h"
#include "platform/db/Database.h"
#include "platform/db/Template.h"
#include "platform/settings/Settings.h"
#include "settings/users/PracticeUsers.h"

#include <QDir>
#include <gtest/gtest.h>

class ArchiveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        zelto::testing::scriptedDialogs().reset();
        program = zelto::testing::makeProgramFolder();
        static int serial = 0;
        hprim = zelto::testing::tempDir() + QStringLiteral("/hprim%1/").arg(++serial);
        QDir().mkpath(hprim);
        for (const char *name : {"Resultat", "PJ", "User"})
            zelto::db::createFromTemplate(program + u'/' + QLatin1String(name) + QStringLiteral(".sys"),
                                          hprim + QLatin1String(name) + QStringLiteral(".mdb"));
        {
            zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
            UpgradeResultat(resultat);
        }
        zelto::settings::saveSetting(QStringLiteral("Zelto_Messages"), QStringLiteral("Account"),
                                     QStringLiteral("HPRIMPath"), hprim);
        ArchiveClient::UserTable = {};
        ArchiveClient::CurrentUser.clear();
        ArchiveClient::ReadFilter = ArchiveClient::ReadFilters.at(0);
        HprimFolder.clear();
    }
    void TearDown() override
    {
        Conn.close();
        ArchiveClient::ConnResultat.close();
        ArchiveClient::ConnPJ.close();
        EXPECT_TRUE(zelto::testing::scriptedDialogs().allAnswered());
    }

    void addUser(const QString &nom, const QString &prenom, const QString &password)
    {
        zelto::db::Database users(hprim + QStringLiteral("User.mdb"));
        users.exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                   {PracticeUsers::Encipher(nom), PracticeUsers::Encipher(prenom), PracticeUsers::Encipher(password)});
    }

    qint64 addResult(const QString &nom, const QString &prenom, const QString &naissance, const QString &owner,
                     bool read = false, const QString &sujet = QStringLiteral("Résultats"),
                     const QString &rtf = {}, const QString &html = {}, const QString &texte = {})
    {
        zelto::db::Database resultat(hprim + QStringLiteral("Resultat.mdb"));
        resultat.exec(QStringLiteral("INSERT INTO RESULTAT (Nom, Prenom, naissance, Owner, NotRead, [From], Sujet, "
                                     "DateMail, RtfMessage, HtmlMessage, TEXTE) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                      {nom, prenom, naissance, owner, read, QStringLiteral("labo@example.org"), sujet,
                       QStringLiteral("2026/12/01 08:00:00"), rtf, html, texte});
        return resultat.lastInsertId();
    }

    void addAttachment(qint64 result, const QString &name, const QByteArray &zlib, qint64 zlong)
    {
        zelto::db::Database pj(hprim + QStringLiteral("PJ.mdb"));
        pj.exec(QStringLiteral("INSERT INTO PJ (CompteurResultat, Nom, Zlib, ZLong) VALUES (?, ?, ?, ?)"),
                {result, name, zlib, zlong});
    }

    QString program;
    QString hprim;
};
