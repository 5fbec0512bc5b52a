#pragma once
// A program folder with its templates and a default address book, the window's globals
// reset, and helpers to fill and read books.
#include "addressbook/BookFile.h"
#include "addressbook/FrmLoadAnnuaireApycrypt.h"
#include "addressbook/PhoneBook.h"
#include "mailstore/db/ProgramFolder.h"
#include "platform/db/Database.h"
#include "platform/db/Template.h"
#include "platform/process/Process.h"
#include "platform/settings/Settings.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <gtest/gtest.h>

namespace zelto::testing {

// Programs the window asks to start.
class RecordingLauncher : public process::Launcher {
public:
    struct Start {
        QString program;
        QStringList args;
    };
    bool start(const QString &program, const QStringList &args, bool) override
    {
        starts.append({program, args});
        return true;
    }
    QList<Start> starts;
};

struct Contact {
    QString lastName, firstName, email, apicrypt;
    QString company = {};
};

class BookFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = makeProgramFolder();
        settings::deleteSetting(QStringLiteral("Zelto_Mail"));
        book = program + QStringLiteral("/adressbook.adr");
        newBook(book);
        PhoneBookMode.clear();
        PhoneBookPickMode = false;
        PhoneBookArchiveRules = false;
        PhoneBookChoice.clear();
        ApicryptDirectoryFile.clear();
        process::setLauncher(&launcher);
    }
    void TearDown() override
    {
        PhoneBook::Unload();
        FrmLoadAnnuaireApycrypt::Unload();
        flushDeletes();
        process::setLauncher(nullptr);
        PhoneBookPickMode = false;
        PhoneBookArchiveRules = false;
    }
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A book made from the template and brought up to date, as the mail client's start does.
    void newBook(const QString &path)
    {
        db::createFromTemplate(program + QStringLiteral("/AdressBook.sys"), path);
        db::Database db(path);
        BookFile::Upgrade(db);
    }
    static void addContacts(const QString &path, const QList<Contact> &contacts)
    {
        db::Database db(path);
        for (const Contact &c : contacts)
            db.exec(QStringLiteral("INSERT INTO tblPhoneBook (LastName, FirstName, Email, Apicrypt, Company) "
                                   "VALUES (?, ?, ?, ?, ?)"),
                    {c.lastName, c.firstName, c.email, c.apicrypt, c.company});
    }
    // One column of every row, in stored order.
    static QStringList column(const QString &path, const QString &name)
    {
        db::Database db(path);
        QStringList out;
        for (const QSqlRecord &r : db.query(QStringLiteral("SELECT * FROM tblPhoneBook ORDER BY rowid")))
            out << (r.isNull(name) ? QStringLiteral("<null>") : r.value(name).toString());
        return out;
    }
    static QString storedBookPath()
    {
        return settings::getSetting(QStringLiteral("Zelto_Mail"), QStringLiteral("AdressBook"), QStringLiteral("Path"),
                                    QStringLiteral("<none>"));
    }

    // The window's controls by objectName.
    template <typename T = QWidget> static T *control(const char *name)
    {
        T *c = PhoneBook::instance().findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static QLineEdit *box(int i) { return control<QLineEdit>(QStringLiteral("txtPers_%1").arg(i).toLatin1().constData()); }
    static void click(const char *name) { control<QAbstractButton>(name)->click(); }
    static void trigger(const char *name) { control<QAction>(name)->trigger(); }
    static QString shownName() { return box(0)->text(); }

    QString program, book;
    RecordingLauncher launcher;
};

} // namespace zelto::testing
