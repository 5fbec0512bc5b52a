#include "crypt/EnCryptX.h"
#include "settings/users/PracticeUsers.h"
#include "settings/users/UsersFixture.h"

#include <QSqlRecord>

using zelto::testing::scriptedDialogs;
using namespace zelto::dialogs;
namespace P = PracticeUsers;

namespace {

class Users : public UsersFixture {
protected:
    qint64 add(const QString &nom, const QString &prenom, bool isDefault = false, const QString &compte = {})
    {
        return P::Add(*users, {nom, prenom, QStringLiteral("secret"), compte, QStringLiteral("/export/") + nom + u'/',
                               QStringLiteral("/pravena/Patients.mdb"), isDefault, QStringLiteral("/pravena/CR.mdb")});
    }
    QStringList marks()
    {
        QStringList out;
        for (const QSqlRecord &r : users->query(QStringLiteral("SELECT Other2 FROM [User] ORDER BY Compteur")))
            out << r.value(0).toString();
        return out;
    }
};

TEST_F(Users, NamesAndPasswordAreStoredEncipheredWithTheBuiltInKey)
{
    const qint64 id = add(QStringLiteral("Dupont"), QStringLiteral("Élise"), false, QStringLiteral("Cabinet"));
    // One name is one user's: the same last name again shows the fresh header words.
    const qint64 twin = add(QStringLiteral("Dupont"), QStringLiteral("Anne"));
    const zelto::db::Rows rows = users->query(QStringLiteral("SELECT * FROM [User] ORDER BY Compteur"));
    ASSERT_EQ(rows.size(), 2);
    const QSqlRecord &r = rows[0];
    for (const char *column : {"Nom", "Prenom", "PassWord"}) {
        const QString value = r.value(QLatin1String(column)).toString();
        EXPECT_FALSE(value.contains(QStringLiteral("Dupont")) || value.contains(QStringLiteral("secret"))) << column;
        EXPECT_EQ(value.size() % 8, 0) << column << ": cipher bytes, one character each, not hexadecimal";
    }
    EnCryptX cipher;
    EXPECT_EQ(cipher.DecryptString(r.value(QStringLiteral("Nom")).toString(), EnCryptX::BuiltInKey()),
              QStringLiteral("Dupont"));
    EXPECT_NE(r.value(QStringLiteral("Nom")), rows[1].value(QStringLiteral("Nom"))) << "fresh header words each time";

    const std::optional<P::User> u = P::Read(*users, id);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->name(), QStringLiteral("Dupont Élise"));
    EXPECT_EQ(u->password, QStringLiteral("secret"));
    EXPECT_EQ(u->compte, QStringLiteral("Cabinet"));
    EXPECT_EQ(u->exportPath, QStringLiteral("/export/Dupont/"));
    EXPECT_EQ(u->other1, QStringLiteral("/pravena/Patients.mdb"));
    EXPECT_EQ(u->other3, QStringLiteral("/pravena/CR.mdb"));
    EXPECT_EQ(P::Read(*users, twin)->nom, u->nom);
    EXPECT_FALSE(P::Read(*users, 999));

    // Empty names stay empty.
    const qint64 blank = add({}, {});
    EXPECT_EQ(users->scalar(QStringLiteral("SELECT Nom FROM [User] WHERE Compteur = ?"), {blank}).toString(), QString());
}

// Names that differ only by blanks look alike in every list: they are one name, stored with
// its blanks tidy. A name stored with more blanks by an earlier version is still that user's:
// it is found, and saved again as it was typed it keeps its blanks (its results carry them).
TEST_F(Users, NamesThatDifferOnlyByBlanksAreOneName)
{
    const qint64 tidy = add(QStringLiteral("  LE   GALL "), QStringLiteral("\tAnne  "));
    EXPECT_EQ(P::Read(*users, tidy)->name(), QStringLiteral("LE GALL Anne"));
    const struct {
        const char *nom, *prenom;
    } same[] = {{"LE GALL", "Anne"}, {"LE  GALL", "Anne"}, {"LE GALL ", "Anne"}, {" LE", "GALL Anne"},
                {"LE\u00a0GALL", "Anne"}, {"le gall", "anne "}};
    for (const auto &c : same) {
        SCOPED_TRACE(c.nom + std::string("/") + c.prenom);
        EXPECT_THROW(add(QString::fromUtf8(c.nom), QString::fromUtf8(c.prenom)), P::NameTaken);
    }

    // As an earlier version stored "DURAND " and "Paul": the name "DURAND  Paul".
    users->exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                {P::Encipher(QStringLiteral("DURAND ")), P::Encipher(QStringLiteral("Paul")), P::Encipher(QStringLiteral("pw"))});
    const qint64 old = users->lastInsertId();
    EXPECT_THROW(add(QStringLiteral("DURAND"), QStringLiteral("Paul")), P::NameTaken);
    // What the refusal says is so: stored apart by their blanks, the two would read their own
    // results, but no list tells them apart; stored as one name, they would read each other's.
    const auto refusal = [&](const char *nom, const char *prenom) {
        try {
            add(QString::fromUtf8(nom), QString::fromUtf8(prenom));
        } catch (const P::NameTaken &e) {
            return e.description();
        }
        return QString();
    };
    EXPECT_TRUE(refusal("DURAND", "Paul").contains(QStringLiteral("« DURAND  Paul ». Les listes (le menu des utilisateurs, "
                                                                 "le choix de l'utilisateur à l'exportation) ne les "
                                                                 "distingueraient pas.")))
        << refusal("DURAND", "Paul").toStdString();
    EXPECT_TRUE(refusal("le gall", "anne ").contains(QStringLiteral("« LE GALL Anne ». Les résultats sont classés par nom : deux "
                                                                   "utilisateurs de ce nom liraient chacun ceux de l'autre.")))
        << refusal("le gall", "anne ").toStdString();
    EXPECT_NO_THROW(P::CheckNameFree(*users, QStringLiteral("DURAND"), QStringLiteral("Paul"), old));
    const auto modify = [&](const char *nom) {
        return P::Modify(*users, old, {QString::fromUtf8(nom), QStringLiteral("Paul"), QStringLiteral("neuf"), {}, {}, {}, false, {}});
    };
    for (const char *typed : {"DURAND ", "DURAND", " DURAND  "}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(modify(typed));
        EXPECT_EQ(P::Read(*users, old)->name(), QStringLiteral("DURAND  Paul")) << "its results' owner";
    }
    ASSERT_TRUE(modify("DURANT "));
    EXPECT_EQ(P::Read(*users, old)->name(), QStringLiteral("DURANT Paul"));

    // Rows of one name written by other means are named together.
    users->exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom, PassWord) VALUES (?, ?, ?)"),
                {P::Encipher(QStringLiteral("LE GALL  ")), P::Encipher(QStringLiteral("Anne")), P::Encipher(QStringLiteral("pw"))});
    EXPECT_TRUE(P::SharedNamesText(*users).contains(QStringLiteral("LE GALL Anne : 2 utilisateurs")))
        << P::SharedNamesText(*users).toStdString();
}

TEST_F(Users, TheDefaultMarkIsOneRowsAtMost)
{
    add(QStringLiteral("A"), QStringLiteral("a"), true);
    const qint64 b = add(QStringLiteral("B"), QStringLiteral("b"));
    EXPECT_EQ(marks(), (QStringList{"Defaut", ""}));
    add(QStringLiteral("C"), QStringLiteral("c"), true);
    EXPECT_EQ(marks(), (QStringList{"", "", "Defaut"}));

    const P::Details marked{QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("x"), {}, {}, {}, true, {}};
    EXPECT_TRUE(P::Modify(*users, b, marked));
    EXPECT_EQ(marks(), (QStringList{"", "Defaut", ""}));
    // An unknown user changes nothing, not even the other rows' marks.
    EXPECT_FALSE(P::Modify(*users, 999, marked));
    EXPECT_EQ(marks(), (QStringList{"", "Defaut", ""}));
    // Saving without the mark touches only that row.
    P::Details plain = marked;
    plain.isDefault = false;
    EXPECT_TRUE(P::Modify(*users, b, plain));
    EXPECT_EQ(marks(), (QStringList{"", "", ""}));

    P::Remove(*users, b);
    P::Remove(*users, 999);
    EXPECT_EQ(marks().size(), 2);
}

TEST_F(Users, FillBuildsTheUserTableAndTheDefaultUser)
{
    P::Listing empty = P::Fill(*users);
    EXPECT_TRUE(empty.entries.isEmpty());
    EXPECT_TRUE(empty.defaultFound) << "with no user at all the automatic export is offered";
    ASSERT_EQ(UserTable.size(), 2);
    EXPECT_EQ(UserTable[0][0], QStringLiteral("-> Vers tous les utilisateurs "));
    EXPECT_EQ(UserTable[1], QStringList(7, QString()));

    const qint64 first = add(QStringLiteral("Martin"), QStringLiteral("Paul"));
    users->exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom) VALUES (?, ?)"),
                {P::Encipher(QStringLiteral("Null")), P::Encipher(QStringLiteral("Champs"))});
    P::Listing none = P::Fill(*users);
    EXPECT_FALSE(none.defaultFound);
    EXPECT_TRUE(none.autoExportUser.isEmpty());
    EXPECT_EQ(UserTable[2], (QStringList{"Null Champs", "", "", "", "", "", ""}));
    EXPECT_EQ(none.entries[0], P::ListEntry(QStringLiteral("Martin Paul"), first));

    // Two marked rows written by other means: the later one in table order wins.
    users->exec(QStringLiteral("UPDATE [User] SET Other2 = 'Defaut'"));
    P::Listing two = P::Fill(*users);
    EXPECT_TRUE(two.defaultFound);
    EXPECT_EQ(two.autoExportUser, QStringLiteral("Null Champs"));

    // More than 31 users: the first 31 in table order are listed; the table keeps every row.
    users->exec(QStringLiteral("UPDATE [User] SET Other2 = ''"));
    for (int i = 3; i <= 33; ++i)
        add(QStringLiteral("U%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("x"), i == 33);
    P::Listing many = P::Fill(*users);
    EXPECT_EQ(many.entries.size(), 31);
    EXPECT_EQ(many.menuCaptions.first(), QStringLiteral("Martin Paul"));
    EXPECT_EQ(many.menuCaptions.last(), QStringLiteral("U31 x"));
    ASSERT_EQ(UserTable.size(), 34);
    EXPECT_EQ(UserTable[31][2], QStringLiteral("/export/U31/"));
    EXPECT_EQ(UserTable[32], QStringList(7, QString()));
    EXPECT_FALSE(many.defaultFound) << "the marked user is past the 31st";
}

TEST_F(Users, ListEntriesHideTheIdentifier)
{
    const QString entry = P::ListEntry(QStringLiteral("Dupont Élise"), 12);
    EXPECT_TRUE(entry.endsWith(QStringLiteral("§12")));
    EXPECT_TRUE(entry.contains(QString(255, u' ')));
    const auto parts = P::SplitEntry(entry);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->compteur, 12);
    EXPECT_EQ(parts->name, QStringLiteral("Dupont Élise"));
    EXPECT_FALSE(P::SplitEntry(QStringLiteral("Dupont Élise")));
    EXPECT_FALSE(P::SplitEntry(QString()));
}

TEST_F(Users, AValueThatDoesNotDecipherIsReportedAndListedEmpty)
{
    EnCryptX other;
    users->exec(QStringLiteral("INSERT INTO [User] (Nom, Prenom) VALUES (?, ?)"),
                {other.EncryptString(QStringLiteral("Caché"), QStringLiteral("une autre clef")),
                 P::Encipher(QStringLiteral("Jean"))});
    scriptedDialogs().answerMessage(vbOK, QStringLiteral("Erreur de décryptage"));
    const P::Listing l = P::Fill(*users);
    ASSERT_EQ(l.menuCaptions.size(), 1);
    EXPECT_EQ(l.menuCaptions[0], QStringLiteral(" Jean"));
}

} // namespace
