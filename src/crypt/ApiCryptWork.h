#pragma once
// Work files of the Apicrypt bridge, shared by its decrypting side and the composer's
// encrypting side: the installation folder's trailing "/" and owner-only work files
// (private work folders: zelto::paths::makePrivateFolder).
#include <QByteArray>
#include <QFile>
#include <QString>

namespace ApiCrypt::work {

// A path as the library takes it: in the file system's encoding.
inline QByteArray pathBytes(const QString &path) { return QFile::encodeName(path); }

// Gives the folder its trailing "/" in the caller's variable; false when the folder
// means "not configured".
bool settleFolder(QString &folder);

// A fresh owner-only file holding the bytes (an existing file of that name is removed
// first); throws zelto::VbError.
void writeFresh(const QString &path, const QByteArray &bytes);

} // namespace ApiCrypt::work
