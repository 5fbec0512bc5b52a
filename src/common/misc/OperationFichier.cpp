#include "common/misc/OperationFichier.h"

#include "common/misc/Misc.h"
#include "common/misc/Wait.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace OperationFichier {
namespace {

fs::path toFs(const QString &p)
{
    return fs::path(QFile::encodeName(p).toStdString());
}

QString fromFs(const fs::path &p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
}

QString withoutTrailingSlashes(QString p)
{
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

// True for "", "/" and every entry directly in "/": the places a folder setting that is
// not configured would point at.  A path without separator is in the current folder.
bool inRoot(const QString &path)
{
    if (zelto::paths::isNotConfigured(path))
        return true;
    const QString p = withoutTrailingSlashes(path);
    const qsizetype sep = p.lastIndexOf(u'/');
    if (sep < 0)
        return false;
    return zelto::paths::isNotConfigured(p.left(sep));
}

bool hasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

// "*" any run, "?" one character, without regard to case.
bool globMatch(QStringView name, QStringView pattern)
{
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// As the shell matches: a pattern ending in ".*" also matches names without extension.
bool wildMatch(const QString &name, const QString &pattern)
{
    if (globMatch(name, pattern))
        return true;
    return pattern.endsWith(QLatin1String(".*")) && !name.contains(u'.') &&
           globMatch(name, QStringView(pattern).chopped(2));
}

struct Source {
    bool ok = false;
    bool pattern = false;
    QStringList items;
};

Source resolve(const QString &source)
{
    Source r;
    if (inRoot(source))
        return r;
    const QString s = withoutTrailingSlashes(source);
    const qsizetype sep = s.lastIndexOf(u'/');
    const QString folder = sep < 0 ? QString() : s.left(sep);
    const QString name = s.mid(sep + 1);
    if (hasWildcard(name)) {
        r.pattern = true;
        const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &e : entries)
            if (wildMatch(e, name))
                r.items << (folder.isEmpty() ? e : folder + u'/' + e);
    } else {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(toFs(s), ec)))
            r.items << s;
    }
    r.ok = !r.items.isEmpty();
    return r;
}

// Makes `dir` and its missing parents, never directly in "/".  True when it is a folder.
bool makeFolder(const QString &dir)
{
    const QString d = withoutTrailingSlashes(dir);
    if (d.isEmpty())
        return true; // the current folder
    std::error_code ec;
    const fs::path p = toFs(d);
    if (fs::exists(p, ec))
        return fs::is_directory(p, ec);
    if (inRoot(d))
        return false;
    const qsizetype sep = d.lastIndexOf(u'/');
    if (sep > 0 && !makeFolder(d.left(sep)))
        return false;
    fs::create_directory(p, ec);
    return fs::is_directory(p, ec);
}

bool isInside(const fs::path &inner, const fs::path &outer)
{
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    const fs::path b = fs::weakly_canonical(outer, ec);
    auto ia = a.begin();
    for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
        if (ib->empty())
            continue; // trailing separator
        if (ia == a.end() || *ia != *ib)
            return false;
    }
    return true;
}

bool transfer(const fs::path &from, const fs::path &to, bool move)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(from, ec);
    if (!fs::exists(st) || inRoot(fromFs(to)) || isInside(to, from))
        return false;
    const fs::file_status dst = fs::symlink_status(to, ec);

    if (fs::is_directory(st)) {
        if (fs::exists(dst) && !fs::is_directory(dst))
            return false;
        if (move && !fs::exists(dst)) {
            fs::rename(from, to, ec);
            if (!ec)
                return true;
        }
        if (!fs::exists(dst) && !fs::create_directory(to, ec))
            return false;
        // Listed first: the folder is emptied while it is walked.
        std::vector<fs::path> children;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path());
        if (ec)
            return false;
        bool ok = true;
        for (const fs::path &child : children)
            ok = transfer(child, to / child.filename(), move) && ok;
        if (move && ok)
            ok = fs::remove(from, ec);
        return ok;
    }

    if (fs::is_directory(dst))
        return false;
    if (move) {
        fs::rename(from, to, ec);
        if (!ec)
            return true;
        if (ec != std::errc::cross_device_link)
            return false;
    }
    if (fs::is_symlink(st)) {
        fs::remove(to, ec);
        fs::copy_symlink(from, to, ec);
    } else {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    }
    if (ec)
        return false;
    return move ? fs::remove(from, ec) : true;
}

bool copyOrMove(const QString &source, const QString &target, bool move)
{
    const Source src = resolve(source);
    if (!src.ok || target.trimmed().isEmpty())
        return false;
    std::error_code ec;
    const QString t = withoutTrailingSlashes(target);
    const bool intoFolder = src.pattern || target.endsWith(u'/') || fs::is_directory(toFs(t), ec);
    if (intoFolder) {
        if (!makeFolder(t))
            return false;
        bool ok = true;
        for (const QString &item : src.items)
            ok = transfer(toFs(item), toFs(t) / toFs(item).filename(), move) && ok;
        return ok;
    }
    const qsizetype sep = t.lastIndexOf(u'/');
    if (sep > 0 && !makeFolder(t.left(sep)))
        return false;
    return transfer(toFs(src.items.first()), toFs(t), move);
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// "Erreur : " + Str(number): the number comes with its leading blank.
void showError(int number)
{
    zelto::dialogs::msgBox(QStringLiteral("Erreur : ") + u' ' + QString::number(number) + QStringLiteral("\r\n") +
                               zelto::vbErrorDescription(number),
                           zelto::dialogs::vbExclamation, QStringLiteral("Erreur"));
}

// Opening for writing: a missing folder is "path not found", as the suite reports it.
int openErrorNumber(int err)
{
    return err == ENOENT ? zelto::vberr::PathNotFound : zelto::vbErrorFromErrno(err);
}

class Fd {
public:
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void set(int fd) { reset(); fd_ = fd; }
    // Closes; 0 or the errno of the close.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace

bool CopyFiles(const QString &source, const QString &target, bool silent)
{
    Wait::PumpEvents(1);
    const bool ok = copyOrMove(source, target, false);
    Wait::PumpEvents(1);
    return ok;
}

bool MoveFiles(const QString &source, const QString &target, bool silent)
{
    return copyOrMove(source, target, true);
}

bool DeleteFiles(const QString &source, bool silent)
{
    const Source src = resolve(source);
    if (!src.ok)
        return false;
    bool ok = true;
    for (const QString &item : src.items) {
        std::error_code ec;
        fs::remove_all(toFs(item), ec);
        ok = ok && !ec;
    }
    return ok;
}

void MakePath(const QString &path)
{
    const auto mk = [](const QString &dir) {
        if (!inRoot(dir))
            zelto::paths::makeFolder(dir);
    };
    const QStringList parts = QString(path).replace(u'\\', u'/').split(u'/');
    if (parts.size() == 1) {
        mk(path);
        return;
    }
    QString current;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        current += parts[i] + u'/';
        mk(current);
    }
}

QString AddBackslash(QString &path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u' ')
        --end;
    path.truncate(end);
    if (path.isEmpty() || (!path.endsWith(u'/') && !path.endsWith(u'\\')))
        path += u'/';
    return path;
}

bool IsFilePresent(const QString &path)
{
    if (path.isEmpty() || !zelto::paths::isValidFileName(nameOf(path)))
        return false;
    return QFileInfo(path).isFile();
}

QString FileNameOnly(const QString &path)
{
    const qsizetype sep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return sep < 0 ? path : path.mid(sep + 1);
}

QString ReadWholeFile(const QString &path)
{
    const QString source = QStringLiteral("OperationFichier.ReadWholeFile");
    if (!IsFilePresent(path))
        Wait::WaitSeconds(3); // another program may be about to write it
    if (!IsFilePresent(path))
        throw zelto::VbError(zelto::vberr::FileNotFound, zelto::vbErrorDescription(zelto::vberr::FileNotFound), source);

    // Work and hand-over files: a link is not followed, a pipe never holds the program.
    Fd fd;
    fd.set(zelto::paths::openRegular(path, O_RDONLY));
    if (!fd.isOpen())
        throw zelto::vbErrorFromErrnoValue(errno, source);
    QByteArray bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw zelto::vbErrorFromErrnoValue(errno, source);
        if (n == 0)
            break;
        bytes.append(buf, n);
    }
    return zelto::fromAnsi(bytes);
}

bool WriteWholeFile(const QString &content, QString &path)
{
    using namespace zelto::vberr;
    const QByteArray bytes = zelto::toAnsi(content);
    for (;;) {
        int err = 0;
        bool opened = false;
        if (!zelto::paths::isValidFileName(nameOf(path)))
            err = BadFileNameOrNumber;
        else if (inRoot(path))
            err = PathFileAccess; // a folder that is not configured
        else if (zelto::paths::writeFileNoFollow(path, bytes, 0600, &opened))
            return true;
        else
            err = opened ? zelto::vbErrorFromErrno(errno) : openErrorNumber(errno);
        if (opened) {
            // The cut file is gone: nothing may take it for the whole content.
            showError(err);
            return false;
        }
        if (err != BadFileNameOrNumber)
            showError(err);
        bool cancelled = false;
        const QString answer = zelto::dialogs::inputBox(
            QStringLiteral("Le nom '") + path + QStringLiteral("' \r\nparait invalide : Merci de le corriger :"),
            QStringLiteral("Nom Invalide..."), path, &cancelled);
        if (cancelled || answer.isEmpty())
            return false;
        path = answer; // tried again from the start under the corrected name
    }
}

namespace {

// Characters that make a name read otherwise than it is: direction controls, zero-width and
// other format characters, line separators, and blank fillers that draw nothing at all.
bool invisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Format: // bidirectional controls, zero-width characters, tags
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0;
    }
}

// The name without its invisible characters, each kept one given to `keep`, in one pass
// (names come from outside, of any length); a lone half of a pair becomes U+FFFD.
template <typename Keep> QString visibleName(const QString &name, Keep keep)
{
    QString out(name.size(), Qt::Uninitialized);
    QChar *to = out.data();
    const QChar *from = name.constData();
    const QChar *const end = from + name.size();
    while (from < end) {
        const QChar unit = *from++;
        if (unit.unicode() < 0x80) { // no ASCII character is invisible
            *to++ = keep(unit);
        } else if (!unit.isSurrogate()) {
            if (!invisible(unit.unicode()))
                *to++ = keep(unit);
        } else if (unit.isHighSurrogate() && from < end && from->isLowSurrogate()) {
            if (!invisible(QChar::surrogateToUcs4(unit, *from))) {
                *to++ = unit;
                *to++ = *from;
            }
            ++from;
        } else {
            *to++ = QChar(QChar::ReplacementCharacter);
        }
    }
    out.truncate(to - out.constData());
    return out;
}
} // namespace

QString VisibleName(const QString &name)
{
    return visibleName(name, [](QChar c) { return c; });
}

QString SafeFileName(const QString &name)
{
    // Separators, the characters Windows refuses and control characters would not stay a
    // plain name in a folder.
    QString s = visibleName(name, [](QChar c) {
        switch (c.unicode()) {
        case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
            return QChar(u'_');
        default:
            return c.unicode() < 0x20 ? QChar(u'_') : c;
        }
    });
    if (s == QLatin1String(".") || s == QLatin1String(".."))
        s.fill(u'_');
    return s;
}

QString FitFileName(const QString &name)
{
    constexpr qsizetype Longest = 255; // bytes of one name on the file systems in use
    // A UTF-16 unit is at most three bytes of UTF-8 (a pair of them four): a short name is
    // not even counted.
    if (name.size() * 3 <= Longest || (name.size() <= Longest && QFile::encodeName(name).size() <= Longest))
        return name;
    // The extension keeps the file's kind (and its risk class); a digest of the whole name
    // keeps two long names that begin alike apart.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    // Of the name's own UTF-16 units: a name of megabytes is not converted first.
    const QByteArrayView units(reinterpret_cast<const char *>(name.utf16()), name.size() * qsizetype(sizeof(char16_t)));
    const QString mark =
        QStringLiteral("~") + QString::fromLatin1(QCryptographicHash::hash(units, QCryptographicHash::Sha1).toHex().left(8));
    const qsizetype room = Longest - QFile::encodeName(mark + extension).size();
    // The longest beginning of the stem that fits, counted in one pass: never half a character.
    const qsizetype stem = name.size() - extension.size();
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < stem) {
        const char16_t c = name.at(end).unicode();
        const bool pair = QChar::isHighSurrogate(c) && end + 1 < stem && name.at(end + 1).isLowSurrogate();
        const qsizetype size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3; // a lone half is written as U+FFFD
        if (bytes + size > room)
            break;
        bytes += size;
        end += pair ? 2 : 1;
    }
    return name.left(end) + mark + extension;
}

void KillFiles(const QString &pattern)
{
    const Source src = resolve(pattern);
    for (const QString &item : src.items) {
        std::error_code ec;
        const fs::path p = toFs(item);
        if (!fs::is_directory(fs::symlink_status(p, ec)))
            fs::remove(p, ec);
    }
}

} // namespace OperationFichier
