-- Template of the mail database (data.sys). Columns that the start-up upgrade adds
-- (see src/mailstore/db/MailDatabase.cpp) are left out on purpose, so that a fresh copy
-- goes through the same upgrade as every older base. docs/DATA-DICTIONARY.md describes
-- every table and column.
--
-- Text columns compare without regard to case (collation JETTEXT); yes/no columns hold
-- -1 or 0; dates written by the programs are ISO text "YYYY-MM-DD HH:MM:SS", except the
-- text date of received mail ("yyyy/mm/dd hh:nn:ss", part of the unique index).

CREATE TABLE Mails (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  Owner TEXT COLLATE JETTEXT,
  [To] TEXT COLLATE JETTEXT,
  [From] TEXT COLLATE JETTEXT,
  [Date] TEXT COLLATE JETTEXT,
  Subject TEXT COLLATE JETTEXT,
  Message TEXT COLLATE JETTEXT,
  HTMLMessage TEXT COLLATE JETTEXT,
  Header TEXT COLLATE JETTEXT,
  Size INTEGER
);

-- Rows move between Mails and Trash whole ("INSERT INTO Trash SELECT * FROM Mails"),
-- so both keep the same columns in the same order; the id travels with the row.
CREATE TABLE Trash (
  id INTEGER PRIMARY KEY,
  Owner TEXT COLLATE JETTEXT,
  [To] TEXT COLLATE JETTEXT,
  [From] TEXT COLLATE JETTEXT,
  [Date] TEXT COLLATE JETTEXT,
  Subject TEXT COLLATE JETTEXT,
  Message TEXT COLLATE JETTEXT,
  HTMLMessage TEXT COLLATE JETTEXT,
  Header TEXT COLLATE JETTEXT,
  Size INTEGER
);

CREATE TABLE attachments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email INTEGER,
  filename TEXT COLLATE JETTEXT,
  filedata BLOB
);
CREATE INDEX IdxAttachmentsEmail ON attachments (email);

-- The sender copies a sent row into Sent by position (columns 1 to 11), so OutBox and
-- Sent share this exact column order.
CREATE TABLE OutBox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  [To] TEXT COLLATE JETTEXT,
  [From] TEXT COLLATE JETTEXT,
  CCLong TEXT COLLATE JETTEXT,
  CCILong TEXT COLLATE JETTEXT,
  Subject TEXT COLLATE JETTEXT,
  Message TEXT COLLATE JETTEXT,
  HTMLMessage TEXT COLLATE JETTEXT,
  Attachements TEXT COLLATE JETTEXT,
  [Date] TEXT,
  Priority INTEGER,
  Compte TEXT COLLATE JETTEXT NOT NULL DEFAULT '',
  Sent INTEGER DEFAULT 0,
  Size INTEGER,
  Header TEXT COLLATE JETTEXT
);

CREATE TABLE Sent (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  [To] TEXT COLLATE JETTEXT,
  [From] TEXT COLLATE JETTEXT,
  CCLong TEXT COLLATE JETTEXT,
  CCILong TEXT COLLATE JETTEXT,
  Subject TEXT COLLATE JETTEXT,
  Message TEXT COLLATE JETTEXT,
  HTMLMessage TEXT COLLATE JETTEXT,
  Attachements TEXT COLLATE JETTEXT,
  [Date] TEXT,
  Priority INTEGER,
  Compte TEXT COLLATE JETTEXT NOT NULL DEFAULT '',
  Sent INTEGER DEFAULT 0,
  Size INTEGER,
  Header TEXT COLLATE JETTEXT
);

CREATE TABLE Accounts (
  lastname TEXT COLLATE JETTEXT,
  username TEXT COLLATE JETTEXT,
  password TEXT,
  pop3server TEXT COLLATE JETTEXT,
  smtpserver TEXT COLLATE JETTEXT
);
