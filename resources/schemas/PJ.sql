-- Template of the exported attachments (PJ.sys). Zlib holds the attachment's bytes,
-- zlib-compressed when ZLong (the length before compression) is above 0.

CREATE TABLE PJ (
  Compteur INTEGER PRIMARY KEY AUTOINCREMENT,
  CompteurResultat INTEGER,
  Nom TEXT COLLATE JETTEXT,
  Zlib BLOB,
  ZLong INTEGER DEFAULT 0,
  Mail TEXT COLLATE JETTEXT
);
CREATE INDEX IdxPJCompteurResultat ON PJ (CompteurResultat);
