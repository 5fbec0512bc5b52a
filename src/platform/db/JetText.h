#pragma once
// Text comparison as the mail databases expect it: without regard to case, over the
// Windows-1252 repertoire (and the rest of Unicode by simple case folding).
//
// Every connection opened by this layer gets
//  - the collation JETTEXT: two texts are equal when their case-folded forms are equal
//    ("é" = "É", "Œuvre" = "œUVRE", but "e" <> "é"); ordering puts accented letters
//    beside their base letter ("Dupont" < "Élise" < "Martin"), then orders by code point;
//  - like(), replacing SQLite's ASCII-only one: "%" any run, "_" one character, an
//    optional ESCAPE character, letters compared by case folding as the collation does.
// Text columns of our schemas are declared "TEXT COLLATE JETTEXT".
#include <QString>
#include <QStringView>

struct sqlite3;

namespace zelto::db {

inline constexpr char kTextCollation[] = "JETTEXT";

// Installs the collation and like() on a raw connection; returns the SQLite result code.
int registerJetText(sqlite3 *db);

// <0, 0, >0 as the collation orders the two texts.
int compareText(QStringView a, QStringView b);

// `text` LIKE `pattern` [ESCAPE escape]; escape 0 means none.
bool likeMatch(QStringView pattern, QStringView text, char32_t escape = 0);

// Turns a DAO pattern into one for "LIKE ? ESCAPE '\'":
//   "*" -> "%", "?" -> "_"; a literal "%", "_" or "\" is escaped with "\".
// Everything else stands for itself: "#" (one digit in DAO) and "[...]" lists are kept
// as literal characters, because the patterns the suite builds come from names and
// addresses in which those characters are meant literally.
QString likeFromDao(QStringView daoPattern);

// The text as a pattern for "LIKE ? ESCAPE '\'" that matches it literally: "%", "_" and
// "\" escaped with "\". Callers add "%" around it for prefix or substring searches.
QString likeLiteral(QStringView text);

} // namespace zelto::db
