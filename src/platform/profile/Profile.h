#pragma once
// The Windows profile (INI) functions as the suite uses them, with our own reader and
// writer so that every other line of a file is kept as it was.
//
// Files are Windows-1252 on disk; lines may end in CRLF or LF and are written with CRLF.
// A file given by a bare name (no "/" or "\") is looked up in paths::windowsDir(),
// ignoring case; any other path is taken as a Windows or native path (paths::fromWindowsPath)
// and its components matched ignoring case where the exact spelling is missing.
// Sections and keys match without regard to case; blanks around section names, keys and
// values are not part of them; lines starting with ";" are comments. When a section or a
// key appears twice, the first one counts.
#include <QString>

namespace zelto::profile {

// The value of key in section, blanks around it removed and one pair of enclosing quotes
// ("..." or '...') dropped, cut to bufferSize - 1 characters; def (its trailing blanks
// removed, cut likewise) when the file, section or key is missing.
// A null key (QString()) gives the key names of the section, a null section the section
// names of the file: each name followed by '\0', cut to bufferSize - 2 characters when
// they do not all fit; empty when there are none.
QString getPrivateProfileString(const QString &section, const QString &key, const QString &def,
                                const QString &file, int bufferSize = 255);

// Sets key = value in section: the value of an existing key is replaced on its own line,
// a missing key is added after the last line of its section, a missing section is added at
// the end of the file and a missing file is created (its folder is not). A null key deletes
// the section, a null value deletes the key; deleting what is missing succeeds and changes
// nothing. Every other line keeps its text and place. The file is replaced atomically and
// keeps its mode. False when the file cannot be written, and for names or values that the
// file could not hold (a line break anywhere, "]" in a section name, "=" in a key, a key
// starting with "[" or ";", an empty key).
bool writePrivateProfileString(const QString &section, const QString &key, const QString &value,
                               const QString &file);

} // namespace zelto::profile
