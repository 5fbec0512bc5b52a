/*
 * Finds the address book at start: the book named by the setting when its file exists, otherwise
 * the default book, copied from the program folder's template when missing. It then runs upgrade
 * on whichever book was chosen and returns its path; any failure is shown to the user and yields
 * an empty path.
 */
#include "mailstore/db/AddressBook.h"

#include "common/misc/AddressBookPath.h"
#include "common/misc/OperationFichier.h"
#include "platform/db/Template.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"

using zelto::VbError;

namespace AddressBook {

void upgrade(zelto::db::Database &book)
{
    // Each statement fails once it has already run (the column or index exists), so its error is
    // ignored and running the list on every open is harmless.
    static const char *const statements[] = {
        "ALTER TABLE tblPhoneBook ADD COLUMN Apicrypt TEXT COLLATE JETTEXT NOT NULL DEFAULT ''",
        "ALTER TABLE tblPhoneBook ADD COLUMN Zeltocrypt TEXT",
        "ALTER TABLE tblPhoneBook ADD COLUMN Infos TEXT COLLATE JETTEXT",
        "CREATE UNIQUE INDEX IdxPhoneBook ON tblPhoneBook ([LastName], [FirstName], [Email])",
    };
    for (const char *sql : statements) {
        try {
            book.exec(QString::fromLatin1(sql));
        } catch (const VbError &) {
        }
    }
}

} // namespace AddressBook

QString MajAdressBook()
{
    QString path = AddressBookPath::Setting();
    try {
        if (path.isEmpty() || !OperationFichier::IsFilePresent(path)) {
            path = AddressBookPath::DefaultBook();
            if (!OperationFichier::IsFilePresent(path)) {
                try {
                    zelto::db::createFromTemplate(zelto::paths::programDir() + QStringLiteral("/AdressBook.sys"), path);
                } catch (const VbError &e) {
                    // Another program may have created the file between the check and the copy;
                    // only that error is tolerated.
                    if (e.number() != zelto::vberr::FileAlreadyExists)
                        throw;
                }
            }
        }
        zelto::db::Database book(path);
        AddressBook::upgrade(book);
        return path;
    } catch (const VbError &e) {
        zelto::dialogs::msgBox(QStringLiteral("Le carnet d'adresses ne peut être ouvert.\r\n") + e.userText(),
                               zelto::dialogs::vbExclamation);
        // The empty path tells the caller that no book could be opened.
        return {};
    }
}
