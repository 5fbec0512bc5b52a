/*
 * Drives the frmPassword dialog through ScriptedDialogs to check how it settles the pass code for
 * PassCodeAddress. It looks up the address book row for that address and shows the stored
 * Zeltocrypt code masked. On OK it sets PassCode and, for an address with a row, stores the code
 * protected by SecretStore, or empty when cleared; on cancel PassCode becomes empty and the row
 * stays as it was. Each test gets a fresh temporary program folder with a four-row address book,
 * found through ZELTO_PROGRAM_DIR unless the AdressBook setting names another file. The fixture's
 * run() sets PassCodeAddress, lets a callback read and edit the dialog and press a button, then
 * returns what the dialog showed.
 */
#include "crypt/frmPassword.h"

#include "crypt/EnCryptX.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/secrets/SecretStore.h"
#include "platform/settings/Settings.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <functional>

namespace {

using zelto::SecretStore;

// An address book with the columns the dialog touches.
void makeAddressBook(const QString &path, const QList<QPair<QString, QString>> &rows)
{
    {
        // A named connection keeps this helper apart from any default connection. The inner block
        // destroys db and q before removeDatabase, since Qt needs no live handles on a connection
        // it removes.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // NOCASE makes comparisons on Email ignore case, which the mixed-case address cases rely
        // on.
        ASSERT_TRUE(q.exec("CREATE TABLE tblPhoneBook (ID INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " LastName TEXT COLLATE NOCASE, Email TEXT COLLATE NOCASE, Zeltocrypt TEXT)"))
            << q.lastError().text().toStdString();
        for (const auto &[email, code] : rows) {
            // Bound values let addresses with apostrophes go in literally.
            q.prepare("INSERT INTO tblPhoneBook (LastName, Email, Zeltocrypt) VALUES ('x', ?, ?)");
            q.addBindValue(email);
            q.addBindValue(code);
            ASSERT_TRUE(q.exec());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
}

// Email -> Zeltocrypt, in table order.
QList<QPair<QString, QString>> addressBook(const QString &path)
{
    // Rows are returned in ID order. The list is empty if the file cannot be opened.
    QList<QPair<QString, QString>> out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q("SELECT Email, Zeltocrypt FROM tblPhoneBook ORDER BY ID", db);
            while (q.next())
                out.append({q.value(0).toString(), q.value(1).toString()});
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return out;
}

template <typename T> T *child(QDialog *d, const char *name)
{
    // Looks a widget up by its object name. A missing one is reported with that name.
    T *w = d->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

struct Seen {
    QString userName, password;
    bool masked = false;
    // "unset" tells apart a callback that never ran from an address the dialog emptied.
    QString addressDuringDialog = "unset";
};

class frmPasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        programs = zelto::testing::tempDir();
        savedProgramDir = qgetenv("ZELTO_PROGRAM_DIR");
        qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(programs));
        // Without the setting the dialog falls back to adressbook.adr in the program folder.
        zelto::settings::deleteSetting("Zelto_Mail", "AdressBook");
        book = programs + "/adressbook.adr";
        // The rows hold a protected code, a legacy clear code, no code, and an address containing
        // an apostrophe.
        makeAddressBook(book, {{"dupont@exemple.fr", SecretStore::protect("secret1")},
                               {"ancien@exemple.fr", "clair"},
                               {"sans@exemple.fr", ""},
                               {"o'brien@exemple.fr", SecretStore::protect("irlande")}});
        // No case expects this value, so each test sees the dialog overwrite it.
        PassCode = "left over";
    }
    void TearDown() override { qputenv("ZELTO_PROGRAM_DIR", savedProgramDir); }

    // Shows the dialog for `address`; `act` plays the user's part and returns the button.
    Seen run(const QString &address, const std::function<const char *(QDialog *)> &act)
    {
        Seen seen;
        PassCodeAddress = address;
        // The callback runs while the dialog is open modally. It records the offered values before
        // act can change them.
        zelto::testing::scriptedDialogs().answerDialog("frmPassword", [&](QDialog *d) {
            seen.userName = child<QLineEdit>(d, "txtUserName")->text();
            seen.password = child<QLineEdit>(d, "txtPassword")->text();
            seen.masked = child<QLineEdit>(d, "txtPassword")->echoMode() == QLineEdit::Password;
            seen.addressDuringDialog = PassCodeAddress;
            // The separate pass code field must stay hidden in every case.
            EXPECT_FALSE(child<QLineEdit>(d, "txtPassCode")->isVisibleTo(d));
            child<QPushButton>(d, act(d))->click();
            // After the click, result() holds the accepted or rejected outcome that goes back to
            // the scripted dialog.
            return d->result();
        });
        frmPassword::Show();
        // Fails the test if the dialog was never shown for the callback to answer.
        EXPECT_TRUE(zelto::testing::scriptedDialogs().allAnswered());
        return seen;
    }

    void setStored(const QString &email, const QString &value)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("set"));
            db.setDatabaseName(book);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // Email = ? ignores case through the column's NOCASE collation.
            q.prepare("UPDATE tblPhoneBook SET Zeltocrypt = ? WHERE Email = ?");
            q.addBindValue(value);
            q.addBindValue(email);
            ASSERT_TRUE(q.exec());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("set"));
    }

    QString storedFor(const QString &email)
    {
        for (const auto &[e, code] : addressBook(book))
            if (e == email)
                return code;
        // A marker distinct from an empty code, for an address with no row.
        return "<no row>";
    }

    QString programs, book;
    QByteArray savedProgramDir;
};

} // namespace

TEST_F(frmPasswordTest, ConfirmChangeClearCancel)
{
    // expectedPassCode is what the dialog leaves in PassCode. The cleared and none-stored cases
    // show that an empty field confirmed gives BuiltInKey(), while a cancel gives an empty
    // PassCode.
    struct Case {
        const char *what;
        QString address;
        std::optional<QString> typed; // nullopt: left as offered
        const char *button;
        QString shownPassword, expectedPassCode;
        std::optional<QString> expectedStored; // nullopt: unchanged
    } cases[] = {
        {"confirmed", "dupont@exemple.fr", std::nullopt, "cmdOK", "secret1", "secret1", "secret1"},
        {"any case", "DUPONT@Exemple.FR", std::nullopt, "cmdOK", "secret1", "secret1", "secret1"},
        {"changed", "dupont@exemple.fr", "nouveau", "cmdOK", "secret1", "nouveau", "nouveau"},
        {"cleared", "dupont@exemple.fr", "", "cmdOK", "secret1", EnCryptX::BuiltInKey(), ""},
        {"cancelled", "dupont@exemple.fr", "autre", "cmdCancel", "secret1", "", std::nullopt},
        {"old clear code", "ancien@exemple.fr", std::nullopt, "cmdOK", "clair", "clair", "clair"},
        {"none stored", "sans@exemple.fr", std::nullopt, "cmdOK", "", EnCryptX::BuiltInKey(), ""},
        {"apostrophe", "o'brien@exemple.fr", std::nullopt, "cmdOK", "irlande", "irlande", "irlande"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Reset every time, since earlier cases change dupont's code.
        setStored("dupont@exemple.fr", SecretStore::protect("secret1"));
        // Taken before the dialog, so a cancel can be checked as leaving the row unchanged.
        const QString before = storedFor(k.address.toLower());
        const Seen seen = run(k.address, [&](QDialog *d) {
            if (k.typed)
                child<QLineEdit>(d, "txtPassword")->setText(*k.typed);
            return k.button;
        });
        EXPECT_EQ(seen.password, k.shownPassword);
        EXPECT_TRUE(seen.masked);
        // For an upper-case address the field shows the row's lower-case address.
        EXPECT_EQ(seen.userName, k.address.toLower()) << "the row's own spelling";
        EXPECT_EQ(seen.addressDuringDialog, QString()) << "emptied by the loading";
        EXPECT_EQ(PassCode, k.expectedPassCode);
        EXPECT_EQ(PassCodeAddress, QString());

        const QString stored = storedFor(k.address.toLower());
        // The legacy clear code "clair" counts as non-empty here, so confirming it must rewrite it
        // protected.
        if (!k.expectedStored) {
            EXPECT_EQ(stored, before);
        } else if (k.expectedStored->isEmpty()) {
            EXPECT_EQ(stored, QString());
        } else {
            EXPECT_TRUE(SecretStore::isProtected(stored)) << "never stored in clear: " << stored.toStdString();
            EXPECT_EQ(SecretStore::reveal(stored), *k.expectedStored);
        }
    }
}

TEST_F(frmPasswordTest, ACodeThatDoesNotOpenHereIsKeptAndSaidSo)
{
    // Sealed by another installation: the prefix of a sealed code, a key this one does not have.
    const QString foreign = "zsb1:" + QString::fromLatin1(QByteArray(64, '\x5a').toBase64());
    // Precondition: the foreign code really cannot be revealed on this machine.
    ASSERT_FALSE(SecretStore::reveal(foreign).has_value());
    struct Case {
        const char *what;
        std::optional<QString> typed;
        const char *button;
        QString expectedPassCode;
        std::optional<QString> expectedStored; // nullopt: the foreign code is kept
    } cases[] = {
        {"confirmed empty", std::nullopt, "cmdOK", EnCryptX::BuiltInKey(), std::nullopt},
        {"a new code typed", "Łukasz ≥ 5 µg 🎉", "cmdOK", "Łukasz ≥ 5 µg 🎉", "Łukasz ≥ 5 µg 🎉"},
        {"cancelled", "autre", "cmdCancel", "", std::nullopt},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        setStored("dupont@exemple.fr", foreign);
        bool told = false;
        const Seen seen = run("dupont@exemple.fr", [&](QDialog *d) {
            // The label must be visible and carry the message that the code cannot be read here.
            told = child<QLabel>(d, "lblUnreadable")->isVisibleTo(d) &&
                   child<QLabel>(d, "lblUnreadable")->text().contains("ne peut pas être lu sur cet ordinateur");
            if (k.typed)
                child<QLineEdit>(d, "txtPassword")->setText(*k.typed);
            return k.button;
        });
        EXPECT_TRUE(told);
        // The foreign code is not revealed, so the field starts empty.
        EXPECT_EQ(seen.password, QString());
        EXPECT_EQ(PassCode, k.expectedPassCode);
        const QString stored = storedFor("dupont@exemple.fr");
        // Only a newly typed code replaces the foreign one. Confirming the empty field gives
        // BuiltInKey() as PassCode but keeps the stored code.
        if (k.expectedStored)
            EXPECT_EQ(SecretStore::reveal(stored), *k.expectedStored);
        else
            EXPECT_EQ(stored, foreign);
    }
    // A readable code says nothing of the kind.
    setStored("dupont@exemple.fr", SecretStore::protect("secret1"));
    // Starts true so a dialog that never ran cannot pass as "label hidden".
    bool told = true;
    run("dupont@exemple.fr", [&](QDialog *d) {
        told = child<QLabel>(d, "lblUnreadable")->isVisibleTo(d);
        return "cmdOK";
    });
    EXPECT_FALSE(told);
}

TEST_F(frmPasswordTest, AddressesWithoutTheirOwnRowReachNoOtherRow)
{
    const auto before = addressBook(book);
    // LIKE wildcards, a quoted SQL fragment and a glob character: none of them equals an Email, so
    // each must reach no row at all.
    for (const QString &address : {QStringLiteral("inconnu@exemple.fr"), QStringLiteral("%"),
                                   QStringLiteral("_upont@exemple.fr"), QStringLiteral("dupont@exemple.fr' OR '1'='1"),
                                   QStringLiteral("*@exemple.fr")}) {
        SCOPED_TRACE(address.toStdString());
        const Seen seen = run(address, [](QDialog *d) {
            child<QLineEdit>(d, "txtPassword")->setText("juste pour ce message");
            return "cmdOK";
        });
        // The address is shown as given, since no row supplies its own spelling.
        EXPECT_EQ(seen.userName, address);
        EXPECT_EQ(seen.password, QString());
        // The typed code serves this message only; the unchanged book below shows nothing was
        // written.
        EXPECT_EQ(PassCode, QStringLiteral("juste pour ce message"));
    }
    EXPECT_EQ(addressBook(book), before);
}

TEST_F(frmPasswordTest, AddressBookLocation)
{
    // The drive of a Windows path is a folder of the machine, as every program reads it.
    const QString drive = zelto::testing::tempDir();
    qputenv("ZELTO_DRIVE_ROOT", QFile::encodeName(drive));
    QDir(drive).mkpath("Cabinet/Carnets");
    const QString elsewhere = drive + "/Cabinet/Carnets/carnet.adr";
    makeAddressBook(elsewhere, {{"dupont@exemple.fr", SecretStore::protect("ailleurs")}});
    struct Case { const char *what; QString setting; QString expected; } cases[] = {
        {"setting names a file", elsewhere, "ailleurs"},
        {"setting in Windows form", "C:\\Cabinet\\Carnets\\CARNET.ADR", "ailleurs"},
        {"setting empty", "", "secret1"},
        {"setting names a missing file", programs + "/absent.adr", "secret1"},
    };
    for (const Case &k : cases) {
        zelto::settings::saveSetting("Zelto_Mail", "AdressBook", "Path", k.setting);
        // Cancel is enough here, since only the offered code is checked.
        const Seen seen = run("dupont@exemple.fr", [](QDialog *) { return "cmdCancel"; });
        EXPECT_EQ(seen.password, k.expected) << k.what;
    }
    qunsetenv("ZELTO_DRIVE_ROOT");

    // No address book at all: the address is shown, the pass code serves this message.
    QFile::remove(book);
    zelto::settings::saveSetting("Zelto_Mail", "AdressBook", "Path", "");
    const Seen seen = run("dupont@exemple.fr", [](QDialog *d) {
        child<QLineEdit>(d, "txtPassword")->setText("tapé");
        return "cmdOK";
    });
    EXPECT_EQ(seen.userName, "dupont@exemple.fr");
    EXPECT_EQ(PassCode, QStringLiteral("tapé"));
    EXPECT_FALSE(QFile::exists(book)) << "never created by opening";
}

TEST_F(frmPasswordTest, NoAddressConsultsNothing)
{
    QFile::remove(book);
    // An empty address with no book: confirming the empty field gives BuiltInKey() as PassCode.
    const Seen seen = run(QString(), [](QDialog *) { return "cmdOK"; });
    EXPECT_EQ(seen.userName, QString());
    EXPECT_EQ(seen.password, QString());
    EXPECT_EQ(PassCode, EnCryptX::BuiltInKey());
}

TEST_F(frmPasswordTest, ShownWithThePassCodeSelected)
{
    PassCodeAddress = "dupont@exemple.fr";
    frmPassword dialog;
    // Form_Load is called by hand because the dialog is not opened through Show. It reads
    // PassCodeAddress as Show would.
    dialog.Form_Load();
    dialog.show();
    // Lets the show and focus events run, so the selection is in place before it is read.
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mot de passe..."));
    EXPECT_TRUE(dialog.cmdOK->isDefault());
    EXPECT_EQ(dialog.txtPassword->selectedText(), QStringLiteral("secret1"));
    // Seven mask characters for the seven of secret1.
    EXPECT_EQ(dialog.txtPassword->displayText(), QStringLiteral("*******"));
    // Coming back to the field selects again, whatever was selected before.
    dialog.txtPassword->deselect();
    dialog.txtUserName->setFocus();
    // QLineEdit selects its text by itself only on keyboard focus, so selection on mouse focus has
    // to come from the dialog.
    dialog.txtPassword->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.txtPassword->hasFocus());
    EXPECT_EQ(dialog.txtPassword->selectedText(), QStringLiteral("secret1"));
    // Closes the dialog that the test opened.
    dialog.cmdCancel->click();
}

TEST_F(frmPasswordTest, AFailedWriteIsToldAndThePassCodeStillServes)
{
    // The table is renamed inside the callback, after the dialog has loaded the row, so only the
    // write on OK fails.
    const Seen seen = run("dupont@exemple.fr", [&](QDialog *d) {
        // Another program takes the table away while the dialog is open.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(book);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec("ALTER TABLE tblPhoneBook RENAME TO tblGone")) << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        child<QLineEdit>(d, "txtPassword")->setText("nouveau");
        // Queued before the click: the failure message must contain this text and is answered with
        // OK.
        zelto::testing::scriptedDialogs().answerMessage(zelto::dialogs::vbOK, "n'a pas pu être enregistré");
        return "cmdOK";
    });
    EXPECT_EQ(PassCode, QStringLiteral("nouveau"));
    // Exactly one message, the failure notice, is shown.
    EXPECT_EQ(zelto::testing::scriptedDialogs().messageTexts().size(), 1);
}
