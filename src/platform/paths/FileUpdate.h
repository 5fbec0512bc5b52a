#pragma once
// Read-modify-write of a small shared file (settings, INI) by several programs at once:
// the update runs under an exclusive lock on the file, and the new content replaces the
// file atomically (written beside, then renamed), so readers need no lock.
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <functional>
#include <optional>

namespace zelto::paths {

enum class UpdateResult { Done, Missing, Failed };

// Runs update while holding an exclusive lock on path. When the file is missing it is
// created empty with createMode (before the umask) if create is set, otherwise update is
// not run and the result is Missing. update's false gives Failed.
UpdateResult updateLocked(const QString &path, bool create, int createMode, const std::function<bool()> &update);

// Replaces the content of path atomically. An existing file keeps its mode unless
// permissions are given; where the folder is not writable but the file is, the file is
// written in place.
bool replaceFile(const QString &path, const QByteArray &data,
                 std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Makes one folder level for the user alone: created 0700, or an existing folder of the
// user's own narrowed to 0700. False (errno set) when it cannot be made, or when the
// path is a link or belongs to someone else: its files could then be read or swapped.
bool makePrivateFolder(const QString &folder);

// Opens path as a regular file only: a link at path is not followed (ELOOP), and nothing
// blocks on what stands there (a named pipe, a device); whatever is not a regular file is
// refused (EISDIR for a folder, ENXIO otherwise). flags are open()'s; mode is for O_CREAT.
// The descriptor (-1 with errno on failure) is the caller's to close.
int openRegular(const QString &path, int flags, int mode = 0600);
// Reads a regular file whole through openRegular (at most `most` bytes when >= 0); false
// with errno set when it is not one or cannot be read, `data` then empty.
bool readRegular(const QString &path, QByteArray &data, qint64 most = -1);

// Writes data as the whole content of path through openRegular (a planted link is refused
// with ELOOP, its target untouched; a pipe, a socket or a folder is refused at once). A new
// file gets mode (before the umask). A write that fails removes the partial file. False with
// errno set on failure; opened tells whether the failure came after the file was opened.
bool writeFileNoFollow(const QString &path, const QByteArray &data, int mode = 0600, bool *opened = nullptr);

// Writes all of data to the open descriptor, again after an interrupted call. False with
// errno set when a write fails.
bool writeAll(int fd, QByteArrayView data);

// Removes whatever stands at path, without following a link: a file, a link, a pipe, a
// socket, or a folder with its content. True when nothing stands there afterwards.
bool removeEntry(const QString &path);

// A work file of one of the user's private folders: what stands at path and is not a regular
// file (a link, a pipe, a socket, a folder) is removed, then the file is written as by
// writeFileNoFollow. False with errno set when it still cannot be written.
bool writeWorkFile(const QString &path, const QByteArray &data, int mode = 0600);

// Who shares the files made in a folder. A folder that its group may read, write and
// enter, and others may not write (a practice's shared HPRIM folder, 2770), shares them
// with that group: files 0660 and folders 02770 of the folder's group. Any other folder
// keeps them to their owner: files 0600. Nothing is ever given to others.
struct FolderShare {
    bool withGroup = false;
    unsigned group = unsigned(-1); // the folder's group, when shared
    int fileMode() const { return withGroup ? 0660 : 0600; }
};
FolderShare folderShare(const QString &folder);

// Gives an open file of that folder its share: its mode whatever the umask, and the
// folder's group where it has another (a folder without setgid). A group that cannot be
// given leaves the file with its own; false when the mode could not be set.
bool applyShare(int fd, const FolderShare &share);

// Makes one folder level (its parent must exist); in a folder shared with its group the new
// folder is shared the same way (02770), elsewhere it is the owner's alone (0700), whatever
// the umask. True when it stands, made now or before.
bool makeFolder(const QString &folder);

} // namespace zelto::paths
