#pragma once
// What one export shares with its choice windows: the user it is for, the patient chosen,
// the header lines being exported and the way the user ended a window. The export road
// makes one session per run and hands it to each window it opens; a window leaves its
// outcome there.
#include <QList>
#include <QString>
#include <QStringList>

namespace practice {

// The user an export is for. `name` is "-" for every user; empty after a cancelled choice.
struct ExportUser {
    QString name;        // last name, a blank and first name
    QString path;        // export folder
    QString patientBase; // the practice software's patient base (Patients.mdb)
    QString crBase;      // the practice software's report base (CR.mdb)
};

// A row of the users table: 0 name, 1 mail account, 2 export folder, 3 patient base,
// 4 report base. Row 0 is the entry for every user.
using UserRows = QList<QStringList>;

inline QString userField(const UserRows &users, int row, int field)
{
    return row >= 0 && row < users.size() ? users[row].value(field) : QString();
}

inline ExportUser userAt(const UserRows &users, int row)
{
    return {userField(users, row, 0), userField(users, row, 2), userField(users, row, 3), userField(users, row, 4)};
}

struct ExportSession {
    UserRows users;          // the practice users
    QString currentOwner;    // the account that received the message (preselects its user)

    ExportUser user;
    QString owner;           // the user name written with a result (the matching window may change it)

    qint32 patientNumero = 0; // the practice software's patient, 0 for none
    QString patientCaption;   // "Pravena : " + number when a practice record was chosen
    QString patientName;      // the patient choice's identity
    QString patientFirstName;
    QString patientBirthDate;
    bool cancelled = false;   // the user gave up in a patient window
    // The patient base could not be opened because another program holds it: not the
    // user's decline, so an imported file is kept for a later try.
    bool baseHeld = false;
    // The road is an import of a result file: the road itself tells of a held base.
    bool importing = false;

    // The lines being exported (a message's, an imported file's or an attachment text's);
    // the matching window writes the patient's identity back into them.
    QStringList *lines = nullptr;
    bool fromAttachment = false;
    // The header of the current result for the matching window (lines ending with CR LF).
    QString hprimHeader;
    // A result without a header of its own takes the previous one from these 14 entries;
    // the matching window then corrects entries 1, 2 and 6.
    bool useHeaderFields = false;
    QStringList headerFields = QStringList(14);
};

// The word an attachment preview hands to its export (the patient's name to search for);
// the patient choice window empties it when it closes.
inline QString AttachmentText;

} // namespace practice
