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
#include <array>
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

// Every value of a field of a row's stored Header (lines separated by CR LF), folded lines
// joined, "," between values.
QString HeaderField(const QString &header, QLatin1StringView name);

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
    // Mail that was filed into folders that no longer exist (no row of InBox), which the
    // folder tree did not show: moved back into the inbox.
    int unshownMessages = 0;
    QStringList unshownFolders;
};

// Moves into the inbox the mail of every folder marker that names no folder (neither the
// inbox "§", mail not yet sorted "@", nor a row of InBox), which no folder of the tree shows.
// Rows without a marker (written by no road of the suite) are left as they are.
// One seek in the folder index per distinct folder. Part of upgrade(). Throws VbError.
void ShowUnshownMail(zelto::db::Database &db, UpgradeOutcome &outcome);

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

// OutBox.Envelope and Sent.Envelope: the recipients an outbox row still owes its message after
// a send that reached only some of them, and those a sent copy went to (empty: every recipient
// its headers name). Added where missing; part of upgrade(), and the composer runs it too,
// since it may open a base the mail client has not upgraded yet.
void upgradeEnvelopes(zelto::db::Database &db);

// Opens `dataFolder` + "data.mdb" into db, creating it from data.sys first when it is
// missing (the data folder's data.sys, else the program folder's). Throws VbError when
// the base cannot be opened; an existing data.mdb is never replaced.
void open(zelto::db::Database &db, const QString &dataFolder);

// Compacts `dataFolder` + "data.mdb" through "tempbase.mdb" beside it (the one safe
// compaction: data.mdb is replaced only by a complete copy, and left as it was when it
// is open elsewhere or anything fails). Throws VbError (3045 when open elsewhere).
// The caller's own connections to the file must be closed.
// With `progress`, the copy runs beside the event loop, which keeps running, and `progress`
// is told every 50 ms how far the copy has come. Refused (61) without room beside the base
// for the copy.
struct CompactProgressState {
    qint64 bytes = 0;     // the size of the copy to make
    double done = 0.0;    // the share of it made so far, 0 to 1, never going back
    qint64 elapsedMs = 0; // since the compaction began
    qint64 read = 0;      // the bytes of the base read so far (they end near `bytes`)
    qint64 steps = 0;     // SQLite's steps run so far
    qint64 rowSteps = 0;  // the steps the copy of the tables' rows takes, about; 0 when unknown
    qint64 entrySteps = 0; // the steps the copy of their indexes' entries takes, about
    qint64 runMs = 0;     // the copying thread's time on a processor so far
    qint64 waitMs = 0;    // and waiting for one (both 0 where the system does not tell)
};
using CompactProgress = std::function<void(const CompactProgressState &)>;
void compact(const QString &dataFolder, const CompactProgress &progress = {});
// The time a compaction still takes, learnt from the copy's own counts as it runs. The copy
// does three kinds of work at paces of their own: a table's rows (bytes read with a few steps
// each), an index's entries (steps that read little) and large values (bytes read with
// hardly a step). Each stretch of the copy is told by its mix of bytes and steps; the time
// left is what is left of each kind at the cost it has had, or, for a kind not yet seen (or
// seen only for a moment), at the copy's cost so far in the measured proportions between
// kinds, the values' at the entries' once those are seen. The copy's time waiting for a
// processor (another program's work) is counted apart, at the share it has had lately.
class CompactPace {
public:
    // The seconds left as the splash tells them once the copy is at `state`: to the nearest
    // second, from three minutes on in whole minutes (the nearest in proportion); 0 for "a few
    // seconds" (under eight); -1 while too little is known to tell (the copy's first
    // thirty-five seconds) and once all is done. Told each progress in turn.
    qint64 secondsLeft(const CompactProgressState &state);

private:
    enum Kind { Rows, Entries, Values, Kinds };
    struct Tally {
        double seconds = 0, bytes = 0, steps = 0;
    };
    double estimate(const CompactProgressState &state) const;

    qint64 startMs_ = -1;          // the last moment nothing was counted yet
    CompactProgressState last_;    // at the end of the last stretch told
    Kind kind_ = Rows;             // of the last stretch that did anything
    std::array<Tally, Kinds> tally_; // the seconds without those spent waiting for a processor
    double recentMs_ = 0, recentWaitMs_ = 0; // the last seconds, and those waited in them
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
