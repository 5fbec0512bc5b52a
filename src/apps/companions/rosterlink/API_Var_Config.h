#pragma once
// What the two windows of the directory synchronisation tool share: the edition being
// run, the doctor chosen in the chooser, and small helpers.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace API_Var_Config {

// The two editions are one source; these are the points where they differ.
struct Edition {
    QString program;            // program and internal name
    QString version;
    QString practiceSection;    // section of Zeltoreg.reg naming the practice folder
    QString configPattern;      // the doctors' configuration files
    QStringList nameExtensions; // removed from the file name to show the doctor's name
    bool premium = false;       // premium: Apicrypt and Pro_* fields, records found by Compteur
};
const Edition &PremiumEdition();
const Edition &StandardEdition();

// Set by the chooser for the synchronisation window.
inline QString PravenaFolder;      // standard edition's practice folder, native, ending with "/"
inline QString PravenaFolder32;    // premium edition's
inline QString PravenaConfigName;  // chosen configuration file's name (extension included)
inline QString PravenaConfigFile;  // its full path
inline QString PravenaDirectoryDb; // Annuaire of section Base: the practice directory database

// The edition's practice folder (Path of its section in Zeltoreg.reg), native, ending with
// "/"; "/" alone when it is not configured.
QString PracticeFolder(const Edition &edition);

// The doctors' configuration files of the folder: ordinary files matching the edition's
// pattern (ignoring case), in alphabetical order; none in a folder that is not configured.
QStringList ConfigFiles(const QString &folder, const Edition &edition);

// Accented capitals and small letters replaced by their plain letters ("Æ" by "AE"...).
QString FoldAccents(const QString &text);

// The system beep; tests install their own to count them (an empty function restores it).
void Beep();
void SetBeeper(std::function<void()> beeper);

} // namespace API_Var_Config
