/*
 * Writes a plain text as an HTML page of one fixed layout, and reads the text back only from a
 * page of exactly that layout. TextToHTMLPage writes the head, title, body tag and escaped text in
 * one pass and ends with PageEnd. TextOfTextPage checks for the same head and body strings, with
 * the default colours only, and undoes the escaping. It refuses any other tag or reference. CrLf,
 * bodyTag and PageEnd are shared by writer and reader, so changing one side alone makes written
 * pages unreadable.
 */
#include "platform/textcontrol/TextPage.h"

namespace zelto {

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString bodyTag(const QString &backColour, const QString &textColour)
{
    return QStringLiteral("<BODY bgcolor=") + (backColour.isEmpty() ? QStringLiteral("white") : backColour) +
           QStringLiteral(" text=") + (textColour.isEmpty() ? QStringLiteral("black") : textColour) + QLatin1Char('>');
}

// The writer appends this ending and the reader requires it, character for character.
const QString PageEnd = CrLf + CrLf + QStringLiteral("</BODY>") + CrLf + CrLf + QStringLiteral("</HTML>") + CrLf;

// The character of a reference the page writer makes ("&amp;", "&#8805;"...) at `at`, and
// the reference's length; nullopt for anything else.
std::optional<std::pair<QString, qsizetype>> reference(QStringView page, qsizetype at)
{
    static const struct {
        QStringView name;
        QChar c;
    } named[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&szlig;", QChar(0xDF)}};
    // Only the named references the writer makes are known; anything else must be a decimal
    // numeric reference.
    const QStringView rest = page.sliced(at);
    for (const auto &n : named)
        if (rest.startsWith(n.name))
            return std::pair{QString(n.c), n.name.size()};
    if (!rest.startsWith(u"&#"))
        return std::nullopt;
    const qsizetype semicolon = rest.indexOf(u';');
    // The semicolon at index 3 or more means at least one digit, and at index 10 or less allows at
    // most seven digits. For "&#8805;" the semicolon is at 6, the code is 8805 and the reference
    // length is 7.
    if (semicolon < 3 || semicolon > 10)
        return std::nullopt;
    bool ok = false;
    const uint code = rest.sliced(2, semicolon - 2).toUInt(&ok);
    // Zero, values past the Unicode range and surrogate halves are refused, so fromUcs4 only gets
    // one valid code point.
    if (!ok || code == 0 || code > 0x10FFFF || QChar::isSurrogate(code))
        return std::nullopt;
    const char32_t ch = code;
    return std::pair{QString::fromUcs4(&ch, 1), semicolon + 1};
}

} // namespace

QString TextToHTMLPage(const QString &text, const QString &title, const QString &backColour, const QString &textColour)
{
    QString page;
    // Room for the escapes of a text with markup on each line: no copy while it grows.
    page.reserve(text.size() + text.size() / 4 + 512);
    page += QStringLiteral("<HTML>") + CrLf + CrLf;
    page += QStringLiteral("<HEAD>") + CrLf + CrLf;
    page += QStringLiteral("<TITLE>") + (title.isEmpty() ? QStringLiteral("Document sans titre") : title) +
            QStringLiteral("</TITLE>") + CrLf + CrLf;
    page += QStringLiteral("</HEAD>") + CrLf + CrLf;
    page += bodyTag(backColour, textColour) + CrLf + CrLf;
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
            // Only a CR LF pair becomes "<BR>", and i skips the LF. A lone CR falls through and is
            // written as it is. For example, "a\r\nb" is written "a<BR>b".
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
    page += PageEnd;
    return page;
}

std::optional<QString> TextOfTextPage(QStringView page)
{
    static const QString head = QStringLiteral("<HTML>") + CrLf + CrLf + QStringLiteral("<HEAD>") + CrLf + CrLf +
                                QStringLiteral("<TITLE>");
    static const QString body = QStringLiteral("</TITLE>") + CrLf + CrLf + QStringLiteral("</HEAD>") + CrLf + CrLf +
                                bodyTag({}, {}) + CrLf + CrLf;
    // Stored pages may have been written with a line end after them.
    while (page.endsWith(u"</HTML>\r\n\r\n"))
        page.chop(2);
    if (!page.startsWith(head) || !page.endsWith(PageEnd))
        return std::nullopt;
    // The title must hold no '<'. The body string must also end before PageEnd begins, so a body
    // string found inside the ending does not pass.
    const qsizetype titleEnd = page.indexOf(body, head.size());
    if (titleEnd < 0 || page.sliced(head.size(), titleEnd - head.size()).contains(u'<') ||
        titleEnd + body.size() + PageEnd.size() > page.size())
        return std::nullopt;
    const QStringView written = page.sliced(titleEnd + body.size()).chopped(PageEnd.size());
    QString text;
    text.reserve(written.size());
    // Walks the text between the body tag and PageEnd, turning each "<BR>" back into CR LF and
    // each reference into its character.
    for (qsizetype i = 0; i < written.size();) {
        const QChar c = written[i];
        if (c == u'<') {
            // The writer's only tag; any other markup is a page of another kind.
            if (!written.sliced(i).startsWith(u"<BR>"))
                return std::nullopt;
            text += CrLf;
            i += 4;
        } else if (c == u'&') {
            const auto r = reference(written, i);
            if (!r)
                return std::nullopt;
            text += r->first;
            i += r->second;
        } else {
            text += c;
            ++i;
        }
    }
    return text;
}

} // namespace zelto
