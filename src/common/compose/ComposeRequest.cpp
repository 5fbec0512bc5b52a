/*
 * Builds and reads the escaped field line that the suite's programs hand to ZeltoSendMail, and
 * carries it through a private hand-over file. On the caller's side, Encode and its Reply, Forward
 * and WriteTo helpers make the line, and Argument writes it to a file and returns
 * "ZELTOFIELDSFILE:" with the file's name. StartWith then launches the composer and deletes the
 * file if the launch fails. On the composer's side, Received reads and deletes the file, and
 * Decode splits the line back into fields.
 */
#include "common/compose/ComposeRequest.h"

#include "common/misc/ProgramStart.h"
#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/paths/Paths.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ComposeRequest {
namespace {

// A separator is safe because percent-encoding writes a "|" inside a value as %7C.
constexpr char FieldSeparator = '|';
const QString Composer = QStringLiteral("ZeltoSendMail");
const QString FileStem = QStringLiteral("Champs-");

// Drops codes below 32 and DEL (127) but keeps accented and other non-ASCII text, so "a\r\nb"
// becomes "ab".
QString withoutControlChars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() >= 32 && c.unicode() != 127)
            out += c;
    }
    return out;
}

} // namespace

QString Encode(const QStringList &fields)
{
    QByteArray line = QByteArray(Prefix.data(), Prefix.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += FieldSeparator;
        // Percent-encoding works on UTF-8 and outputs only ASCII, so fromLatin1 below is exact.
        // For example, "é|x" becomes "%C3%A9%7Cx".
        line += QUrl::toPercentEncoding(withoutControlChars(fields.at(i)));
    }
    return QString::fromLatin1(line);
}

std::optional<QStringList> Decode(const QString &line)
{
    if (!line.startsWith(Prefix))
        return std::nullopt;
    // Read as bytes, in one pass each: a list of 100,000 recipients is megabytes long.
    QStringList fields;
    // split keeps empty pieces: "ZELTOFIELDS:a||b" gives ["a", "", "b"], and a bare prefix gives
    // one empty field.
    for (const QByteArray &field : QStringView(line).sliced(Prefix.size()).toLatin1().split(FieldSeparator))
        fields << QString::fromUtf8(QByteArray::fromPercentEncoding(field));
    return fields;
}

QString Reply(const QString &to, const QString &copy, const QString &subject)
{
    // Five fields with body kind "#"; Options and ApicryptId are left off the list.
    return Encode({to, copy, QString(), QStringLiteral("Re: ") + subject, QStringLiteral("#")});
}

QString Forward(const QString &subject)
{
    return Encode({QString(), QString(), QString(), QStringLiteral("Tr: ") + subject, QStringLiteral("#")});
}

QString WriteTo(const QString &address)
{
    return Encode({address, QString(), QString(), QString(), QString()});
}

QString HandOverFolder()
{
    const QString folder = zelto::paths::programDir() + QStringLiteral("/Tmp");
    // Empty, with errno set, when the folder cannot be made private; Argument and Received both
    // check for that.
    return zelto::paths::makePrivateFolder(folder) ? folder : QString();
}

std::optional<QString> Argument(const QString &line, QString *error)
{
    if (!line.startsWith(Prefix))
        return line;
    const QString folder = HandOverFolder();
    // QTemporaryFile replaces XXXXXX with a unique suffix. Auto-removal is off, so the file
    // outlives this object until the composer has read it.
    QTemporaryFile file(folder + u'/' + FileStem + QStringLiteral("XXXXXX"));
    file.setAutoRemove(false);
    // After encoding the line is pure ASCII, so its character count equals the number of bytes
    // written.
    if (folder.isEmpty() || !file.open() || file.write(line.toLatin1()) != line.size() || !file.flush()) {
        // Falls back to EACCES when the failure left errno at 0, so the message always has a
        // reason.
        const int number = errno ? errno : EACCES;
        // Removes any partly written file so nothing half-written stays in the folder.
        file.remove();
        if (error)
            *error = QStringLiteral("Impossible de préparer le message pour ZeltoSendMail (%1) : %2.")
                         .arg(folder, zelto::vbErrorFromErrnoValue(number).description());
        return std::nullopt;
    }
    // Only the bare name travels. For ".../Tmp/Champs-aB3xYz" the argument is
    // "ZELTOFIELDSFILE:Champs-aB3xYz", and Received rebuilds the path from its own folder.
    return FilePrefix + file.fileName().mid(folder.size() + 1);
}

bool StartWith(const QString &argument, QObject *context, std::function<void()> ended)
{
    const bool started = context ? ProgramStart::StartWatched(Composer, {argument}, context, std::move(ended))
                                 : ProgramStart::Start(Composer, {argument});
    // A composer that never started will never read the file, so the file is deleted here.
    if (!started && argument.startsWith(FilePrefix))
        QFile::remove(HandOverFolder() + u'/' + argument.mid(FilePrefix.size()));
    return started;
}

bool Start(const QString &line, QObject *context, std::function<void()> ended)
{
    QString error;
    const std::optional<QString> argument = Argument(line, &error);
    if (!argument) {
        ProgramStart::Tell(error);
        return false;
    }
    return StartWith(*argument, context, std::move(ended));
}

std::optional<QString> Received(const QString &argument, QString *error)
{
    // Any other argument, a verb or an unescaped line, passes through unchanged.
    if (!argument.startsWith(FilePrefix))
        return argument;
    const QString name = argument.mid(FilePrefix.size());
    const auto fail = [error](const QString &why) -> std::optional<QString> {
        if (error)
            *error = QStringLiteral("La demande du programme appelant n'a pas pu être lue : ") + why + u'.';
        return std::nullopt;
    };
    // Only a file of this request's kind in the hand-over folder, never a path from elsewhere.
    if (!name.startsWith(FileStem) || name.contains(u'/') || name.contains(u'\\'))
        return fail(zelto::vbErrorDescription(zelto::vberr::BadFileNameOrNumber));
    const QString folder = HandOverFolder();
    if (folder.isEmpty())
        return fail(zelto::vbErrorFromErrnoValue(errno).description());
    const QString path = folder + u'/' + name;
    const int fd = zelto::paths::openRegular(path, O_RDONLY);
    if (fd < 0)
        return fail(zelto::vbErrorFromErrnoValue(errno).description());
    QFile file;
    QByteArray bytes;
    // With AutoCloseHandle the QFile owns the descriptor. If open fails, the descriptor is closed
    // by hand so it is never leaked.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = file.readAll();
    else
        ::close(fd);
    file.close();
    // Read once: the request leaves nothing behind.
    QFile::remove(path);
    // Content that does not begin with the field prefix is refused as a bad format.
    if (!bytes.startsWith(QByteArrayView(Prefix.data(), Prefix.size())))
        return fail(zelto::vbErrorDescription(zelto::vberr::InvalidFileFormat));
    return QString::fromLatin1(bytes);
}

} // namespace ComposeRequest
