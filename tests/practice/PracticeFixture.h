#pragma once
// What the practice tests build: the program folder with the templates, a mail database,
// the HPRIM folder with its three archive databases, the practice software's patient and
// report bases, and HPRIM texts.
#include "common/procedures/ArchiveDatabases.h"
#include "mailstore/db/MailDatabase.h"
#include "mailstore/db/ProgramFolder.h"
#include "platform/db/Database.h"
#include "platform/db/JetText.h"
#include "platform/db/Template.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace practice_test {

inline QString freshDir(const char *what)
{
    static int serial = 0;
    const QString dir = zelto::testing::tempDir() + QStringLiteral("/%1%2/").arg(QLatin1String(what)).arg(++serial);
    QDir().mkpath(dir);
    return dir;
}

// Creates a database file from a schema of tests/fixtures/pravena.
inline void createBase(const QString &path, const char *schema)
{
    QFile f(QStringLiteral(ZELTO_FIXTURES_DIR "/pravena/") + QLatin1String(schema));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << schema;
    const QByteArray sql = f.readAll();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    ASSERT_EQ(zelto::db::registerJetText(db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message.toStdString();
}

// A patient of a patient base; `born` as ISO "YYYY-MM-DD".
inline qint64 addPatient(const QString &base, const QString &nom, const QString &prenom, const QString &born,
                         QVariant numero = {})
{
    zelto::db::Database db(base);
    if (db.columns(QStringLiteral("Signaletiques")).contains(QStringLiteral("Compteur"))) {
        db.exec(QStringLiteral("INSERT INTO Signaletiques (Numero, Nom, Prenom, [Date de Naissance]) VALUES (?, ?, ?, ?)"),
                {numero, nom, prenom, born + QStringLiteral(" 00:00:00")});
    } else {
        db.exec(QStringLiteral("INSERT INTO Signaletiques (Nom, Prenom, [Date de Naissance]) VALUES (?, ?, ?)"),
                {nom, prenom, born + QStringLiteral(" 00:00:00")});
    }
    return db.lastInsertId();
}

inline zelto::db::Rows rows(const QString &base, const QString &sql, const zelto::db::Values &values = {})
{
    zelto::db::Database db(base);
    return db.query(sql, values);
}

// The program folder, a mail database and an HPRIM folder with its databases.
struct Folders {
    QString program;  // no trailing "/"
    QString data;     // data.mdb's folder, with "/"
    QString hprim;    // with "/"
    QString pravena;  // a folder for the practice software's bases, with "/"

    static Folders make()
    {
        Folders f;
        f.program = zelto::testing::makeProgramFolder();
        f.data = freshDir("data");
        f.hprim = freshDir("hprim");
        f.pravena = freshDir("pravena");
        QDir().mkpath(f.program + QStringLiteral("/Tmp"));
        {
            zelto::db::Database mail;
            MailDatabase::open(mail, f.data);
            MailDatabase::upgrade(mail, QStringLiteral("2024-01-01"));
        }
        for (const char *name : {"Resultat", "PJ", "User"}) {
            zelto::db::createFromTemplate(f.program + u'/' + QLatin1String(name) + QStringLiteral(".sys"),
                                          f.hprim + QLatin1String(name) + QStringLiteral(".mdb"));
        }
        zelto::db::Database resultat(f.hprim + QStringLiteral("Resultat.mdb"));
        UpgradeResultat(resultat);
        return f;
    }
    QString mail() const { return data + QStringLiteral("data.mdb"); }
    QString resultat() const { return hprim + QStringLiteral("Resultat.mdb"); }
    QString pj() const { return hprim + QStringLiteral("PJ.mdb"); }
    // A newer-format patient base with its report base, or an older one alone.
    QString patients(bool newer = true) const
    {
        const QString path = pravena + (newer ? QStringLiteral("Patients.mdb") : QStringLiteral("Old.mdb"));
        if (!QFile::exists(path))
            createBase(path, newer ? "Patients.sql" : "Patients-older.sql");
        return path;
    }
    QString reports() const
    {
        const QString path = pravena + QStringLiteral("CR.mdb");
        if (!QFile::exists(path))
            createBase(path, "CR.sql");
        return path;
    }
};

// A header of twelve lines for a patient, the result's date on line 9.
inline QStringList header(const QString &nom, const QString &prenom, const QString &born,
                          const QString &date = QStringLiteral("07/03/2024"))
{
    return {QStringLiteral("CODE01"),    nom,
            prenom,                      QStringLiteral("12 rue des Lilas"),
            QString(),                   QStringLiteral("75011 PARIS"),
            born,                        QStringLiteral("1620575011001"),
            QStringLiteral("D2024-001"), date,
            QStringLiteral("LAB001     LABO CENTRAL"), QStringLiteral("DR0001     DR MEDECIN")};
}

// Another program holding a base until destroyed: an exclusive flock on the file, or an
// open SQLite write transaction on it.
class HeldElsewhere {
public:
    enum Way { Flock, WriteTransaction };
    HeldElsewhere(const QString &path, Way way)
    {
        const char *script = way == Flock
                                 ? "import fcntl,sys\nf=open(sys.argv[1],'rb')\nfcntl.flock(f,fcntl.LOCK_EX)\n"
                                   "print('held',flush=True)\nsys.stdin.read()\n"
                                 : "import sqlite3,sys\nc=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                   "c.execute('BEGIN IMMEDIATE')\nprint('held',flush=True)\nsys.stdin.read()\n";
        process_.start(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script), path});
        if (process_.waitForStarted(60000)) {
            while (!process_.canReadLine() && process_.waitForReadyRead(60000)) {
            }
            held_ = process_.readLine().trimmed() == "held";
        }
    }
    ~HeldElsewhere()
    {
        process_.closeWriteChannel();
        process_.waitForFinished(60000);
    }
    bool held() const { return held_; }

private:
    QProcess process_;
    bool held_ = false;
};

inline QString joinLines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace practice_test
