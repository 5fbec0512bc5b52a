#pragma once
// Program-wide state of ZeltoSendMail, under the names every module of the composer uses.
// The state it shares with the mail client's modules (DataFolder, Conn, PravenaFolder,
// PravenaFolder32, ApicryptFolder, ApicryptUserId, SplashDone, HprimFolder, HprimDbOk) is
// the one of common/misc/Globals.h.
#include <QString>
#include <array>

// The program's command line (its arguments joined by blanks), cleared once read.
inline QString StartCommand;
// Why the request handed over by the calling program could not be read, or "".
inline QString StartCommandError;
// The composing window's first activation has run.
inline bool ActivationDone = false;
// The window closes 2000 ms after a message was queued or sent, or after a send-all.
inline bool CloseAfterSend = false;
// A practice-software folder was found at start.
inline bool PravenaPresent = false;
// The last silent Apicrypt installation check passed.
inline bool ApicryptInstalled = false;
// The window was made topmost for a practice-software request.
inline bool KeepOnTop = false;

// HPRIM header put before an encrypted body (12 lines, each ending in CR LF), or "".
inline QString HprimHeader;
// The To text before its first "@": the recipient's name the header window offers.
inline QString HprimRecipientName;

// How the message being sent is encrypted.
inline bool ZeltoCryptChosen = false;
inline bool ApicryptChosen = false;
// The last send succeeded and the window was not reset since.
inline bool MessageAlreadySent = false;
// 1, 3 or 5, from the priority combo.
inline int PriorityCode = 3;
// A send-all is running: the component's success marks rows instead of filing them.
inline bool SendingAll = false;

// Recent recipients, newest first; 0 to 9 are kept in ZeltoMail.ini.
inline std::array<QString, 11> RecentAddresses;

// The Boolean texts the composer writes ("Vrai" / "Faux", the French system's words).
inline const QString TrueText = QStringLiteral("Vrai");
inline const QString FalseText = QStringLiteral("Faux");
inline const QString &BooleanText(bool value) { return value ? TrueText : FalseText; }
