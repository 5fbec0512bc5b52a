#include "mainwindow/display/TextToHTML.h"

#include "platform/error/VbError.h"
#include "platform/text/Charsets.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QString TextToHTMLPage(const QString &text, const QString &title, const QString &backColour, const QString &textColour)
{
    static const QString crlf = QStringLiteral("\r\n");
    QString page;
    // Room for the escapes of a text with markup on each line: no copy while it grows.
    page.reserve(text.size() + text.size() / 4 + 512);
    page += QStringLiteral("<HTML>") + crlf + crlf;
    page += QStringLiteral("<HEAD>") + crlf + crlf;
    page += QStringLiteral("<TITLE>") + (title.isEmpty() ? QStringLiteral("Document sans titre") : title) +
            QStringLiteral("</TITLE>") + crlf + crlf;
    page += QStringLiteral("</HEAD>") + crlf + crlf;
    page += QStringLiteral("<BODY bgcolor=") + (backColour.isEmpty() ? QStringLiteral("white") : backColour) +
            QStringLiteral(" text=") + (textColour.isEmpty() ? QStringLiteral("black") : textColour) +
            QLatin1Char('>') + crlf + crlf;
    // One pass: replacing each character in turn moves the rest of a large text again and again.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&':
            page += QLatin1String("&amp;");
            break;
        case u'<':
            page += QLatin1String("&lt;");
            break;
        case u'>':
            page += QLatin1String("&gt;");
            break;
        case u'"':
            page += QLatin1String("&quot;");
            break;
        case 0xDF:
            page += QLatin1String("&szlig;");
            break;
        case u'\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                page += QLatin1String("<BR>");
                ++i;
                break;
            }
            [[fallthrough]];
        default:
            page += c;
        }
    }
    page += crlf;
    page += crlf;
    page += QStringLiteral("</BODY>") + crlf + crlf;
    page += QStringLiteral("</HTML>") + crlf;
    return page;
}

void TextToHTML(const QString &text, const QString &fileName, const QString &title, const QString &backColour,
                const QString &textColour)
{
    const QByteArray bytes = zelto::toAnsiHtml(TextToHTMLPage(text, title, backColour, textColour));
    const QByteArray path = fileName.toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw zelto::vbErrorFromErrnoValue(errno, QStringLiteral("TextToHTML"));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            throw zelto::vbErrorFromErrnoValue(err, QStringLiteral("TextToHTML"));
        }
        done += n;
    }
    ::close(fd);
}
