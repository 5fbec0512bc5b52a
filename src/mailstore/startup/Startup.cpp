/*
 * Runs the mail client's start-up, quit and maintenance steps that work on databases and the
 * settings store. LoadUsers rebuilds the global UserTable from table User, and OpenResultat opens
 * the HPRIM result base. MigrateOldAccount copies the settings-store account into an empty
 * Accounts table. OutboxCount serves both OfferToSendOutbox at quit and AskMaintenanceCompaction
 * before a compaction. Database errors arrive as VbError; each step either lets them through or
 * turns them into its result.
 */
#include "mailstore/startup/Startup.h"

#include "common/misc/Globals.h"
#include "common/procedures/ArchiveDatabases.h"
#include "crypt/EnCryptX.h"
#include "mailstore/accounts/Accounts.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/startup/MailClientSettings.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "common/misc/ProgramStart.h"
#include "platform/secrets/SecretStore.h"

#include <QSqlRecord>

using namespace zelto::dialogs;
using zelto::db::Database;
using zelto::VbError;

namespace Startup {
namespace {

// Each UserTable row has seven entries, of which LoadUsers fills only the first five.
constexpr int UserColumns = 7;

QStringList emptyRow()
{
    return QStringList(UserColumns, QString());
}

QString text(const QSqlRecord &r, const char *column)
{
    return r.value(QLatin1String(column)).toString();
}

} // namespace

QStringList LoadUsers(Database &users)
{
    const zelto::db::Rows rows = users.query(QStringLiteral("SELECT * FROM [User]"));
    UserTable.clear();
    // Row 0 is the all-users entry. With no users, one empty row follows, so UserTable still has
    // rows 0 and 1 and the caption list is empty.
    QStringList all = emptyRow();
    all[0] = QLatin1String(AllUsersText);
    UserTable.append(all);
    QStringList captions;
    if (rows.isEmpty()) {
        UserTable.append(emptyRow());
        return captions;
    }
    // One empty row is added per user before any filling, so rows past MaxUserEntries exist but
    // stay blank. For example, 40 users give 41 rows, and rows 32 to 40 are empty.
    for (int i = 0; i < rows.size(); ++i)
        UserTable.append(emptyRow());
    EnCryptX cipher;
    const QString key = EnCryptX::BuiltInKey();
    for (int i = 1; i <= rows.size() && i <= MaxUserEntries; ++i) {
        const QSqlRecord &r = rows[i - 1];
        // A name that fails to decrypt becomes an empty part, so a caption can come out as a lone
        // space between two empty halves.
        const QString nom = cipher.DecryptString(text(r, "Nom"), key).value_or(QString());
        const QString prenom = cipher.DecryptString(text(r, "Prenom"), key).value_or(QString());
        const QString name = nom + QLatin1Char(' ') + prenom;
        captions.append(name);
        QStringList &row = UserTable[i];
        row[0] = name;
        row[1] = text(r, "Compte");
        row[2] = text(r, "ExportPath");
        row[3] = text(r, "Other1");
        row[4] = text(r, "Other3");
    }
    return captions;
}

void OpenResultat(Database &data2)
{
    // A VbError from either the open or the upgrade closes the base and goes no further. The
    // caller then finds Data2 closed rather than catching an exception.
    try {
        data2.open(HprimFolder + QStringLiteral("Resultat.mdb"));
        UpgradeResultat(data2);
    } catch (const VbError &) {
        data2.close();
    }
}

bool MigrateOldAccount(Database &db)
{
    using MailClientSettings::Get;
    const QString account = QStringLiteral("Account");
    // Runs only on an empty Accounts table with a stored account name. Once a row has been added,
    // later calls return false without changing anything.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM Accounts")).toInt() != 0)
        return false;
    const QString name = Get(account, QStringLiteral("TxtAccountName"));
    if (name.isEmpty())
        return false;
    // A tick is set when its text rounds to a nonzero number: "1" and "-1" set it, while "0", an
    // empty text and "0.4" do not.
    auto tick = [&](const char *key) { return MailClientSettings::WholeVal(Get(account, QLatin1String(key))) != 0; };
    Accounts::Account a;
    a.Compte = name;
    a.smtpserver = Get(account, QStringLiteral("txtServer"));
    a.pop3server = Get(account, QStringLiteral("txtPop3Server"));
    a.username = Get(account, QStringLiteral("txtUserName"));
    a.password = Accounts::RevealPassword(Get(account, QStringLiteral("txtPassword")));
    a.lastname = Get(account, QStringLiteral("txtfromname"));
    a.Email = Get(account, QStringLiteral("txtfromaddress"));
    a.Synchro = tick("ChkMailSynchro");
    a.AuthSMTP = tick("ckLogin");
    a.AuthPOP = tick("ckPopLogin");
    a.DeleteMsg = tick("chkDelMails");
    a.Defaut = tick("ChkMailDefault");
    Accounts::Save(db, a);
    return true;
}

int OutboxCount(Database &db)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM OutBox")).toInt();
}

QuitOffer OfferToSendOutbox(Database &db)
{
    // PostAndQuit is checked first, so the outbox is never queried when sending at quit is off.
    if (!MailClientSettings::Flag(MailClientSettings::Get(QStringLiteral("Account"), QStringLiteral("PostAndQuit"),
                                                          QStringLiteral("0"))))
        return QuitOffer::NotAsked;
    try {
        if (OutboxCount(db) < 1)
            return QuitOffer::EmptyOutbox;
    } catch (const VbError &) {
        return QuitOffer::EmptyOutbox;
    }
    // Any answer other than Yes counts as Declined.
    if (msgBox(QStringLiteral("Vous-avez des messages dans votre boite d'envoi, voulez-vous les poster ?"),
               vbYesNo | vbQuestion, QStringLiteral("ZeltoMail")) != vbYes)
        return QuitOffer::Declined;
    return ProgramStart::Start(QStringLiteral("ZeltoSendMail"), {QStringLiteral("SENDALL")})
               ? QuitOffer::Started
               : QuitOffer::NotStarted;
}

bool AskMaintenanceCompaction(Database &db)
{
    int waiting = 0;
    try {
        waiting = OutboxCount(db);
    } catch (const VbError &e) {
        // A base held by another process (JetFileInUse) gets MailDatabase's refusal text, and any
        // other error shows its own user text. In both cases no compaction is offered.
        msgBox(e.number() == zelto::vberr::JetFileInUse ? MailDatabase::HeldRefusal : e.userText(), vbExclamation,
               QStringLiteral("Maintenance de la base de données"));
        return false;
    }
    if (waiting > 0) {
        msgBox(QStringLiteral("Vous-avez des messages dans votre boite d'envoi, voulez devez les poster avant de "
                              "compacter la base de donnée"),
               vbExclamation | vbOKOnly, QStringLiteral("ZeltoMail"));
        return false;
    }
    return msgBox(QStringLiteral("Voulez-vous compacter la base de données ?"), vbYesNo | vbQuestion,
                  QStringLiteral("Maintenance de la base de données")) == vbYes;
}

} // namespace Startup
