-- Template of the address book (AdressBook.sys). Apicrypt, Zeltocrypt and Infos are
-- added by the upgrade of every program that opens a book, the unique index
-- IdxPhoneBook likewise. Email is already as wide as it gets and EmailLong is present,
-- so a new book never goes through the Email widening.

CREATE TABLE tblPhoneBook (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  LastName TEXT COLLATE JETTEXT,
  FirstName TEXT COLLATE JETTEXT,
  Company TEXT COLLATE JETTEXT,
  Adress TEXT COLLATE JETTEXT,
  PostalCode TEXT COLLATE JETTEXT,
  City TEXT COLLATE JETTEXT,
  Country TEXT COLLATE JETTEXT,
  Telephone TEXT COLLATE JETTEXT,
  Cellular TEXT COLLATE JETTEXT,
  Email TEXT COLLATE JETTEXT NOT NULL DEFAULT '',
  Webpage TEXT COLLATE JETTEXT,
  Photopath TEXT COLLATE JETTEXT,
  EmailLong TEXT COLLATE JETTEXT
);
