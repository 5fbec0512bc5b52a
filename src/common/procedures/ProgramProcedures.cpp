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
#include <QRegularExpression>
#include <QSet>

#include <cerrno>

using zelto::VbError;

namespace {

const QString kMailsFolder = QStringLiteral("System/Mails/");

// The number at the start of a setting text (blanks skipped); 0 when there is none.
double leadingNumber(const QString &text)
{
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
    if (zelto::paths::isNotConfigured(folder))
        return false;
    const QString mails = folder + kMailsFolder;
    OperationFichier::MakePath(mails);
    const QString count = mails + QStringLiteral("OutBox.nb");
    if (!OperationFichier::IsFilePresent(count)) {
        QFile file(count);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.close();
    }
    if (copyLauncher) {
        const QString launcher = mails + QStringLiteral("Mails");
        QFile::remove(launcher);
        QFile::copy(zelto::paths::programDir() + QStringLiteral("/Mails"), launcher);
    }
    return true;
}

RiskClass classify(const QString &fileName)
{
    static const QString ultra = QStringLiteral(
        ".386§.ASP§.BAT§.BIN§.COM§.CPL§.EXE§.HTA§.JS§.OCX§.OLB§.OLE§.PIF§.REG§.SCR§.VBA§.VBS§.VXD");
    static const QString sensible = QStringLiteral(".DLL§.VBX§.DOC§.DOT§.XLS§.MDB§.PPT§.HTM§.HTML§.XML");
    static const QString noRisk = QStringLiteral(".BMP§.PNG§.GIF§.TIFF§.PCX§.JPG§.JPEG§.RTF§.TXT§.WMF");

    // Trailing dots and blanks do not hide an extension ("x.exe." is a program); a name
    // that has none once they are gone keeps its own last dot.
    QString name = fileName;
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    if (!name.contains(u'.'))
        name = fileName;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot).toUpper();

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
    if (desktopRuns.contains(extension))
        c = RiskClass::UltraSensible;
    else if (webPages.contains(extension) && c != RiskClass::UltraSensible)
        c = RiskClass::Sensible;
    return c;
}

bool riskAllowed(const QString &fileName, int threshold)
{
    static const char *const names[] = {"UltraSensible", "Sensible", "NoRisk", "Fichiers"};
    const QString setting = QLatin1String(names[static_cast<int>(classify(fileName))]);
    const double level = leadingNumber(
        zelto::settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("Account"), setting));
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
    int comment = 0;
    const auto add = [&word, &wordHasAt](QChar c) {
        word += c;
        wordHasAt = wordHasAt || c == u'@';
    };
    for (qsizetype i = 0; i < mailbox.size(); ++i) {
        const QChar c = mailbox[i];
        if (c == u'\\' && (quoted || comment) && i + 1 < mailbox.size()) {
            if (!comment) {
                add(c);
                add(mailbox[i + 1]);
            }
            ++i;
        } else if (comment) {
            comment += c == u'(' ? 1 : c == u')' ? -1 : 0;
        } else if (c == u'"') {
            quoted = !quoted;
            add(c);
        } else if (!quoted && c == u'(') {
            comment = 1;
        } else if (!quoted && c == u':' && !wordHasAt) {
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
    for (const auto &e : entities)
        text = Misc::ReplaceText(text, QString::fromUtf16(e.entity), QString::fromUtf16(e.character));
    return text;
}

QString PravenaPath(bool thirtyTwoBit)
{
    QString folder = zelto::paths::fromWindowsPath(
        ReadIniString(QStringLiteral("Zeltoreg.reg"), thirtyTwoBit ? QStringLiteral("Pravena.32") : QStringLiteral("Pravena"),
                      QStringLiteral("Path")));
    return OperationFichier::AddBackslash(folder);
}

void EnsureBackslash(QString &path)
{
    if (!path.endsWith(u'/'))
        path += u'/';
}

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

void WriteOutBoxCount(const QString &countText)
{
    for (const QString &folder : {PravenaFolder32, PravenaFolder}) {
        if (zelto::paths::isNotConfigured(folder))
            continue;
        const QString mails = folder + kMailsFolder;
        if (!QFileInfo(mails).isDir())
            throw VbError(zelto::vberr::PathNotFound, zelto::vbErrorDescription(zelto::vberr::PathNotFound),
                          QStringLiteral("WriteOutBoxCount"));
        errno = 0;
        if (!zelto::paths::replaceFile(mails + QStringLiteral("OutBox.nb"), zelto::toAnsi(countText) + "\r\n"))
            throw zelto::vbErrorFromErrnoValue(errno ? errno : EACCES, QStringLiteral("WriteOutBoxCount"));
    }
}

QString ReadIniString(const QString &file, const QString &section, const QString &key)
{
    QString value = zelto::profile::getPrivateProfileString(section, key, QString(), file, 512);
    const qsizetype nul = value.indexOf(QChar(0));
    if (nul >= 0)
        value.truncate(nul);
    return value;
}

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
        if (c.unicode() >= 32)
            out += c;
    }
    return out;
}

QString LinkInlineAttachments(QString html, const QStringList &names)
{
    for (const QString &name : names) {
        if (name.isEmpty())
            break;
        QString reference = name;
        qsizetype position = 0; // 0-based here
        for (;;) {
            const qsizetype p = html.indexOf(name, position);
            if (p < 0)
                break;
            const qsizetype e = p + name.size(); // the character right after the name
            position = e;
            if (e < html.size() && (html[e] == u'@' || html[e] == u'"')) {
                const qsizetype q = e == 0 ? -1 : html.lastIndexOf(u'"', e - 1);
                // The reference runs to its closing quote, so "cid:name@id" becomes "name"
                // and the page still parses.
                const qsizetype close = html[e] == u'"' ? e : html.indexOf(u'"', e);
                if (q > 0 && html[q - 1] == u'=' && e - q < 255 && close > 0)
                    reference = html.mid(q, close - q + 1);
            }
            if (reference != name)
                break;
        }
        if (reference != name)
            html = Misc::ReplaceText(html, reference, QStringLiteral("\"") + name + QStringLiteral("\""));
    }
    return html;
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
        if (c == u'\\' && (quoted || comment) && i + 1 < field.size()) {
            mailbox += c;
            mailbox += field[i + 1];
            ++i;
            continue;
        }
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
    take();
    return out;
}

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
    for (const QString &own : ownAddresses.split(u'§', Qt::SkipEmptyParts))
        taken.insert(addressKey(own));
    QStringList found;
    for (const QString &address : MailboxAddresses(field)) {
        if (!address.contains(u'@'))
            continue;
        const QString key = addressKey(address);
        if (taken.contains(key))
            continue;
        taken.insert(key);
        found << address;
    }
    return found.join(u';');
}

RiskClass AttachmentRiskClass(const QString &fileName) { return classify(fileName); }

bool AttachmentRiskLevel(const QString &fileName) { return riskAllowed(fileName, 1); }

bool AttachmentRiskLevel2(const QString &fileName) { return riskAllowed(fileName, 2); }
