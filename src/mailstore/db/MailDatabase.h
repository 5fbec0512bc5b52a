#pragma once
// The mail database data.mdb: opening with its upgrade, and compaction.
//
// The upgrade is the list of statements every start tries in order, ignoring each
// failure, so that any older base is brought to the current schema and an up-to-date
// base is left unchanged. The statements are SQLite statements with the effect of the
// original ones (yes/no columns as -1/0 integers, text columns case-blind, NOT NULL
// columns with a default, index names unique in the base).
#include "platform/db/Database.h"

#include <QString>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace MailDatabase {

// One statement of the upgrade list (its follow-ups are part of upgrade()).
struct UpgradeStep {
    int number;       // its place in the original list
    QString sql;
};

// Said when a command meets data.mdb held by another program and is not done.
inline const QString HeldRefusal = QStringLiteral(
    "La base des messages est utilisée par un autre programme : cette commande n'a pas été faite. Réessayez quand "
    "elle sera libérée.");

// The mail client's upgrade list, in the order it runs.
const std::vector<UpgradeStep> &upgradeSteps();

// The message list's sort key of received mail for column 0 (sender), 1 (subject as
// listed, with the patient prefix) or 3 (size, ordered as text); the date (2) is the
// list's own order. Each has an index of the upgrade over one folder, so a sort on any
// column reads a folder in order.
QString ListSortKey(int column);

// The index from which the message list reads a page's size, marks and patient by id: in
// the row they lie past the text, the page and the header, and reaching them there reads
// every page of a large message (tens of milliseconds for a page of the list).
inline const QString ListMarksIndex = QStringLiteral("IdxMailsListMarks");

// The folders (Box values) that hold unread received mail. Each is one seek in the index
// of the unread rows to the first folder after the one before, so the cost follows the
// number of folders, not of unread messages. Throws VbError.
QStringList UnreadFolders(zelto::db::Database &db);
inline const QString UnreadFoldersSql = QStringLiteral(
    "WITH RECURSIVE Unread(Box) AS ("
    " SELECT (SELECT Box FROM Mails WHERE NotRead <> 0 AND Box IS NOT NULL ORDER BY Box LIMIT 1)"
    " UNION ALL"
    " SELECT (SELECT m.Box FROM Mails m WHERE m.NotRead <> 0 AND m.Box > u.Box ORDER BY m.Box LIMIT 1)"
    " FROM Unread u WHERE u.Box IS NOT NULL)"
    " SELECT Box FROM Unread WHERE Box IS NOT NULL");

struct UpgradeOutcome {
    // The unique index on received mail could not be built: Mails holds duplicates.
    bool duplicateMessages = false;
};

// Runs the upgrade list with its follow-ups on an open mail database; `today` is the
// receipt date stamped on stored mail when that column is new (ISO "YYYY-MM-DD").
// Failures of single statements are ignored; nothing is shown here. When the upgrade
// is about to read all the stored mail (an index new to a base that holds messages),
// `status` is told so first, and an empty text once it is over.
UpgradeOutcome upgrade(zelto::db::Database &db, const QString &today,
                       const std::function<void(const QString &)> &status = {});

// The key of a received message by its Message-ID ("mid:" and the field's value), empty
// when the header has none.
QString MessageIdKey(const QString &header);

// Mails.MessageKey and Trash.MessageKey, filled for stored mail when new, and the unique
// index IdxRecievedMessage on (Owner, To, From, Date, Subject, MessageKey). Idempotent;
// part of upgrade(). False when the index cannot stand (Mails holds duplicates).
bool upgradeMessageKeys(zelto::db::Database &db);

// Opens `dataFolder` + "data.mdb" into db, creating it from data.sys first when it is
// missing (the data folder's data.sys, else the program folder's). Throws VbError when
// the base cannot be opened; an existing data.mdb is never replaced.
void open(zelto::db::Database &db, const QString &dataFolder);

// Compacts `dataFolder` + "data.mdb" through "tempbase.mdb" beside it (the one safe
// compaction: data.mdb is replaced only by a complete copy, and left as it was when it
// is open elsewhere or anything fails). Throws VbError (3045 when open elsewhere).
// The caller's own connections to the file must be closed.
// With `progress`, the copy runs beside the event loop, which keeps running, and
// `progress(bytes, done, elapsedMs)` is told every 50 ms the size of the copy to make and
// the share of it (0 to 1) made so far. Refused (61) without room beside the base for the
// copy.
using CompactProgress = std::function<void(qint64 bytes, double done, qint64 elapsedMs)>;
void compact(const QString &dataFolder, const CompactProgress &progress = {});
// The time a compaction still takes, from the pace of its whole copy, or of the copy's last
// two minutes on a long one (the counting before the copy would weigh on a small base's
// estimate).
class CompactPace {
public:
    // The seconds left as the splash tells them once `done` of the copy is made at
    // `elapsedMs`: to the nearest second, from two minutes on to the nearest minute; 0 for
    // "a few seconds" (under eight); -1 while too little is known to tell (the copy's first
    // twenty seconds) and once all is done. Told each progress in turn.
    qint64 secondsLeft(qint64 elapsedMs, double done);

private:
    qint64 idleMs_ = 0;                        // the last moment nothing was done yet
    std::deque<std::pair<qint64, double>> seen_; // (elapsed ms, done) over the last stretch
};

// The words for secondsLeft(): "encore environ 40 s", "encore environ 3 min", "encore
// quelques secondes"; empty for -1.
QString TimeLeftText(qint64 seconds);

// "850 Mo", "6,7 Go".
QString SizeText(qint64 bytes);

} // namespace MailDatabase

// Opens Conn on DataFolder + "data.mdb" and runs the upgrade, showing the duplicate
// messages warning when needed. False (after telling the user) when the mail database
// cannot be opened: start-up cannot go on. `status` as for upgrade().
bool OpenConn(const std::function<void(const QString &)> &status = {});

// The start-up compaction (Conn not open yet). A missing data.mdb is first created from
// data.sys. False (after telling the user) when it could not be done: data.mdb is then as
// it was and the program starts on it. `status` is told what is under way, and an empty
// text at the end.
bool CompactDatabase(const std::function<void(const QString &)> &status = {});
