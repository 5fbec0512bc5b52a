#include "mailstore/web/httpGetAnnuaire.h"

#include "common/misc/OperationFichier.h"
#include "mailstore/web/HttpClient.h"
#include "mailstore/web/VBUrlPost.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QFile>

namespace httpGetAnnuaire {

QString HttpGetToFile(const QString &url, QString &fileName)
{
    const zelto::http::Reply reply = zelto::http::request(url, {}, 80);
    if (fileName.isEmpty()) {
        QString dir = zelto::paths::programDir();
        fileName = OperationFichier::AddBackslash(dir) + QStringLiteral("file.int");
    }
    // A stale file must not pass for the result of this download.
    if (OperationFichier::IsFilePresent(fileName)) QFile::remove(fileName);
    if (!reply.ok()) return {};
    // A download cut by a write error is no result.
    if (!OperationFichier::WriteWholeFile(zelto::fromAnsi(reply.body), fileName)) return {};
    return fileName;
}

QString HttpGetString(const QString &url)
{
    QString code, text;
    return VBUrlPost::UrlRequest(url, {}, code, text, 80);
}

} // namespace httpGetAnnuaire
