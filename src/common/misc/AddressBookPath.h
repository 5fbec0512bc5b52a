#pragma once
// Where every program finds the address book: the setting Zelto_Mail / AdressBook / Path,
// which may hold a Windows path written by an older installation, and the program
// folder's adressbook.adr when that setting names no file.
#include <QString>

namespace AddressBookPath {

// The book the setting names, as a native path (Windows form converted, names matched
// ignoring case); "" when the setting is empty.
QString Setting();

// The program folder's default book (the existing spelling of adressbook.adr preferred).
QString DefaultBook();

// `path` itself when it names an existing file, else the default book. Creates nothing.
QString PathRule(const QString &path);

// The book in use: PathRule(Setting()).
QString BookInUse();

} // namespace AddressBookPath
