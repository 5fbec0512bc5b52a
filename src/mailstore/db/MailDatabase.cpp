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
        // Ours: what an account learnt of its POP3 server's protection (Accounts::Account).
        {49, addColumn("Accounts", "Pop3Tls", QStringLiteral(" INTEGER NOT NULL DEFAULT 0"))},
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

QString HeaderField(const QString &header, QLatin1StringView name)
{
    QStringList values;
    bool inField = false;
    for (const QString &line : header.split(QStringLiteral("\r\n"))) {
        if (inField && !line.isEmpty() && (line[0] == u' ' || line[0] == u'\t')) {
            values.last() += line;
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        inField = colon > 0 && QStringView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0;
        if (inField)
            values << line.mid(colon + 1);
    }
    return values.join(u',');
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

void upgradeEnvelopes(Database &db)
{
    for (const char *table : {"OutBox", "Sent"}) {
        try {
            if (!db.columns(QLatin1String(table)).contains(QStringLiteral("Envelope")))
                attempt(db, addColumn(table, "Envelope", kText));
        } catch (const VbError &) {
        }
    }
}

void ShowUnshownMail(Database &db, UpgradeOutcome &outcome)
{
    const zelto::db::Rows boxes = db.query(QStringLiteral(
        "WITH RECURSIVE Boxes(Box) AS ("
        " SELECT (SELECT Box FROM Mails WHERE Box > '' ORDER BY Box LIMIT 1)"
        " UNION ALL"
        " SELECT (SELECT m.Box FROM Mails m WHERE m.Box > b.Box ORDER BY m.Box LIMIT 1)"
        " FROM Boxes b WHERE b.Box IS NOT NULL)"
        " SELECT Box FROM Boxes WHERE Box IS NOT NULL"));
    for (const QSqlRecord &row : boxes) {
        const QString box = row.value(0).toString();
        if (box == u"§" || box == u"@"
            || db.scalar(QStringLiteral("SELECT COUNT(*) FROM InBox WHERE Box = ?"), {box}).toInt() > 0)
            continue;
        if (const int moved = db.exec(QStringLiteral("UPDATE Mails SET Box = '§' WHERE Box = ?"), {box}); moved > 0) {
            outcome.unshownMessages += moved;
            outcome.unshownFolders << box;
        }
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
    upgradeEnvelopes(db);
    try {
        ShowUnshownMail(db, outcome);
    } catch (const VbError &) {
        // What was moved is told; the rest is shown again at the next start.
    }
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
    // Entries first: the rows, once there, tell that both are.
    std::atomic<qint64> rowSteps{0}, entrySteps{0};
    auto work = std::async(std::launch::async, [base, temp, &counters, &rowSteps, &entrySteps] {
        try {
            const zelto::db::CompactionSteps steps = zelto::db::compactionSteps(base);
            entrySteps = steps.entries;
            rowSteps = steps.rows;
        } catch (const VbError &) {
            // The share is then told by the bytes alone; the compaction says what stops it.
        }
        zelto::db::compactInPlace(base, temp, &counters);
    });
    QElapsedTimer clock;
    clock.start();
    CompactProgressState state;
    state.bytes = needed;
    while (work.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        state.elapsedMs = clock.elapsed();
        state.read = counters.read.load();
        state.steps = counters.steps.load();
        state.rowSteps = rowSteps.load();
        state.entrySteps = state.rowSteps > 0 ? entrySteps.load() : 0;
        const zelto::db::CopyTimes times = zelto::db::copyTimes(counters);
        state.runMs = times.run / 1000000;
        state.waitMs = times.wait / 1000000;
        const qint64 allSteps = state.rowSteps + state.entrySteps;
        if (needed > 0) {
            const double made = double(state.read) + (allSteps > 0 ? StepBytes * double(state.steps) : 0.0);
            state.done =
                std::max(state.done, std::min(1.0, made / (double(needed) + StepBytes * double(allSteps))));
        }
        progress(state);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    work.get();
    // Done: the last word is the whole, not the share last seen while it was written.
    state.elapsedMs = clock.elapsed();
    state.read = counters.read.load();
    state.steps = counters.steps.load();
    state.done = 1.0;
    progress(state);
}

namespace {

// What each kind of work costs beside a byte of rows, measured on copies of a million
// messages, at rest and on machines loaded by builds and CPU stresses: an index entry's step
// 44 to 95 bytes of rows, a byte of large values 0.46 to 1.23 of one. The two go together
// (a byte of values costs about a ninetieth of an entry's step, within a fifth in all but
// one copy, however loaded): once the entries are seen, the values' cost follows theirs.
constexpr double EntryStepWeight = 80, ValueByteWeight = 0.85;
// A stretch reading fewer bytes a step copies an index's entries (about 25), more a step
// large values; rows lie between (about 1,400 for mail).
constexpr double EntryBytesPerStep = 300, ValueBytesPerStep = 3000;
// The bytes an entry's step reads, until a million of them tell it.
constexpr double EntryStepBytes = 25, EntryStepsTold = 1e6;
// A kind's own cost weighs as much as the copy's pace once it has run for this long: the
// first seconds of a kind are no guide (the last values of a mail base copied at half the
// pace of the rest on a loaded machine).
constexpr double OwnCostSeconds = 30;
// Stretches of a quarter second: long enough for a few counts, short enough to tell phases.
constexpr qint64 StretchMs = 250;
// The first seconds tell little: the reading gathers speed, more so on a loaded machine, and
// a machine's first seconds of full work often run up to twice as fast as the rest, its
// processors' boost spent (rows copied at 430 to 460 MB/s for 12 to 15 s, then at 175 to 250,
// in four copies of five at rest; under a CPU stress the pace halved 18 to 26 s in).
constexpr qint64 FirstMs = 35000;
// The share of its time the copy waits for a processor changes with what else the machine
// runs, within seconds: it is taken from the last few.
constexpr double WaitSeconds = 3;

} // namespace

qint64 CompactPace::secondsLeft(const CompactProgressState &state)
{
    if (startMs_ < 0 || (state.read <= 0 && state.steps <= 0)) {
        startMs_ = state.elapsedMs;
        last_ = state;
        kind_ = Rows;
        tally_ = {};
        recentMs_ = recentWaitMs_ = 0;
    }
    if (state.done >= 1.0)
        return -1;
    if (const qint64 stretchMs = state.elapsedMs - last_.elapsedMs; stretchMs >= StretchMs) {
        const double bytes = double(std::max<qint64>(0, state.read - last_.read));
        const double steps = double(std::max<qint64>(0, state.steps - last_.steps));
        // A stretch that did nothing (the disk busy) goes with the work it held up.
        if (bytes > 0 || steps > 0)
            kind_ = steps > 0 && bytes < EntryBytesPerStep * steps ? Entries
                    : bytes > ValueBytesPerStep * steps             ? Values
                                                                    : Rows;
        // Its time waiting for a processor is no cost of the work: it is told apart, at the
        // share of the last seconds.
        const double waitedMs = std::clamp(double(state.waitMs - last_.waitMs), 0.0, double(stretchMs));
        const double keep = std::exp(-double(stretchMs) / 1000.0 / WaitSeconds);
        recentMs_ = recentMs_ * keep + double(stretchMs);
        recentWaitMs_ = recentWaitMs_ * keep + waitedMs;
        Tally &tally = tally_[kind_];
        tally.seconds += (double(stretchMs) - waitedMs) / 1000.0;
        tally.bytes += bytes;
        tally.steps += steps;
        last_ = state;
    }
    if (state.elapsedMs - startMs_ < FirstMs)
        return -1;
    const double left = estimate(state);
    if (left < 0)
        return -1;
    // The last seconds are the flush of the copy and the end of its last phase, which no
    // pace tells: a figure there was off by half.
    if (left < 8.0)
        return 0;
    // Seconds up to three minutes: "2 min" for 61 s would be twice the truth, for 146 s 0.8
    // of it, beside the estimate's own error.
    if (left < 180.0)
        return std::llround(left);
    // Whole minutes, the one nearest in proportion (m and m + 1 meet at 60 √(m(m + 1)) s).
    qint64 minutes = qint64(left / 60.0);
    if (3600.0 * double(minutes) * double(minutes + 1) <= left * left)
        ++minutes;
    return minutes * 60;
}

double CompactPace::estimate(const CompactProgressState &state) const
{
    const std::array<double, Kinds> weight{1.0, EntryStepWeight, ValueByteWeight};
    const auto work = [this](int kind) { return kind == Entries ? tally_[kind].steps : tally_[kind].bytes; };
    double seconds = 0, weighted = 0;
    for (int kind = 0; kind < Kinds; ++kind) {
        seconds += tally_[kind].seconds;
        weighted += weight[kind] * work(kind);
    }
    if (weighted <= 0)
        return -1;
    // The copy's pace so far, in bytes of rows; each kind at its own cost as it is seen, the
    // values until then at the entries' cost in their proportion.
    const double pace = seconds / weighted;
    const auto cost = [&](int kind, double expected) {
        const Tally &tally = tally_[kind];
        if (tally.seconds <= 0 || work(kind) <= 0)
            return expected;
        const double own = tally.seconds / (tally.seconds + OwnCostSeconds);
        return own * tally.seconds / work(kind) + (1 - own) * expected;
    };
    const double rowCost = cost(Rows, pace);
    const double entryCost = cost(Entries, EntryStepWeight * pace);
    const double valueCost = cost(Values, entryCost * ValueByteWeight / EntryStepWeight);
    // What is left of each kind: the entries still to copy, with the few bytes they read;
    // the rows still to copy, at the bytes a row's step has read; large values the rest.
    const Tally &rows = tally_[Rows], &entries = tally_[Entries];
    const double bytesLeft = std::max(0.0, double(state.bytes - state.read));
    const double entriesLeft = std::max(0.0, double(state.entrySteps) - entries.steps);
    const double entryBytes =
        (entries.bytes + EntryStepBytes * EntryStepsTold) / (entries.steps + EntryStepsTold);
    const double entryBytesLeft = std::min(bytesLeft, entriesLeft * entryBytes);
    double rowBytesLeft = bytesLeft - entryBytesLeft;
    if (state.rowSteps > 0 && rows.steps > 0) {
        const double rowsLeft = std::max(0.0, double(state.rowSteps) - rows.steps - tally_[Values].steps);
        rowBytesLeft = std::min(rowBytesLeft, rowsLeft * rows.bytes / rows.steps);
    }
    const double valueBytesLeft = bytesLeft - entryBytesLeft - rowBytesLeft;
    const double working = recentMs_ > 0 ? std::max(0.05, 1.0 - recentWaitMs_ / recentMs_) : 1.0;
    return (rowCost * rowBytesLeft + entryCost * entriesLeft + valueCost * valueBytesLeft) / working;
}

QString TimeLeftText(qint64 seconds)
{
    if (seconds < 0)
        return {};
    if (seconds == 0)
        return QStringLiteral("encore quelques secondes");
    if (seconds < 180)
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
    if (outcome.unshownMessages > 0) {
        QStringList folders;
        for (const QString &folder : outcome.unshownFolders)
            folders << QStringLiteral("« ") + folder + QStringLiteral(" »");
        zelto::dialogs::msgBox(
            (outcome.unshownMessages == 1 ? QStringLiteral("Un message était classé")
                                          : QStringLiteral("%1 messages étaient classés").arg(outcome.unshownMessages))
                + (folders.size() == 1 ? QStringLiteral(" dans le dossier %1, qui n'existe plus")
                                       : QStringLiteral(" dans les dossiers %1, qui n'existent plus"))
                      .arg(folders.join(QStringLiteral(", ")))
                + (outcome.unshownMessages == 1
                       ? QStringLiteral(" : aucun dossier ne le montrait. Il est de nouveau dans la boite de réception.")
                       : QStringLiteral(" : aucun dossier ne les montrait. Ils sont de nouveau dans la boite de "
                                        "réception.")),
            zelto::dialogs::vbInformation, QStringLiteral("ZeltoMail"));
    }
    return true;
}

bool CompactDatabase(const std::function<void(const QString &)> &status)
{
    MailDatabase::CompactProgress progress;
    if (status) {
        progress = [&status, pace = MailDatabase::CompactPace()](const MailDatabase::CompactProgressState &state) mutable {
            QString text = QStringLiteral("Compactage de la base de données (%1) : %2 %")
                               .arg(MailDatabase::SizeText(state.bytes))
                               .arg(int(state.done * 100));
            if (const QString left = MailDatabase::TimeLeftText(pace.secondsLeft(state)); !left.isEmpty())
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
