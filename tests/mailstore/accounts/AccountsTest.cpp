/*
 * Checks how Accounts stores and finds mail accounts on the fixture's Conn. Save writes the
 * password protected, and ByName gives it back in clear, even for a row stored in clear. Names are
 * matched literally, not as patterns, and repeated SetDefault calls leave one default. Save throws
 * a VbError for a name differing from an existing one only in letter case.
 */
#include "AccountsFixture.h"
#include "mailstore/accounts/Accounts.h"
#include "platform/error/VbError.h"
#include "platform/secrets/SecretStore.h"

using Accounts::Account;

namespace {

class AccountValues : public MailBaseFixture {};

Account named(const QString &name, const QString &password = QStringLiteral("s3cret"))
{
    Account a;
    a.Compte = name;
    a.password = password;
    a.Email = name + QStringLiteral("@example.org");
    return a;
}

} // namespace

TEST_F(AccountValues, PasswordIsStoredProtectedAndAnOldClearValueStillReads)
{
    Accounts::Save(Conn, named(QStringLiteral("Cabinet")));
    // The column is read directly, not through ByName, to see the form actually stored.
    const QString stored = Conn.scalar(QStringLiteral("SELECT password FROM Accounts")).toString();
    EXPECT_TRUE(zelto::SecretStore::isProtected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(Accounts::ByName(Conn, QStringLiteral("Cabinet"))->password, QStringLiteral("s3cret"));

    // A row written before passwords were protected.
    Conn.exec(QStringLiteral("INSERT INTO Accounts (Compte, Email, password) VALUES ('Ancien', 'a@b', 'clair')"));
    std::optional<Account> old = Accounts::ByName(Conn, QStringLiteral("Ancien"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->password, QStringLiteral("clair"));
    Accounts::Save(Conn, *old);
    EXPECT_TRUE(zelto::SecretStore::isProtected(
        Conn.scalar(QStringLiteral("SELECT password FROM Accounts WHERE Compte = 'Ancien'")).toString()));
}

TEST_F(AccountValues, NamesMatchExactlyWithoutWildcards)
{
    // "a_c" and "O'Brien" contain a pattern wildcard and a quote. "a%" must match nothing,
    // although read as a pattern it would match "abc" and "a_c".
    for (const char *n : {"abc", "a_c", "O'Brien"})
        Accounts::Save(Conn, named(QString::fromLatin1(n)));
    EXPECT_FALSE(Accounts::ByName(Conn, QStringLiteral("a%")));
    EXPECT_EQ(Accounts::ByName(Conn, QStringLiteral("a_c"))->Compte, QStringLiteral("a_c"));

    Accounts::SetDefault(Conn, QStringLiteral("O'Brien"));
    Accounts::SetDefault(Conn, QStringLiteral("a_c"));
    // After two SetDefault calls, the second must have cleared the first, so the count over all
    // rows is exactly 1.
    int defaults = 0;
    for (const Account &a : Accounts::InTableOrder(Conn)) {
        defaults += a.Defaut;
        EXPECT_EQ(a.Defaut, a.Compte == QStringLiteral("a_c")) << a.Compte.toStdString();
    }
    EXPECT_EQ(defaults, 1);
}

TEST_F(AccountValues, DuplicateNameIsRefused)
{
    Accounts::Save(Conn, named(QStringLiteral("Cabinet")));
    try {
        // This name differs from "Cabinet" only in case. Reaching FAIL means it was stored,
        // whereas the catch expects JetDuplicateKey.
        Accounts::Save(Conn, named(QStringLiteral("cabinet")));
        FAIL() << "a second account of the same name was stored";
    } catch (const zelto::VbError &e) {
        EXPECT_EQ(e.number(), zelto::vberr::JetDuplicateKey);
    }
}
