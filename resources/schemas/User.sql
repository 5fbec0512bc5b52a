-- Template of the practice users (User.sys). Nom, Prenom and PassWord hold cipher bytes,
-- one Windows-1252 character per byte. ExportPath and Other1 to Other4 are added when
-- the archive databases are opened.

CREATE TABLE [User] (
  Compteur INTEGER PRIMARY KEY AUTOINCREMENT,
  Nom TEXT,
  Prenom TEXT,
  PassWord TEXT,
  Compte TEXT COLLATE JETTEXT
);
