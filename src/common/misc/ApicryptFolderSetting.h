#pragma once
// Where every program finds the Apicrypt installation: the setting Zelto_Mail / Account /
// ApiCryptPath, which may hold a Windows path ("C:\api\") typed or written by an older
// installation.
#include <QString>

namespace ApicryptFolderSetting {

// A stored or typed folder as a native folder (Windows form converted); blank stays "".
QString FolderOf(const QString &stored);

// The setting, read through FolderOf.
QString Folder();

} // namespace ApicryptFolderSetting
