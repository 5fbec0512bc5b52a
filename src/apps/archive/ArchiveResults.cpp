#include "apps/archive/ArchiveResults.h"

#include "apps/archive/ArchiveState.h"
#include "common/misc/OperationFichier.h"
#include "common/procedures/ProgramProcedures.h"
#include "mainwindow/display/WorkFolder.h"
#include "platform/db/JetText.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/paths/FileUpdate.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/TextPage.h"
#include "practice/archive/ArchiveStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <sys/stat.h>
#include <unistd.h>

using zelto::VbError;

namespace ArchiveClient {
namespace {

const QString &checkedFilter(const QString &filter)
{
    if (!ReadFilters.contains(filter))
        throw VbError(5, QStringLiteral("Filtre de lecture inconnu"),
                      QStringLiteral("ArchiveResults"));
    return filter;
}

QString text(const QSqlRecord &r, const char *name)
{
    return r.value(QLatin1String(name)).toString();
}

} // namespace

QList<Patient> Patients(zelto::db::Database &resultat, const QString &filter, const QString &user,
                        const QString &search)
{
    // A patient is one whatever blanks a laboratory wrote around the names.
    const QString sql = QStringLiteral("SELECT TRIM(Nom) AS Nom, TRIM(Prenom) AS Prenom, TRIM(naissance) AS naissance, "
                                       "COUNT(*) AS nombre FROM RESULTAT WHERE ") +
                        checkedFilter(filter) +
                        QStringLiteral(" AND (Owner = ? OR Owner = '-') AND TRIM(IFNULL(Nom, '')) LIKE ? ESCAPE '\\' "
                                       "GROUP BY TRIM(Nom) COLLATE JETTEXT, TRIM(Prenom) COLLATE JETTEXT, "
                                       "TRIM(naissance) COLLATE JETTEXT");
    QList<Patient> out;
    for (const QSqlRecord &r : resultat.query(sql, {user, zelto::db::likeFromDao(search + u'*')}))
        out.append({text(r, "Nom"), text(r, "Prenom"), text(r, "naissance"), r.value(QStringLiteral("nombre")).toInt()});
    return out;
}

QList<ResultEntry> Results(zelto::db::Database &resultat, const QString &filter, const QString &user,
                           const Patient &patient)
{
    // A value the export left empty (NULL) belongs to the patient of the empty text.
    const QString sql = QStringLiteral("SELECT Compteur, [From], Sujet, DateMail, Owner, NotRead FROM RESULTAT WHERE ") +
                        checkedFilter(filter) +
                        QStringLiteral(" AND TRIM(IFNULL(naissance, '')) = ? COLLATE JETTEXT"
                                       " AND TRIM(IFNULL(Prenom, '')) = ? COLLATE JETTEXT"
                                       " AND TRIM(IFNULL(Nom, '')) = ? COLLATE JETTEXT"
                                       " AND (Owner = ? OR Owner = '-') ORDER BY Compteur");
    QList<ResultEntry> out;
    for (const QSqlRecord &r : resultat.query(sql, {patient.naissance.trimmed(), patient.prenom.trimmed(),
                                                    patient.nom.trimmed(), user}))
        out.append({r.value(0).toLongLong(), text(r, "From"), text(r, "Sujet"), text(r, "DateMail"), text(r, "Owner"),
                    r.value(QStringLiteral("NotRead")).toInt() == 0});
    return out;
}

void SetReadMark(zelto::db::Database &resultat, qint64 compteur, bool read)
{
    resultat.exec(QStringLiteral("UPDATE RESULTAT SET NotRead = ? WHERE Compteur = ?"), {read, compteur});
}

bool DeleteResultRows(zelto::db::Database &resultat, zelto::db::Database &pj, qint64 compteur)
{
    if (resultat.exec(QStringLiteral("DELETE FROM RESULTAT WHERE Compteur = ?"), {compteur}) == 0)
        return false;
    pj.exec(QStringLiteral("DELETE FROM PJ WHERE CompteurResultat = ?"), {compteur});
    return true;
}

void EmptyUserExportFolder(const QString &hprimFolder, const QString &user)
{
    // A user name is outside text: it may only ever name one folder inside the HPRIM folder.
    if (hprimFolder.isEmpty() || !zelto::paths::isValidFileName(user))
        return;
    const QString folder = hprimFolder + user + u'/';
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder + name);
}

QString ResultFolder()
{
    const QString folder = WorkFolder::Path() + QStringLiteral("Archive/");
    if (!zelto::paths::makePrivateFolder(folder.chopped(1)))
        throw VbError(zelto::vberr::PermissionDenied, zelto::vbErrorDescription(zelto::vberr::PermissionDenied),
                      QStringLiteral("ResultFolder"));
    return folder;
}

void ClearResultFolder()
{
    try {
        const QString folder = ResultFolder();
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(folder + name);
    } catch (const VbError &) {
    }
}

QString ResultText(const QString &texte, const QString &html)
{
    return zelto::TextOfTextPage(html).value_or(texte);
}

ShownResult LoadResult(zelto::db::Database &resultat, zelto::db::Database &pj, qint64 compteur)
{
    ShownResult shown;
    ClearResultFolder();
    const QString folder = ResultFolder();
    const zelto::db::Rows rows =
        resultat.query(QStringLiteral("SELECT * FROM RESULTAT WHERE Compteur = ?"), {compteur});
    if (!rows.isEmpty()) {
        shown.found = true;
        shown.sujet = text(rows.first(), "Sujet");
        shown.texte = text(rows.first(), "TEXTE");
        shown.html = text(rows.first(), "HtmlMessage");
        shown.rtf = text(rows.first(), "RtfMessage");
    }
    QSet<QString> taken = {QStringLiteral("temp.html"), QStringLiteral("temp.rtf")};
    QList<InlinePart> parts; // the files the page may show inline
    zelto::db::Rows attachments;
    try {
        attachments = pj.query(QStringLiteral("SELECT Compteur, Nom, Zlib, ZLong FROM PJ WHERE CompteurResultat = ? "
                                              "ORDER BY Compteur"),
                               {compteur});
    } catch (const VbError &) {
    }
    for (const QSqlRecord &r : attachments) {
        const QString stored = text(r, "Nom");
        if (stored.isEmpty())
            continue;
        const qint64 row = r.value(QStringLiteral("Compteur")).toLongLong();
        try {
            const QByteArray bytes =
                Archive::AttachmentBytes(r.value(QStringLiteral("Zlib")).toByteArray(), r.value(QStringLiteral("ZLong")).toLongLong());
            QString plain = stored;
            plain.remove(QStringLiteral("\r\n"));
            const QString name = WorkFolder::FreeName(plain, taken);
            Archive::WriteExportFile(folder, name, bytes);
            shown.attachments.append({stored, bytes.size(), row, folder + name});
            parts.append({plain, QString(), InlineReference(name)});
        } catch (const VbError &) {
            shown.attachments.append({stored, 0, row, QString(), true});
        }
    }
    // The exported page names its pictures as the mail client's work folder did; here each
    // is the file of its own row, named as the archive keeps it.
    shown.html = LinkInlineAttachments(shown.html, parts);
    Archive::WriteExportFile(folder, QStringLiteral("Temp.html"), zelto::toAnsiHtml(shown.html) + "\r\n");
    Archive::WriteExportFile(folder, QStringLiteral("Temp.rtf"), zelto::toAnsi(shown.rtf) + "\r\n");
    return shown;
}

} // namespace ArchiveClient
