/*
 * Builds the page text, converts it to Windows-1252 bytes and writes them with POSIX calls, so the
 * file can be created with mode 0600.
 */
#include "mainwindow/display/TextToHTML.h"

#include "platform/error/VbError.h"
#include "platform/paths/FileUpdate.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void TextToHTML(const QString &text, const QString &fileName, const QString &title, const QString &backColour,
                const QString &textColour)
{
    const QByteArray bytes = zelto::toAnsiHtml(TextToHTMLPage(text, title, backColour, textColour));
    const QByteArray path = fileName.toLocal8Bit();
    // Mode 0600 applies only when the file is created; an existing file keeps its permissions and
    // is truncated.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw zelto::vbErrorFromErrnoValue(errno, QStringLiteral("TextToHTML"));
    if (!zelto::paths::writeAll(fd, bytes)) {
        // errno is saved first because close may change it.
        const int err = errno;
        ::close(fd);
        throw zelto::vbErrorFromErrnoValue(err, QStringLiteral("TextToHTML"));
    }
    ::close(fd);
}
