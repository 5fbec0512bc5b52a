-- Template of the exported results (Resultat.sys). The HPRIM export writes positions 1
-- to 13 by position, so this order is fixed: counter, the twelve header lines, the text.
-- From, DateMail, Sujet, Owner, NotRead, HtmlMessage and RtfMessage are appended by the
-- upgrade at start.

CREATE TABLE RESULTAT (
  Compteur INTEGER PRIMARY KEY AUTOINCREMENT,
  CodePatient TEXT COLLATE JETTEXT,
  Nom TEXT COLLATE JETTEXT,
  Prenom TEXT COLLATE JETTEXT,
  Adresse1 TEXT COLLATE JETTEXT,
  Adresse2 TEXT COLLATE JETTEXT,
  CodePostalVille TEXT COLLATE JETTEXT,
  naissance TEXT COLLATE JETTEXT,
  NumeroSecu TEXT COLLATE JETTEXT,
  NumeroDossier TEXT COLLATE JETTEXT,
  [date] TEXT COLLATE JETTEXT,
  Expediteur TEXT COLLATE JETTEXT,
  Destinataire TEXT COLLATE JETTEXT,
  TEXTE TEXT COLLATE JETTEXT,
  Fichier TEXT COLLATE JETTEXT
);
