#pragma once
// The suite's help: the pages of the program folder's Aide folder, opened by the desktop's
// viewer. Every program that offers help takes it from here. Tests install their own opener.
#include <QString>
#include <QUrl>
#include <functional>

namespace Help {

// <program folder>/Aide/Index.htm
QString IndexPage();

// The index page is there (the help entries are enabled only then).
bool Available();

// Opens the index page; a desktop that cannot show it is told to the user.
bool Open();

using Opener = std::function<bool(const QUrl &file)>;
// Replaces the desktop (tests); an empty function restores it. Returns the previous one.
Opener SetOpener(Opener opener);

} // namespace Help
