#pragma once
// The composer's own options in Zelto_Mail / Account, which the options windows of ZeltoMail and
// of the composer also show. A setting never written holds what the composer puts in force at
// its start (and writes then); the options windows show that value, so that their OK writes
// what the composer does, whichever window the user opened first.
#include <QString>

namespace ComposerOptions {

inline const QString SendOutInForce = QStringLiteral("1");  // new messages wait in the outbox
inline const QString RtfCopyInForce = QStringLiteral("1");  // encrypted messages carry an RTF copy
inline constexpr bool HtmlInForce = false;                   // messages go as plain text

} // namespace ComposerOptions
