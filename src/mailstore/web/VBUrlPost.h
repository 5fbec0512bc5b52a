#pragma once
// The mail client's HTTP request and its update check.
#include <QString>

namespace VBUrlPost {

// One synchronous request (GET when `postData` is empty, else a form POST) returning the
// response body, bytes as Windows-1252 text.  `statusCode` and `statusText` get the
// server's status ("200", "OK"), or become empty when no server answered.  A network
// failure gives an empty body and raises nothing.  The agent name is the program's name;
// `userName` and `password` only answer the server's authentication request.
// See zelto::http::request for schemes, ports and TLS.
QString UrlRequest(const QString &url, const QString &postData, QString &statusCode, QString &statusText,
                   int port = 80, const QString &userName = {}, const QString &password = {});

// Compares the installed version (UpdateVersion of [Zelto_Mail] in ZeltoReg.reg) with the
// announced one and offers the download, which opens in the desktop's browser.  Without
// `manual`, asks at most every 14 days (LastCheck of ZeltoMail/Update).  True when skipped,
// postponed, already up to date or the download was opened; false when no version file was
// read, the user declined, or the download address is unusable.
bool CheckUpdate(bool manual);

// A version read number by number ("2.10" -> 2, 10); leading text that is not a version
// gives an empty list, which counts as 0.
QList<int> ParseVersion(const QString &text);
// <0, 0, >0 as a is older than, the same as, or newer than b (missing numbers count as 0).
int CompareVersions(const QList<int> &a, const QList<int> &b);

} // namespace VBUrlPost
