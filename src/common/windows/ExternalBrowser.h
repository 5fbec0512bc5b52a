#pragma once
// Web addresses (the publisher's site, ticker links, update downloads) open in the
// desktop's browser, never inside the suite.  Tests install their own opener.
#include <QUrl>
#include <functional>

namespace ExternalBrowser {

// True for an absolute http or https address: the only ones handed to the browser.
bool IsWebAddress(const QUrl &url);

// Hands a web address to the desktop; false when it is not one. A desktop that cannot open
// it is told to the user.
bool Open(const QUrl &url);

using Opener = std::function<bool(const QUrl &)>;
// Replaces the desktop (tests); an empty function restores it.  Returns the previous one.
Opener SetOpener(Opener opener);

} // namespace ExternalBrowser
