/*
 * Helpers for the mail procedures. They read settings and INI values, prepare each practice
 * folder's System/Mails outbox, class attachments by extension into risk classes checked against
 * the account's settings, turn HTML into plain text, describe filter rules, and pull addresses out
 * of header fields. MailboxAddresses splits a field into mailboxes and takes each one's bracketed
 * address or its bare words; BareAddress, ExtractAddresses and ContainsAddress build on it and on
 * one case-folded address key. LinkInlineAttachments walks a page's tags and has InlineLinker
 * match each src or background value to an inline part by Content-ID or by name.
 * InstallMailsLauncher must run before WriteOutBoxCount, since it sets the PravenaFolder globals
 * that WriteOutBoxCount writes into.
 */
#include "common/procedures/ProgramProcedures.h"

#include "common/misc/Globals.h"
#include "common/misc/Misc.h"
#include "common/misc/OperationFichier.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"
#include "platform/profile/Profile.h"
#include "platform/settings/Settings.h"
#include "platform/text/Cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cerrno>

using zelto::VbError;

namespace {

// Appended straight to a practice folder, which must already end with its separator.
const QString kMailsFolder = QStringLiteral("System/Mails/");

// The number at the start of a setting text (blanks skipped); 0 when there is none.
double leadingNumber(const QString &text)
{
    // Reads an optional sign, then digits and dots, and converts only that stretch: "12.5 jours"
    // gives 12.5, while "1.2.3" fails to convert and gives 0, as do "-" and an empty text.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && (text[i].isDigit() || text[i] == u'.'))
        ++i;
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok ? value : 0.0;
}

// Prepares System/Mails of one practice folder; false when the folder is not configured
// or could not be prepared.
bool prepareMailsFolder(const QString &folder, bool copyLauncher)
{
    // Checked here as well as by the callers, so that a call for an unconfigured folder never
    // creates anything.
    if (zelto::paths::isNotConfigured(folder))
        return false;
    const QString mails = folder + kMailsFolder;
    OperationFichier::MakePath(mails);
    const QString count = mails + QStringLiteral("OutBox.nb");
    // An empty OutBox.nb is created only when it is missing, so an existing count is kept. Failing
    // to create it is the only failure reported besides an unconfigured folder.
    if (!OperationFichier::IsFilePresent(count)) {
        QFile file(count);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.close();
    }
    if (copyLauncher) {
        const QString launcher = mails + QStringLiteral("Mails");
        // QFile::copy does not overwrite, so the old launcher is removed first. Whether the copy
        // succeeds does not change the result.
        QFile::remove(launcher);
        QFile::copy(zelto::paths::programDir() + QStringLiteral("/Mails"), launcher);
    }
    return true;
}

// Searches the three '§'-separated lists in order, a later match overriding an earlier one, then
// applies the .EML rule and the whole-match lists. Example: "rapport.exe" gives ".EXE", found in
// the first list, so it is UltraSensible, while "x.eml" ends NoRisk.
RiskClass classify(const QString &fileName)
{
    static const QString ultra = QStringLiteral(
        ".386§.ASP§.BAT§.BIN§.COM§.CPL§.EXE§.HTA§.JS§.OCX§.OLB§.OLE§.PIF§.REG§.SCR§.VBA§.VBS§.VXD");
    static const QString sensible = QStringLiteral(".DLL§.VBX§.DOC§.DOT§.XLS§.MDB§.PPT§.HTM§.HTML§.XML");
    static const QString noRisk = QStringLiteral(".BMP§.PNG§.GIF§.TIFF§.PCX§.JPG§.JPEG§.RTF§.TXT§.WMF");

    // Trailing dots and blanks do not hide an extension ("x.exe." is a program); a name
    // that has none once they are gone keeps its own last dot.
    QString name = fileName;
    // Example: "x.exe. " loses its trailing dot and blank and gives ".EXE".
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    if (!name.contains(u'.'))
        name = fileName;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot).toUpper();

    // A name with no extension, or with one found in no list, stays among the plain files.
    RiskClass c = RiskClass::Fichiers;
    if (!extension.isEmpty()) {
        if (ultra.contains(extension))
            c = RiskClass::UltraSensible;
        if (sensible.contains(extension))
            c = RiskClass::Sensible;
        if (noRisk.contains(extension))
            c = RiskClass::NoRisk;
    }
    // What this desktop runs or installs, and the page kinds its browser would run
    // scripts in, would otherwise fall among the other files. Matched whole, and they
    // only ever raise a class, so the lists above keep their own outcomes.
    static const QStringList desktopRuns = {
        ".SH",      ".BASH",       ".ZSH",        ".KSH",  ".CSH",     ".DESKTOP", ".PY",     ".PYW",
        ".PYZ",     ".PL",         ".RB",         ".PHP",  ".JAR",     ".JNLP",    ".CLASS",  ".APPIMAGE",
        ".RUN",     ".SO",         ".MSI",        ".MSP",  ".PS1",     ".CMD",     ".LNK",    ".URL",
        ".WEBLOC",  ".WEBSITE",    ".FLATPAK",    ".FLATPAKREF", ".FLATPAKREPO", ".DEB", ".RPM", ".SNAP",
        ".APK",     ".WSF",        ".WSH",        ".INF",  ".SCF",     ".APPLICATION", ".GADGET", ".ELF"};
    static const QStringList webPages = {".XHTML", ".XHT", ".SHTML", ".SVG", ".SVGZ", ".MHT", ".MHTML"};
    // An enclosed message is a document to read, whatever the lists above make of it.
    if (extension == QLatin1String(".EML"))
        c = RiskClass::NoRisk;
    // A desktop-run extension always ends UltraSensible. A web page type is raised to Sensible
    // unless it is already UltraSensible.
    if (desktopRuns.contains(extension))
        c = RiskClass::UltraSensible;
    else if (webPages.contains(extension) && c != RiskClass::UltraSensible)
        c = RiskClass::Sensible;
    return c;
}

bool riskAllowed(const QString &fileName, int threshold)
{
    // Indexed by the class's numeric value, so this table must follow RiskClass's order. The
    // chosen name is the setting key read under Zelto_Mail/Account.
    static const char *const names[] = {"UltraSensible", "Sensible", "NoRisk", "Fichiers"};
    const QString setting = QLatin1String(names[static_cast<int>(classify(fileName))]);
    const double level = leadingNumber(
        zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), setting));
    // The file is allowed when the setting's number is below the threshold. Example: a setting of
    // "1" is refused at threshold 1 but allowed at threshold 2; an empty or non-numeric setting
    // gives 0 and is allowed at both.
    return level < threshold;
}

// What makes two addresses the same: the whole address, blanks around it and case aside.
QString addressKey(const QString &address)
{
    return address.trimmed().toCaseFolded();
}

// The words of a mailbox without angle brackets: comments dropped, a group's "name:" dropped,
// split at blanks outside quotes (a quoted local part stays whole).
QStringList bareWords(const QString &mailbox)
{
    QStringList words;
    QString word;
    bool wordHasAt = false; // kept, not searched at each colon: a long word costs its length once
    bool quoted = false;
    // Nesting depth of parenthesised comments; escaped characters inside a comment are skipped and
    // never added.
    int comment = 0;
    const auto add = [&word, &wordHasAt](QChar c) {
        word += c;
        wordHasAt = wordHasAt || c == u'@';
    };
    for (qsizetype i = 0; i < mailbox.size(); ++i) {
        const QChar c = mailbox[i];
        // Inside quotes, a backslash keeps itself and the next character; inside a comment both
        // are dropped. A backslash that is the last character falls through to the other cases.
        if (c == u'\\' && (quoted || comment) && i + 1 < mailbox.size()) {
            if (!comment) {
                add(c);
                add(mailbox[i + 1]);
            }
            ++i;
        } else if (comment) {
            // Nested parentheses count up and down, and the comment ends when the count returns to
            // 0.
            comment += c == u'(' ? 1 : c == u')' ? -1 : 0;
        } else if (c == u'"') {
            // Quotes stay in the word, so a quoted local part such as "a b"@x remains one word,
            // quotes included.
            quoted = !quoted;
            add(c);
        } else if (!quoted && c == u'(') {
            comment = 1;
        } else if (!quoted && c == u':' && !wordHasAt) {
            // Example: "Amis: a@b c@d" drops "Amis" at the colon and gives a@b and c@d; a colon
            // after an '@' stays in the word.
            word.clear(); // "Group: a@b" or a route
            words.clear();
        } else if (!quoted && c.isSpace()) {
            if (!word.isEmpty())
                words << word;
            word.clear();
            wordHasAt = false;
        } else {
            add(c);
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

} // namespace

// Example: accounts a@x and b@y give "§a@x§b@y§". Each address sits between two '§', so a search
// for "§address§" matches only whole addresses. No accounts give "§", and a failed query gives an
// empty text.
QString AccountEmailList()
{
    try {
        QString list;
        for (const QSqlRecord &row : Conn.query(QStringLiteral("SELECT * FROM Accounts")))
            list += QStringLiteral("§") + row.value(QStringLiteral("Email")).toString();
        return list + QStringLiteral("§");
    } catch (const VbError &) {
        return {};
    }
}

// Tags are dropped first, each '>' leaving one blank, then each entity in the table is replaced by
// its character. Example: "<b>&eacute;t&eacute;</b>" becomes " été ".
QString DecodeHtmlEntities(const QString &html)
{
    QString text;
    text.reserve(html.size());
    bool inTag = false;
    for (QChar c : html) {
        if (c == u'<') {
            inTag = true;
        } else if (c == u'>') {
            inTag = false;
            text += u' ';
        } else if (!inTag) {
            text += c;
        }
    }
    static const struct {
        const char16_t *entity;
        const char16_t *character;
    } entities[] = {
        {u"&nbsp;", u" "},     {u"&#8217;", u"'"},    {u"&#8211;", u"-"},    {u"&Agrave;", u"À"},
        {u"&agrave;", u"à"},   {u"&aacute;", u"á"},   {u"&Aacute;", u"Á"},   {u"&Acirc;", u"Â"},
        {u"&acirc;", u"â"},    {u"&Atilde;", u"Ã"},   {u"&atilde;", u"ã"},   {u"&AElig;", u"Æ"},
        {u"&aelig;", u"æ"},    {u"&Ccedil;", u"Ç"},   {u"&ccedil;", u"ç"},   {u"&Egrave;", u"È"},
        {u"&egrave;", u"è"},   {u"&Eacute;", u"É"},   {u"&eacute;", u"é"},   {u"&Ecirc;", u"Ê"},
        {u"&ecirc;", u"ê"},    {u"&Euml;", u"Ë"},     {u"&euml;", u"ë"},     {u"&Icirc;", u"Î"},
        {u"&icirc;", u"î"},    {u"&Iuml;", u"Ï"},     {u"&iuml;", u"ï"},     {u"&ocirc;", u"ô"},
        {u"&Ocirc;", u"Ô"},    {u"&Ugrave;", u"Ù"},   {u"&ugrave;", u"ù"},   {u"&Ucirc;", u"Û"},
        {u"&ucirc;", u"û"},    {u"&Uuml;", u"Ü"},     {u"&uuml;", u"ü"},     {u"&yuml;", u"ÿ"},
        {u"&uml;", u"¨"},      {u"&micro;", u"µ"},    {u"&laquo;", u"«"},    {u"&raquo;", u"»"},
        {u"&lt;", u"<"},       {u"&gt;", u">"},
    };
    // This runs after tags are stripped, so a '<' decoded here stays as text. Entities missing
    // from the table are left as written.
    for (const auto &e : entities)
        text = Misc::ReplaceText(text, QString::fromUtf16(e.entity), QString::fromUtf16(e.character));
    return text;
}

// Reads Path from section Pravena, or from Pravena.32 for the 32-bit install, in Zeltoreg.reg,
// turns it into a local path and passes it through AddBackslash.
QString PravenaPath(bool thirtyTwoBit)
{
    QString folder = zelto::paths::fromWindowsPath(
        ReadIniString(QStringLiteral("Zeltoreg.reg"), thirtyTwoBit ? QStringLiteral("Pravena.32") : QStringLiteral("Pravena"),
                      QStringLiteral("Path")));
    return OperationFichier::AddBackslash(folder);
}

// Appends '/' only when it is missing: "a/b" becomes "a/b/", and "a/b/" is left as it is.
void EnsureBackslash(QString &path)
{
    if (!path.endsWith(u'/'))
        path += u'/';
}

// Sets both PravenaFolder globals, which WriteOutBoxCount reads later. The result is true once a
// configured folder is prepared, and false when neither is configured. A failure returns at once
// with what was already settled, so the main folder prepared before a failing 32-bit one still
// gives true.
bool InstallMailsLauncher(bool copyLauncher)
{
    bool result = false;
    PravenaFolder = PravenaPath(false);
    if (!zelto::paths::isNotConfigured(PravenaFolder)) {
        if (!prepareMailsFolder(PravenaFolder, copyLauncher))
            return result;
        result = true;
    }
    PravenaFolder32 = PravenaPath(true);
    if (!zelto::paths::isNotConfigured(PravenaFolder32)) {
        if (!prepareMailsFolder(PravenaFolder32, copyLauncher))
            return result;
        result = true;
    }
    return result;
}

// Writes to the 32-bit folder first, then the other, skipping unconfigured ones. A folder whose
// System/Mails is missing throws PathNotFound, and any folder already written keeps its new count.
void WriteOutBoxCount(const QString &countText)
{
    for (const QString &folder : {PravenaFolder32, PravenaFolder}) {
        if (zelto::paths::isNotConfigured(folder))
            continue;
        const QString mails = folder + kMailsFolder;
        if (!QFileInfo(mails).isDir())
            throw VbError(zelto::vberr::PathNotFound, zelto::vbErrorDescription(zelto::vberr::PathNotFound),
                          QStringLiteral("WriteOutBoxCount"));
        // errno is cleared so that a failure that sets none is reported as EACCES rather than as a
        // leftover value.
        errno = 0;
        // Replaces the whole file with the count in the ANSI code page, followed by CRLF.
        if (!zelto::paths::replaceFile(mails + QStringLiteral("OutBox.nb"), zelto::toAnsi(countText) + "\r\n"))
            throw zelto::vbErrorFromErrnoValue(errno ? errno : EACCES, QStringLiteral("WriteOutBoxCount"));
    }
}

QString ReadIniString(const QString &file, const QString &section, const QString &key)
{
    // The text is cut at its first NUL character, if it has one.
    QString value = zelto::profile::getPrivateProfileString(section, key, QString(), file, 512);
    const qsizetype nul = value.indexOf(QChar(0));
    if (nul >= 0)
        value.truncate(nul);
    return value;
}

// Example: "De°From°labo#¤Résultats" splits at "#¤" into conditions and a folder, giving "De le
// champ From contient 'labo' ALORS déplacer le message vers le dossier 'Résultats'.". Conditions
// are separated by '#', and one with fewer than three '°' fields is skipped.
QString RuleDescription(const QString &ruleText)
{
    QString sentence;
    const QStringList parts = ruleText.split(QStringLiteral("#¤"));
    const QString conditions = ruleText.isEmpty() ? QString() : parts.value(0);
    if (!conditions.isEmpty()) {
        for (const QString &piece : conditions.split(u'#')) {
            const QStringList fields = piece.split(u'°');
            if (fields.size() < 3)
                continue;
            sentence += fields[0] + QStringLiteral(" le champ ") + fields[1] + QStringLiteral(" contient '") + fields[2] +
                        QStringLiteral("' ");
        }
    }
    if (parts.size() > 1)
        sentence += QStringLiteral("ALORS déplacer le message vers le dossier '") + parts[1] + QStringLiteral("'.");
    return sentence;
}

QString StripControlChars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Drops every UTF-16 unit below 32, tabs and line breaks included; everything from 32 up
        // is kept.
        if (c.unicode() >= 32)
            out += c;
    }
    return out;
}

namespace {

// A name as pages and stored names can both give it: without blanks, in any case (the
// archive keeps its names in capitals).
QString nameKey(QStringView name)
{
    QString key = name.toString();
    // Example: "Image 001.PNG" and "image001.png" give the same key.
    key.remove(u' ');
    key.remove(u'\t');
    return key.toCaseFolded();
}

QString percentDecoded(QStringView text)
{
    // Only text holding a '%' is decoded, as UTF-8 bytes: "photo%20a.png" gives "photo a.png".
    return text.contains(u'%') ? QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8())) : text.toString();
}

bool isNameChar(QChar c)
{
    // A tag or attribute name ends at a blank, '=', '>', '/' or '<'.
    return !c.isSpace() && c != u'=' && c != u'>' && c != u'/' && c != u'<';
}

// Built once per page from the parts. byId_ maps each Content-ID to its first part, and byName_
// groups parts by name key, once among all parts and once among those without a Content-ID. find
// is called for each src or background value in page order, and take keeps state per name, so one
// linker must serve the whole page.
class InlineLinker {
public:
    explicit InlineLinker(const QList<InlinePart> &parts)
    {
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // A repeated Content-ID keeps its first part.
            if (!parts[i].contentId.isEmpty() && !byId_.contains(parts[i].contentId))
                byId_.insert(parts[i].contentId, i);
            if (const QString key = nameKey(parts[i].name); !key.isEmpty()) {
                Named &named = byName_[key];
                named.all.rows.append(i);
                // Only parts without a Content-ID can be reached by a cid: reference through their
                // name.
                if (parts[i].contentId.isEmpty())
                    named.withoutId.rows.append(i);
            }
        }
    }

    // The part an attribute's value names, -1 when none.
    qsizetype find(QStringView value)
    {
        QString text = value.trimmed().toString();
        // Entity-escaped ampersands in the attribute are undone before matching.
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        if (text.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive)) {
            QStringView id = QStringView(text).sliced(4).trimmed();
            // Example: "cid:<img1@x>" gives the id "img1@x". The raw id is tried first, then its
            // percent-decoded form.
            if (id.startsWith(u'<') && id.endsWith(u'>'))
                id = id.sliced(1, id.size() - 2);
            if (const auto at = byId_.constFind(id.toString()); at != byId_.cend())
                return *at;
            const QString decoded = percentDecoded(id);
            if (const auto at = byId_.constFind(decoded); at != byId_.cend())
                return *at;
            // Parts stored without their Content-ID (rows of older versions): the name
            // mailers put before the "@". A part with one is reached by it alone.
            const qsizetype sign = decoded.indexOf(u'@');
            // Example: "cid:photo.jpg@01D9" looks up the name "photo.jpg" among the parts without
            // a Content-ID.
            const auto named = byName_.find(nameKey(sign < 0 ? QStringView(decoded) : QStringView(decoded).first(sign)));
            return named == byName_.end() ? -1 : take(named->withoutId, QStringLiteral("cid:") + decoded);
        }
        // Another scheme (data:, http:...) names no part; a stored name holds no colon.
        if (text.contains(u':'))
            return -1;
        // A plain name is matched among all parts, percent-decoded, with blanks and case set
        // aside; the key itself serves as the reference text for take.
        const QString key = nameKey(percentDecoded(text));
        const auto named = byName_.find(key);
        return named == byName_.end() ? -1 : take(named->all, key);
    }

private:
    // The parts one name may reach, and the references that took them.
    struct Candidates {
        // Rows of the parts sharing this name, in the order the parts were given.
        QList<qsizetype> rows;
        // Each distinct reference text with the row it took; its size is the index of the next row
        // to hand out.
        QHash<QString, qsizetype> taken;
    };
    struct Named {
        Candidates all, withoutId;
    };

    // One part of the name: that one. Several: each reference of its own text takes the
    // next, in the page's order (as mailers write the parts), and none is left for a
    // reference beyond them: a picture is missing rather than another's drawn.
    static qsizetype take(Candidates &candidates, const QString &reference)
    {
        // Example: with rows {3, 5}, "cid:a@1" takes 3, "cid:a@2" takes 5, and "cid:a@1" again
        // gets 3. A third text, "cid:a@3", gets -1, which is recorded so it stays -1. A single row
        // goes to every reference, and no rows give -1.
        if (candidates.rows.size() <= 1)
            return candidates.rows.value(0, -1);
        if (const auto at = candidates.taken.constFind(reference); at != candidates.taken.cend())
            return *at;
        const qsizetype part = candidates.rows.value(candidates.taken.size(), -1);
        candidates.taken.insert(reference, part);
        return part;
    }

    QHash<QString, qsizetype> byId_;
    QHash<QString, Named> byName_;
};

} // namespace

QString InlineReference(const QString &workName)
{
    // Percent-encodes the name as UTF-8, so "a b.png" becomes "a%20b.png"; find decodes it again
    // when the page refers to it.
    return QString::fromLatin1(QUrl::toPercentEncoding(workName));
}

// Copies the page unchanged except for src and background values that the linker matches to a
// part. Those become ="reference" in double quotes, whatever quoting they had. Comments are copied
// whole, a '<' not followed by a letter is copied as text, and a quoted value may hold '>' without
// ending its tag. When used is given, it receives each matched part once, in order of first use.
QString LinkInlineAttachments(QStringView html, const QList<InlinePart> &parts, QList<qsizetype> *used)
{
    // With no parts nothing can match, so the page comes back as it is.
    if (parts.isEmpty())
        return html.toString();
    InlineLinker linker(parts);
    QList<bool> seen(parts.size(), false);
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    // Copies up to `to`.
    const auto copy = [&](qsizetype to) {
        out += html.sliced(i, to - i);
        i = to;
    };
    while (i < n) {
        const qsizetype open = html.indexOf(u'<', i);
        if (open < 0) {
            copy(n);
            break;
        }
        copy(open);
        if (html.sliced(open).startsWith(u"<!--")) {
            const qsizetype end = html.indexOf(u"-->", open + 4);
            // An unclosed comment runs to the end of the page.
            copy(end < 0 ? n : end + 3);
            continue;
        }
        if (open + 1 >= n || !html[open + 1].isLetter()) {
            copy(open + 1);
            continue;
        }
        // A tag: its name, then its attributes to its ">".
        qsizetype k = open + 1;
        while (k < n && isNameChar(html[k]))
            ++k;
        copy(k);
        // Each pass consumes one attribute or one stray character and always moves i forward, so
        // the loop ends at the tag's '>' or at the end of the page.
        while (i < n && html[i] != u'>') {
            qsizetype a = i;
            while (a < n && (html[a].isSpace() || html[a] == u'/'))
                ++a;
            qsizetype e = a;
            while (e < n && isNameChar(html[e]))
                ++e;
            if (e == a) {
                // A character that starts no name, such as a stray '=' or quote, is copied alone;
                // at '>' nothing is copied and the loop ends.
                copy(a < n && html[a] != u'>' ? a + 1 : a);
                continue;
            }
            const QStringView name = html.sliced(a, e - a);
            qsizetype v = e;
            while (v < n && html[v].isSpace())
                ++v;
            // An attribute without a value is copied up to the end of its name.
            if (v >= n || html[v] != u'=') {
                copy(e);
                continue;
            }
            ++v;
            while (v < n && html[v].isSpace())
                ++v;
            qsizetype valueStart = v, valueEnd = v, end = v;
            if (v < n && (html[v] == u'"' || html[v] == u'\'')) {
                valueStart = v + 1;
                // An unclosed quote makes the value run to the end of the page.
                valueEnd = html.indexOf(html[v], valueStart);
                if (valueEnd < 0)
                    valueEnd = n;
                end = std::min(valueEnd + 1, n);
            } else {
                // An unquoted value ends at a blank or '>'.
                while (valueEnd < n && !html[valueEnd].isSpace() && html[valueEnd] != u'>')
                    ++valueEnd;
                end = valueEnd;
            }
            const bool picture = name.compare(u"src", Qt::CaseInsensitive) == 0
                                 || name.compare(u"background", Qt::CaseInsensitive) == 0;
            const qsizetype part = picture ? linker.find(html.sliced(valueStart, valueEnd - valueStart)) : -1;
            if (part < 0) {
                copy(end);
                continue;
            }
            // Keeps the name as written, then replaces the blanks, the '=' and the old value,
            // quotes included.
            copy(e);
            out += QStringLiteral("=\"") + parts[part].reference + u'"';
            i = end;
            if (used && !seen[part]) {
                seen[part] = true;
                used->append(part);
            }
        }
    }
    return out;
}

bool ContainsAddress(const QStringList &addresses, const QString &address)
{
    const QString wanted = addressKey(address);
    if (wanted.isEmpty())
        return false;
    for (const QString &a : addresses)
        if (addressKey(a) == wanted)
            return true;
    return false;
}

QStringList MailboxAddresses(const QString &field)
{
    QStringList out;
    QString mailbox;
    const auto take = [&out, &mailbox] {
        // The address between angle brackets when there is one, else the words themselves.
        bool quoted = false;
        int comment = 0;
        qsizetype open = -1;
        // Finds the first '<' outside quotes and comments; the loop stops as soon as one is found.
        for (qsizetype i = 0; i < mailbox.size() && open < 0; ++i) {
            const QChar c = mailbox[i];
            if (c == u'\\' && (quoted || comment))
                ++i;
            else if (comment)
                comment += c == u'(' ? 1 : c == u')' ? -1 : 0;
            else if (c == u'"')
                quoted = !quoted;
            else if (!quoted && c == u'(')
                comment = 1;
            else if (!quoted && c == u'<')
                open = i;
        }
        if (open < 0 && quoted) // a quote left open: its bracketed address still counts
            open = mailbox.lastIndexOf(u'<');
        if (open >= 0) {
            const qsizetype close = mailbox.indexOf(u'>', open + 1);
            QString address = mailbox.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
            const qsizetype route = address.indexOf(u':');
            // A source route is dropped: "<@r1,@r2:a@b>" gives a@b.
            if (address.startsWith(u'@') && route > 0)
                address = address.mid(route + 1);
            if (!address.isEmpty())
                out << address;
        } else {
            out << bareWords(mailbox);
        }
        mailbox.clear();
    };
    bool quoted = false, angle = false;
    int comment = 0;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        // An escape is copied with its character so take sees it as written; a quote or
        // parenthesis after a backslash changes no state here.
        if (c == u'\\' && (quoted || comment) && i + 1 < field.size()) {
            mailbox += c;
            mailbox += field[i + 1];
            ++i;
            continue;
        }
        // Comments, quotes and angle brackets only decide where mailboxes split; every character
        // except the separator is kept for take. A quote inside angle brackets does not toggle
        // quoting.
        if (comment)
            comment += c == u'(' ? 1 : c == u')' ? -1 : 0;
        else if (c == u'"' && !angle)
            quoted = !quoted;
        else if (!quoted && c == u'(')
            comment = 1;
        else if (!quoted && c == u'<')
            angle = true;
        else if (!quoted && c == u'>')
            angle = false;
        else if (!quoted && !angle && (c == u',' || c == u';')) {
            take();
            continue;
        }
        mailbox += c;
    }
    // The last mailbox has no separator after it, so it is taken here; an empty one adds nothing.
    take();
    return out;
}

// Prefers the first address that holds '@': "info, a@b" gives a@b. With none, it gives the first
// word found, or an empty text.
QString BareAddress(const QString &from)
{
    const QStringList found = MailboxAddresses(from);
    for (const QString &a : found)
        if (a.contains(u'@'))
            return a;
    return found.value(0);
}

QString ExtractAddresses(const QString &field, const QString &ownAddresses)
{
    // One look-up per address in a set that starts with the user's own: a list of 100,000
    // recipients costs its reading, not its square.
    QSet<QString> taken;
    // Own addresses come '§'-separated, as AccountEmailList writes them; empty pieces are skipped.
    for (const QString &own : ownAddresses.split(u'§', Qt::SkipEmptyParts))
        taken.insert(addressKey(own));
    QStringList found;
    for (const QString &address : MailboxAddresses(field)) {
        // Words without '@', such as bare display names, are dropped.
        if (!address.contains(u'@'))
            continue;
        const QString key = addressKey(address);
        // Example: the field "a@x, A@X, me@y" with own addresses "§me@y§" gives "a@x". The second
        // address differs only in case, and the third is the user's own.
        if (taken.contains(key))
            continue;
        taken.insert(key);
        found << address;
    }
    return found.join(u';');
}

RiskClass AttachmentRiskClass(const QString &fileName) { return classify(fileName); }

// Allowed only when the class's setting number is below 1; AttachmentRiskLevel2 allows any number
// below 2.
bool AttachmentRiskLevel(const QString &fileName) { return riskAllowed(fileName, 1); }

bool AttachmentRiskLevel2(const QString &fileName) { return riskAllowed(fileName, 2); }
