/*
 * Prepares the HPRIM archive. OpenHprimDatabases settles the global HprimFolder from the mail
 * account setting, creates any missing Resultat, PJ or User database from its template in the
 * program folder, and adds later columns to table User. UpgradeResultat does the same for table
 * RESULTAT on a database the caller has opened. Column additions go through runIgnoringFailures,
 * so each statement is tried whatever became of the ones before it.
 */
#include "common/procedures/ArchiveDatabases.h"

#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "platform/db/Template.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"

using zelto::VbError;

namespace {

void runIgnoringFailures(zelto::db::Database &db, const char *const *statements, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        try {
            db.exec(QString::fromLatin1(statements[i]));
        } catch (const VbError &) {
        }
    }
}

} // namespace

bool OpenHprimDatabases()
{
    HprimFolder = zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"),
                                              QStringLiteral("HPRIMPath"));
    // With no configured path nothing is made, and false is returned.
    if (HprimFolder.isEmpty())
        return false;
    HprimFolder = zelto::paths::fromWindowsPath(HprimFolder);
    // The folder is made to end with '/' because the file names below are appended straight to it.
    if (!HprimFolder.endsWith(u'/'))
        HprimFolder += u'/';

    OperationFichier::MakePath(HprimFolder + QStringLiteral("Zlib/"));

    static const char *const files[][2] = {
        {"Resultat.mdb", "Resultat.sys"}, {"PJ.mdb", "PJ.sys"}, {"User.mdb", "User.sys"}};
    for (const auto &f : files) {
        const QString base = HprimFolder + QLatin1String(f[0]);
        if (OperationFichier::IsFilePresent(base))
            continue;
        try {
            zelto::db::createFromTemplate(zelto::paths::programDir() + u'/' + QLatin1String(f[1]), base);
        } catch (const VbError &e) {
            // Templates sit in the program folder, named like their database but ending in .sys. A
            // database that turns out to exist counts as made; any other failure returns false
            // before the later databases are tried.
            if (e.number() != zelto::vberr::FileAlreadyExists)
                return false;
        }
    }

    static const char *const userColumns[] = {
        "ALTER TABLE [User] ADD COLUMN ExportPath TEXT COLLATE JETTEXT",
        "ALTER TABLE [User] ADD COLUMN Other1 TEXT COLLATE JETTEXT",
        "ALTER TABLE [User] ADD COLUMN Other2 TEXT COLLATE JETTEXT",
        "ALTER TABLE [User] ADD COLUMN Other3 TEXT COLLATE JETTEXT",
        "ALTER TABLE [User] ADD COLUMN Other4 TEXT COLLATE JETTEXT",
    };
    // If User.mdb cannot be opened, that is ignored and the result stays true.
    try {
        zelto::db::Database users(HprimFolder + QStringLiteral("User.mdb"));
        runIgnoringFailures(users, userColumns, std::size(userColumns));
    } catch (const VbError &) {
    }
    return true;
}

void UpgradeResultat(zelto::db::Database &resultat)
{
    static const char *const statements[] = {
        "ALTER TABLE RESULTAT ADD COLUMN [From] TEXT COLLATE JETTEXT",
        "ALTER TABLE RESULTAT ADD COLUMN DateMail TEXT COLLATE JETTEXT",
        "ALTER TABLE RESULTAT ADD COLUMN Sujet TEXT COLLATE JETTEXT",
        "ALTER TABLE RESULTAT ADD COLUMN Owner TEXT COLLATE JETTEXT",
        "ALTER TABLE RESULTAT ADD COLUMN NotRead INTEGER DEFAULT 0",
        "ALTER TABLE RESULTAT ADD COLUMN HtmlMessage TEXT COLLATE JETTEXT",
        "ALTER TABLE RESULTAT ADD COLUMN RtfMessage TEXT COLLATE JETTEXT",
    };
    runIgnoringFailures(resultat, statements, std::size(statements));
    try {
        // keepYesNo for NotRead is tried after the columns are added, and its failure is ignored
        // as well.
        zelto::db::keepYesNo(resultat, QStringLiteral("RESULTAT"), {QStringLiteral("NotRead")});
    } catch (const VbError &) {
    }
}
