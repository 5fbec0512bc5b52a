#pragma once
// What the files of the archive client's main window share and nobody else needs.
#include <QString>

namespace ArchiveClient {

// The settings application of this program's own view choices (HTML display, Courier font).
inline const QString kDisplayApp = QStringLiteral("Zelto_Message");

} // namespace ArchiveClient
