#pragma once
// The launcher through which the practice software opens the mail programs: with no
// command line it starts ZeltoMail; otherwise it carries the hand-over files that the
// line announces from its own folder into the mail programs' Tmp folder and starts
// ZeltoSendMail with the same line. It never waits, and shows nothing but the reason
// why it started nothing when the install folder is not configured.
#include <QString>
#include <QStringList>

namespace PraMail {

// Folder of the mail programs: Path of section Zelto_Mail in the install-wide
// Zeltoreg.reg, as a native path ending with "/"; "/" alone when it is not configured.
QString InstallPath();

} // namespace PraMail

namespace Mails {

// The command line as one text: the arguments joined by one blank (a single argument
// stays exactly as it came).
QString CommandLine(const QStringList &arguments);

// The whole work of the launcher. ownFolder is the folder of its program file, where the
// practice software leaves the hand-over files. False when the wanted program could not be
// started (error describes it); every other failure is passed over. Without an install
// folder nothing is moved or started and a message box says why.
bool Form_Initialize(const QString &commandLine, const QString &ownFolder, QString *error = nullptr);

} // namespace Mails
