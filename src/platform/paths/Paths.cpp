/*
 * Finds the suite's folders from environment overrides with fixed defaults, and turns Windows
 * paths read from files into native ones placed under the drive root. Case-insensitive lookup
 * keeps the spelling that exists on disk and otherwise falls back to a listing of the folder. The
 * helpers in the anonymous namespace join names, spot separator-only strings and match folder
 * entries. findCaseInsensitive hands any name holding a slash to resolveExisting, which walks the
 * path one component at a time.
 */
#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zelto::paths {

namespace {

// A folder from the environment, without trailing separators (but "/" stays "/").
QString envFolder(const char *name)
{
    QString value = qEnvironmentVariable(name);
    while (value.size() > 1 && value.endsWith(u'/'))
        value.chop(1);
    return value;
}

// An empty dir gives the bare name, so results stay relative. A dir that already ends in "/" gets
// no second one: join("/", "etc") is "/etc".
QString join(const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return name;
    if (dir.endsWith(u'/'))
        return dir + name;
    return dir + u'/' + name;
}

// An empty string is not counted, so callers test emptiness separately. Both slash kinds count,
// because values read from Windows files may hold either.
bool onlySeparators(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c != u'/' && c != u'\\')
            return false;
    return true;
}

// Places a path that is rooted on a Windows drive ("/Pravena/Base") under the drive root.
QString underDriveRoot(QString rest)
{
    if (!rest.startsWith(u'/'))
        rest.prepend(u'/');
    const QString root = driveRoot();
    // With the default root "/", the rest is returned unchanged, which avoids "//Pravena".
    return root == QLatin1String("/") ? rest : root + rest;
}

bool entryExists(const QString &path)
{
    const QFileInfo fi(path);
    // A dangling link counts as present: exists() follows the link and is false, while isSymLink()
    // is true.
    return fi.exists() || fi.isSymLink();
}

// The entry of dir matching name ignoring case, or an empty string.
QString matchInDir(const QString &dir, const QString &name)
{
    // The listing is sorted by name, so among several case variants the first in that order is
    // returned.
    const QStringList entries = QDir(dir.isEmpty() ? QStringLiteral(".") : dir)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return {};
}

} // namespace

QString programDir()
{
    const QString env = envFolder("ZELTO_PROGRAM_DIR");
    if (!env.isEmpty())
        return env;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, the executable's own /proc link is resolved to find its
    // folder.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString windowsDir()
{
    const QString env = envFolder("ZELTO_WINDOWS_DIR");
    return env.isEmpty() ? QStringLiteral("/etc/zelto") : env;
}

QString driveRoot()
{
    const QString env = envFolder("ZELTO_DRIVE_ROOT");
    return env.isEmpty() ? QStringLiteral("/") : env;
}

QString fromWindowsPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    if (onlySeparators(path))
        return QStringLiteral("/");
    QString p = path;
    if (p.startsWith(u'/')) // native already
        return p.replace(u'\\', u'/');
    // "C:\Pravena\Base\" drops "C:", then its backslashes turn, giving "/Pravena/Base/" under the
    // default root.
    const bool drive = p.size() >= 2 && p.at(1) == u':' && p.at(0).isLetter() && p.at(0).unicode() < 128;
    if (drive)
        return underDriveRoot(p.mid(2).replace(u'\\', u'/'));
    // "\\server\share\x" loses both leading backslashes and becomes "/server/share/x" under the
    // root.
    if (p.startsWith(QLatin1String("\\\\"))) // UNC: \\server\share\...
        return underDriveRoot(p.mid(2).replace(u'\\', u'/'));
    if (p.startsWith(u'\\'))
        return underDriveRoot(p.replace(u'\\', u'/'));
    return p.replace(u'\\', u'/');
}

QString findCaseInsensitive(const QString &dir, const QString &name)
{
    if (name.contains(u'/'))
        return resolveExisting(join(dir, name));
    const QString exact = join(dir, name);
    if (entryExists(exact))
        return exact;
    const QString match = matchInDir(dir, name);
    // With no match, the exact spelling is returned, so the caller can still create the file
    // there.
    return match.isEmpty() ? exact : join(dir, match);
}

QString resolveExisting(const QString &path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith(u'/');
    const bool trailing = path.size() > 1 && path.endsWith(u'/');
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString cur = absolute ? QStringLiteral("/") : QString();
    bool matching = true;
    for (const QString &part : parts) {
        QString next = join(cur, part);
        // "." and ".." are kept as written. After the first missing component, no further folders
        // are listed.
        if (matching && part != QLatin1String(".") && part != QLatin1String("..") && !entryExists(next)) {
            const QString match = matchInDir(cur, part);
            if (match.isEmpty())
                matching = false; // nothing below a missing folder can exist
            else
                next = join(cur, match);
        }
        cur = next;
    }
    if (trailing && !cur.endsWith(u'/'))
        cur += u'/';
    return cur;
}

bool isNotConfigured(const QString &folder)
{
    // Trimming first makes a blank-only setting count as not configured.
    const QString t = folder.trimmed();
    return t.isEmpty() || onlySeparators(t);
}

bool isValidFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20)
            return false;
        switch (c.unicode()) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace zelto::paths
