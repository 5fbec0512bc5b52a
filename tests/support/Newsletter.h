#pragma once
// Newsletters of the common templates' shape, from the fixture pages/lettre-cabinet.html (a
// wrapper of the full width, a centred container, sections, two columns of boxes, a button):
// its article repeated, the whole in more layout tables.
#include <QFile>
#include <QString>

namespace zelto::testing {

inline QString newsletterLetter(const QString &fixturesDir)
{
    QFile f(fixturesDir + QStringLiteral("/pages/lettre-cabinet.html"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The letter with its article `articles` times, in `wrappers` more tables of the full width
// (the letter alone is nested 4 tables deep).
inline QString newsletter(const QString &letter, int articles, int wrappers)
{
    const qsizetype from = letter.indexOf(QStringLiteral("<!-- ARTICLE -->"));
    const qsizetype to = letter.indexOf(QStringLiteral("<!-- /ARTICLE -->"));
    if (from < 0 || to < from)
        return {};
    const QString article = letter.mid(from, to - from);
    QString body = letter.left(from);
    for (int i = 0; i < articles; ++i)
        body += QString(article).replace(QStringLiteral("Nouveaux horaires"), QStringLiteral("Article %1 :").arg(i));
    body += letter.mid(to);
    const qsizetype start = body.indexOf(QStringLiteral("<table class=\"wrapper\""));
    const qsizetype end = body.lastIndexOf(QStringLiteral("</body>"));
    return body.left(start) +
           QStringLiteral("<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td>").repeated(wrappers) +
           body.mid(start, end - start) + QStringLiteral("</td></tr></table>").repeated(wrappers) + body.mid(end);
}

} // namespace zelto::testing
