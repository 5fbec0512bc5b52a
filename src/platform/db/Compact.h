#pragma once
// Compaction of a database file without ever risking it.
//
// compactInPlace(path, tempPath):
//  1. takes the exclusive lock of FileLock.h without waiting; when any program (this one
//     included) has the file open, raises Jet's 3045 and touches nothing;
//  2. removes a stale tempPath;
//  3. writes a compacted copy into tempPath (VACUUM INTO), flushes it to disk and gives it
//     the original's permissions;
//  4. renames it over `path` atomically and flushes the folder.
// On any failure the original is left exactly as it was and the partial copy is removed.
// A missing `path` raises 3024. tempPath must be in the same folder (same file system).
// Contract: the caller closes its own connections to `path` before compacting.
#include "platform/error/VbError.h"

#include <QString>

namespace zelto::db {

void compactInPlace(const QString &path, const QString &tempPath);

} // namespace zelto::db
