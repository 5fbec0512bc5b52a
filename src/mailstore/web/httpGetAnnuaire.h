#pragma once
// GET helpers on port 80 (an https address goes to 443 over TLS).
#include <QString>

namespace httpGetAnnuaire {

// Downloads `url` into `fileName`; an empty `fileName` becomes "file.int" in the program
// folder and the caller's variable holds the name used.  An existing file is deleted first.
// Returns the file name, or an empty text when the download failed (no answer, or a status
// other than 2xx): then no file is written and the caller tells the user.
QString HttpGetToFile(const QString &url, QString &fileName);

// The response body as text (empty when nothing was received).
QString HttpGetString(const QString &url);

} // namespace httpGetAnnuaire
