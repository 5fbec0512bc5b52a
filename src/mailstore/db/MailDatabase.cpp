#include "mailstore/db/MailDatabase.h"

#include "common/misc/Globals.h"
#include "platform/db/Compact.h"
#include "platform/db/Template.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QStorageInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

using zelto::VbError;
using zelto::db::Database;
namespace vberr = zelto::vberr;

namespace MailDatabase {
namespace {

const QString kText = QStringLiteral(" TEXT COLLATE JETTEXT");
const QString kTextNotNull = QStringLiteral(" TEXT COLLATE JETTEXT NOT NULL DEFAULT ''");
const QString kYesNo = QStringLiteral(" INTEGER DEFAULT 0");

QString addColumn(const char *table, const char *column, const QString &type)
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN [%2]%3").arg(QLatin1String(table), QString::fromUtf8(column), type);
}

// Mails.MessageKey comes with upgradeMessageKeys(), which builds this index too when the
// column is new (the list runs first).
QString ownerKeyIndex()
{
    return QStringLiteral("CREATE INDEX IdxMailsOwnerKey ON Mails (Owner, MessageKey)");
}

std::vector<UpgradeStep> makeSteps()
{
    const QString hprim2 = QStringLiteral(
        "CREATE TABLE HPRIM2 (Libelle TEXT COLLATE JETTEXT, Nomenclature TEXT COLLATE JETTEXT, "
        "Type TEXT COLLATE JETTEXT, Valeur TEXT COLLATE JETTEXT, [Unité] TEXT COLLATE JETTEXT, "
        "Inf TEXT COLLATE JETTEXT, Sup TEXT COLLATE JETTEXT, Normal TEXT COLLATE JETTEXT, "
        "Statut TEXT COLLATE JETTEXT, Valeur2 TEXT COLLATE JETTEXT, [Unité2] TEXT COLLATE JETTEXT, "
        "Inf2 TEXT COLLATE JETTEXT, Sup2 TEXT COLLATE JETTEXT)");
    // Trash's Box (15 in the original order) runs right after Mails' Box (32): Trash then
    // receives its columns in the order Mails does, which "INSERT INTO Trash SELECT *"
    // needs in SQLite, where rows are copied by position.
    return {
        {1, QStringLiteral("CREATE TABLE InBox (Box TEXT COLLATE JETTEXT)")},
        {2, QStringLiteral("CREATE UNIQUE INDEX IdxInBox ON InBox (Box ASC)")},
        {3, QStringLiteral("CREATE TABLE Regles (Ordre INTEGER, Nom TEXT COLLATE JETTEXT, Rule TEXT COLLATE JETTEXT, "
                           "RuleSql TEXT COLLATE JETTEXT)")},
        {4, QStringLiteral("CREATE UNIQUE INDEX IdxRegles ON Regles (Nom ASC)")},
        {5, hprim2},
        {6, addColumn("Accounts", "Compte", kTextNotNull)},
        {7, addColumn("Accounts", "Email", kTextNotNull)},
        {8, addColumn("Accounts", "AuthSMTP", kYesNo)},
        {9, addColumn("Accounts", "AuthPOP", kYesNo)},
        {10, addColumn("Accounts", "DeleteMsg", kYesNo)},
        {11, addColumn("Accounts", "Defaut", kYesNo)},
        {12, addColumn("Accounts", "Synchro", kYesNo)},
        {13, QStringLiteral("CREATE UNIQUE INDEX IdxAccounts ON Accounts (Compte ASC)")},
        {14, addColumn("OutBox", "Compte", kTextNotNull)},
        {16, addColumn("Trash", "ToFull", kText)},
        {17, addColumn("Mails", "ToFull", kText)},
        {18, addColumn("Mails", "NotRead", kYesNo)},
        {19, addColumn("Trash", "NotRead", kYesNo)},
        {20, addColumn("Mails", "HPRIMExported", kYesNo)},
        {21, addColumn("Trash", "HPRIMExported", kYesNo)},
        {22, addColumn("Mails", "Priority", QStringLiteral(" INTEGER"))},
        {23, addColumn("Trash", "Priority", QStringLiteral(" INTEGER"))},
        {24, addColumn("Sent", "Priority", QStringLiteral(" INTEGER"))},
        {25, addColumn("OutBox", "Priority", QStringLiteral(" INTEGER"))},
        {26, addColumn("Mails", "ReadConfirm", kYesNo)},
        {27, addColumn("Trash", "ReadConfirm", kYesNo)},
        {28, addColumn("Sent", "PReadConfirm", kYesNo)},
        {29, addColumn("OutBox", "ReadConfirm", kYesNo)},
        {30, addColumn("OutBox", "CCLong", kText)},
        {31, addColumn("OutBox", "CCILong", kText)},
        {32, addColumn("Mails", "Box", kTextNotNull)},
        {15, addColumn("Trash", "Box", kTextNotNull)},
        {33, addColumn("Trash", "RecievedDate", QStringLiteral(" TEXT"))},
        {34, addColumn("Mails", "RecievedDate", QStringLiteral(" TEXT"))},
        {35, addColumn("Trash", "Patient", kText)},
        {36, addColumn("Mails", "Patient", kText)},
        {37, QStringLiteral("CREATE UNIQUE INDEX IdxRecievedMessage ON Mails ([Owner], [To], [From], [Date], [Subject])")},
        {38, QStringLiteral("INSERT INTO InBox (Box) VALUES ('Archives')")},
        // Ours: the message list reads one folder in date order without going through
        // the whole table (a folder of 100,000 messages opens at once).
        {39, QStringLiteral("CREATE INDEX IdxMailsBoxDate ON Mails (Box, [Date])")},
        // Ours: the exact form of a rule, which its text cannot always carry.
        {40, addColumn("Regles", "RuleData", QStringLiteral(" TEXT"))},
        // The same for the list's other sort columns, with the date and the id as ties. The
        // size index also holds the size, so it alone answers (the short sizes make this
        // cheap; the subjects would double the index and cost more than they save).
        {41, QStringLiteral("CREATE INDEX IdxMailsBoxFrom ON Mails (Box, ") + ListSortKey(0) + QStringLiteral(", [Date])")},
        {42, QStringLiteral("CREATE INDEX IdxMailsBoxSubject ON Mails (Box, ") + ListSortKey(1) + QStringLiteral(", [Date])")},
        {43, QStringLiteral("CREATE INDEX IdxMailsBoxSize ON Mails (Box, ") + ListSortKey(3) + QStringLiteral(", [Date], id, Size)")},
        // Ours: the receive asks, for each message, whether the account already holds it.
        {44, ownerKeyIndex()},
        // Ours: the folders that hold unread mail come from the few unread rows alone, not
        // from a pass over every stored message.
        {46, QStringLiteral("CREATE INDEX IdxMailsUnread ON Mails (Box, NotRead) WHERE NotRead <> 0")},
        // Ours: the Content-ID of a received part, by which its message's page names it
        // (rows stored before have none and are found by name).
        {47, addColumn("attachments", "contentid", QStringLiteral(" TEXT"))},
        // Ours: the list's page reads these columns here, not past the messages' texts.
        {48, QStringLiteral("CREATE INDEX ") + ListMarksIndex + QStringLiteral(" ON Mails (id, Size, NotRead, Priority, Patient)")},
    };
}

// Runs one statement; its failure is the caller's business, told by the Jet number
// (0 when it succeeded).
int attempt(Database &db, const QString &sql, const zelto::db::Values &values = {})
{
    try {
        db.exec(sql, values);
        return 0;
    } catch (const VbError &e) {
        return e.number();
    }
}

// Fills the new key column of a mail table from the stored headers.
void fillMessageKeys(Database &db, const QString &table)
{
    const QString t = zelto::db::quoteIdentifier(table);
    for (const QSqlRecord &r : db.query(QStringLiteral("SELECT id, Header FROM ") + t)) {
        const QString key = MessageIdKey(r.value(1).toString());
        if (!key.isEmpty())
            db.exec(QStringLiteral("UPDATE ") + t + QStringLiteral(" SET MessageKey = ? WHERE id = ?"),
                    {key, r.value(0)});
    }
}

bool indexHasColumn(Database &db, const QString &index, const QString &column)
{
    for (const QSqlRecord &r : db.query(QStringLiteral("PRAGMA index_info(") + index + u')'))
        if (r.value(QStringLiteral("name")).toString() == column)
            return true;
    return false;
}

// An index of the list that a base holding mail lacks: building it reads every stored
// message once (seconds on a base of years).
bool indexesToBuild(Database &db)
{
    static const QRegularExpression index(QStringLiteral("^CREATE (?:UNIQUE )?INDEX (\\w+) ON (\\w+)"));
    for (const UpgradeStep &step : upgradeSteps()) {
        const QRegularExpressionMatch m = index.match(step.sql);
        if (!m.hasMatch())
            continue;
        try {
            if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?"),
                          {m.captured(1)})
                        .toInt() == 0
                && db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ") + m.captured(2) + u')').toInt() != 0)
                return true;
        } catch (const VbError &) {
            // A table still to come holds nothing.
        }
    }
    return false;
}

QString templateFor(const QString &dataFolder)
{
    const QString own = dataFolder + QStringLiteral("data.sys");
    if (QFileInfo(own).isFile())
        return own;
    return zelto::paths::programDir() + QStringLiteral("/data.sys");
}

} // namespace

QString ListSortKey(int column)
{
    switch (column) {
    case 0:
        return QStringLiteral("[From] COLLATE JETTEXT");
    case 1:
        return QStringLiteral("(CASE WHEN IFNULL(Patient, '') <> '' THEN '-=> ' || Patient || ' - ' || "
                              "IFNULL(Subject, '') ELSE Subject END) COLLATE JETTEXT");
    default:
        return QStringLiteral("CAST(Size AS TEXT)");
    }
}

QStringList UnreadFolders(Database &db)
{
    QStringList boxes;
    for (const QSqlRecord &r : db.query(UnreadFoldersSql))
        boxes.append(r.value(0).toString());
    return boxes;
}

const std::vector<UpgradeStep> &upgradeSteps()
{
    static const std::vector<UpgradeStep> steps = makeSteps();
    return steps;
}

QString MessageIdKey(const QString &header)
{
    for (QStringView line : QStringView(header).split(QStringLiteral("\r\n"))) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || line.first(colon).trimmed().compare(u"message-id", Qt::CaseInsensitive) != 0)
            continue;
        const QStringView id = line.sliced(colon + 1).trimmed();
        if (!id.isEmpty())
            return QStringLiteral("mid:") + id.toString();
    }
    return {};
}

bool upgradeMessageKeys(Database &db)
{
    // A column of its own (compared exactly, unlike the text columns), filled for the
    // mail already stored when it is new; older programs leave it empty.
    for (const char *table : {"Mails", "Trash"}) {
        if (attempt(db, addColumn(table, "MessageKey", QStringLiteral(" TEXT NOT NULL DEFAULT ''"))) == 0) {
            try {
                fillMessageKeys(db, QLatin1String(table));
            } catch (const VbError &) {
            }
        }
    }
    attempt(db, ownerKeyIndex());
    // The unique index keeps its name, so that a program that still creates the older
    // one finds it there; with the key, messages that share the older fields all fit.
    try {
        if (!indexHasColumn(db, QStringLiteral("IdxRecievedMessage"), QStringLiteral("MessageKey"))) {
            db.exec(QStringLiteral("SAVEPOINT messagekey"));
            if (attempt(db, QStringLiteral("DROP INDEX IF EXISTS IdxRecievedMessage")) != 0
                || attempt(db, QStringLiteral("CREATE UNIQUE INDEX IdxRecievedMessage ON Mails "
                                              "([Owner], [To], [From], [Date], [Subject], MessageKey)")) != 0)
                db.exec(QStringLiteral("ROLLBACK TO messagekey"));
            db.exec(QStringLiteral("RELEASE messagekey"));
        }
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                                        "name = 'IdxRecievedMessage'"))
                   .toInt() > 0;
    } catch (const VbError &) {
        return false;
    }
}

UpgradeOutcome upgrade(Database &db, const QString &today, const std::function<void(const QString &)> &status)
{
    UpgradeOutcome outcome;
    const bool told = status && indexesToBuild(db);
    if (told)
        status(QStringLiteral("Mise à jour de la base de données (%1), une seule fois : veuillez patienter...")
                   .arg(SizeText(QFileInfo(db.path()).size())));
    bool trashDateAdded = false;
    zelto::db::Transaction transaction(db);
    for (const UpgradeStep &step : upgradeSteps()) {
        const int result = attempt(db, step.sql);
        switch (step.number) {
        case 12:
            // Every existing account takes part when all accounts are received.
            if (result == 0)
                attempt(db, QStringLiteral("UPDATE Accounts SET Synchro = -1"));
            break;
        case 32:
            // All mail stored so far goes to the inbox.
            if (result == 0)
                attempt(db, QStringLiteral("UPDATE Mails SET Box = '§'"));
            break;
        case 33:
            trashDateAdded = result == 0;
            break;
        case 34:
            // Every stored message counts as received today.
            if (result == 0 && trashDateAdded)
                attempt(db, QStringLiteral("UPDATE Mails SET RecievedDate = ?"), {today + QStringLiteral(" 00:00:00")});
            break;
        default:
            break;
        }
    }
    // Without its unique index Mails holds the same message twice.
    outcome.duplicateMessages = !upgradeMessageKeys(db);
    // Yes/no columns read back 0 or -1 whatever a program writes into them.
    const struct {
        const char *table;
        QStringList columns;
    } yesNo[] = {
        {"Mails", {"NotRead", "HPRIMExported", "ReadConfirm"}},
        {"Trash", {"NotRead", "HPRIMExported", "ReadConfirm"}},
        {"Accounts", {"AuthSMTP", "AuthPOP", "DeleteMsg", "Defaut", "Synchro"}},
        {"OutBox", {"Sent", "ReadConfirm"}},
        {"Sent", {"Sent", "PReadConfirm"}},
    };
    for (const auto &t : yesNo) {
        try {
            zelto::db::keepYesNo(db, QLatin1String(t.table), t.columns);
        } catch (const VbError &) {
        }
    }
    try {
        transaction.commit();
    } catch (const VbError &) {
    }
    if (told)
        status(QString());
    return outcome;
}

void open(Database &db, const QString &dataFolder)
{
    const QString base = dataFolder + QStringLiteral("data.mdb");
    try {
        db.open(base);
        return;
    } catch (const VbError &e) {
        if (e.number() != vberr::JetFileNotFound)
            throw;
    }
    try {
        zelto::db::createFromTemplate(templateFor(dataFolder), base);
    } catch (const VbError &e) {
        // Another program may have created it meanwhile; anything else is a failure.
        if (e.number() != vberr::FileAlreadyExists)
            throw;
    }
    db.open(base);
}

QString SizeText(qint64 bytes)
{
    const QLocale french(QLocale::French, QLocale::France);
    if (bytes >= qint64(1) << 30)
        return french.toString(double(bytes) / double(qint64(1) << 30), 'f', 1) + QStringLiteral(" Go");
    return french.toString((bytes + (1 << 20) - 1) >> 20) + QStringLiteral(" Mo");
}

void compact(const QString &dataFolder, const CompactProgress &progress)
{
    const QString base = dataFolder + QStringLiteral("data.mdb");
    const QString temp = dataFolder + QStringLiteral("tempbase.mdb");
    const qint64 needed = zelto::db::compactedSize(base);
    // The copy stands beside the base until it replaces it: without room for it the
    // attempt would only fill the disk and fail.
    constexpr qint64 margin = qint64(16) << 20;
    const QStorageInfo disk(dataFolder);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < needed + margin)
        throw VbError(vberr::DiskFull,
                      QStringLiteral("Il n'y a pas assez de place sur le disque pour compacter la base de données "
                                     "(%1 nécessaires, %2 libres).")
                          .arg(SizeText(needed + margin), SizeText(disk.bytesAvailable())),
                      QStringLiteral("MailDatabase::compact"));
    if (!progress) {
        zelto::db::compactInPlace(base, temp);
        return;
    }
    // A large base takes a while: the copy is made beside the event loop, which keeps the
    // caller's window painted and tells how far the copy has come.
    // The share is what of the base is read, each page in use once, in the units of the
    // whole: the pages in use. The copy of the indexes reads little for its time (entries
    // of a few dozen bytes, each taking its steps): SQLite's steps weigh in, each as much as
    // reading StepBytes of the base, so that the share grows with the time the copy takes
    // (the copy of the tables, of their indexes and of the attachments' blobs alike, on a
    // million messages).
    constexpr double StepBytes = 50;
    zelto::db::CompactCounters counters;
    std::atomic<qint64> steps{0};
    auto work = std::async(std::launch::async, [base, temp, &counters, &steps] {
        try {
            steps = zelto::db::compactionSteps(base);
        } catch (const VbError &) {
            // The share is then told by the bytes alone; the compaction says what stops it.
        }
        zelto::db::compactInPlace(base, temp, &counters);
    });
    QElapsedTimer clock;
    clock.start();
    double done = 0.0;
    while (work.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (needed > 0) {
            const qint64 all = steps.load();
            const double made = double(counters.read.load()) + (all > 0 ? StepBytes * double(counters.steps.load()) : 0.0);
            done = std::max(done, std::min(1.0, made / (double(needed) + StepBytes * double(all))));
        }
        progress(needed, done, clock.elapsed());
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    work.get();
    // Done: the last word is the whole, not the share last seen while it was written.
    progress(needed, 1.0, clock.elapsed());
}

qint64 CompactPace::secondsLeft(qint64 elapsedMs, double done)
{
    // The first seconds tell little: the reading gathers speed, for up to a quarter of a
    // minute on a loaded machine, and a figure told then read half again the truth.
    constexpr qint64 FirstMs = 20000;
    // The pace is that of the whole copy, or of its last two minutes on a long one: on a
    // shared disk the pace swings by a third from one ten seconds to the next, and a short
    // stretch told each swing as a new end (up to 1.7 times the truth).
    constexpr qint64 StretchMs = 120000;
    if (done <= 0.0) {
        idleMs_ = elapsedMs;
        seen_.clear();
    }
    if (done <= 0.0 || done >= 1.0)
        return -1;
    const qint64 copyingMs = elapsedMs - idleMs_;
    seen_.push_back({elapsedMs, done});
    while (seen_.size() > 1 && seen_[1].first <= elapsedMs - StretchMs)
        seen_.pop_front();
    const auto [fromMs, fromDone] = seen_.front().first <= elapsedMs - StretchMs
                                        ? seen_.front()
                                        : std::pair<qint64, double>{idleMs_, 0.0};
    if (copyingMs < FirstMs || done < 0.02 || done <= fromDone || elapsedMs <= fromMs)
        return -1;
    // The share gathers speed over a copy (its first seconds read slowly, its last tables and
    // index entries go faster than their weight): at the pace of the whole copy the time
    // left read 1.13 times the truth on average over recorded copies of a million messages.
    constexpr double Gathering = 0.92;
    const double left = Gathering * (1.0 - done) * double(elapsedMs - fromMs) / (done - fromDone) / 1000.0;
    // The last seconds are the flush of the copy and the end of its last phase, which no
    // pace tells: a figure there was off by half.
    if (left < 8.0)
        return 0;
    // To the nearest second, then to the nearest minute: a figure read as "2 min" for 61 s
    // would be twice the truth.
    if (left < 120.0)
        return std::llround(left);
    return std::llround(left / 60.0) * 60;
}

QString TimeLeftText(qint64 seconds)
{
    if (seconds < 0)
        return {};
    if (seconds == 0)
        return QStringLiteral("encore quelques secondes");
    if (seconds < 120)
        return QStringLiteral("encore environ %1 s").arg(seconds);
    return QStringLiteral("encore environ %1 min").arg(seconds / 60);
}

} // namespace MailDatabase

bool OpenConn(const std::function<void(const QString &)> &status)
{
    try {
        MailDatabase::open(Conn, DataFolder);
    } catch (const VbError &e) {
        zelto::dialogs::msgBox(QStringLiteral("Le programme ne peut ouvrir la base de données.\r\n") + e.userText(),
                               zelto::dialogs::vbCritical);
        return false;
    }
    const MailDatabase::UpgradeOutcome outcome =
        MailDatabase::upgrade(Conn, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), status);
    if (outcome.duplicateMessages)
        zelto::dialogs::msgBox(QStringLiteral("Il existe des messages en double dans votre base. Merci de les "
                                              "supprimer. Ensuite cette version de ZeltoMail ne sockera plus de "
                                              "multiples versions de messages"),
                               zelto::dialogs::vbInformation, QStringLiteral("ZeltoMail"));
    return true;
}

bool CompactDatabase(const std::function<void(const QString &)> &status)
{
    MailDatabase::CompactProgress progress;
    if (status) {
        progress = [&status, pace = MailDatabase::CompactPace()](qint64 bytes, double done, qint64 elapsedMs) mutable {
            QString text = QStringLiteral("Compactage de la base de données (%1) : %2 %")
                               .arg(MailDatabase::SizeText(bytes))
                               .arg(int(done * 100));
            if (const QString left = MailDatabase::TimeLeftText(pace.secondsLeft(elapsedMs, done)); !left.isEmpty())
                text += QStringLiteral(", ") + left;
            status(text);
        };
        status(QStringLiteral("Compactage de la base de données..."));
    }
    QString failure;
    try {
        MailDatabase::compact(DataFolder, progress);
    } catch (const VbError &e) {
        failure = e.userText();
        if (e.number() == vberr::JetFileNotFound) {
            // No base yet: compact a fresh copy of the template, once.
            try {
                zelto::db::createFromTemplate(MailDatabase::templateFor(DataFolder), DataFolder + QStringLiteral("data.mdb"));
                MailDatabase::compact(DataFolder);
                failure.clear();
            } catch (const VbError &again) {
                failure = again.userText();
            }
        } else if (e.number() == vberr::JetFileInUse) {
            failure = QStringLiteral("Elle est ouverte par un autre programme.");
        } else if (e.number() == vberr::DiskFull) {
            failure = e.description();
        }
    }
    if (status)
        status(QString());
    if (failure.isEmpty())
        return true;
    // The base stays as it was: the program starts on it all the same.
    zelto::dialogs::msgBox(QStringLiteral("La base de données n'a pas pu être compactée.\r\n") + failure +
                               QStringLiteral("\r\n\r\nZeltoMail démarre sur la base telle qu'elle est."),
                           zelto::dialogs::vbExclamation, QStringLiteral("ZeltoMail"));
    return false;
}
