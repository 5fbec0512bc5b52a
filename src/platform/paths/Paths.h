#pragma once
// Where the suite's files live on this platform, and the helpers that turn the
// Windows paths it reads from files into native ones.
//
// Windows paths: a backslash is always a separator. A drive ("C:\Pravena\Base\")
// or a path rooted on the current drive ("\Pravena\Base") is placed under the drive
// root, ZELTO_DRIVE_ROOT (default "/"), the drive letter being dropped: with the
// default root both give "/Pravena/Base/". A UNC path ("\\server\share\x") becomes
// "<drive root>/server/share/x". A relative path only has its separators turned.
// A path made only of separators ("\", "/") stays "/", so that "not configured" keeps
// its meaning. A path that starts with "/" is native: only backslashes are turned.
// A trailing separator is kept.
#include <QString>

namespace zelto::paths {

// The running executable's folder; ZELTO_PROGRAM_DIR overrides it. No trailing "/".
QString programDir();

// The install-wide folder (Zeltoreg.reg, profile files named bare): ZELTO_WINDOWS_DIR,
// default /etc/zelto. No trailing "/".
QString windowsDir();

// The folder that stands for the root of a Windows drive: ZELTO_DRIVE_ROOT, default "/".
QString driveRoot();

// A Windows path read from a file, as a native path (see above).
QString fromWindowsPath(const QString &path);

// The existing entry of dir whose name equals name ignoring case, the exact spelling
// preferred; dir + "/" + name when there is none. An empty dir means the current folder
// and gives a relative result.
QString findCaseInsensitive(const QString &dir, const QString &name);

// The path with each component that does not exist as spelled replaced by an existing
// entry of the same name ignoring case; components after the first unmatched one are
// kept as given. Repeated separators are collapsed; a trailing one is kept.
QString resolveExisting(const QString &path);

// True for a folder setting that means "not configured": empty, blanks, or only
// separators ("/", "\"). File helpers refuse to create, empty or delete there.
bool isNotConfigured(const QString &folder);

// False for a name Windows refuses as a file name: empty, "." or "..", or holding
// \ / : * ? " < > | or a control character (the suite's error 52 road).
bool isValidFileName(const QString &name);

} // namespace zelto::paths
