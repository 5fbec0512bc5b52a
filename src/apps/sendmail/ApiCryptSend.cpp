/*
 * Prepares mail content for sending by encrypting it. EncryptApicryptText hands a message text to
 * the Apicrypt library through fixed files in the Apicrypt folder's Tmp and returns the encrypted
 * text. It reports problems through RecordFailure and an empty result. EncryptApicryptAttachments
 * copies the attachments into a fresh stamped folder under that folder's PJ and has the library
 * turn each copy into a ".apz". PrepareAttachmentCopies copies them into a stamped folder under
 * the program's PJ and may encrypt each copy in place with EnCryptX. When a copy or an encryption
 * fails, both attachment paths delete their stamped folder and throw VbError. Otherwise they
 * return their files as one ';'-separated list.
 */
#include "apps/sendmail/ApiCryptSend.h"

#include "common/misc/OperationFichier.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "crypt/ApiCrypt.h"
#include "crypt/ApiCryptWork.h"
#include "platform/paths/FileUpdate.h"
#include "crypt/EnCryptX.h"
#include "crypt/frmEncryption.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace ApiCrypt {

namespace {

// Work folders are private (plain copies of medical files pass through them).
using zelto::paths::makePrivateFolder;
using work::pathBytes;
using work::settleFolder;
using work::writeFresh;

// Shows the shared encryption window for the object's lifetime, with the progress bar only when
// bar is set. The destructor unloads it, so every exit, a throw included, takes the window down.
// Copying is deleted so the window is unloaded once.
class Progress {
public:
    Progress(const QString &label, bool bar)
    {
        frmEncryption &w = frmEncryption::instance();
        w.Progress->setVisible(bar);
        w.Label1->setText(label);
        w.showNoWait();
    }
    ~Progress() { frmEncryption::Unload(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
};

using Forms::Hourglass;

// A free name for `name` in folder: the name itself, else "<base>_<n><.ext>".
QString freeName(const QString &folder, const QString &name)
{
    // With "a.pdf" taken, tries "a_2.pdf", "a_3.pdf" and on. Only the last suffix is kept apart,
    // so "x.tar.gz" gives "x.tar_2.gz", and "notes" gives "notes_2".
    if (!QFileInfo::exists(folder + name))
        return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('_') + QString::number(n) + suffix;
        if (!QFileInfo::exists(folder + candidate))
            return candidate;
    }
}

struct WorkCopy {
    QString source; // the user's file
    QString copy;
};

// Copies the files of the list into folder (which ends with "/"), in list order, each
// under a name of its own; returns the copies made. transform turns the plain name into
// the copy's name. A failed copy removes the folder.
QList<WorkCopy> copyInto(const QStringList &files, const QString &folder, QString (*transform)(const QString &))
{
    QList<WorkCopy> copies;
    for (const QString &file : files) {
        const QString source = file.trimmed();
        // Blank entries and paths that are not existing files are skipped silently, so fewer
        // copies than entries, or none, can come back.
        if (source.isEmpty() || !QFileInfo(source).isFile())
            continue;
        QString name = zelto::paths::fromWindowsPath(source).section(QLatin1Char('/'), -1);
        // Only the last path component is kept, so two sources named "a.pdf" in different folders
        // become "a.pdf" and "a_2.pdf", and neither copy overwrites the other.
        name = freeName(folder, transform(OperationFichier::SafeFileName(name)));
        const QString target = folder + name;
        if (!QFile::copy(source, target)) {
            OperationFichier::DeleteFiles(folder, true);
            throw zelto::VbError(zelto::vberr::PathFileAccess, QStringLiteral("Copie impossible : ") + source,
                                 QStringLiteral("ApiCrypt"));
        }
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        copies.append({source, target});
    }
    return copies;
}

QString sameName(const QString &name) { return name; }
QString blanksToUnderscores(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char(' '), QLatin1Char('_'));
    return n;
}

} // namespace

QString AttachmentStamp(const QDateTime &when)
{
    // Calendar days and the time of day, as a date serial counts them (no clock changes).
    const double days = double(QDate(2000, 1, 1).daysTo(when.date()))
                        + double(when.time().msecsSinceStartOfDay()) / 86400000.0;
    // General number format: 15 significant digits, trailing zeros dropped.
    QString text = QString::number(days, 'g', 15);
    // Example: 2000-01-02 at 12:00 gives 1 + 43200000/86400000 = 1.5, written "1.5". The first
    // 8.64 seconds of 2000-01-01 are under 1e-4 day, come out in exponent form, and are redone as
    // "0".
    if (text.contains(QLatin1Char('e'), Qt::CaseInsensitive))
        text = QString::number(days, 'f', 0);
    // A whole number gets ".0" so every stamp has a separator: "1.5" ends as "1_5" and "0" as
    // "0_0".
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    text.replace(QLatin1Char('.'), QLatin1Char('_'));
    return text;
}

QString MakeStampFolder(const QString &parent)
{
    QString base = parent;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QDateTime when = QDateTime::currentDateTime();
    // With about 8,800 days in 2024, 15 significant digits leave 11 decimals of a day, finer than
    // a millisecond (about 1.2e-8 day), so each 1 ms step makes a new name.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString folder = base + AttachmentStamp(when);
        if (!QFileInfo::exists(folder)) {
            const QByteArray p = pathBytes(folder);
            if (::mkdir(p.constData(), 0700) == 0)
                return folder;
            // A folder made by another process between the check and mkdir moves on to the next
            // millisecond like an existing one. Any other error, or 1000 failed names, gives an
            // empty result.
            if (errno != EEXIST)
                return {};
        }
        when = when.addMSecs(1);
    }
    return {};
}

QString EncryptApicryptText(const QString &text, const QString &folderIn, const QString &userId,
                            const QString &recipient, const QString &extra1, const QString &extra2, bool showProgress)
{
    Hourglass hourglass;
    std::unique_ptr<Progress> progress;
    // The event pump lets the window paint before the work starts.
    if (showProgress) {
        progress = std::make_unique<Progress>(QStringLiteral("Cryptage ApiCrypt en cours..."), false);
        Wait::PumpEvents(1);
    }
    QString folder = folderIn;
    if (!settleFolder(folder)) {
        RecordFailure(QStringLiteral("Dossier Apicrypt non configuré"));
        return {};
    }
    const QString tmp = folder + QStringLiteral("Tmp");
    const QString input = tmp + QStringLiteral("/Apicrypt.txt");
    const QString output = tmp + QStringLiteral("/Apicrypt.txt.api");
    makePrivateFolder(tmp);
    // Leftovers of an earlier call are removed first, so an old Apicrypt.txt.api is never read
    // back as this call's result.
    QFile::remove(output);
    QFile::remove(input);

    QString result;
    try {
        writeFresh(input, zelto::toAnsi(text));
        const Library &lib = LoadDllApi(folder);
        const QByteArray in = pathBytes(input), out = pathBytes(output), dir = pathBytes(folder);
        const QByteArray user = zelto::toAnsi(userId), to = zelto::toAnsi(recipient);
        const QByteArray x1 = zelto::toAnsi(extra1), x2 = zelto::toAnsi(extra2);
        // Text and identifiers go as ANSI bytes and paths through pathBytes. The arrays outlive
        // the call, so the pointers handed over stay valid.
        lib.APICcrypter3(in.constData(), out.constData(), user.constData(), dir.constData(), to.constData(),
                         x1.constData(), x2.constData(), 0);
        // The failure record is cleared once the library returns. A missing output then records
        // its own message and the result stays empty, as it does for any VbError caught below.
        RecordFailure({});
        try {
            result = OperationFichier::ReadWholeFile(output);
        } catch (const zelto::VbError &) {
            RecordFailure(QStringLiteral("La bibliothèque Apicrypt n'a écrit aucun texte crypté (clef du "
                                         "correspondant ou de l'utilisateur absente ?)"));
        }
    } catch (const zelto::VbError &e) {
        RecordFailure(e.description());
        result.clear();
    }
    // The plain text must not stay on disk once the library has had it.
    QFile::remove(input);
    QFile::remove(output);
    if (progress) {
        progress.reset();
        Wait::PumpEvents(20);
    }
    return result;
}

void EncryptApicryptAttachment(const QString &file, const QString &outputFile, const QString &userId,
                               const QString &folder, const QString &recipient, int flag1, int flag2)
{
    Hourglass hourglass;
    // The library gets the recipient's identifier alone: "abc@def" goes as "abc", and a recipient
    // without '@' goes unchanged.
    const qsizetype at = recipient.indexOf(QLatin1Char('@'));
    const QString recipientId = at >= 0 ? recipient.left(at) : recipient;
    try {
        const Library &lib = LoadDllApi(folder);
        const QByteArray in = pathBytes(file), out = pathBytes(outputFile), dir = pathBytes(folder);
        const QByteArray user = zelto::toAnsi(userId), to = zelto::toAnsi(recipientId);
        lib.APICrypterPieceJointe2(in.constData(), out.constData(), user.constData(), dir.constData(), to.constData(),
                                   flag1, flag2);
    } catch (const zelto::VbError &) {
        // As the library's own failures: the ".apz" is then simply missing.
    }
}

QString EncryptApicryptAttachments(const QString &attachments, QString &folder, const QString &userId,
                                   const QString &recipient)
{
    Hourglass hourglass;
    Progress progress(QStringLiteral("Cryptage ApiCrypt en cours..."), false);
    if (!settleFolder(folder))
        return {};
    makePrivateFolder(folder + QStringLiteral("PJ"));
    const QStringList items = attachments.split(QLatin1Char(';'));
    // Splitting "" gives one empty item, so an empty list, or one whose first entry is blank,
    // returns empty. Later blank entries are skipped by copyInto.
    if (items.isEmpty() || items.first().trimmed().isEmpty())
        return {};
    const QString pj = folder + QStringLiteral("PJ");
    const QString work = MakeStampFolder(pj);
    if (work.isEmpty())
        throw zelto::VbError(zelto::vberr::PathNotFound, QStringLiteral("Dossier de travail impossible : ") + pj,
                             QStringLiteral("ApiCrypt"));
    QStringList result;
    try {
        // Each plain copy is removed as soon as the library has been called, whether or not the
        // ".apz" appeared.
        for (const WorkCopy &c : copyInto(items, work + QLatin1Char('/'), blanksToUnderscores)) {
            const QString encrypted = c.copy + QStringLiteral(".apz");
            EncryptApicryptAttachment(c.copy, encrypted, userId, folder, recipient, 0, 0);
            QFile::remove(c.copy);
            // The library reports nothing: a message must not be queued with a file that
            // was never written.
            if (!QFileInfo(encrypted).isFile())
                throw zelto::VbError(zelto::vberr::PathFileAccess,
                                     QStringLiteral("La pièce jointe suivante n'a pas pu être cryptée par Apicrypt :\r\n")
                                         + c.source,
                                     QStringLiteral("ApiCrypt"));
            result << encrypted;
        }
    } catch (const zelto::VbError &) {
        // The whole stamped folder goes, ".apz" files already made included, before the error
        // reaches the caller.
        OperationFichier::DeleteFiles(work, true);
        throw;
    }
    Wait::PumpEvents(20);
    return result.join(QLatin1Char(';'));
}

QString PrepareAttachmentCopies(const QString &attachments, bool encrypt, QString &key, QListWidget *status)
{
    Hourglass hourglass;
    if (status) {
        status->addItem(QString());
        status->addItem(QStringLiteral("Codage de la pièce jointe en cours..."));
        status->scrollToBottom();
    }
    const QStringList items = attachments.split(QLatin1Char(';'));
    if (items.isEmpty() || items.first().trimmed().isEmpty())
        return {};
    const QString pj = zelto::paths::programDir() + QStringLiteral("/PJ");
    makePrivateFolder(pj);
    const QString work = MakeStampFolder(pj);
    if (work.isEmpty())
        throw zelto::VbError(zelto::vberr::PathNotFound, QStringLiteral("Dossier de travail impossible : ") + pj,
                             QStringLiteral("ApiCrypt"));
    QStringList copies;
    for (const WorkCopy &c : copyInto(items, work + QLatin1Char('/'), sameName))
        copies << c.copy;
    // key is passed by reference. When it starts empty, the built-in key filled in for the first
    // copy is used for all later ones and reaches the caller.
    if (encrypt) {
        for (const QString &copy : copies) {
            // A copy that stays plain must not travel in an encrypted message.
            if (!EncryptFileInPlace(copy, key)) {
                OperationFichier::DeleteFiles(work, true);
                throw zelto::VbError(zelto::vberr::PathFileAccess, QStringLiteral("Cryptage impossible : ") + copy,
                                     QStringLiteral("ApiCrypt"));
            }
        }
    }
    return copies.join(QLatin1Char(';'));
}

bool EncryptFileInPlace(const QString &path, QString &key)
{
    Hourglass hourglass;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray plain = in.readAll();
    in.close();
    if (key.isEmpty())
        key = EnCryptX::BuiltInKey();
    QByteArray cipher;
    // An empty file gives an empty cipher: it is rewritten empty, without a progress window, and
    // the result can still be true.
    if (!plain.isEmpty()) {
        Progress progress(QStringLiteral("Cryptage en cours..."), true);
        EnCryptX MessageCipher;
        cipher = zelto::toAnsi(MessageCipher.EncryptString(zelto::fromAnsi(plain), key, true, true));
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when every byte was written and the flush succeeded.
    return out.write(cipher) == cipher.size() && out.flush();
}

} // namespace ApiCrypt
