// The book behind the window: which file, its upgrade, and the file commands.
#include "BookFixture.h"

#include "addressbook/PhoneBookData.h"
#include "common/windows/cmDlg.h"
#include "platform/dialogs/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>

using namespace zelto;
using namespace zelto::testing;

namespace {

// Records what the file dialogs were asked, answering through the scripted answerer.
class FileRequests : public dialogs::Backend {
public:
    FileRequests() { previous_ = dialogs::setBackend(this); }
    ~FileRequests() override { dialogs::setBackend(previous_); }
    int messageBox(const dialogs::MessageBoxRequest &r, QWidget *p) override { return scriptedDialogs().messageBox(r, p); }
    std::optional<QString> inputBox(const dialogs::InputBoxRequest &r, QWidget *p) override
    {
        return scriptedDialogs().inputBox(r, p);
    }
    QStringList fileDialog(const dialogs::FileDialogRequest &r, QWidget *p) override
    {
        requests.append(r);
        return scriptedDialogs().fileDialog(r, p);
    }
    int execDialog(QDialog *d) override { return scriptedDialogs().execDialog(d); }
    QList<dialogs::FileDialogRequest> requests;

private:
    dialogs::Backend *previous_ = nullptr;
};

class BookTest : public BookFixture {};

TEST_F(BookTest, WindowOpensTheBookOfTheSettingOrTheDefaultBookAndWritesTheSetting)
{
    const QString other = tempDir() + QStringLiteral("/carnet.adr");
    newBook(other);
    addContacts(other, {{"AUTRE", "Livre", "a@b.fr", ""}});
    addContacts(book, {{"DEFAUT", "Livre", "d@b.fr", ""}});
    struct Case {
        const char *what;
        QString setting;
        QString used;
        QString shown;
    } cases[] = {
        {"no setting", QString(), book, "DEFAUT"},
        {"setting names a removed file", tempDir() + QStringLiteral("/removed.adr"), book, "DEFAUT"},
        {"setting names another book", other, other, "AUTRE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setting.isNull())
            settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        else
            settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("AdressBook"), QStringLiteral("Path"),
                                  c.setting);
        PhoneBook &w = PhoneBook::instance();
        EXPECT_EQ(w.BookPath, c.used);
        EXPECT_EQ(storedBookPath(), c.used);
        EXPECT_EQ(shownName(), c.shown);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Carnet d'adresses... :"));
        EXPECT_TRUE(control<QAction>("mnuBackup")->isEnabled());
        PhoneBook::Unload();
        flushDeletes();
    }
}

TEST_F(BookTest, BookThatCannotBeOpenedLeavesTheWindowEmpty)
{
    QFile::remove(book);
    PhoneBook &w = PhoneBook::instance();
    EXPECT_EQ(w.BookPath, book);
    EXPECT_EQ(storedBookPath(), book);
    EXPECT_EQ(w.Data1->RecordCount(), 0);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Carnet d'adresses... :"));
    click("cmdEdit_3"); // no book: nothing to add to
    EXPECT_FALSE(w.editing());
}

// A book of the time before Email was widened: no EmailLong, nor the later columns.
void makeOldBook(const QString &path, const QStringList &emails)
{
    db::Database db(path);
    db.exec(QStringLiteral("ALTER TABLE tblPhoneBook DROP COLUMN EmailLong"));
    int n = 0;
    for (const QString &e : emails)
        db.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Email) VALUES (?, 'Prénom', ?)"),
                {QStringLiteral("NOM%1").arg(++n), e});
}

struct ColumnInfo {
    int position = -1;
    bool notNull = false;
};
ColumnInfo columnInfo(db::Database &db, const QString &name)
{
    const db::Rows rows = db.query(QStringLiteral("PRAGMA table_info(tblPhoneBook)"));
    for (const QSqlRecord &r : rows)
        if (r.value(QStringLiteral("name")).toString() == name)
            return {r.value(QStringLiteral("cid")).toInt(), r.value(QStringLiteral("notnull")).toInt() == 1};
    return {};
}

TEST_F(BookTest, FirstOpenOfAnOldBookWidensEmailKeepingTheAddresses)
{
    QFile::remove(book);
    db::createFromTemplate(program + QStringLiteral("/AdressBook.sys"), book);
    makeOldBook(book, {QStringLiteral("un@exemple.fr"), QStringLiteral("deux@exemple.fr")});

    PhoneBook::instance();
    PhoneBook::Unload();
    flushDeletes();
    db::Database db(book);
    const QStringList columns = db.columns(QStringLiteral("tblPhoneBook"));
    EXPECT_EQ(columns.last(), QStringLiteral("Email"));
    EXPECT_TRUE(columnInfo(db, QStringLiteral("Email")).notNull);
    EXPECT_TRUE(columns.contains(QStringLiteral("EmailLong")));
    EXPECT_EQ(column(book, QStringLiteral("Email")), (QStringList{"un@exemple.fr", "deux@exemple.fr"}));
    EXPECT_EQ(column(book, QStringLiteral("EmailLong")), (QStringList{"", ""}));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'IdxPhoneBook'")).toInt(), 1);

    const QStringList before = dumpDatabase(db);
    db.close();
    PhoneBook::instance();
    PhoneBook::Unload();
    flushDeletes();
    db.open(book);
    EXPECT_EQ(dumpDatabase(db), before) << "a widened book is left as it is";
}

TEST_F(BookTest, WideningThatFailsHalfwayLosesNoAddress)
{
    QFile::remove(book);
    db::createFromTemplate(program + QStringLiteral("/AdressBook.sys"), book);
    makeOldBook(book, {QStringLiteral("un@exemple.fr")});
    {
        // Something that refuses the removal of the old Email column.
        db::Database db(book);
        db.exec(QStringLiteral("CREATE VIEW Adresses AS SELECT Email FROM tblPhoneBook"));
    }
    PhoneBook::instance();
    EXPECT_EQ(shownName(), QStringLiteral("NOM1"));
    EXPECT_EQ(box(9)->text(), QStringLiteral("un@exemple.fr"));
    PhoneBook::Unload();
    flushDeletes();
    {
        db::Database db(book);
        EXPECT_FALSE(db.columns(QStringLiteral("tblPhoneBook")).contains(QStringLiteral("EmailLong")))
            << "nothing of the widening stays, so the next open tries again";
        db.exec(QStringLiteral("DROP VIEW Adresses"));
    }
    PhoneBook::instance();
    PhoneBook::Unload();
    flushDeletes();
    db::Database db(book);
    EXPECT_EQ(db.columns(QStringLiteral("tblPhoneBook")).last(), QStringLiteral("Email"));
    EXPECT_EQ(column(book, QStringLiteral("Email")), QStringList{"un@exemple.fr"});
}

TEST_F(BookTest, BackupProposesTheBooksNameAndCopiesIt)
{
    const QString elsewhere = tempDir() + QStringLiteral("/carnet.adr");
    newBook(elsewhere);
    addContacts(book, {{"DEFAUT", "Livre", "d@b.fr", ""}});
    addContacts(elsewhere, {{"AUTRE", "Livre", "a@b.fr", ""}});
    struct Case {
        QString bookInUse;
        QString proposed;
        QString contact;
    } cases[] = {{book, "adressbook.adr", "DEFAUT"}, {elsewhere, "carnet.adr", "AUTRE"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proposed.toStdString());
        settings::saveSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("AdressBook"), QStringLiteral("Path"),
                              c.bookInUse);
        FileRequests requests;
        const QString target = tempDir() + u'/' + c.proposed;
        scriptedDialogs().answerFile({target});
        PhoneBook &w = PhoneBook::instance();
        trigger("mnuBackup");
        ASSERT_EQ(requests.requests.size(), 1);
        EXPECT_EQ(requests.requests[0].fileName, c.proposed);
        EXPECT_EQ(requests.requests[0].title, QStringLiteral("Ou voulez-vous faire votre sauvegarde ?"));
        EXPECT_EQ(column(target, QStringLiteral("LastName")), QStringList{c.contact});
        EXPECT_EQ(w.BookPath, c.bookInUse) << "the book in use stays";
        EXPECT_EQ(shownName(), c.contact);
        EXPECT_EQ(w.CD2->fileName(), QString());
        PhoneBook::Unload();
        flushDeletes();
    }
}

TEST_F(BookTest, BackupIsAConsistentCopyAndAFailedOneIsTold)
{
    addContacts(book, {{"DEFAUT", "Livre", "d@b.fr", ""}});
    const QString target = tempDir() + QStringLiteral("/adressbook.adr");
    PhoneBook &w = PhoneBook::instance();
    scriptedDialogs().answerFile({});
    trigger("mnuBackup");
    EXPECT_FALSE(QFileInfo::exists(target)) << "a cancelled dialog copies nothing";

    // Another program is writing the book: the copy holds what it had stored.
    db::Database writer(book);
    writer.begin();
    writer.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Email) VALUES ('EN', 'Cours', 'e@c.fr')"));
    scriptedDialogs().answerFile({target});
    trigger("mnuBackup");
    writer.rollback();
    EXPECT_EQ(column(target, QStringLiteral("LastName")), QStringList{"DEFAUT"});

    // A target that is a book open elsewhere is not replaced under its user.
    const QString open = tempDir() + QStringLiteral("/ouvert.adr");
    newBook(open);
    db::Database holder(open);
    scriptedDialogs().answerFile({holder.path()});
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("La sauvegarde de la base de contacts n'a pas pu"));
    trigger("mnuBackup");
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_TRUE(scriptedDialogs().messageTexts().last().contains(QStringLiteral("3045")));
    EXPECT_EQ(column(holder.path(), QStringLiteral("LastName")), QStringList{});
    EXPECT_EQ(shownName(), QStringLiteral("DEFAUT"));
    EXPECT_EQ(w.BookPath, book);
}

TEST_F(BookTest, RestoreCopiesIntoTheProgramFolderAndUsesTheChosenFile)
{
    const QString saved = tempDir() + QStringLiteral("/carnet.adr");
    newBook(saved);
    addContacts(saved, {{"SAUVE", "Livre", "s@b.fr", ""}});
    addContacts(book, {{"DEFAUT", "Livre", "d@b.fr", ""}});
    PhoneBook &w = PhoneBook::instance();
    scriptedDialogs().answerFile({saved});
    trigger("mnuRestoreBackup");
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Selectionner le carnet d'adresse à restaurer"));
    EXPECT_EQ(column(program + QStringLiteral("/carnet.adr"), QStringLiteral("LastName")), QStringList{"SAUVE"});
    EXPECT_EQ(w.BookPath, saved);
    EXPECT_EQ(storedBookPath(), saved);
    EXPECT_EQ(shownName(), QStringLiteral("SAUVE"));

    scriptedDialogs().answerFile({});
    trigger("mnuRestoreBackup");
    EXPECT_EQ(w.BookPath, saved) << "no file chosen: the same book again";
}

TEST_F(BookTest, RestoreThatCannotCopyKeepsTheBookInUse)
{
    const QString saved = tempDir() + QStringLiteral("/carnet.adr");
    newBook(saved);
    addContacts(saved, {{"SAUVE", "Livre", "s@b.fr", ""}});
    addContacts(book, {{"DEFAUT", "Livre", "d@b.fr", ""}});
    const QString inProgramFolder = program + QStringLiteral("/carnet.adr");
    newBook(inProgramFolder);
    db::Database holder(inProgramFolder); // open elsewhere: it cannot be replaced

    PhoneBook &w = PhoneBook::instance();
    scriptedDialogs().answerFile({saved});
    scriptedDialogs().answerMessage(dialogs::vbOK, QStringLiteral("La restauration de la base de contacts n'a pas pu"));
    trigger("mnuRestoreBackup");
    EXPECT_TRUE(scriptedDialogs().allAnswered());
    EXPECT_EQ(w.BookPath, book);
    EXPECT_EQ(storedBookPath(), book);
    EXPECT_EQ(shownName(), QStringLiteral("DEFAUT"));
    EXPECT_EQ(column(inProgramFolder, QStringLiteral("LastName")), QStringList{});
}

TEST_F(BookTest, CreateMakesAnEmptyUpToDateBookForEveryProgram)
{
    addContacts(book, {{"DEFAUT", "Livre", "d@b.fr", ""}});
    const QString created = tempDir() + QStringLiteral("/nouveau.adr");
    PhoneBook &w = PhoneBook::instance();
    scriptedDialogs().answerFile({created});
    trigger("mnuCreateAdressRegister");
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Créer une nouvelle base de contacts"));
    EXPECT_EQ(w.BookPath, created);
    EXPECT_EQ(storedBookPath(), created);
    EXPECT_EQ(w.Data1->RecordCount(), 0);
    db::Database db(created);
    EXPECT_TRUE(db.columns(QStringLiteral("tblPhoneBook")).contains(QStringLiteral("Infos")));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'IdxPhoneBook'")).toInt(), 1);

    scriptedDialogs().answerFile({});
    trigger("mnuCreateAdressRegister");
    EXPECT_EQ(w.BookPath, created) << "cancelled: nothing changes";
}

TEST_F(BookTest, OpenAnotherBookOrKeepTheCurrentOneWhenCancelled)
{
    const QString other = tempDir() + QStringLiteral("/autre.adr");
    newBook(other);
    addContacts(other, {{"AUTRE", "Livre", "a@b.fr", ""}});
    addContacts(book, {{"DEFAUT", "Livre", "d@b.fr", ""}});
    PhoneBook &w = PhoneBook::instance();
    scriptedDialogs().answerFile({});
    trigger("mnuOpenAdressRegister");
    EXPECT_EQ(w.BookPath, book);
    scriptedDialogs().answerFile({other});
    trigger("mnuOpenAdressRegister");
    EXPECT_EQ(scriptedDialogs().shown().last().title, QStringLiteral("Ouvrir une base de contacts"));
    EXPECT_EQ(w.BookPath, other);
    EXPECT_EQ(storedBookPath(), other);
    EXPECT_EQ(shownName(), QStringLiteral("AUTRE"));
    scriptedDialogs().answerFile({tempDir() + QStringLiteral("/absent.adr")});
    trigger("mnuOpenAdressRegister");
    EXPECT_EQ(w.BookPath, book) << "a name of no file falls back to the default book";
    EXPECT_EQ(shownName(), QStringLiteral("DEFAUT"));
}

} // namespace
