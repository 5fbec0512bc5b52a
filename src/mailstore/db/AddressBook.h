#pragma once
// The address book at start: find the book, create it from its template when needed and
// bring table tblPhoneBook up to the columns and the unique index the programs rely on.
#include "platform/db/Database.h"

#include <QString>

namespace AddressBook {

// The statements every program runs on a book it opens, each failure ignored.
void upgrade(zelto::db::Database &book);

} // namespace AddressBook

// The book named by the setting AdressBook/Path when that file exists, otherwise the
// program folder's adressbook.adr (copied from AdressBook.sys when missing); the setting
// is not written. Upgrades it and returns its path, or "" (after telling the user) when
// no book could be opened.
QString MajAdressBook();
