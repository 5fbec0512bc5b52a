#pragma once
// The look of a shown document as the user sees it: its runs of one character format, in
// order, each written as the font properties the format sets ("" for none: the view's own
// font), e.g. {"w700 +3", ""} for a heading followed by a plain paragraph.
#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace zelto::testing {

inline QString formatLook(const QTextCharFormat &f, bool withColour = false)
{
    QStringList parts;
    if (withColour && f.hasProperty(QTextFormat::ForegroundBrush))
        parts << f.foreground().color().name();
    if (f.hasProperty(QTextFormat::FontFamilies))
        parts << f.fontFamilies().toStringList().value(0);
    if (f.hasProperty(QTextFormat::FontPointSize))
        parts << QString::number(f.fontPointSize());
    if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() != QFont::Normal)
        parts << QStringLiteral("w%1").arg(f.fontWeight());
    if (const int adjust = f.intProperty(QTextFormat::FontSizeAdjustment))
        parts << QString::asprintf("%+d", adjust);
    if (f.fontItalic())
        parts << QStringLiteral("i");
    return parts.join(u' ');
}

inline QStringList documentLook(const QTextDocument &doc)
{
    QStringList runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QString look = formatLook(it.fragment().charFormat());
            if (runs.isEmpty() || runs.last() != look)
                runs << look;
        }
    return runs;
}

// Each run of text with its look, colour included: "gras: w700", "note: #0000ff".
inline QStringList textLooks(const QTextDocument &doc)
{
    QStringList runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            runs << it.fragment().text() + QStringLiteral(": ") + formatLook(it.fragment().charFormat(), true);
    return runs;
}

} // namespace zelto::testing
