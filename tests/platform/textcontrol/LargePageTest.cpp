/*
 * Tests the large-page reader, which fills a QTextDocument straight from HTML. Each case reads a
 * shape of markup into a TextControl and compares the text the control gives back. Another test
 * reads formats, links and pictures off the filled document through Qt's cursor and fragment API.
 * A third builds paragraphs far past LongestBlockChars and checks, block by block, that each was
 * cut to a bounded size, after blanks and never inside a surrogate pair, while the control's text
 * still joins the pieces whole. It also checks that a page read under a character limit gives a
 * prefix of the whole page's text.
 */
#include "platform/textcontrol/LargePage.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/TextControl.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <gtest/gtest.h>

using zelto::TextControl;
using namespace Qt::StringLiterals;

namespace {

// The text of a page read by the large-page reader, as the view gives it back.
QString textOf(const QString &html, qsizetype limit = -1)
{
    // A fresh control for each call, so no text from an earlier page is left in its document.
    TextControl control;
    zelto::FillLargePage(control.document(), zelto::PageBeginning(html, true, limit));
    return control.Text();
}

// Gives the format of the first character of the first match of text; a missing match marks the
// test failed without stopping it.
QTextCharFormat formatAt(QTextDocument &doc, const QString &text)
{
    const QTextCursor found = doc.find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(&doc);
    // A cursor's charFormat is that of the character before its position, hence one past the
    // match's start: for "gras" found at 0, position 1 reads the format of "g".
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

} // namespace

TEST(LargePage, EachShapeGivesItsTextInOrder)
{
    // Five thousand levels of div, span and b, 15000 open elements, around one word; the case
    // expects only "fond" and then the next paragraph.
    QString deep;
    for (int d = 0; d < 5000; ++d)
        deep += QStringLiteral("<div><span><b>");
    deep += QStringLiteral("fond");
    for (int d = 0; d < 5000; ++d)
        deep += QStringLiteral("</b></span></div>");
    // Expected texts show paragraph ends as \r\n and <br> as \x0b, as the control's Text() gives
    // them back: "Deux<br>Trois" reads "Deux\x0bTrois".
    const struct Case {
        const char *name;
        QString html, text;
    } cases[] = {
        {"paragraphs and breaks", u"<p>Un</p><p>Deux<br>Trois</p><div>Quatre</div>Cinq<h1>Titre</h1>"_s,
         u"Un\r\nDeux\x0bTrois\r\nQuatre\r\nCinq\r\nTitre"_s},
        {"blanks fold outside pre", u"<p>  a \r\n\t b  </p>   <div> c <br> d </div>  <p> </p><p>e</p>"_s,
         u"a b\r\nc\x0b" "d\r\ne"_s},
        {"pre keeps its blanks", u"<p>x</p><pre>\r\n  a  b\r\n\tc\n\nd\n</pre>"_s, u"x\r\n  a  b\r\n\tc\r\n\r\nd"_s},
        {"pre-wrap keeps its blanks", u"<div style=\"white-space:pre-wrap\">  a   b\tc  <br>   <b>d</b>  </div>e  f"_s,
         u"  a   b\tc  \x0b   d  \r\ne f"_s},
        {"a row is a paragraph, its cells after tabs",
         u"<table border=1><tr><th>Analyse</th> <td> Glycémie </td>\n<td>1,02 g/l</tr>\n<tr><td>x<td></td><td>z</td></tr></table>Fin"_s,
         u"Analyse\tGlycémie\t1,02 g/l\r\nx\t\tz\r\nFin"_s},
        {"references", u"<p>&lt;b&gt; &amp; &quot;x&quot; &apos;a&nbsp;b &eacute;&#233;&#xE9;&#XE9; &euro;&hellip;&#128; "
                       "&oelig;&OElig;&ge;&mu; &bogus; &amp x &#0; &#127881;</p>"_s,
         u"<b> & \"x\" 'a\u00a0b éééé €…€ œŒ≥μ &bogus; & x \ufffd 🎉"_s},
        {"beyond Windows-1252", u"<p>≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉</p>"_s, u"≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉"_s},
        {"what is no text is skipped",
         u"<html><head><title>Titre</title><style>p { color: red }</style><meta charset=utf-8></head>"
         "<body><script>var s = '<p>non</p>';</script><!-- <p>non</p> --><p>Oui</p><SCRIPT>x</SCRIPT></body></html>"_s,
         u"Oui"_s},
        {"lists", u"<ul><li>un<li> deux </ul><ol><li>a</li><li>b</li></ol><blockquote>cité</blockquote>"_s,
         u"• un\r\n• deux\r\n1. a\r\n2. b\r\ncité"_s},
        {"a rule is a paragraph", u"a<hr>b"_s, u"a\r\n\r\nb"_s},
        {"any depth", deep + u"<p>après</p>"_s, u"fond\r\naprès"_s},
        {"unknown markup shows its content", u"<x-y>un</x-y> <o:p>deux</o:p> 3 < 4 <5"_s, u"un deux 3 < 4 <5"_s},
        {"a head left open ends at the text", u"<html><head><title>T</title><p>sans fin de tête</p>"_s, u"sans fin de tête"_s},
        {"a tag cut by the end is no tag", u"<p>a</p><p title=\"b"_s, u"a"_s},
    };
    for (const Case &c : cases) {
        // Names the case in any failure the loop reports.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(c.html), c.text);
    }
    // Unlike pre, pre-wrap still wraps its lines to the view.
    QTextDocument wrapped;
    zelto::FillLargePage(&wrapped, u"<div style=\"white-space:pre-wrap\">a  b</div>"_s);
    // The pre-wrap block, read into a bare document, must not be marked as non-breakable.
    EXPECT_FALSE(wrapped.begin().blockFormat().nonBreakableLines());
}

TEST(LargePage, KeepsFormatsLinksAndPictures)
{
    QTextDocument doc;
    // One paragraph holding each inline format; formatAt then finds each word by its text and
    // reads its format.
    zelto::FillLargePage(&doc, u"<p><b>gras</b> <i>italique</i> <u>souligné</u> <s>barré</s> normal "
                               "<font color=\"#ff0000\" size=\"5\" face=\"Arial\">police</font> "
                               "<span style=\"color: blue; font-weight: bold; font-style: italic; text-decoration: underline\">"
                               "style</span> <a href=\"https://example.org/?a=1&amp;b=2\">lien</a> "
                               "<img src=\"scan.png\" width=\"40\" height=\"30\" alt=\"Radio\"> après</p>"_s);
    EXPECT_EQ(formatAt(doc, u"gras"_s).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(doc, u"italique"_s).fontItalic());
    EXPECT_TRUE(formatAt(doc, u"souligné"_s).fontUnderline());
    EXPECT_TRUE(formatAt(doc, u"barré"_s).fontStrikeOut());
    const QTextCharFormat normal = formatAt(doc, u"normal"_s);
    EXPECT_NE(normal.fontWeight(), QFont::Bold);
    EXPECT_FALSE(normal.fontItalic() || normal.fontUnderline() || normal.fontStrikeOut());
    const QTextCharFormat font = formatAt(doc, u"police"_s);
    EXPECT_EQ(font.foreground().color(), QColor(Qt::red));
    // size="5" comes back as a size adjustment of 2, on Qt's scale where 3 is the normal size.
    EXPECT_EQ(font.intProperty(QTextFormat::FontSizeAdjustment), 2);
    EXPECT_EQ(font.fontFamilies().toStringList(), QStringList{u"Arial"_s});
    const QTextCharFormat styled = formatAt(doc, u"style"_s);
    EXPECT_EQ(styled.foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(styled.fontWeight(), QFont::Bold);
    EXPECT_TRUE(styled.fontItalic() && styled.fontUnderline());
    const QTextCharFormat link = formatAt(doc, u"lien"_s);
    EXPECT_TRUE(link.isAnchor());
    // The &amp; in the href is read back as a single &.
    EXPECT_EQ(link.anchorHref(), u"https://example.org/?a=1&b=2"_s);
    EXPECT_FALSE(formatAt(doc, u"après"_s).isAnchor());

    QTextImageFormat picture;
    // Walks the fragments of the first block only, where the one paragraph and its picture sit;
    // the last image fragment found is kept.
    for (QTextBlock::iterator it = doc.begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
            picture = it.fragment().charFormat().toImageFormat();
    EXPECT_EQ(picture.name(), u"scan.png"_s) << "asked for through the page's resources, as Qt's reader does";
    EXPECT_EQ(picture.width(), 40);
    EXPECT_EQ(picture.height(), 30);
}

// A paragraph too long to lay out as one is cut after blanks while it is read; the view's
// text gives it back whole. The beginning read alone is the beginning of the whole.
TEST(LargePage, LongParagraphsAreCutAndTheTextStaysWhole)
{
    QString line;
    // Units such as "0 œdème 🎉 " are added until the line is five times LongestBlockChars, so
    // under the size check below it needs at least four cuts; trimming drops the last blank.
    for (int i = 0; line.size() < 5 * zelto::LongestBlockChars; ++i)
        line += QStringLiteral("%1 œdème 🎉 ").arg(i);
    line = line.trimmed();
    QString unbroken(3 * zelto::LongestBlockChars, u'x');
    // Every two x become one 🎉, leaving a text of surrogate pairs with no blank: size 6 gives
    // three 🎉, so any cut must fall between pairs; an odd size keeps one last x.
    for (qsizetype i = 1; i < unbroken.size(); i += 2) // halves of pairs at every place
        unbroken.replace(i - 1, 2, u"🎉"_s);
    // Laid out whole, a long word costs its length squared and each line break its part: both
    // are cut far shorter than a paragraph.
    const QString breaks = u"x<br>"_s.repeated(3000);
    TextControl control;
    zelto::FillLargePage(control.document(), u"<p>début</p><p><b>"_s + line + u"</b></p><p>"_s + unbroken + u"</p><p>"_s +
                                                 breaks + u"</p><p>FIN</p>"_s);
    // The pieces join back whole: the control's text shows no break where a paragraph was cut,
    // only \r\n between the page's own paragraphs.
    EXPECT_EQ(control.Text(), u"début\r\n"_s + line + u"\r\n"_s + unbroken + u"\r\n"_s + u"x\x0b"_s.repeated(3000) + u"\r\nFIN"_s);
    int pieces = 0;
    for (QTextBlock b = control.document()->begin(); b.isValid(); b = b.next()) {
        // length() counts the block's separator, so length() - 1 is its text.
        EXPECT_LE(b.length() - 1, zelto::LongestBlockChars + 1);
        EXPECT_LE(b.text().count(QChar(QChar::LineSeparator)), 512);
        qsizetype run = 0;
        for (const QChar c : b.text()) {
            // run counts the characters since the last blank; the loop stops at the first overlong
            // run, so each block reports it once.
            run = c == u' ' ? 0 : run + 1;
            EXPECT_LE(run, 4096) << "a long word is cut";
            if (run > 4096)
                break;
        }
        // Blocks marked ContinuedBlock carry on a cut paragraph; none may start with the low half
        // of a pair, so a cut never parts a surrogate pair.
        const bool continued = b.blockFormat().boolProperty(zelto::ContinuedBlock);
        if (continued) {
            ++pieces;
            EXPECT_FALSE(b.text().front().isLowSurrogate());
        }
        // Where a block that was cut holds a blank, the cut must fall after one; the unbroken
        // text, with no blank, is exempt.
        if (b.next().isValid() && b.next().blockFormat().boolProperty(zelto::ContinuedBlock) && b.text().contains(u' ')) {
            EXPECT_TRUE(b.text().endsWith(u' ')) << "cut after a blank";
        }
    }
    // pieces counts the continued blocks; the page must have been cut at least this many times.
    EXPECT_GE(pieces, 4 + 23 + 11);

    // 2000 copies of a table and a paragraph; the reading under each limit must be a prefix of the
    // whole reading.
    const QString page = u"<table><tr><td>a</td><td>b</td></tr></table><p>c &amp; d</p>"_s.repeated(2000);
    const QString whole = textOf(page);
    for (const qsizetype limit : {0, 100, 1000, 32 * 1024}) {
        SCOPED_TRACE(limit);
        const QString beginning = textOf(page, limit);
        EXPECT_TRUE(whole.startsWith(beginning)) << beginning.right(40).toStdString();
        // It must not be too short either: limit 1000 needs at least 100 characters, 32 * 1024 at
        // least 3276, and limit 0 none.
        EXPECT_GE(beginning.size(), limit / 10);
    }
}
