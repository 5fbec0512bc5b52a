#pragma once
// Procedures the whole mail client calls: own addresses, HTML to plain text, the
// practice software's mail folder and its outbox count file, INI reading, rule
// sentences, address extraction and the attachment risk classes.
//
// Folders are native and end with "/" (the suite's trailing backslash); "/" alone means
// "not configured". The practice software's files keep their names: System/Mails/OutBox.nb
// and the launcher System/Mails/Mails (the program folder's Mails, copied).
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// "§" + each Email of Accounts + "§" ... ("§" alone: no account); "" on a database error.
QString AccountEmailList();

// Tags become one blank each, then the listed entities are replaced.
QString DecodeHtmlEntities(const QString &html);

// Folder of the 32-bit (true) or standard (false) edition from Zeltoreg.reg, ending with
// "/"; "/" alone when none is configured.
QString PravenaPath(bool thirtyTwoBit);

// Appends "/" when the path does not end with one (an empty path becomes "/").
void EnsureBackslash(QString &path);

// Sets PravenaFolder and PravenaFolder32 and prepares System/Mails in each configured
// one (folder, empty OutBox.nb when missing, launcher copy when asked). True when at
// least one folder was prepared.
bool InstallMailsLauncher(bool copyLauncher);

// Writes countText + CR LF as System/Mails/OutBox.nb of PravenaFolder32, then of
// PravenaFolder (configured ones only). Throws zelto::VbError when it cannot.
void WriteOutBoxCount(const QString &countText);

// The value, "" when the file, section or key is missing or empty.
QString ReadIniString(const QString &file, const QString &section, const QString &key);

// A stored rule as a French sentence.
QString RuleDescription(const QString &ruleText);

// The text without its characters below 32.
QString StripControlChars(const QString &text);

// An attachment that the message's page may show: its name, its Content-ID (empty for
// rows stored without one) and the reference (a URL) that reaches its own bytes.
struct InlinePart {
    QString name;
    QString contentId;
    QString reference;
};

// The reference by which a page in the folder of a work file names it: its name
// percent-encoded.
QString InlineReference(const QString &workName);

// The page with each picture reference (a src or background attribute) to one of the
// parts made that part's reference: "cid:" by the Content-ID it names (RFC 2392), else by
// the name before its "@" among the parts without a Content-ID; a bare name by name.
// Names compare without their blanks (a stored name has none) and in any case. Where
// several parts share a name, each distinct reference takes the next of them in the page's
// order, and those beyond are left as they are. `used` receives, once each and in order of
// first use, the indexes of the parts the page names. One pass over the page, whatever the
// names' lengths.
QString LinkInlineAttachments(QStringView html, const QList<InlinePart> &parts, QList<qsizetype> *used = nullptr);

// Whether `address` is one of `addresses`: whole addresses compared without regard to
// case or surrounding blanks (so "a@b.fr" is not within "jean.a@b.fr").
bool ContainsAddress(const QStringList &addresses, const QString &address);

// The one reader of address fields ("Name <a@b>, c@d (note); \"x y\"@e"): each mailbox's
// address, between its angle brackets when it has them, else its words outside comments
// (a quoted local part stays whole). Commas and semicolons inside quotes, brackets or
// comments do not separate mailboxes.
QStringList MailboxAddresses(const QString &field);
// The sender's bare address: the first address of the field that holds "@" (else its first word).
QString BareAddress(const QString &from);

// The addresses of an address field that are not among ownAddresses ("§"-joined), each once,
// compared as whole addresses without regard to case, joined by ";".
QString ExtractAddresses(const QString &field, const QString &ownAddresses);

// The risk class of an attachment by its name's extension.
enum class RiskClass { UltraSensible, Sensible, NoRisk, Fichiers };
RiskClass AttachmentRiskClass(const QString &fileName);

// Whether an attachment of that name may be previewed, opened and written to the work
// folder (level below 1), or previewed on display and saved (level below 2).
bool AttachmentRiskLevel(const QString &fileName);
bool AttachmentRiskLevel2(const QString &fileName);
