#pragma once
// The field list ZeltoSendMail is started with to write a message:
//   To § Cc § (unused) § subject § body kind § options § Apicrypt identifier
// Lists written by the practice software separate their fields with "§", "|", "&" or
// "º", and the body kind and the last two fields choose hand-over files, attachments and
// an identity. A value taken from mail or from the address book may hold any of these
// characters, so the suite's own programs hand their fields over in an escaped form:
// one argument, "ZELTOFIELDS:" then every field percent-encoded (UTF-8), fields
// separated by "|". No value can end its field early or reach another one.
#include <QString>
#include <QStringList>
#include <optional>

namespace ComposeRequest {

enum Field { To = 0, Copy = 1, Unused = 2, Subject = 3, BodyKind = 4, Options = 5, ApicryptId = 6 };

inline constexpr QLatin1StringView Prefix{"ZELTOFIELDS:"};

// The escaped line for these fields. Control characters are dropped from every value:
// the composer's boxes hold one line.
QString Encode(const QStringList &fields);

// The fields of an escaped line, exactly as they were encoded; nullopt for any other line.
std::optional<QStringList> Decode(const QString &line);

// The suite's requests: a reply ("Re: "), a forward ("Tr: ") and the address book's
// "write to". The body of a reply or forward is the hand-over file Tmp/Temp.rtf.
QString Reply(const QString &to, const QString &copy, const QString &subject);
QString Forward(const QString &subject);
QString WriteTo(const QString &address);

} // namespace ComposeRequest
