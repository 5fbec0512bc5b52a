/*
 * Keeps each application's settings in its own INI-style text file in the user's zelto config
 * folder. Every call loads the whole file into a list of sections, changes that list in memory,
 * and writes it back from inside paths::updateLocked, so the read, change and write happen as one
 * locked step. Section and key names match without regard to case. While a Batch is open on a
 * thread, saves and section or key deletes go into its pending list instead of the file; reads on
 * that thread already see them, and commit writes each application's file once.
 */
#include "platform/settings/Settings.h"

#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/text/Hex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace zelto::settings {

// One change of a batch: a value saved, or (isDelete) a section or key deleted.
struct Batch::Change {
    QString app, section, key, value;
    bool isDelete = false;
};

namespace {

// Error code thrown by throwInvalid for an empty application, section or key; its text comes from
// vbErrorDescription.
constexpr int InvalidCall = 5;

// Entries stay in a list in file order, so a save writes keys back in the order they were read,
// and the defaulted == compares names, values and order.
struct Section {
    QString name;
    QList<QPair<QString, QString>> entries;
    friend bool operator==(const Section &, const Section &) = default;
};
using Store = QList<Section>;

// An empty or relative XDG_CONFIG_HOME falls back to the home folder, e.g. "cfg" gives
// "<home>/.config/zelto".
QString configDir()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/zelto");
}

// Writes only the low eight bits of u, e.g. '=' (0x3D) becomes "%3D"; every caller passes it ASCII
// characters only.
void appendHex(QString &out, char16_t u)
{
    static const char hex[] = "0123456789ABCDEF";
    out += u'%';
    out += QLatin1Char(hex[(u >> 4) & 0xF]);
    out += QLatin1Char(hex[u & 0xF]);
}

// Names and values are written one per line; the few characters that carry meaning in
// the file (and "%" itself) are written as %XX.
QString escape(const QString &s, bool name)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // '=' would split a key from its value, brackets would make a section line and ';' a
        // comment line; values may keep '=' because parse splits at the first one.
        const bool special = u == u'%' || u < 0x20 || u == 0x7F
            || (name && (u == u'=' || u == u'[' || u == u']' || u == u';'));
        if (special)
            appendHex(out, u);
        else
            out += c;
    }
    return out;
}

QString unescape(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded; "%zz" or a trailing "%4" is kept as
        // written.
        if (s[i] == u'%' && i + 2 < s.size()) {
            const int hi = zelto::hexDigitValue(s[i + 1].unicode());
            const int lo = zelto::hexDigitValue(s[i + 2].unicode());
            if (hi >= 0 && lo >= 0) {
                out += QChar(char16_t(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The application's file name: "/" and a leading "." cannot stand in a plain file name.
QString fileNameOf(const QString &app)
{
    QString out;
    for (qsizetype i = 0; i < app.size(); ++i) {
        const char16_t u = app[i].unicode();
        // A leading '.' would hide the file, so ".app" is stored as "%2Eapp.ini"; '%' is escaped
        // so such names cannot collide with escaped ones.
        if (u == u'/' || u == u'%' || u < 0x20 || (i == 0 && u == u'.'))
            appendHex(out, u);
        else
            out += app[i];
    }
    return out + QStringLiteral(".ini");
}

QString appFile(const QString &app)
{
    return paths::findCaseInsensitive(configDir(), fileNameOf(app));
}

Store parse(const QByteArray &data)
{
    Store store;
    const QString text = QString::fromUtf8(data);
    // Key lines before any section and lines without '=' are dropped. A repeated section becomes a
    // second entry, but lookups always find the first one.
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            store.append({unescape(line.mid(1, line.size() - 2)), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (store.isEmpty() || eq < 0)
            continue;
        // The key ends at the first '=', so "a=b=c" gives key "a" and value "b=c".
        store.last().entries.append({unescape(line.left(eq)), unescape(line.mid(eq + 1))});
    }
    return store;
}

QByteArray serialize(const Store &store)
{
    QString text;
    for (const Section &s : store) {
        // A blank line separates sections; parse skips it.
        if (!text.isEmpty())
            text += u'\n';
        text += u'[' + escape(s.name, true) + QStringLiteral("]\n");
        for (const auto &e : s.entries)
            text += escape(e.first, true) + u'=' + escape(e.second, false) + u'\n';
    }
    return text.toUtf8();
}

// A missing or unreadable file is an empty store: every value has its default.
Store load(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parse(f.readAll());
}

bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

qsizetype findSection(const Store &store, const QString &name)
{
    for (qsizetype i = 0; i < store.size(); ++i)
        if (same(store[i].name, name))
            return i;
    return -1;
}

qsizetype findKey(const Section &section, const QString &key)
{
    for (qsizetype i = 0; i < section.entries.size(); ++i)
        if (same(section.entries[i].first, key))
            return i;
    return -1;
}

bool write(const QString &path, const Store &store)
{
    return paths::replaceFile(path, serialize(store), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A change that changes nothing leaves the file alone: the window saves its place at every
// relayout, and each write waits for the disk.
bool writeChanged(const QString &path, const Store &before, const Store &after)
{
    // Store equality compares every section name and entry, so the disk is written only when
    // something differs.
    return after == before || write(path, after);
}

[[noreturn]] void throwInvalid(const char *source)
{
    throw VbError(InvalidCall, vbErrorDescription(InvalidCall), QString::fromLatin1(source));
}

void check(paths::UpdateResult result, const char *source)
{
    if (result == paths::UpdateResult::Failed) {
        // An errno left at 0 by a failure is reported as EIO, so a Failed result always throws.
        const int err = errno ? errno : EIO;
        throw vbErrorFromErrnoValue(err, QString::fromLatin1(source));
    }
}

void put(Store &store, const QString &section, const QString &key, const QString &value)
{
    qsizetype s = findSection(store, section);
    if (s < 0) {
        // A new section goes at the end under the caller's spelling; an existing key keeps its
        // stored spelling and only its value changes.
        store.append({section, {}});
        s = store.size() - 1;
    }
    const qsizetype k = findKey(store[s], key);
    if (k < 0)
        store[s].entries.append({key, value});
    else
        store[s].entries[k].second = value;
}

// False when there was nothing to delete.
bool remove(Store &store, const QString &section, const QString &key)
{
    const qsizetype s = findSection(store, section);
    if (s < 0)
        return false;
    // An empty key deletes the whole section.
    if (key.isEmpty()) {
        store.removeAt(s);
        return true;
    }
    const qsizetype k = findKey(store[s], key);
    if (k < 0)
        return false;
    store[s].entries.removeAt(k);
    return true;
}

using Change = Batch::Change;

// The changes of the open batch of this thread, if any.
thread_local QList<Change> *pending = nullptr;

// Changes are replayed in the order they were made, so the later of two saves to the same key
// wins; changes for other applications are skipped.
void apply(const QList<Change> &changes, const QString &app, Store &store)
{
    for (const Change &c : changes) {
        if (!same(c.app, app))
            continue;
        if (c.isDelete)
            remove(store, c.section, c.key);
        else
            put(store, c.section, c.key, c.value);
    }
}

Store withPending(const QString &app, Store store)
{
    if (pending)
        apply(*pending, app, store);
    return store;
}

// The parent folders are made with default permissions, the zelto folder itself with 0700; mkdir
// failing because the folder exists is ignored.
void prepareDir()
{
    const QString dir = configDir();
    QDir().mkpath(QFileInfo(dir).absolutePath());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
}

} // namespace

QString getSetting(const QString &app, const QString &section, const QString &key, const QString &def)
{
    if (app.isEmpty())
        return def;
    // The open batch's changes are laid over the loaded copy, so a read inside a batch sees its
    // unsaved values.
    const Store store = withPending(app, load(appFile(app)));
    const qsizetype s = findSection(store, section);
    if (s < 0)
        return def;
    const qsizetype k = findKey(store[s], key);
    return k < 0 ? def : store[s].entries[k].second;
}

void saveSetting(const QString &app, const QString &section, const QString &key, const QString &value)
{
    if (app.isEmpty() || section.isEmpty() || key.isEmpty())
        throwInvalid("SaveSetting");
    // Inside a batch the save is only recorded; the file is written at commit.
    if (pending) {
        pending->append({app, section, key, value});
        return;
    }
    prepareDir();
    const QString path = appFile(app);
    errno = 0;
    check(paths::updateLocked(path, true, 0600, [&] {
        const Store before = load(path);
        Store store = before;
        put(store, section, key, value);
        return writeChanged(path, before, store);
    }), "SaveSetting");
}

void deleteSetting(const QString &app, const QString &section, const QString &key)
{
    if (app.isEmpty())
        throwInvalid("DeleteSetting");
    // A key without a section deletes nothing and raises no error.
    if (section.isEmpty() && !key.isEmpty())
        return;
    // Deleting a whole file (empty section) is not batched and runs at once, even inside a batch.
    if (pending && !section.isEmpty()) {
        pending->append({app, section, key, {}, true});
        return;
    }
    const QString path = appFile(app);
    errno = 0;
    check(paths::updateLocked(path, false, 0600, [&] {
        if (section.isEmpty())
            return QFile::remove(path) || !QFile::exists(path);
        Store store = load(path);
        // When nothing matched, the file is left unwritten and the call succeeds.
        if (!remove(store, section, key))
            return true;
        return write(path, store);
    }), "DeleteSetting");
}

QList<QPair<QString, QString>> getAllSettings(const QString &app, const QString &section)
{
    if (app.isEmpty())
        return {};
    const Store store = withPending(app, load(appFile(app)));
    const qsizetype s = findSection(store, section);
    // An absent section gives an empty list; entries come in file order.
    return s < 0 ? QList<QPair<QString, QString>>() : store[s].entries;
}

// The current thread's open batch, if any, is kept as outer_ and this one replaces it; the
// destructor puts it back, so a batch dropped without commit discards its changes. Batches must
// therefore end in reverse order of opening, on the thread that opened them.
Batch::Batch() : outer_(pending)
{
    pending = &changes_;
}

Batch::~Batch()
{
    pending = outer_;
}

void Batch::commit()
{
    // Restored first, so saves made after commit go to the enclosing batch or straight to disk.
    pending = outer_;
    QStringList apps;
    // Applications are gathered without regard to case, so each file is locked and written once
    // with all of its changes.
    for (const Change &c : std::as_const(changes_)) {
        if (!apps.contains(c.app, Qt::CaseInsensitive))
            apps.append(c.app);
    }
    if (outer_) {
        // Inside another batch: that one writes them.
        outer_->append(changes_);
        changes_.clear();
        return;
    }
    prepareDir();
    for (const QString &app : std::as_const(apps)) {
        const QString path = appFile(app);
        errno = 0;
        check(paths::updateLocked(path, true, 0600, [&] {
            const Store before = load(path);
            Store store = before;
            apply(changes_, app, store);
            return writeChanged(path, before, store);
        }), "SaveSetting");
    }
    // Cleared so that a second commit writes nothing again.
    changes_.clear();
}

} // namespace zelto::settings
