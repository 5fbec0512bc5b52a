#pragma once
// The field list ZeltoSendMail is started with to write a message:
//   To § Cc § (unused) § subject § body kind § options § Apicrypt identifier
// Lists written by the practice software separate their fields with "§", "|", "&" or
// "º", and the body kind and the last two fields choose hand-over files, attachments and
// an identity. A value taken from mail or from the address book may hold any of these
// characters, so the suite's own programs hand their fields over in an escaped form:
// "ZELTOFIELDS:" then every field percent-encoded (UTF-8), fields separated by "|". No
// value can end its field early or reach another one.
// The system takes no argument over 128 KiB (a subject of megabytes, a reply to thousands),
// so that line travels in a file of the composer's hand-over folder (Tmp below the program
// folder, the user's own, 0600); the argument names it: "ZELTOFIELDSFILE:" and its name.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QObject;

namespace ComposeRequest {

enum Field { To = 0, Copy = 1, Unused = 2, Subject = 3, BodyKind = 4, Options = 5, ApicryptId = 6 };

inline constexpr QLatin1StringView Prefix{"ZELTOFIELDS:"};
inline constexpr QLatin1StringView FilePrefix{"ZELTOFIELDSFILE:"};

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

// The composer's hand-over folder, made the user's own; empty (errno set) when it cannot be.
QString HandOverFolder();

// Starts ZeltoSendMail on `line`: an escaped field list goes through a hand-over file, any
// other line (a verb such as "NEW") as it is. With a context, `ended` is called on its
// thread once the composer has ended. A composer that cannot be started is told to the
// user; false then.
bool Start(const QString &line, QObject *context = nullptr, std::function<void()> ended = {});

// Start's two halves, for a request of megabytes made away from the window's thread.
// Argument (any thread): the composer's argument for `line`, its hand-over file written;
// nullopt, with the French reason in *error, when the file cannot be. StartWith: starts the
// composer with it, as Start does (the file goes when it cannot be started).
std::optional<QString> Argument(const QString &line, QString *error = nullptr);
bool StartWith(const QString &argument, QObject *context = nullptr, std::function<void()> ended = {});

// The composer's side: the line an argument stands for. A hand-over file is read from the
// hand-over folder and removed; any other argument is the line itself. nullopt, with the
// reason in French in *error, when a hand-over file cannot be read.
std::optional<QString> Received(const QString &argument, QString *error = nullptr);

} // namespace ComposeRequest
