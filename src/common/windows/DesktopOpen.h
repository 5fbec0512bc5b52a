#pragma once
// Hands a local file or a web address to the desktop's program for it. Qt only says whether
// it could start the desktop's opener: xdg-open then ends with an error, unseen, when no
// program takes that kind of file. Here the opener's end is watched, so that whoever asked
// is told.
#include <QUrl>
#include <functional>

namespace DesktopOpen {

// `failed` runs on the caller's thread when no program took the address: at once when the
// desktop has no opener, or once xdg-open has given up.
void Open(const QUrl &url, std::function<void()> failed);

} // namespace DesktopOpen
