/*
 * Stores the results and attachments of the HPRIM exports in the archive databases, and writes and
 * reads the export folder's files. Result rows go through InsertResult; attachments go through
 * InsertAttachment, and their stored bytes are read back with AttachmentBytes, which can also
 * inflate what CompressAttachment produced. The name functions reduce listed names to plain file
 * names, and CheckedFolder must accept a folder before WriteExportFile or ReadWorkFile touch it.
 * Every failure surfaces as a VbError tagged with Source.
 */
#include "practice/archive/ArchiveStore.h"

#include "common/misc/OperationFichier.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

using zelto::VbError;
namespace vberr = zelto::vberr;

namespace Archive {

namespace {
// The source name given to every VbError thrown here.
const QString Source = QStringLiteral("Archive");
}

const QStringList ResultColumns = {
    QStringLiteral("Compteur"),     QStringLiteral("CodePatient"),  QStringLiteral("Nom"),
    QStringLiteral("Prenom"),       QStringLiteral("Adresse1"),     QStringLiteral("Adresse2"),
    QStringLiteral("CodePostalVille"), QStringLiteral("naissance"), QStringLiteral("NumeroSecu"),
    QStringLiteral("NumeroDossier"), QStringLiteral("date"),        QStringLiteral("Expediteur"),
    QStringLiteral("Destinataire"), QStringLiteral("TEXTE"),        QStringLiteral("Fichier"),
    QStringLiteral("From"),         QStringLiteral("DateMail"),     QStringLiteral("Sujet"),
    QStringLiteral("Owner"),        QStringLiteral("NotRead"),      QStringLiteral("HtmlMessage"),
    QStringLiteral("RtfMessage")};

QString ResultColumnAt(int position)
{
    // Only the 1-to-13 range of the HPRIM writing is reachable; the counter at 0 and the columns
    // after TEXTE are refused with error 9.
    if (position < 1 || position > 13)
        throw VbError(vberr::SubscriptOutOfRange, zelto::vbErrorDescription(vberr::SubscriptOutOfRange), Source);
    return ResultColumns[position];
}

qint64 InsertResult(zelto::db::Database &resultat, const ColumnValues &values)
{
    QStringList names;
    zelto::db::Values bound;
    for (const auto &[name, value] : values) {
        // Each name is quoted against the fixed column list, and its value stays a bound parameter
        // at the same index.
        names << zelto::db::quoteIdentifier(name, ResultColumns);
        bound << value;
    }
    // An empty list still adds a row of defaults, so a Compteur is always returned.
    if (names.isEmpty())
        resultat.exec(QStringLiteral("INSERT INTO RESULTAT DEFAULT VALUES"));
    else
        resultat.exec(zelto::db::insertStatement(QStringLiteral("RESULTAT"), names), bound);
    return resultat.lastInsertId();
}

void InsertAttachment(zelto::db::Database &pj, qint64 compteurResultat, const QString &name, const QByteArray &bytes,
                      const QString &mail)
{
    // ZLong 0 marks the bytes as uncompressed for AttachmentBytes, and a null array is stored as
    // an empty one.
    pj.exec(QStringLiteral("INSERT INTO PJ (CompteurResultat, Nom, Zlib, ZLong, Mail) VALUES (?, ?, ?, 0, ?)"),
            {compteurResultat, name, bytes.isNull() ? QByteArray("") : bytes, mail.left(250)});
}

QByteArray AttachmentBytes(const QByteArray &zlib, qint64 zlong)
{
    // ZLong 0 or less means Zlib holds the raw bytes.
    if (zlong <= 0)
        return zlib;
    // The buffer is exactly ZLong bytes, so data that inflates to more fails with a buffer error
    // and is reported as damaged.
    QByteArray out(zlong, Qt::Uninitialized);
    uLongf size = uLongf(zlong);
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(zlib.constData()),
                   uLong(zlib.size())) != Z_OK)
        throw VbError(vberr::JetGeneric, QStringLiteral("Les données de la pièce jointe sont endommagées (décompression impossible)."), Source);
    // Data that inflates to fewer bytes than ZLong is cut to what was actually produced.
    out.truncate(qsizetype(size));
    return out;
}

QPair<QByteArray, qint64> CompressAttachment(const QByteArray &bytes)
{
    // compressBound is zlib's worst-case output size, so compress cannot run out of room; the
    // array is then cut to the real length.
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.constData()),
                 uLong(bytes.size())) != Z_OK)
        throw VbError(vberr::OutOfMemory, zelto::vbErrorDescription(vberr::OutOfMemory), Source);
    out.truncate(qsizetype(size));
    // The original size is returned as ZLong, which AttachmentBytes uses to size its output.
    return {out, bytes.size()};
}

namespace {

QString plainName(const QString &name)
{
    // A name already valid is kept unchanged. Otherwise it is rewritten, and "_" stands in when
    // nothing remains, so the result is never empty.
    if (zelto::paths::isValidFileName(name))
        return name;
    const QString safe = OperationFichier::SafeFileName(name);
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

} // namespace

QString ArchiveName(const QString &listedName)
{
    // Upper-casing comes first, so the case-sensitive removal catches ".apz" in any case.
    QString name = listedName.toUpper();
    name.remove(QLatin1String(".APZ"));
    return plainName(OperationFichier::FileNameOnly(name));
}

QStringList ArchiveNames(const QStringList &listedNames)
{
    QStringList names;
    for (const QString &listed : listedNames) {
        const QString name = ArchiveName(listed);
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        // For a dot at position 0 (".PROFILE") or no dot at all, the whole name is the stem and
        // the suffix goes at its end.
        const QString stem = dot <= 0 ? name : name.left(dot), ext = dot <= 0 ? QString() : name.mid(dot);
        QString unique = name;
        // For the listed names a.pdf, A.PDF, a.pdf: the first gives "A.PDF", the second "A
        // (2).PDF", and the third tries "A (2).PDF", finds it taken, and ends at "A (3).PDF".
        for (int n = 2; names.contains(unique); ++n)
            unique = stem + QStringLiteral(" (%1)").arg(n) + ext;
        names << unique;
    }
    return names;
}

QString WorkName(const QString &listedName)
{
    QString name = listedName;
    // Unlike ArchiveName, the case of the listed name is kept.
    name.remove(QLatin1String(".apz"), Qt::CaseInsensitive);
    return plainName(OperationFichier::FileNameOnly(name));
}

QString ResultFileName(qint64 compteur, const QString &extension)
{
    // The width of 5 is a minimum: 42 gives "msg00042", and 123456 stays "msg123456".
    return plainName(QStringLiteral("msg%1").arg(compteur, 5, 10, QLatin1Char('0')) + extension);
}

QString CheckedFolder(const QString &folder)
{
    // A relative folder would resolve against the working directory, so it is refused along with
    // an unconfigured one.
    if (zelto::paths::isNotConfigured(folder) || !folder.startsWith(QLatin1Char('/')))
        throw VbError(vberr::PathNotFound, zelto::vbErrorDescription(vberr::PathNotFound), Source);
    // The trailing "/" lets callers join folder and name by plain concatenation.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void WriteExportFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (!zelto::paths::isValidFileName(name))
        throw VbError(vberr::BadFileNameOrNumber, zelto::vbErrorDescription(vberr::BadFileNameOrNumber), Source);
    const QString checked = CheckedFolder(folder);
    const QByteArray path = QFile::encodeName(checked + name);
    // O_NOFOLLOW makes open fail when the last component is a symbolic link. O_TRUNC replaces an
    // existing file's content. Mode 0600 applies only when the file is created.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw zelto::vbErrorFromErrnoValue(errno, Source);
    // Read by the practice's other accounts where the folder is shared with their group.
    zelto::paths::applyShare(fd, zelto::paths::folderShare(checked));
    if (!zelto::paths::writeAll(fd, bytes)) {
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(fd);
        throw zelto::vbErrorFromErrnoValue(err, Source);
    }
    // A failing close is reported too, since a write error can first appear there.
    if (::close(fd) != 0)
        throw zelto::vbErrorFromErrnoValue(errno, Source);
}

QByteArray ReadWorkFile(const QString &folder, const QString &name)
{
    if (!zelto::paths::isValidFileName(name))
        throw VbError(vberr::BadFileNameOrNumber, zelto::vbErrorDescription(vberr::BadFileNameOrNumber), Source);
    // The name is matched without regard to case in the folder, so a work file written in another
    // case is still found.
    QFile f(zelto::paths::findCaseInsensitive(CheckedFolder(folder), name));
    // Checking existence before opening separates error 53 (missing) from a file that cannot be
    // opened.
    if (!f.exists())
        throw VbError(vberr::FileNotFound, zelto::vbErrorDescription(vberr::FileNotFound), Source);
    if (!f.open(QIODevice::ReadOnly))
        throw VbError(vberr::PermissionDenied, zelto::vbErrorDescription(vberr::PermissionDenied), Source);
    return f.readAll();
}

} // namespace Archive
