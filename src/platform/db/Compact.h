#pragma once
// Compaction of a database file without ever risking it.
//
// compactInPlace(path, tempPath, counters):
//  1. takes the exclusive lock of FileLock.h without waiting; when any program (this one
//     included) has the file open, raises Jet's 3045 and touches nothing;
//  2. removes a stale tempPath and its journal;
//  3. creates tempPath 0600 and writes a compacted copy into it (VACUUM INTO), flushes it
//     to disk as it is written (`counters`, when given, tell how far it has come) and,
//     complete, gives it the original's permissions;
//  4. renames it over `path` atomically and flushes the folder.
// On any failure the original is left exactly as it was and the partial copy and its
// journal are removed.
// A missing `path` raises 3024. tempPath must be in the same folder (same file system).
// Contract: the caller closes its own connections to `path` before compacting.
#include "platform/error/VbError.h"

#include <QString>

#include <atomic>

namespace zelto::db {

// How far a compaction has come, filled while it runs: the bytes of the base read (each
// page in use is read once, so they end at compactedSize()), the steps SQLite's machine has
// run, and the bytes of the copy on disk. Rows and index entries cost steps each whatever
// their size: the copy of a base's indexes, whose entries are small, reads few bytes a
// second while its steps run on.
struct CompactCounters {
    std::atomic<qint64> read{0};
    std::atomic<qint64> steps{0};
    std::atomic<qint64> onDisk{0};
    std::atomic<int> thread{0}; // the copying thread's id, once it copies
};

// The time the copying thread has run on a processor and waited for one, in nanoseconds,
// from the kernel's scheduler (zeros before the copy starts or where not told): the copy's
// work in processor time, and how much a loaded processor holds it up.
struct CopyTimes {
    qint64 run = 0;
    qint64 wait = 0;
};
CopyTimes copyTimes(const CompactCounters &counters);

void compactInPlace(const QString &path, const QString &tempPath, CompactCounters *counters = nullptr);

// The bytes a compacted copy of `path` takes at most: its pages in use, free pages left
// out. Throws VbError (3024 when missing).
qint64 compactedSize(const QString &path);

// The steps (as counted in CompactCounters) a compaction of `path` takes, about, told from
// the tables' row counts: those that copy the tables' rows and those that copy their
// indexes' entries (a few each; an index with a WHERE holds only the rows it names). The
// copy runs table after table, each table's rows then its indexes.
// Throws VbError (3024 when missing).
struct CompactionSteps {
    qint64 rows = 0;
    qint64 entries = 0;
};
CompactionSteps compactionSteps(const QString &path);

// restoreInPlace(path, backup, tempPath): the same road with another source. Takes the
// exclusive lock of `path` (3045 while any program, this one included, has it open), writes
// a copy of `backup` into tempPath (which also proves that the backup is a whole database),
// gives it the permissions of `path` and renames it over `path`. `path` is never removed
// before its replacement stands; on any failure it is left exactly as it was. `backup` is
// only read.
void restoreInPlace(const QString &path, const QString &backup, const QString &tempPath);

// copyDatabase(source, target, replace): writes a consistent copy of `source` (which may be
// open, here or in another program; it is only read) beside `target`, flushes it and puts
// it in place: renamed over an existing target when `replace`, otherwise linked into place
// only while `target` does not exist (58 when it does). An existing target is never lost
// to a partial copy. The copy has the permissions of `source`, never execute bits.
void copyDatabase(const QString &source, const QString &target, bool replace);

// The copy stands beside its target under this prefix and six characters until it is in place.
inline constexpr char kCopyPrefix[] = ".zelto-copy-";
// Removes from `folder` what copies that were killed left there (their files and journals);
// a copy under way, here or in another program, is left alone. copyDatabase does it first.
void removeStaleCopies(const QString &folder);

} // namespace zelto::db
