#pragma once
// Small procedures of the composer: a membership test on a combo box, its own INI file
// ZeltoMail.ini in the program folder, renaming a file, and fitting the body editor's
// lines to the printed page. (Window placement and whole-file writing are the shared
// API::SetTopMost/SetNotTopMost and OperationFichier::WriteWholeFile.)
#include <QString>

class QComboBox;
class QPrinter;

namespace zelto {
class TextControl;
}

// True when an item of the combo box's list equals the text exactly (case counts); the
// text of the edit field is not an item.
bool ComboContains(const QComboBox *combo, const QString &text);

// <program folder>/ZeltoMail.ini
QString SenderIniPath();
// Writes key = value into ZeltoMail.ini; non-zero on success.
int WriteSenderIni(const QString &section, const QString &key, const QString &value);
// The value of the key (at most 99 characters), trimmed and without NUL characters;
// empty when the file, section or key is missing.
QString ReadSenderIni(const QString &section, const QString &key);

// Renames one file; false on any failure (an existing target is never replaced).
bool RenameFile(const QString &oldPath, const QString &newPath);

// Makes the editor wrap its lines at the printed line width (the printer's page width
// less both margins, all in twips) and returns that width. The default printer is used
// when none is given.
int FitRtfToPrinter(zelto::TextControl *box, int leftMargin, int rightMargin, QPrinter *printer = nullptr);

// Prints the editor's document on the printer with margins in twips measured from the
// paper's edge; a failure ends the job silently. False when nothing could be printed.
bool PrintRTF(zelto::TextControl *box, int leftMargin, int topMargin, int rightMargin, int bottomMargin,
              QPrinter *printer = nullptr);
