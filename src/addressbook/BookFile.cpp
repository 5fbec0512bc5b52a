#include "addressbook/BookFile.h"

#include "mailstore/db/AddressBook.h"
#include "platform/db/Compact.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"

#include <QFileInfo>

using zelto::VbError;

namespace BookFile {
namespace {

const QString kSource = QStringLiteral("BookFile");

// Widens Email to the book's current form: Email last, not null, EmailLong empty. Runs
// only on a book without EmailLong (the column's addition is the test) and in one
// transaction: a step that fails undoes them all and the next open tries again.
void widenEmail(zelto::db::Database &book)
{
    book.begin();
    try {
        book.exec(QStringLiteral("ALTER TABLE tblPhoneBook ADD COLUMN EmailLong TEXT COLLATE JETTEXT"));
    } catch (const VbError &) {
        book.rollback(); // the book has it: nothing to widen
        return;
    }
    try {
        static const char *const steps[] = {
            "DROP INDEX IF EXISTS IdxPhoneBook",
            "UPDATE tblPhoneBook SET EmailLong = Email",
            "ALTER TABLE tblPhoneBook DROP COLUMN Email",
            "ALTER TABLE tblPhoneBook ADD COLUMN Email TEXT COLLATE JETTEXT NOT NULL DEFAULT ''",
            "UPDATE tblPhoneBook SET Email = coalesce(EmailLong, '')",
            "UPDATE tblPhoneBook SET EmailLong = ''",
        };
        for (const char *sql : steps)
            book.exec(QString::fromLatin1(sql));
        book.commit();
    } catch (const VbError &) {
        try {
            book.rollback();
        } catch (const VbError &) {
        }
    }
}

} // namespace

void Upgrade(zelto::db::Database &book)
{
    AddressBook::upgrade(book); // Apicrypt, Zeltocrypt, Infos and the index
    widenEmail(book);
    try {
        book.exec(QStringLiteral("CREATE UNIQUE INDEX IdxPhoneBook ON tblPhoneBook ([LastName], [FirstName], [Email])"));
    } catch (const VbError &) {
        // Present already, or two contacts that agree in the three columns.
    }
}

void CopyBook(const QString &from, const QString &to)
{
    const QFileInfo source(from);
    const QFileInfo target(to);
    if (!source.isFile())
        throw VbError(zelto::vberr::FileNotFound, zelto::vbErrorDescription(zelto::vberr::FileNotFound), kSource);
    if (target.exists() && source.canonicalFilePath() == target.canonicalFilePath())
        return;
    if (target.isDir())
        throw VbError(zelto::vberr::PathFileAccess, zelto::vbErrorDescription(zelto::vberr::PathFileAccess), kSource);
    if (target.exists())
        zelto::db::restoreInPlace(to, from, target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                                QStringLiteral(".zelto-tmp"));
    else
        zelto::db::copyDatabase(from, to, false);
}

} // namespace BookFile
