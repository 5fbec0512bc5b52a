#include "platform/pageclean/Colour.h"
#include "platform/pageclean/NestingGuard.h"
#include "platform/pageclean/PageClean.h"
#include "platform/pageclean/StyleClean.h"
#include "support/LayoutWork.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRegularExpression>
#include <QTextDocument>
#include <gtest/gtest.h>

using zelto::CleanMailPage;

namespace {

QString repeated(const QString &piece, int times)
{
    QString s;
    s.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

QString body(const QString &html)
{
    const QString page = CleanMailPage(html).html;
    const qsizetype start = page.indexOf(QLatin1String("<body"));
    const qsizetype open = page.indexOf(u'>', start) + 1;
    return page.mid(open, page.lastIndexOf(QLatin1String("</body>")) - open);
}

// Pages and the clean bodies they are written as.
struct Written {
    const char *name;
    QString html;
    QString expected;
};

void expectBodies(std::initializer_list<Written> cases)
{
    for (const Written &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(c.html), c.expected);
    }
}

// The deepest nesting of the elements of a clean page.
int depthOf(const QString &clean)
{
    int depth = 0, deepest = 0;
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)"));
    static const QStringList voids = {QStringLiteral("br"), QStringLiteral("img"), QStringLiteral("hr")};
    for (auto m = tag.globalMatch(clean); m.hasNext();) {
        const auto t = m.next();
        if (voids.contains(t.captured(2)))
            continue;
        depth += t.captured(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

} // namespace

// Tag soup reads as a browser reads it, in the subset Qt shows.
TEST(PageClean, WritesTheSubsetQtShows)
{
    struct Case {
        const char *name;
        QString html;
        QString expected; // the clean body
    };
    const Case cases[] = {
        {"unclosed paragraphs", u"<p>un<p>deux"_qs, u"<p>un</p><p>deux</p>"_qs},
        {"misnested formatting", u"<b>gras<i>les deux</b>italique</i>"_qs, u"<b>gras<i>les deux</i></b><i>italique</i>"_qs},
        {"references decoded and written again", u"<p>&eacute;&lt;&#x153;&amp;&ge; 5 µg/l &nbsp;</p>"_qs, u"<p>é&lt;œ&amp;≥ 5 µg/l \u00a0</p>"_qs},
        {"scripts and frames left out, a field's value kept", u"<p>a<script>alert(1)</script><iframe src=x>y</iframe><input value=z>b</p>"_qs, u"<p>a z b</p>"_qs},
        {"unknown elements keep their text", u"<section><custom-tag>texte</custom-tag></section>"_qs, u"<div>texte</div>"_qs},
        {"event and unknown attributes dropped", u"<a href=\"https://labo.example/r?a=1&amp;b=2\" onclick=\"x()\" target=_blank>r</a>"_qs,
         u"<a href=\"https://labo.example/r?a=1&amp;b=2\">r</a>"_qs},
        {"picture references kept as written", u"<img src=\"cid:image001.png@01DA\" width=640 height=\"480px\" onerror=x>"_qs,
         u"<img src=\"cid:image001.png@01DA\" width=\"640\" height=\"480\">"_qs},
        {"a line end that is text after <pre>", u"<pre>\n\nligne</pre>"_qs, u"<pre>\n\nligne</pre>"_qs},
        {"a table keeps its cells", u"<table border=1 cellpadding=2><tr><td colspan=2 bgcolor=#eeeeee>Glycémie<td>1,02"_qs,
         u"<table border=\"1\" cellpadding=\"2\"><tbody><tr><td colspan=\"2\" bgcolor=\"#eeeeee\">Glycémie</td><td>1,02</td></tr></tbody></table>"_qs},
        {"strike and ins as Qt names them", u"<strike>a</strike><del>b</del><ins>c</ins>"_qs, u"<s>a</s><s>b</s><u>c</u>"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(c.html), c.expected);
        EXPECT_FALSE(CleanMailPage(c.html).large);
    }
}

// Each number that drives layout stays within what a screen shows.
TEST(PageClean, ClampsTheNumbersOfLayout)
{
    struct Case {
        const char *name;
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {"spans", u"<table><tr><td colspan=20000 rowspan=99999999999>x<td>y"_qs, u"colspan=\"100\" rowspan=\"100\""_qs},
        {"cell spacing and borders", u"<table cellspacing=100000 border=5000><tr><td>x"_qs, u"cellspacing=\"100\" border=\"100\""_qs},
        {"widths", u"<table width=10000000><tr><td width=\"250%\">x"_qs, u"width=\"8192\""_qs},
        {"percent widths", u"<table><tr><td width=\"250%\">x<td>y"_qs, u"width=\"100%\""_qs},
        {"paddings and margins", u"<p style=\"padding: 100000px 2px; margin-top:-9e9px\">x"_qs, u"padding: 100px 2px; margin-top: -100px"_qs},
        {"font sizes", u"<span style=\"font-size:20000px\">a</span><span style=\"font-size: 500pt\">b</span>"_qs, u"font-size: 144pt"_qs},
        {"font sizes in points", u"<span style=\"font-size: 500pt\">b</span>"_qs, u"font-size: 144pt"_qs},
        {"spacing and line heights", u"<p style=\"letter-spacing:100000px;word-spacing:-5000px;line-height:100000px\">x"_qs,
         u"letter-spacing: 100px; word-spacing: -100px; line-height: 200px"_qs},
        {"indents", u"<p style=\"text-indent: 1000000px; -qt-block-indent: 99999\">x"_qs, u"text-indent: 1000px; -qt-block-indent: 30"_qs},
        // A channel past 255 is 255, as CSS reads it (Qt's reader would paint the colour black).
        {"colours as CSS reads them", u"<p style=\"color:#123456; background-color: rgb(1, 2, 300)\">x"_qs, u"color: #123456; background-color: #0102ff"_qs},
        {"colours of borders untouched", u"<p style=\"border-left: 1000px solid rgb(204, 204, 204)\">x"_qs,
         u"border-left: 100px solid rgb(204, 204, 204)"_qs},
        {"the font shorthand in parts", u"<p style=\"font: bold 9000px/90000px Nofont, sans-serif\">x"_qs,
         u"font-weight: bold; font-size: 144pt; line-height: 200px; font-family: sans-serif"_qs},
        // Qt sizes a font of pixels in the pixels of the device: the view's zoom would leave it.
        {"font sizes in pixels as points", u"<p style=\"font-size: 14px\">x<span style=\"font: 13.5px Arial\">y"_qs,
         u"<p style=\"font-size: 10.5pt\">x<span style=\"font-size: 10.125pt; font-family: Arial\">"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(body(c.html).contains(c.expected)) << body(c.html).toStdString();
    }
}

// A face neither the machine has nor mail names commonly is the view's font: no font search
// at layout for each of thousands of names. Common faces stay as written (Qt finds a face of
// the same kind: a fixed-pitch one for Courier New, so laboratory columns stay in line).
TEST(PageClean, FontFacesAreTheMachinesOrCommonOnes)
{
    QString known;
    for (const QString &family : QFontDatabase::families())
        if (known.isEmpty() && QFontDatabase::writingSystems(family) == QList{QFontDatabase::Latin})
            known = family;
    ASSERT_FALSE(known.isEmpty());
    EXPECT_EQ(body(u"<font face=\"Police Inexistante 1\">x</font>"_qs), u"<font>x</font>"_qs);
    EXPECT_EQ(body(u"<font face=\"courier new, Nulle\">x</font>"_qs), u"<font face=\"Courier New\">x</font>"_qs);
    const QString list = body(u"<p style=\"font-family: 'Nulle part', '"_qs + known + u"', monospace\">x</p>"_qs);
    EXPECT_TRUE(list.contains(known)) << list.toStdString();
    EXPECT_TRUE(list.contains(u"monospace"_qs));
    EXPECT_FALSE(list.contains(u"Nulle part"_qs));
    QString faces;
    for (int i = 0; i < 4500; ++i)
        faces += u"<font face=\"Nofont%1\">x</font> "_qs.arg(i);
    EXPECT_FALSE(CleanMailPage(faces).html.contains(u"Nofont"_qs));
}

// The faces a page may name: each of the machine's, the common ones and the generic names, as
// the cleaning keeps them.
QStringList facesAPageMayName()
{
    QStringList names = QFontDatabase::families();
    names << u"Arial"_qs << u"Courier New"_qs << u"Times New Roman"_qs << u"Calibri"_qs << u"Verdana"_qs << u"Impact"_qs
          << u"Symbol"_qs << u"Wingdings"_qs << u"Comic Sans MS"_qs << u"Consolas"_qs << u"serif"_qs << u"sans-serif"_qs
          << u"monospace"_qs;
    QStringList kept;
    for (const QString &name : names)
        if (const QString face = zelto::pageclean::CleanFamilies(name, false); !face.isEmpty() && !kept.contains(face))
            kept << face;
    return kept;
}

// A face a page names draws its text as letters, whatever faces the machine has: one that
// draws symbols in their place (the face fontconfig gives for Impact may be one of dingbats, for
// Symbol one of Greek letters) or holds no letters (icons) is the view's font.
TEST(PageClean, FacesAPageNamesDrawLetters)
{
    for (const QString &face : facesAPageMayName()) {
        QFont font;
        font.setFamilies({face});
        const QString drawn = QFontInfo(font).family();
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(drawn);
        EXPECT_TRUE(systems.contains(QFontDatabase::Latin) && !systems.contains(QFontDatabase::Symbol))
            << face.toStdString() << " is drawn in " << drawn.toStdString();
    }
}

// Whatever faces the machine has, a text laid out in any face a page may name takes no more
// runs than its length for the layout counts: a face that lacks a script's letters (or an
// accent written as a mark) holds the blanks, digits and punctuation between them, which Qt
// then takes from it and the letters from another face.
TEST(PageClean, RunsCountedHoldWhateverTheFace)
{
    const QString texts[] = {
        repeated(u"\u05d0 1 "_qs, 60),                                      // Hebrew letters and digits
        repeated(u"\u05e9\u05dc\u05d5\u05dd (\u05e2\u05d5\u05dc\u05dd) 12 "_qs, 20), // words, brackets
        repeated(u"\u0645\u0631\u062d\u0628\u0627 \u0661\u0662 45 "_qs, 20),        // Arabic, its digits and ours
        repeated(u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03b1-1 "_qs, 20),
        repeated(u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 "_qs, 20),
        repeated(u"Vi\u1ec7t Nam, \u0141ukasz "_qs, 20),                   // Latin beyond Windows-1252
        repeated(u"e\u0301te\u0301 de\u0301ja\u0300 "_qs, 20),            // accents as marks
        repeated(u"\u2265 5 \u00b5g/l, \u0153d\u00e8me \U0001F389 \u2192 ok "_qs, 20),
        repeated(u"\u6f22\u5b57\u304b\u306a\u30ab\u30ca\u3001 A1 "_qs, 20),
        repeated(u"\u0e44\u0e17\u0e22 \u0e20\u0e32\u0e29\u0e32 7 "_qs, 20),
        repeated(u"\u202b\u05d0\u202c x \u2067b\u2069 "_qs, 20),
    };
    for (const QString &face : facesAPageMayName()) {
        QFont font;
        font.setFamilies({face});
        for (const QString &text : texts) {
            QTextDocument doc;
            doc.setDefaultFont(font);
            doc.setPlainText(text);
            const zelto::testing::LayoutWork w = zelto::testing::layoutWorkOf(doc, 1e6);
            EXPECT_LE(w.length, zelto::TextLayoutLength(text) + zelto::ParagraphChars)
                << face.toStdString() << ": " << w.runs << " runs in " << text.left(40).toStdString();
        }
    }
}

// Style sheets keep the rules Qt applies, within a budget of the steps of Qt's matching.
TEST(PageClean, StyleSheetsWithinABudget)
{
    const QString kept = CleanMailPage(u"<style>/* x */ p.titre, td > b { font-weight: bold; onclick: x }"
                                       "@media screen { .a { color: red } } @media (max-width: 600px) { .b { color: blue } }"
                                       "@import url(x.css); @font-face { font-family: x }</style><p class=titre>x"_qs).html;
    EXPECT_TRUE(kept.contains(u"p.titre, td > b { font-weight: bold }"_qs)) << kept.toStdString();
    EXPECT_TRUE(kept.contains(u".a { color: red }"_qs));
    EXPECT_FALSE(kept.contains(u".b"_qs));
    EXPECT_FALSE(kept.contains(u"import"_qs));
    EXPECT_FALSE(kept.contains(u"font-face"_qs));

    // Each selector costs the elements Qt tries it on (of its id, else of its name, else all of
    // them), and one of several parts the ancestors it walks up from those its last part
    // matches. Past the budget the costliest go, and of equal ones the earlier (the later win
    // the cascade): on 3,000 paragraphs of a span, 6,000 elements 2 deep.
    const QString paragraphs = repeated(u"<p class=k1><span class=c1>x</span></p>"_qs, 3000);
    const auto sheetOf = [&](const QString &rules) { return CleanMailPage(u"<style>"_qs + rules + u"</style>"_qs + paragraphs).html; };
    QString descendants;
    for (int i = 0; i < 16000; ++i)
        descendants += u".c%1 p span { color: red }\n"_qs.arg(i);
    const QString lastKept = sheetOf(descendants);
    const qsizetype rules = lastKept.count(u"{ color: red }"_qs);
    EXPECT_GE(rules, 20);
    EXPECT_LE(rules * (3000 + 3000 * 2), 300000) << "3,000 spans tried, 2 ancestors walked from each";
    EXPECT_TRUE(lastKept.contains(u".c15999 p span"_qs));
    EXPECT_FALSE(lastKept.contains(u".c0 p span"_qs));

    QString cheap = u".big1 .big2 { color: red }\n"_qs;
    for (int i = 0; i < 97; ++i)
        cheap += u"span.k%1 { color: blue }\n"_qs.arg(i);
    cheap += u".fin { color: green }\n"_qs;
    const QString costliest = sheetOf(cheap);
    EXPECT_FALSE(costliest.contains(u".big1"_qs)) << "6,000 tried, 9,000 ancestors walked";
    EXPECT_EQ(costliest.count(u"{ color: blue }"_qs), 97) << "3,000 spans tried each";
    EXPECT_TRUE(costliest.contains(u".fin { color: green }"_qs)) << "6,000 tried";

    QString ids;
    for (int i = 0; i < 3000; ++i)
        ids += u"#n%1, div.k1 { color: red }\n"_qs.arg(i);
    EXPECT_EQ(sheetOf(ids).count(u"#n"_qs), 3000) << "no element of those ids or that name";

    // Nothing in a kept sheet can end it: no '<', no escape that makes one.
    const QString ends = CleanMailPage(u"<style>p { color: red; font-family: \"<x>\" } td { color: \\3c } b<i { color: red }</style>"_qs).html;
    const qsizetype sheetStart = ends.indexOf(u"<style>"_qs) + 7;
    EXPECT_EQ(ends.mid(sheetStart, ends.indexOf(u"</style>"_qs) - sheetStart), u"p { color: red }\n"_qs);
}

// A table of one column that neither a browser nor Qt places (centred, to the right) is
// written as frames, which Qt lays out once where it lays out a table again for each table
// around it; its box (width, background, border) is the frame's, its padding the margins of
// what it holds. One that draws nothing and spans what holds it is unwrapped. In a grid's cell
// Qt lays out again only the frames right in the cell: there only a layout table holding no
// table is a frame.
TEST(PageClean, LayoutTablesAreFrames)
{
    struct Case {
        const char *name;
        QString html;
        int frames, grids;
    };
    const QString inGrid = u"<table><tr><td>a<td>"_qs;
    const QString twoColumns = u"<table width=100%><tr><td>x<td>y</table>"_qs;
    const Case cases[] = {
        {"a wrapper of the full width", u"<table width=\"100%\" bgcolor=#eef2f3><tr><td align=center>x"_qs, 1, 0},
        {"rows of one cell", u"<table width=600><tr><td>x<tr><td bgcolor=red>y"_qs, 3, 0},
        {"no width, nothing drawn", u"<table><tr><td>x"_qs, 0, 0},
        {"a column of 600 px", u"<table width=600><tr><td>x"_qs, 1, 0},
        {"wrappers in wrappers", u"<table width=100%><tr><td><table width=100%><tr><td><table width=600><tr><td>x"_qs, 1, 0},
        {"centred", u"<table width=600 align=center><tr><td>x"_qs, 0, 1},
        {"centred by a margin", u"<table width=600 style=\"margin: 0 auto\"><tr><td>x"_qs, 0, 1},
        {"centred by the block it is in", u"<div align=center><table width=600><tr><td>x"_qs, 0, 1},
        {"a box that shrinks to its text", u"<table><tr><td bgcolor=#e8590c>x"_qs, 0, 1},
        {"two columns", twoColumns, 0, 1},
        {"a border", u"<table width=100% border=1><tr><td>x"_qs, 0, 1},
        {"a caption", u"<table width=100%><caption>c</caption><tr><td>x"_qs, 0, 1},
        {"a box in a grid", inGrid + u"<table width=100% bgcolor=#f6f8f8><tr><td>x"_qs, 1, 1},
        {"rows of one cell in a grid", inGrid + u"<table width=100%><tr><td>x<tr><td>y"_qs, 0, 1},
        {"a layout table holding a table in a grid", inGrid + u"<table width=100%><tr><td>"_qs + twoColumns, 0, 2},
        {"a box holding a table in a grid", inGrid + u"<table width=100% bgcolor=#f6f8f8><tr><td>"_qs + twoColumns, 0, 3},
        {"a grid in a frame", u"<table width=100% bgcolor=#eef2f3><tr><td>"_qs + twoColumns, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString clean = body(c.html);
        const qsizetype frames = clean.count(u"<table style=\"-qt-table-type: frame"_qs);
        EXPECT_EQ(frames, c.frames) << clean.toStdString();
        EXPECT_EQ(clean.count(u"<table"_qs) - frames, c.grids) << clean.toStdString();
        EXPECT_TRUE(clean.contains(u"x"_qs));
    }
    EXPECT_EQ(body(u"<table width=100% bgcolor=#eef2f3 cellpadding=4 class=w><tr><td class=c style=\"padding-left: 20px; color: red\">x"_qs),
              u"<table style=\"-qt-table-type: frame\" class=\"w c\" bgcolor=\"#eef2f3\" width=\"100%\"><tr>"
              "<td style=\"color: red\">"
              "<div style=\"margin: 4px; margin-left: 20px\">x</div></td></tr></table>"_qs);
}

// Shapes whose layout by Qt is costly beyond its length go the large pages' road.
TEST(PageClean, TellsWhatQtCannotLayOutAtOnce)
{
    struct Case {
        const char *name;
        QString html;
        bool large;
    };
    const Case cases[] = {
        {"tables of two columns nested 12 deep", repeated(u"<table><tr><td>x<td>"_qs, 12), true},
        {"tables of two columns nested 4 deep", repeated(u"<table><tr><td>x<td>"_qs, 4), false},
        {"layout tables nested 30 deep", repeated(u"<table><tr><td>x"_qs, 30), false},
        {"a table of 20,000 cells", u"<table>"_qs + repeated(u"<tr>"_qs + repeated(u"<td>1,02</td>"_qs, 10) + u"</tr>"_qs, 2000), true},
        {"columns in columns 5 deep", repeated(u"<table width=100%><tr><td>x<td>"_qs, 5) + repeated(u"<p>Bonjour docteur, voici les résultats du jour.</p>"_qs, 1000), true},
        {"a newsletter in layout tables nested 8 deep", repeated(u"<table width=100%><tr><td>"_qs, 8) + repeated(u"<p>Bonjour docteur, voici les résultats du jour.</p>"_qs, 1000), false},
        {"a word in tables nested 10 deep", repeated(u"<table><tr><td>x<td>"_qs, 10) + repeated(u"glycémie"_qs, 2000), true},
        {"a table of 400 results", u"<table>"_qs + repeated(u"<tr><td>Glycémie</td><td>1,02</td><td>g/l</td><td>0,70</td></tr>"_qs, 400), false},
        {"1,000 rows of three letters", u"<table>"_qs + repeated(u"<tr><td>a<td>b<td>c"_qs, 1000), true},
        {"rows whose spans push each other aside", u"<table>"_qs + repeated(u"<tr><td rowspan=100>x</td><td>y</td></tr>"_qs, 600), true},
        {"60 rows spanning 20,000 columns", u"<table><tr><td>a<td>b"_qs + repeated(u"<tr><td colspan=20000>x</td></tr>"_qs, 60), true},
        {"60 rows of one cell spanning 20,000 columns, unwrapped", u"<table>"_qs + repeated(u"<tr><td colspan=20000>x</td></tr>"_qs, 60), false},
        {"4,000 boxes in one frame", u"<table width=600>"_qs + repeated(u"<tr><td bgcolor=#eeeeee>x</td></tr>"_qs, 4000), true},
        {"4,000 boxes side by side", repeated(u"<table width=600 bgcolor=#eeeeee><tr><td>x</td></tr></table>"_qs, 4000), true},
        {"1,000 boxes side by side", repeated(u"<table width=600 bgcolor=#eeeeee><tr><td>x</td></tr></table>"_qs, 1000), false},
        {"4,000 layout tables that draw nothing", repeated(u"<table width=100%><tr><td>x</td></tr></table>"_qs, 4000), false},
        {"divisions 500 deep", repeated(u"<div>x"_qs, 500), true},
        {"line breaks in one paragraph", u"<p>"_qs + repeated(u"x<br>"_qs, 5000), true},
        {"a word of 20,000 characters", u"<p>"_qs + repeated(u"&eacute;&lt;"_qs, 10000), true},
        {"a paragraph of 20,000 words", u"<p>"_qs + repeated(u"mot "_qs, 20000), true},
        {"a text of lines", repeated(u"Ligne : créatinine 9 mg/l<br>\n"_qs, 1500), false},
        // A picture counts as much as 64 characters of its paragraph and of its word.
        {"2,000 pictures in one paragraph", u"<p>"_qs + repeated(u"<img src=p.png> "_qs, 2000), true},
        {"300 pictures in a row", u"<p>x"_qs + repeated(u"<img src=p.png>"_qs, 300), true},
        {"paragraphs of 400 pictures, 200 in a row", repeated(u"<p>"_qs + repeated(u"<img src=p.png>"_qs, 200) + u" x "_qs
                                                                      + repeated(u"<img>"_qs, 200), 10), false},
        // Qt numbers an item by looking for it among its list's items.
        {"a list of 2,000 items", u"<ul>"_qs + repeated(u"<li>x"_qs, 2000), true},
        {"lists of 1,000 items", repeated(u"<ol>"_qs + repeated(u"<li>x"_qs, 1000) + u"</ol>"_qs, 3), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CleanMailPage(c.html).large, c.large);
    }
}

// Whatever a grid's rows and cells, and whatever its cells hold first (a letter, nothing, a
// paragraph, a line break), the page is either on the large pages' road or Qt's work on its
// tables stays within their bound: each cell of the grid holds a paragraph, the rows Qt fills
// out included.
TEST(PageClean, GridsOfAnyRowsAndCellsStayWithinTheTablesBound)
{
    const struct {
        int cells;
        const char *cell;
        std::initializer_list<int> rows;
    } tables[] = {
        {3, "<td>a", {700, 800, 900, 1000, 1100}},
        {2, "<td>a", {1100, 1200, 1400}},
        {10, "<td>a", {220, 240, 260}},
        {3, "<td>", {800, 1000}},
        {3, "<td><p>a</p>", {800, 1000}},
        {3, "<td>a<br>b", {700, 900}},
        {1, "<td>a", {700, 800, 1000}}, // a first row of three cells, then rows of one
    };
    for (const auto &t : tables)
        for (const int rows : t.rows) {
            const QString row = u"<tr>"_qs + repeated(QString::fromUtf8(t.cell), t.cells);
            const QString html = t.cells == 1 ? u"<table><tr><td>a<td>b<td>c"_qs + repeated(row, rows)
                                              : u"<table>"_qs + repeated(row, rows);
            const zelto::CleanPage clean = CleanMailPage(html);
            if (clean.large)
                continue;
            QTextDocument doc;
            doc.setHtml(clean.html);
            EXPECT_LE(zelto::testing::layoutWorkOf(doc, 800).tableWork, zelto::MaxTableWork)
                << rows << " rows of " << t.cells << " × " << t.cell;
        }
}

// Each line is checked against every floating box: past 100 on a page, whether floated by a
// style, an alignment or a sheet, a picture stays where it is written. Past 30 combining marks
// on one letter, the rest, which stack on the same place, are left out.
TEST(PageClean, BoundsFloatsAndMarks)
{
    const QString inlineFloats = body(repeated(u"<img src=p.png style=\"float: left; width: 20px\">"_qs, 60) +
                                      repeated(u"<img src=p.png align=right>"_qs, 60) +
                                      repeated(u"<img src=p.png style=\"float: none\" align=middle>"_qs, 5));
    EXPECT_EQ(inlineFloats.count(u"<img"_qs), 125) << "every picture shows";
    EXPECT_EQ(inlineFloats.count(u"float: left"_qs) + inlineFloats.count(u"align=\"right\""_qs), 100);
    EXPECT_EQ(inlineFloats.count(u"width: 20px"_qs), 60) << "the rest of the style stays";
    EXPECT_EQ(inlineFloats.count(u"align=\"middle\""_qs), 5) << "no float";

    const auto sheet = [](const QString &html) {
        const QString page = CleanMailPage(html).html;
        const qsizetype start = page.indexOf(u"<style>"_qs);
        return start < 0 ? QString() : page.mid(start + 7, page.indexOf(u"</style>"_qs) - start - 7);
    };
    const QString rules = u"<style>img.g { float: left; border: 1px solid red } img.d { float: right }</style>"_qs;
    EXPECT_EQ(sheet(rules + repeated(u"<img class=g src=p.png><img class=d src=p.png>"_qs, 40)),
              u"img.g { float: left; border: 1px solid red }\nimg.d { float: right }\n"_qs);
    EXPECT_EQ(sheet(rules + repeated(u"<img class=g src=p.png><img class=d src=p.png>"_qs, 60)),
              u"img.g { float: left; border: 1px solid red }\n"_qs)
        << "120 pictures the first rule may make float: the second cannot";

    const QString a = u"a"_qs, acute = QString(QChar(0x301)), stem = QString::fromUcs4(U"\U0001D165");
    const struct {
        const char *name;
        QString html, text;
    } marks[] = {
        {"40 on one letter", a + acute.repeated(40) + u" b"_qs + acute.repeated(2), a + acute.repeated(30) + u" b"_qs + acute.repeated(2)},
        {"across elements", u"<b>"_qs + a + acute.repeated(20) + u"</b><i>"_qs + acute.repeated(20) + u"</i>"_qs,
         u"<b>"_qs + a + acute.repeated(20) + u"</b><i>"_qs + acute.repeated(10) + u"</i>"_qs},
        {"outside the first plane", a + stem.repeated(35), a + stem.repeated(30)},
        {"each letter its own", (a + acute.repeated(30)).repeated(3), (a + acute.repeated(30)).repeated(3)},
    };
    for (const auto &c : marks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(c.html), c.text);
    }
}

// What a plain text's layout leaves out is told with its place, so that a view can give it
// back; a copy read to be handed on keeps every mark.
TEST(PageClean, MarksLeftOutAreToldWithTheirPlaces)
{
    const QString a = u"a"_qs, acute = QString(QChar(0x301)), stem = QString::fromUcs4(U"\U0001D165");
    const struct {
        const char *name;
        QString text, kept;
        std::vector<zelto::LeftOutMarks> leftOut;
    } cases[] = {
        {"within the bound", a + acute.repeated(30) + u" b"_qs, a + acute.repeated(30) + u" b"_qs, {}},
        {"two letters past it", a + acute.repeated(32) + u"\n"_qs + a + stem.repeated(31),
         a + acute.repeated(30) + u"\n"_qs + a + stem.repeated(30),
         {{31, acute.repeated(2)}, {31 + 1 + 1 + 60, stem}}},
        {"marks with no letter", acute.repeated(32) + u"x"_qs, acute.repeated(31) + u"x"_qs, {{31, acute}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<zelto::LeftOutMarks> leftOut;
        zelto::ClusterState cluster;
        EXPECT_EQ(zelto::BoundClusterMarks(c.text, cluster, &leftOut), c.kept);
        ASSERT_EQ(leftOut.size(), c.leftOut.size());
        for (size_t i = 0; i < leftOut.size(); ++i) {
            EXPECT_EQ(leftOut[i].at, c.leftOut[i].at);
            EXPECT_EQ(leftOut[i].marks, c.leftOut[i].marks);
        }
    }
    zelto::ClusterState cluster;
    EXPECT_EQ(zelto::BoundClusterMarks(a + acute.repeated(20), cluster), a + acute.repeated(20));
    EXPECT_EQ(zelto::BoundClusterMarks(acute.repeated(20), cluster), acute.repeated(10)) << "a letter goes on";

    const QString page = u"<p>"_qs + a + acute.repeated(40) + u"</p>"_qs;
    EXPECT_EQ(CleanMailPage(page, {.layout = false}).html.count(acute), 40) << "a copy keeps them";
    EXPECT_EQ(CleanMailPage(page).html.count(acute), 30);
}

// Qt keeps more than marks in one cluster, and lays a cluster out again for each of its
// characters: joiners, selectors, tags, modifiers, jamo, signs written before their letter,
// pictographs joined (and the shaper merges Thai vowels into one). A cluster is bounded as Qt
// finds it, whatever parts it; what is left out is told in its place and gives the text back
// whole; text of any script passes unchanged.
TEST(PageClean, ClustersAreBoundedAsQtFindsThem)
{
    const auto u = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    const QString acute = u(0x301), zwnj = u(0x200C), zwj = u(0x200D);
    const struct {
        const char *name;
        QString text;
    } shapes[] = {
        {"marks parted by non-joiners", u"a"_qs + repeated(acute + zwnj, 300) + u" b"_qs},
        {"marks parted by joiners", u"a"_qs + repeated(acute + zwj, 300)},
        {"variation selectors", u"\u2265"_qs + repeated(u(0xFE0F) + u(0xE0100), 300)},
        {"tags", u(0x1F3F4) + repeated(u(0xE0067), 300)},
        {"skin tones", u(0x1F44D) + repeated(u(0x1F3FB), 300)},
        {"jamo", repeated(u(0x1100), 300) + repeated(u(0x1161), 300) + repeated(u(0x11A8), 300)},
        {"a syllable and its final jamo", u(0xAC00) + repeated(u(0x11A8), 300)},
        {"signs written before their letter", repeated(u(0x0600), 300) + u"a"_qs},
        {"Thai vowels", u(0x0E01) + repeated(u(0x0E33), 300)},
        {"pictographs joined", repeated(u(0x1F468) + zwj, 300)},
        {"Indic signs", u(0x0915) + repeated(u(0x0903), 300)},
        {"Indic conjuncts", repeated(u(0x0915) + u(0x094D), 300) + u" b"_qs},
        {"half-width sound marks", u(0xFF76) + repeated(u(0xFF9E), 300)},
        {"grapheme joiners", u"a"_qs + repeated(u(0x034F), 300)},
        {"on a picture's replacement", u(0xFFFC) + repeated(acute + zwnj, 300)},
    };
    for (const auto &c : shapes) {
        SCOPED_TRACE(c.name);
        std::vector<zelto::LeftOutMarks> leftOut;
        zelto::ClusterState cluster;
        const QString kept = zelto::BoundClusterMarks(c.text, cluster, &leftOut);
        EXPECT_FALSE(leftOut.empty());
        EXPECT_LE(zelto::testing::longestCluster(kept), zelto::MostClusterMarks + 1);
        QString whole = kept;
        for (auto run = leftOut.rbegin(); run != leftOut.rend(); ++run)
            whole.insert(run->at, run->marks);
        EXPECT_EQ(whole, c.text);
    }

    // The rest of a chain past the bound is left out as one run (each a change of format in a
    // plain text's document), not a sign every 31 characters.
    for (const QString &chain : {repeated(u(0x0915) + u(0x094D), 300), repeated(u(0x1F468) + zwj, 300)}) {
        std::vector<zelto::LeftOutMarks> leftOut;
        zelto::ClusterState cluster;
        EXPECT_EQ(zelto::BoundClusterMarks(chain + u" fin"_qs, cluster, &leftOut).toUcs4().size(), zelto::MostClusterMarks + 1 + 4);
        EXPECT_EQ(leftOut.size(), 1u);
    }

    const QString ordinary = u"Résultats : œdème ≥ 5 µg/l, Łukasz, 🎉 👩🏽‍⚕️ 🇫🇷🇩🇪 한국어 각 हिन्दी स्त्री क्षत्रिय "
                             u"ภาษาไทย العربية ؀١٢ עִבְרִית ❤️ 👨‍👩‍👧‍👦 ｶﾞ"_qs;
    zelto::ClusterState cluster;
    EXPECT_EQ(zelto::BoundClusterMarks(ordinary, cluster), ordinary);
    const QString page = u"<p>"_qs + u"a"_qs + repeated(acute + u"<b>"_qs + zwnj + u"</b>"_qs, 100) + u"</p>"_qs;
    EXPECT_EQ(body(page).count(acute), 15) << "a cluster goes on across elements";
    EXPECT_EQ(body(u"<p>a"_qs + repeated(acute, 20) + u"<br>"_qs + repeated(acute, 40) + u"</p>"_qs).count(acute), 51)
        << "a line break ends it";
}

// Each tab where blanks are kept is an item of Qt's layout and each paragraph a layout of its
// own: both count toward the page's length, tabs where blanks fold do not.
TEST(PageClean, KeptTabsAndParagraphsCountTowardTheLayout)
{
    const QString tabs = repeated(u"\t"_qs, 1000);
    const struct {
        const char *name;
        QString html;
        qsizetype extra;
    } cases[] = {
        {"tabs in <pre>", u"<pre>"_qs + tabs + u"</pre>"_qs, 1 * zelto::ParagraphChars + 1000 * (zelto::TabChars - 1)},
        {"tabs a style keeps", u"<div style=\"white-space: pre-wrap\">"_qs + tabs + u"</div>"_qs,
         zelto::ParagraphChars + 1000 * (zelto::TabChars - 1)},
        {"tabs a rule keeps", u"<style>div { white-space: pre }</style><div>"_qs + tabs + u"</div>"_qs,
         zelto::ParagraphChars + 1000 * (zelto::TabChars - 1)},
        // What the page's sheets make keep its blanks, as Qt applies them: each line a paragraph.
        {"lines a rule keeps", u"<style>.w { white-space: pre }</style><div class=\"w\">"_qs + repeated(u"x\n"_qs, 100) + u"</div>"_qs,
         101 * zelto::ParagraphChars},
        {"lines a rule not weighed may keep", u"<style>div:nth-child(n) { white-space: pre-wrap }</style><div>"_qs + repeated(u"x\n"_qs, 100) + u"</div>"_qs,
         101 * zelto::ParagraphChars},
        {"lines a rule folds", u"<style>.w { white-space: pre-line }</style><div class=\"w\">"_qs + repeated(u"x\n"_qs, 100) + u"</div>"_qs,
         zelto::ParagraphChars},
        {"lines the element's style folds", u"<style>.w { white-space: pre }</style><div class=\"w\" style=\"white-space: normal\">"_qs + repeated(u"x\n"_qs, 100) + u"</div>"_qs,
         zelto::ParagraphChars},
        {"tabs that fold", u"<div>"_qs + tabs + u"x</div>"_qs, zelto::ParagraphChars},
        {"lines of a <pre>", u"<pre>"_qs + repeated(u"x\n"_qs, 100) + u"</pre>"_qs, 101 * zelto::ParagraphChars},
        {"rules", repeated(u"<hr>"_qs, 100), 100 * zelto::ParagraphChars},
        // Each run Qt shapes apart counts as a tab; so does each change between a character of
        // Windows-1252 and one beyond it, which a face may lack (Greek, Hebrew in a Latin face:
        // the letters from another face, the blanks and digits between from its own).
        {"bidi controls", u"<p>"_qs + repeated(u"\u202b\u05d0\u202c "_qs, 100), zelto::ParagraphChars + 400 * (zelto::TabChars - 1)},
        {"two scripts", u"<p>"_qs + repeated(u"a\u03b1 "_qs, 100), zelto::ParagraphChars + 299 * (zelto::TabChars - 1)},
        {"two directions", u"<p>"_qs + repeated(u"a \u05d0 "_qs, 100), zelto::ParagraphChars + 498 * (zelto::TabChars - 1)},
        {"brackets in a right-to-left paragraph", u"<p>\u05d0 "_qs + repeated(u"[x]"_qs, 100), zelto::ParagraphChars + 203 * (zelto::TabChars - 1)},
        {"numbers in right-to-left text", u"<p>"_qs + repeated(u"\u05d0 1 "_qs, 100), zelto::ParagraphChars + 399 * (zelto::TabChars - 1)},
        {"changes of format", u"<p>"_qs + repeated(u"<b>x</b> "_qs, 100), zelto::ParagraphChars + 200 * (zelto::TabChars - 1)},
        {"a laboratory's results", u"<p>"_qs + repeated(u"Glycémie 1,02 g/l (0,70-1,10) ; α-foetoprotéine < 5 µg/l. "_qs, 20),
         zelto::ParagraphChars + 60 * (zelto::TabChars - 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CleanMailPage(c.html).layoutExtra, c.extra);
    }
    EXPECT_TRUE(CleanMailPage(u"<pre>"_qs + repeated(u"\t"_qs, 5000) + u"</pre>"_qs).large) << "a paragraph of 80,000";
    EXPECT_TRUE(CleanMailPage(u"<p>"_qs + repeated(u"\u202b\u202c"_qs, 3000)).large) << "a paragraph of 96,000";
    EXPECT_EQ(CleanMailPage(u"<style>.w { white-space: pre }</style><div class=\"w\">"_qs + repeated(u"\n"_qs, 60000)).layoutExtra,
              60001 * zelto::ParagraphChars)
        << "line ends alone";

    // A plain text alike, each line a paragraph.
    const struct {
        const char *name;
        QString text;
        qsizetype length;
    } texts[] = {
        {"tabs", u"a\tb\n"_qs, 2 + zelto::TabChars + zelto::ParagraphChars + 1},
        {"two scripts", repeated(u"a\u03b1"_qs, 10), 20 + 19 * (zelto::TabChars - 1)},
        {"each line its own runs", u"\u05d0\na\n"_qs, 2 + 2 * (zelto::ParagraphChars + 1)},
        // A bidi control is an item of its own, and so is what follows it.
        {"bidi controls", repeated(u"\u2067x\u2069"_qs, 10), 30 + 31 * (zelto::TabChars - 1)},
        // Past a cluster's bound: each character kept past its second begins a run (the first
        // too, which a face may lack), what is left out is kept on a format of its own.
        {"marks left out", u"a"_qs + QString(40, QChar(0x301)),
         1 + 40 + zelto::MostClusterMarks * (zelto::TabChars - 1) + 2 * (zelto::TabChars - 1)},
    };
    for (const auto &c : texts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zelto::TextLayoutLength(c.text), c.length);
    }
    EXPECT_TRUE(zelto::TextTooLongForLayout(repeated(u"a \u05d0 "_qs, 10000))) << "a line of 170,000";
    EXPECT_FALSE(zelto::TextTooLongForLayout(repeated(u"a \u05d0\n"_qs, 10000)));
}

// Qt finds an element's sibling before by looking for it among its parent's children: a
// sibling selector over a long run of siblings costs their number squared.
TEST(PageClean, SiblingSelectorsArePricedBySiblingsSquared)
{
    const QString rules = u"<style>p ~ p { color: red } li + li { color: blue } .n { color: green }</style>"_qs;
    const QString many = CleanMailPage(rules + repeated(u"<p>x</p>"_qs, 5000) + u"<ul><li>a<li class=n>b</ul>"_qs).html;
    EXPECT_FALSE(many.contains(u"p ~ p"_qs)) << "12.5 million steps";
    EXPECT_TRUE(many.contains(u"li + li { color: blue }"_qs));
    EXPECT_TRUE(many.contains(u".n { color: green }"_qs));
    // The same paragraphs, 50 to a division: 100 times fewer steps.
    const QString few = CleanMailPage(rules + repeated(u"<div>"_qs + repeated(u"<p>x</p>"_qs, 50) + u"</div>"_qs, 100)).html;
    EXPECT_TRUE(few.contains(u"p ~ p { color: red }"_qs)) << few.left(300).toStdString();
}

// The parser's own costs: nesting thousands deep, and formatting closed and reopened, stay
// within a bound of the page's length.
TEST(PageClean, NestingIsBoundedBeforeTheParser)
{
    QString reopened = u"<div><div>"_qs;
    for (int i = 0; i < 3000; ++i)
        reopened += u"<b id=%1>"_qs.arg(i);
    reopened += u"</div>"_qs + repeated(u"x</div><div>"_qs, 3000);
    const QString shapes[] = {
        repeated(u"<div>x"_qs, 100000),
        repeated(u"<b><i><font color=red><div>glycémie "_qs, 20000),
        repeated(u"<b>x"_qs, 60000),
        repeated(u"<a><div>x</a>"_qs, 30000),
        repeated(u"<table><tr><td>x"_qs, 20000),
        repeated(u"<ul><li>x"_qs, 40000),
        repeated(u"<svg><style><div>"_qs, 20000),
        reopened,
    };
    for (const QString &html : shapes) {
        SCOPED_TRACE(html.left(40).toStdString());
        const zelto::CleanPage clean = CleanMailPage(html);
        // Formatting reopened around each text is the one amplification left, bounded.
        EXPECT_LE(clean.html.size(), 24 * html.size() + 4096);
        EXPECT_LE(depthOf(clean.html), 3 * zelto::pageclean::MaxOpenElements);
    }
    // Within the bounds, a page passes unchanged.
    const QString ordinary = u"<html><body><table><tr><td><p><b>Résultats</b><ul><li>un<li>deux</ul></table>"_qs;
    EXPECT_EQ(zelto::pageclean::BoundNesting(ordinary), ordinary);
    const QString items = repeated(u"<li>item"_qs, 5000);
    EXPECT_EQ(zelto::pageclean::BoundNesting(u"<ul>"_qs + items), u"<ul>"_qs + items);
}

// A background picture is never drawn (the views draw pictures in the text's flow only, and
// Qt would paint one the views refuse as the grey placeholder, tiled, in place of the colour):
// the cell keeps its colour, as where remote pictures are blocked.
TEST(PageClean, BackgroundPicturesAreLeftOutAndColoursKept)
{
    struct Case {
        const char *name;
        QString html;
        QString colour; // as the clean page writes it
    };
    const QString remote = u"https://img.example/fond.jpg"_qs;
    const Case cases[] = {
        {"a cell's picture and colour in its style",
         u"<table><tr><td style=\"background-image:url("_qs + remote + u"); background-color:#222222; color:#ffffff\">x<td>y"_qs,
         u"background-color: #222222; color: #ffffff"_qs},
        {"a cell's attributes", u"<table><tr><td background=\""_qs + remote + u"\" bgcolor=\"#222222\">x<td>y"_qs, u"bgcolor=\"#222222\""_qs},
        {"the shorthand", u"<table><tr><td style=\"background: #222222 url('"_qs + remote + u"') no-repeat center / cover\">x<td>y"_qs,
         u"background-color: #222222"_qs},
        {"the shorthand, the colour last", u"<p style=\"background: url("_qs + remote + u") repeat-x rgb(34, 34, 34)\">x"_qs,
         u"background-color: #222222"_qs},
        {"a picture of the message", u"<table><tr><td background=\"fond.jpg\" bgcolor=\"#222222\">x<td>y"_qs, u"bgcolor=\"#222222\""_qs},
        {"a layout table", u"<table width=600 background=\""_qs + remote + u"\" bgcolor=\"#222222\"><tr><td>x"_qs,
         u"bgcolor=\"#222222\""_qs},
        {"the page", u"<body background=\""_qs + remote + u"\" bgcolor=\"#222222\">x"_qs, u"<body bgcolor=\"#222222\">"_qs},
        {"a rule of a sheet", u"<style>.hero { background: #0a7c6e url("_qs + remote + u") }</style><div class=hero>x"_qs,
         u".hero { background-color: #0a7c6e }"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString clean = CleanMailPage(c.html).html;
        EXPECT_TRUE(clean.contains(c.colour)) << clean.toStdString();
        EXPECT_FALSE(clean.contains(u"url("_qs)) << clean.toStdString();
        EXPECT_FALSE(clean.contains(u"background=\""_qs)) << clean.toStdString();
        EXPECT_FALSE(clean.contains(u"fond.jpg"_qs)) << clean.toStdString();
    }
    EXPECT_FALSE(CleanMailPage(u"<p style=\"background: url(x.png) no-repeat\">x"_qs).html.contains(u"background"_qs))
        << "a shorthand without a colour gives none";
}

// A block's background reaches what it holds, as in a browser: Qt draws it behind the block's
// own lines only, so a block holding blocks or tables is written in a frame of its colour; in a
// grid's cell, where a frame around a table is not laid out right, the tables in it draw it.
TEST(PageClean, ABlocksBackgroundReachesWhatItHolds)
{
    const struct {
        const char *name;
        QString html;
        int frames, cells; // of the colour #0b5394
    } cases[] = {
        {"a block around a table on a dark page",
         u"<body bgcolor=#222222><center style=\"width:100%; background-color:#0b5394\"><table width=600 align=center><tr><td>Menu<td>Accès</table></center>"_qs, 1, 0},
        {"a block around blocks", u"<div style=\"background:#0b5394 url(fond.jpg)\"><p>œdème</p><p>≥ 5 µg/l</p></div>"_qs, 1, 0},
        {"a class of the page's sheet", u"<style>.encart { background-color: #0b5394 }</style><div class=encart><p>a</p><p>b</p></div>"_qs, 1, 0},
        {"a block of text alone draws it itself", u"<div style=\"background-color:#0b5394\">Dr <b>Łukasz</b> 🎉</div>"_qs, 0, 0},
        {"right in a grid's cell, around blocks", u"<table><tr><td>a<td><div style=\"background-color:#0b5394\"><p>x</p><p>y</p></div></table>"_qs, 1, 0},
        {"in a grid's cell, around a table",
         u"<table><tr><td>a<td><div style=\"background-color:#0b5394\"><table><tr><td>x<td>y</table><p>après</p></div></table>"_qs, 0, 2},
        {"a layout table in a grid's cell", u"<table><tr><td>a<td><div style=\"background-color:#0b5394\"><table width=600><tr><td>x</table></div></table>"_qs, 1, 0},
        {"a table's own colour stays", u"<div style=\"background-color:#0b5394\"><table bgcolor=#ffffff><tr><td>x<td>y</table></div>"_qs, 1, 0},
        {"no colour drawn", u"<div style=\"background-color:rgba(11, 83, 148, 0)\"><p>x</p><table><tr><td>a<td>b</table></div>"_qs, 0, 0},
        {"no colour drawn, in per cent", u"<div style=\"background-color:rgba(11, 83, 148, 0%)\"><p>x</p><table><tr><td>a<td>b</table></div>"_qs, 0, 0},
        {"a grid's colour from the page's sheet, drawn by its cells", u"<style>.t { background-color: #0b5394 }</style><table class=t><tr><td>x<td>y</table>"_qs, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString clean = body(c.html);
        EXPECT_EQ(clean.count(u"<table style=\"-qt-table-type: frame; margin: 0px\" bgcolor=\"#0b5394\""_qs) +
                      clean.count(u"<table style=\"-qt-table-type: frame\" bgcolor=\"#0b5394\""_qs),
                  c.frames)
            << clean.toStdString();
        EXPECT_EQ(clean.count(u"<td bgcolor=\"#0b5394\""_qs), c.cells) << clean.toStdString();
    }
    // Text after a table in such a block is in a block of its own, which takes the colour.
    EXPECT_TRUE(body(cases[5].html).contains(u"</table><div><p>après</p>"_qs) || body(cases[5].html).contains(u"</table><p>après</p>"_qs));
    // Half an opacity in per cent, or a colour of three parts, paints, in the form Qt reads.
    for (const auto &[colour, written] : {std::pair{u"rgba(11, 83, 148, 50%)"_qs, u"#800b5394"_qs}, std::pair{u"rgba(11, 83, 148)"_qs, u"#0b5394"_qs}}) {
        const QString clean = body(u"<div style=\"background-color:"_qs + colour + u"\"><p>x</p><table><tr><td>a<td>b</table></div>"_qs);
        EXPECT_TRUE(clean.contains(u"-qt-table-type: frame; margin: 0px\" bgcolor=\""_qs + written)) << clean.toStdString();
    }
    // The large pages' reader draws no table.
    EXPECT_FALSE(CleanMailPage(cases[0].html, {.largeRoad = true}).html.contains(u"-qt-table-type"_qs));
}

// What the sender hid with the element's own style is shown by no reader (the summary line
// meant for the message list, a copy for small screens); everything else stays.
TEST(PageClean, WhatTheSenderHidIsLeftOut)
{
    expectBodies({
        {"a summary line",
         u"<div style=\"display:none;font-size:1px;color:#fff;max-height:0px;overflow:hidden;mso-hide:all\">Voir la version en ligne&zwnj;&nbsp;</div><p>Bonjour</p>"_qs,
         u"<p>Bonjour</p>"_qs},
        {"display none, important", u"<p>a<span style=\"DISPLAY: none !important\">caché</span>b</p>"_qs, u"<p>ab</p>"_qs},
        {"a block of no height that hides what overflows", u"<div style=\"max-height: 0; overflow: hidden\">mobile</div><p>x</p>"_qs,
         u"<p>x</p>"_qs},
        {"a span made a block", u"<p>a<span style=\"display:block; max-height:0px; overflow:hidden\">caché</span></p>"_qs, u"<p>a</p>"_qs},
        {"a picture", u"<p>a<img src=\"p.png\" style=\"display:none\">b</p>"_qs, u"<p>ab</p>"_qs},
        {"no height bounds an inline span", u"<p><span style=\"max-height:0; overflow:hidden\">montré</span></p>"_qs,
         u"<p><span>montré</span></p>"_qs},
        {"no height bounds a table's cell", u"<table><tr><td style=\"max-height:0; overflow:hidden\">montré<td>y"_qs,
         u"<table><tbody><tr><td>montré</td><td>y</td></tr></tbody></table>"_qs},
        {"what overflows is shown", u"<div style=\"max-height:0\">montré</div>"_qs, u"<div>montré</div>"_qs},
        {"what only Outlook hides", u"<div style=\"mso-hide:all\">montré</div>"_qs, u"<div>montré</div>"_qs},
        {"a height of its own", u"<div style=\"max-height:10px; overflow:hidden\">montré</div>"_qs, u"<div>montré</div>"_qs},
        {"a line in the padding below", u"<div style=\"max-height:0;overflow:hidden;padding-bottom:40px\">montré</div>"_qs,
         u"<div style=\"padding-bottom: 40px\">montré</div>"_qs},
        {"the padding's bottom of its shorthand", u"<div style=\"max-height:0;overflow:hidden;padding:0 0 2em\">montré</div>"_qs,
         u"<div style=\"padding: 0 0 2em\">montré</div>"_qs},
        {"a padding above only", u"<div style=\"max-height:0;overflow:hidden;padding:40px 0 0\">caché</div><p>x</p>"_qs,
         u"<p>x</p>"_qs},
        {"a least height", u"<div style=\"max-height:0;overflow:hidden;min-height:1em\">montré</div>"_qs, u"<div>montré</div>"_qs},
    });
    // A style sheet inside what is hidden still styles the page.
    const QString page = CleanMailPage(u"<div style=\"display:none\"><style>p { color: red }</style>caché</div><p>x</p>"_qs).html;
    EXPECT_TRUE(page.contains(u"p { color: red }"_qs)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"caché"_qs));
}

// A quote with a bar on its left, as mail programs write a reply, is a table of one cell with
// that border (Qt draws none beside a paragraph); its text keeps what it inherits.
TEST(PageClean, QuotesKeepTheirBar)
{
    expectBodies({
        {"a reply's quote as Outlook writes it",
         u"<div style=\"border:none;border-left:solid #1F497D 1.5pt;padding:0cm 0cm 0cm 4.0pt\"><p>De : Labo</p></div><p>après</p>"_qs,
         u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"border-collapse: collapse\"><tr>"
         "<td style=\"border-left: 2px solid #1F497D; padding-left: 5px\"><div style=\"margin: 0px\"><p>De : Labo</p></div></td>"
         "</tr></table><p>après</p>"_qs},
        {"a quote as web mail writes it",
         u"<blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px 0.8ex;border-left:1px solid rgb(204,204,204);padding-left:1ex;color:#500050\">Madame</blockquote>"_qs,
         u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"border-collapse: collapse\"><tr>"
         "<td style=\"border-left: 1px solid rgb(204,204,204); padding-left: 8px\">"
         "<blockquote class=\"gmail_quote\" style=\"margin: 0px; color: #500050\">Madame</blockquote></td></tr></table>"_qs},
        {"a quote's own margins above and below",
         u"<blockquote style=\"border-left: 2px #ccc solid\">x</blockquote>"_qs,
         u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"border-collapse: collapse; margin-top: 12px; margin-bottom: 12px\">"
         "<tr><td style=\"border-left: 2px solid #ccc\"><blockquote style=\"margin: 0px\">x</blockquote></td></tr></table>"_qs},
        {"a quote without a bar", u"<blockquote type=\"cite\">x</blockquote>"_qs, u"<blockquote>x</blockquote>"_qs},
        {"a bar taken away", u"<div style=\"border-left: 1px solid red; border-left-style: none\">x</div>"_qs,
         u"<div style=\"border-left: 1px solid red; border-left-style: none\">x</div>"_qs},
    });

    // Each level of a thread a bar, up to five; deeper quotes are indented.
    const QString level = u"<blockquote style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\">Message %1 : œdème ≥ 5 µg/l. "_qs;
    QString thread;
    for (int i = 0; i < 8; ++i)
        thread += level.arg(i);
    const zelto::CleanPage nested = CleanMailPage(thread);
    EXPECT_FALSE(nested.large);
    EXPECT_EQ(nested.html.count(u"border-left: 1px solid #ccc"_qs), 5);
    EXPECT_EQ(nested.html.count(u"<blockquote"_qs), 8);

    // A long thread keeps its outer bars within the bound of Qt's work on tables.
    QString longThread;
    for (int i = 0; i < 10; ++i)
        longThread += level.arg(i) + repeated(u"<p>Bonjour docteur, voici les résultats du jour de Mme Łukasz.</p>"_qs, 60);
    const zelto::CleanPage thread10 = CleanMailPage(longThread);
    EXPECT_FALSE(thread10.large);
    EXPECT_GE(thread10.html.count(u"border-left: 1px solid #ccc"_qs), 2);
    EXPECT_EQ(thread10.html.count(u"Bonjour docteur"_qs), 600);

    // What a quote holds is laid out again for each bar around it: its paragraphs, rules, lines,
    // items and cells count with its words. Quotes whose bars would cost too much go without
    // them, every word kept, on Qt's road; a short quote beside keeps its bar.
    const QString reply = u"<div style=\"border-left:solid #1F497D 1.5pt;padding-left:4pt\"><p>De : Labo</p></div>"_qs;
    const QString bar = u"<blockquote style=\"border-left:2px solid #ccc;padding-left:1ex\">"_qs;
    const struct {
        const char *name;
        QString inside, unit;
        int units;
    } costly[] = {
        {"rules", repeated(u"<hr>"_qs, 20000), u"<hr>"_qs, 20000},
        {"empty paragraphs", repeated(u"<p>&nbsp;</p>"_qs, 8000), u"<p>"_qs, 8000 + 2},
        {"line breaks", repeated(u"<p>"_qs + repeated(u"x<br>"_qs, 1000) + u"</p>"_qs, 4), u"<br>"_qs, 4000},
        {"list items", repeated(u"<ul>"_qs + repeated(u"<li>x</li>"_qs, 1400) + u"</ul>"_qs, 3), u"<li>"_qs, 4200},
        {"lines of a <pre>", u"<pre>"_qs + repeated(u"x\n"_qs, 20000) + u"</pre>"_qs, u"x\n"_qs, 20000},
        {"lines a sheet keeps", u"<style>.w{white-space:pre}</style><div class=\"w\">"_qs + repeated(u"x\n"_qs, 20000) + u"</div>"_qs,
         u"x\n"_qs, 20000},
        {"blocks of the sheet", u"<style>x-item{display:block}</style>"_qs + repeated(u"<x-item>x</x-item>"_qs, 8000), u"<div>x</div>"_qs, 8000},
        {"cells", repeated(u"<table border=1><tr><td>x</td><td>y</td></tr></table>"_qs, 1000), u"<td>"_qs, 2000},
    };
    for (const auto &c : costly) {
        SCOPED_TRACE(c.name);
        const zelto::CleanPage clean =
            CleanMailPage(reply + repeated(bar, 5) + c.inside + repeated(u"</blockquote>"_qs, 5) + u"<p>FIN</p>"_qs);
        EXPECT_FALSE(clean.large);
        EXPECT_EQ(clean.html.count(u"<td style=\"border-left: 2px solid #1F497D"_qs), 1) << "the short quote's bar";
        EXPECT_EQ(clean.html.count(u"<td style=\"border-left: 2px solid #ccc"_qs), 0);
        EXPECT_EQ(clean.html.count(c.unit), c.units);
        EXPECT_TRUE(clean.html.contains(u"FIN"_qs));
    }
    // What the page's sheet hides is not laid out: the quote holding it keeps its bar.
    const zelto::CleanPage hiddenInside = CleanMailPage(u"<style>.mobile { display: none }</style>"_qs + bar +
                                                        u"<p>Bonjour</p><div class=\"mobile\">"_qs + repeated(u"<hr>"_qs, 20000) +
                                                        u"</div></blockquote>"_qs);
    EXPECT_EQ(hiddenInside.html.count(u"<td style=\"border-left: 2px solid #ccc"_qs), 1);
    EXPECT_EQ(hiddenInside.html.count(u"<hr>"_qs), 0);
}

// Whether the page's own style sheets leave an element shown, weighed as a desktop browser
// weighs them: importance, the element's own style, specificity, order, and media queries for a
// desktop window. When a rule the cascade cannot weigh may show it, it is shown.
TEST(PageClean, ThePagesSheetsDecideWhatIsHidden)
{
    struct Case {
        const char *name;
        QString sheet, body;
        bool shown; // of "texte"
    };
    const QString inlineHidden = u"<div class=\"x\" style=\"display:none\">texte</div>"_qs;
    const QString column = u"<table><tr><td>a</td><td class=\"x\" style=\"display:none;max-height:0;overflow:hidden\">texte</td></tr></table>"_qs;
    const Case cases[] = {
        {"an important rule shows it", u".x { display: block !important }"_qs, inlineHidden, true},
        {"its own style wins over a plain rule", u".x { display: block }"_qs, inlineHidden, false},
        {"its own important style wins over an important rule", u".x { display: block !important }"_qs,
         u"<div class=\"x\" style=\"display:none !important\">texte</div>"_qs, false},
        {"in a block for the screen", u"@media screen { .x { display: block !important } }"_qs, inlineHidden, true},
        {"a column revealed on a wide window",
         u"@media screen and (min-width: 600px) { .x { display: table-cell !important; max-height: none !important; overflow: visible !important } }"_qs,
         column, true},
        {"a column shown but still of no height",
         u"@media screen and (min-width: 600px) { .x { display: block !important } }"_qs,
         u"<div class=\"x\" style=\"display:none;max-height:0;overflow:hidden\">texte</div>"_qs, false},
        {"a copy for small screens", u"@media only screen and (max-width: 600px) { .x { display: block !important } }"_qs, inlineHidden, false},
        {"a range of widths", u"@media (width >= 1024px) and (orientation: landscape) { .x { display: block !important } }"_qs, inlineHidden, true},
        {"print", u"@media print { .x { display: block !important } }"_qs, inlineHidden, false},
        {"the dark scheme", u"@media (prefers-color-scheme: dark) { .x { display: block !important } }"_qs, inlineHidden, false},
        {"a sheet for print", u"</style><style media=\"print\">.x { display: block !important }"_qs, inlineHidden, false},
        {"a rule hides it", u".x { display: none }"_qs, u"<p class=\"x\">texte</p>"_qs, false},
        {"its own style shows what a rule hides", u".x { display: none }"_qs, u"<p class=\"x\" style=\"display:block\">texte</p>"_qs, true},
        {"a later rule of the same weight", u".x { display: none !important } .x { display: block !important }"_qs,
         u"<p class=\"x\">texte</p>"_qs, true},
        {"a rule of more weight before", u"#i.x { display: none } .x { display: block }"_qs, u"<p id=\"i\" class=\"x\">texte</p>"_qs, false},
        {"through the elements around it", u"td > div .x, .y ~ .x { display: block !important }"_qs,
         u"<p class=\"y\"></p><span class=\"x\" style=\"display:none\">texte</span>"_qs, true},
        {"a selector that does not match", u"table .x { display: block !important }"_qs, inlineHidden, false},
        {"a state the page is never in", u".x:hover, a:focus .x { display: block !important }"_qs, inlineHidden, false},
        {"a pseudo-element's own display", u".x::before { display: block !important }"_qs, inlineHidden, false},
        {"a selector not read here may show it", u"div.x:nth-child(1) { display: block !important }"_qs, inlineHidden, true},
        {"a selector not read here never hides", u"p:nth-child(1) { display: none !important }"_qs, u"<p>texte</p>"_qs, true},
        {"a condition not known here may show it", u"@supports (display: grid) { .x { display: block !important } }"_qs, inlineHidden, true},
        {"a rule under a media query not known here", u"@media (-ms-high-contrast: active) { .x { display: none } }"_qs,
         u"<p class=\"x\">texte</p>"_qs, true},
        {"not the element", u".x:not(div) { display: block !important }"_qs, inlineHidden, false},
        {"an escaped class", u".md\\:bloc { display: block !important }"_qs,
         u"<div class=\"md:bloc\" style=\"display:none\">texte</div>"_qs, true},
        {"a rule with a selector no browser reads is void", u".x, .y:nonsense { display: block !important }"_qs, inlineHidden, false},
        {"attributes", u"div[class^=\"x\"][style*=\"none\" i] { display: block !important }"_qs, inlineHidden, true},
        {"a part found after a false start", u"[title*=\"aab\"] { display: none }"_qs, u"<p title=\"xaaab\">texte</p>"_qs, false},
        {"a part whatever its case", u"[title*=\"BIOLOGIE\" i] { display: none }"_qs,
         u"<p title=\"Compte rendu de biologie\">texte</p>"_qs, false},
        {"a part of another case", u"[title*=\"BIOLOGIE\"] { display: none }"_qs, u"<p title=\"Compte rendu de biologie\">texte</p>"_qs, true},
        {"a word of a list", u"[data-x~=\"b\"] { display: none }"_qs, u"<p data-x=\"a  b\tc\">texte</p>"_qs, false},
        {"a sheet of another type", u"</style><style type=\"text/x-template\">.x { display: none }"_qs, u"<p class=\"x\">texte</p>"_qs, true},
        {"a sheet of CSS in capitals", u"</style><style type=\"TEXT/CSS\">.x { display: none }"_qs, u"<p class=\"x\">texte</p>"_qs, false},
        {"a sheet of an empty type", u"</style><style type=\"\">.x { display: none }"_qs, u"<p class=\"x\">texte</p>"_qs, false},
        {"a comment in a selector parts nothing", u".a/**/.b { display: none }"_qs, u"<div class=\"a\"><p class=\"b\">texte</p></div>"_qs, true},
        {"... as one compound", u".a/* x */.b { display: none }"_qs, u"<p class=\"a b\">texte</p>"_qs, false},
        {"... between two names it is no selector", u"div/**/p { display: none }"_qs, u"<div><p>texte</p></div>"_qs, true},
        {"a comment in a value parts it", u".x { display:/* c */none }"_qs, u"<p class=\"x\">texte</p>"_qs, false},
        {"no comment in a string", u".x { font-family: \"/*\"; display: none } .y { color: red }"_qs, u"<p class=\"x\">texte</p>"_qs, false},
        {"a padding below of the sheet", u".x { padding-bottom: 20px }"_qs,
         u"<div class=\"x\" style=\"max-height:0;overflow:hidden\">texte</div>"_qs, true},
        {"a later padding of none", u".x { padding: 0 0 20px } .x { padding-bottom: 0 }"_qs,
         u"<div class=\"x\" style=\"max-height:0;overflow:hidden\">texte</div>"_qs, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = u"<!DOCTYPE html><html><head><style>"_qs + c.sheet + u"</style></head><body><p>avant</p>"_qs + c.body + u"</body></html>"_qs;
        const QString clean = body(html);
        EXPECT_EQ(clean.contains(u"texte"_qs), c.shown) << clean.toStdString();
        EXPECT_TRUE(clean.contains(u"avant"_qs));
    }
    // Without a doctype a class is matched whatever its case, as browsers do then.
    EXPECT_TRUE(body(u"<style>.X { display: block !important }</style><div class=\"x\" style=\"display:none\">texte</div>"_qs).contains(u"texte"_qs));
    EXPECT_FALSE(body(u"<!DOCTYPE html><style>.X { display: block !important }</style><div class=\"x\" style=\"display:none\">texte</div>"_qs)
                     .contains(u"texte"_qs));
}

// Media queries as a browser weighs them on a desktop window.
TEST(PageClean, MediaQueriesOfADesktopWindow)
{
    using zelto::pageclean::Holds;
    const struct {
        const char *queries;
        Holds holds;
    } cases[] = {
        {"", Holds::Yes},
        {"screen", Holds::Yes},
        {"only screen and (min-width: 600px)", Holds::Yes},
        {"only screen and (max-width: 600px)", Holds::No},
        {"screen and (max-device-width: 480px), screen and (min-width: 481px)", Holds::Yes},
        {"not print", Holds::Yes},
        {"not screen and (max-width: 600px)", Holds::Yes},
        {"print, speech", Holds::No},
        {"(min-width: 40em) and (max-width: 100em)", Holds::Yes},
        {"(400px <= width <= 700px)", Holds::No},
        {"(-webkit-min-device-pixel-ratio: 2), (min-resolution: 192dpi)", Holds::No},
        {"(prefers-color-scheme: light)", Holds::Yes},
        {"(min-aspect-ratio: 16/9)", Holds::No},
        {"(hover: hover) and (pointer: fine)", Holds::Yes},
        {"(-ms-high-contrast: active)", Holds::Unknown},
        {"(max-width: 600px), (-ms-high-contrast: active)", Holds::Unknown},
        {"not (-ms-high-contrast: active)", Holds::Unknown},
        {"screen yahoo", Holds::No},
        {"(min-width: 600px", Holds::No},
        {"((((((((min-width: 600px))))))))", Holds::Yes},
        {"not (((((((((min-width: 600px)))))))))", Holds::Unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.queries);
        EXPECT_EQ(zelto::pageclean::MediaHolds(QString::fromUtf8(c.queries)), c.holds);
    }
    // Brackets past the bound are not read, however deep.
    EXPECT_EQ(zelto::pageclean::MediaHolds(u"("_qs.repeated(200000) + u"width"_qs + u")"_qs.repeated(200000)), Holds::Unknown);
    EXPECT_EQ(zelto::pageclean::MediaHolds(u"not ("_qs.repeated(200000)), Holds::Unknown);
}

// A sheet's blocks are read in one pass, whatever their depth: a block of rules closes where
// its braces do (what it leaves of a prelude is no rule), one never closed ends with the
// sheet, and blocks of rules nested past their bound are weighed as under a condition not
// known here; one that does not hold holds for none inside it.
TEST(PageClean, BlocksOfRulesAreReadInOnePass)
{
    using zelto::pageclean::Holds;
    using zelto::pageclean::MaxBlockDepth;
    const auto nested = [](const QString &open, int depth, const QString &inside, bool closed = true) {
        return open.repeated(depth) + inside + (closed ? u"}"_qs.repeated(depth) : QString());
    };
    const struct {
        const char *name;
        QString sheet;
        QStringList read; // each rule's selectors and whether its conditions hold: Y, N or ?
    } cases[] = {
        {"blocks of rules and others", u"@font-face { src: x } @media screen { .a { color: red } @supports (x) { .b { } } } .c { }"_qs,
         {u".a Y"_qs, u".b ?"_qs, u".c Y"_qs}},
        {"a block's end ends what it leaves of a prelude", u"@media screen { .a } .b { x: y }"_qs, {u".b Y"_qs}},
        {"... of an at-rule too", u"@media screen { @media print } .b { x: y }"_qs, {u".b Y"_qs}},
        {"a brace a string holds", u"@media screen { .a { content: \"}\" } } .b { }"_qs, {u".a Y"_qs, u".b Y"_qs}},
        {"blocks never closed", u"@media screen { .a { x: y } @media print { .b { x: y }"_qs, {u".a Y"_qs}},
        {"a rule never closed", u"@media screen { .a { x: y"_qs, {u".a Y"_qs}},
        {"within the bound", nested(u"@media screen {"_qs, MaxBlockDepth, u".m { x: y }"_qs), {u".m Y"_qs}},
        {"past the bound", nested(u"@media screen {"_qs, MaxBlockDepth + 1, u".m { x: y }"_qs) + u" .n { }"_qs,
         {u".m ?"_qs, u".n Y"_qs}},
        {"40,000 blocks", nested(u"@media screen{"_qs, 40000, u".m{display:none}"_qs), {u".m ?"_qs}},
        {"200,000 never closed", nested(u"@media screen{"_qs, 200000, u".m{display:none"_qs, false), {u".m ?"_qs}},
        {"under a block that does not hold", nested(u"@media print{"_qs, 40000, u".m{display:block}"_qs), {}},
        {"200,000 braces never closed", u".m"_qs + u"{"_qs.repeated(200000) + u" .n { }"_qs, {u".m Y"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList read;
        zelto::pageclean::ForEachRule(c.sheet, [&read](QStringView selectors, QStringView, Holds holds) {
            read << selectors.toString() + (holds == Holds::Yes ? u" Y"_qs : holds == Holds::No ? u" N"_qs : u" ?"_qs);
        });
        EXPECT_EQ(read, c.read);
    }
}

// Selectors and sheets nested past their bounds are neither read to their depth nor hide
// anything: what they may show is shown, and what is known still decides.
TEST(PageClean, SheetsNestedPastTheirBoundsAreWeighedInDoubt)
{
    using zelto::pageclean::MaxBrackets;
    const auto nots = [](int depth, const QString &inner) {
        return u":not("_qs.repeated(depth) + inner + u")"_qs.repeated(depth);
    };
    const QString hidden = u"<div class=\"b\" style=\"display:none\">texte</div>"_qs;
    const QString plain = u"<p class=\"b\">texte</p>"_qs;
    struct Case {
        const char *name;
        QString sheet, body;
        bool shown; // of "texte"
    };
    const Case cases[] = {
        {":not() 7,000 deep hides nothing", u"p"_qs + nots(7000, u".b"_qs) + u" { display: none }"_qs, plain, true},
        {"... and may show", u"div"_qs + nots(7000, u".b"_qs) + u" { display: block !important }"_qs, hidden, true},
        {":not() as deep as the bound is weighed", u"div"_qs + nots(MaxBrackets, u".x"_qs) + u" { display: block !important }"_qs,
         hidden, false},
        {"... one deeper is not", u"div"_qs + nots(MaxBrackets + 2, u".x"_qs) + u" { display: block !important }"_qs, hidden,
         true},
        {"a known part still decides", u"span"_qs + nots(7000, u".b"_qs) + u" { display: block !important }"_qs, hidden, false},
        {":is() and :has() 7,000 deep", u"div"_qs + u":is("_qs.repeated(7000) + u".b"_qs + u")"_qs.repeated(7000) +
         u", p"_qs + u":has("_qs.repeated(7000) + u"a"_qs + u")"_qs.repeated(7000) + u" { display: block !important }"_qs,
         hidden, true},
        {"... behind a quote of an attribute's value", u"div[data-x=a\"]"_qs + nots(7000, u".b"_qs) +
         u"[data-y=b\"] { display: block !important }"_qs, hidden, true},
        {"40,000 nested @media hide nothing", u"@media screen{"_qs.repeated(40000) + u".b{display:none}"_qs + u"}"_qs.repeated(40000),
         plain, true},
        {"... and may show", u"@media screen{"_qs.repeated(40000) + u".b{display:block!important}"_qs + u"}"_qs.repeated(40000),
         hidden, true},
        {"200,000 blocks never closed", u"@media screen{"_qs.repeated(200000) + u".b{display:none"_qs, plain, true},
        {"brackets in a media query", u"@media "_qs + u"("_qs.repeated(100000) + u"min-width: 1px"_qs + u")"_qs.repeated(100000) +
         u" { .b { display: none } }"_qs, plain, true},
        {"brackets in a value", u".b { display: none; width: "_qs + u"calc("_qs.repeated(100000) + u" }"_qs, plain, false},
        {"comments in a selector", u".b"_qs + u"/**/"_qs.repeated(100000) + u" { display: none }"_qs, plain, false},
        {"a comment never closed", u".b { display: none } /*"_qs + u"{"_qs.repeated(100000), plain, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString clean = body(u"<!DOCTYPE html><style>"_qs + c.sheet + u"</style><p>avant</p>"_qs + c.body);
        EXPECT_EQ(clean.contains(u"texte"_qs), c.shown);
        EXPECT_TRUE(clean.contains(u"avant"_qs));
    }
}

// An element the page's style makes a block keeps its words apart from those around it, as a
// browser draws them (a counter's number above its name).
TEST(PageClean, ABlockOfTheSheetKeepsItsWordsApart)
{
    expectBodies({
        {"a class's block",
         u"<style>.num { display: block }</style><p><span class=\"num\">20</span><span>Praticiens</span></p>"_qs,
         u"<p><div><span class=\"num\">20</span></div><div><span>Praticiens</span></div></p>"_qs},
        {"its own style's block", u"<p>avant<a href=\"x\" style=\"display:block\">lien</a>après</p>"_qs,
         u"<p>avant<div><a href=\"x\">lien</a></div><div>après</div></p>"_qs},
        {"an element of no name", u"<style>x-compteur { display: flex }</style><x-compteur>1200</x-compteur>Consultations"_qs,
         u"<div>1200</div><div>Consultations</div>"_qs},
        {"inline stays inline", u"<style>.num { display: inline-block }</style><span class=\"num\">20</span><span>x</span>"_qs,
         u"<span class=\"num\">20</span><span>x</span>"_qs},
        {"on a small screen only", u"<style>@media (max-width: 480px) { .num { display: block } }</style><span class=\"num\">20</span>x"_qs,
         u"<span class=\"num\">20</span>x"_qs},
    });
}

// Widths of tables and cells are written as Qt reads them (the attribute: it reads no width of
// a style): the page's style's, as a browser weighs it over the attribute, within a maximum.
TEST(PageClean, WidthsOfThePagesStyleAreQts)
{
    const struct {
        const char *name;
        QString html;
        QString expected;
    } cases[] = {
        {"a class's width of a grid", u"<style>.full { width: 100% !important }</style><table class=\"full\" width=\"280\"><tr><td>a<td>b</table>"_qs,
         u"<table class=\"full\" width=\"100%\">"_qs},
        {"a cell's", u"<style>td.montant { width: 140px; text-align: right }</style><table><tr><td>a<td class=\"montant\">b</table>"_qs,
         u"<td class=\"montant\" width=\"140\">"_qs},
        {"its own style's", u"<table style=\"width: 10cm\"><tr><td>a<td>b</table>"_qs, u"width=\"378\""_qs},
        {"within a maximum", u"<table width=\"100%\" style=\"max-width: 600px\"><tr><td>a<td>b</table>"_qs, u"width=\"600\""_qs},
        {"a layout table's frame", u"<style>.container { width: 600px }</style><table class=\"container\" bgcolor=\"#ffffff\"><tr><td>x</table>"_qs,
         u"<table style=\"-qt-table-type: frame\" class=\"container\" bgcolor=\"#ffffff\" width=\"600\">"_qs},
        {"no width", u"<table><tr><td>a<td>b</table>"_qs, u"<table><tbody><tr><td>a</td>"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(body(c.html).contains(c.expected)) << body(c.html).toStdString();
    }
}

// Past its budget the cascade weighs the costliest selectors as unknown: what they would show
// is shown, what they would hide is not hidden.
TEST(PageClean, TheCascadeBeyondItsBudgetShowsWhatItMay)
{
    QString hidden, shown;
    for (int i = 0; i < 3000; ++i) {
        hidden += u"<div class=\"h r%1\" style=\"display:none\"><span>caché%1</span></div>"_qs.arg(i);
        shown += u"<div class=\"h r%1\"><span>montré%1</span></div>"_qs.arg(i);
    }
    const auto page = [](const QString &sheet, const QString &elements) {
        return body(u"<!DOCTYPE html><style>"_qs + sheet + u"</style>"_qs + elements);
    };
    // Each of 3,000 elements walks the siblings before it: 4.5 million steps. Weighed, the
    // first would stay hidden: no sibling stands before it.
    EXPECT_EQ(page(u".h ~ .h { display: block !important }"_qs, hidden).count(u"caché"_qs), 3000);
    EXPECT_EQ(page(u".h ~ .h { display: none !important }"_qs, shown).count(u"montré"_qs), 3000);
    // Of 3,000 rules each for one element, the cheapest (for the first elements, with the
    // fewest siblings before) are weighed, the others show what they may: the first element,
    // with no sibling before, stays hidden.
    QString reveal;
    for (int i = 0; i < 3000; ++i)
        reveal += u".h ~ .h.r%1 { display: block !important }\n"_qs.arg(i);
    const QString revealed = page(reveal, hidden);
    EXPECT_EQ(revealed.count(u"caché"_qs), 2999);
    EXPECT_FALSE(revealed.contains(u"caché0<"_qs));
}

// A selector's work is counted in characters compared, before each comparison, within a match
// too: a class list of any length is read once and each class looked up in it, a part of an
// attribute is searched in one pass. What is weighed is shown or hidden as a browser would;
// past the work, what a rule may show is shown.
TEST(PageClean, SelectorsAreWeighedWithinTheirWork)
{
    const auto words = [](int n, const QString &last) {
        return (u"b "_qs.repeated(n) + last).trimmed();
    };
    struct Case {
        const char *name;
        QString sheet, paragraph;
        bool shown;
    };
    const Case cases[] = {
        {"30,000 classes over a list of 120 K characters", u".a"_qs.repeated(30000) + u" { display: none }"_qs,
         u"<p class=\""_qs + words(60000, u"a"_qs) + u"\">texte</p>"_qs, false},
        {"... that lacks one", u".a"_qs.repeated(30000) + u".c { display: none }"_qs,
         u"<p class=\""_qs + words(60000, u"a"_qs) + u"\">texte</p>"_qs, true},
        {"a list of 730 K characters", u".a"_qs.repeated(180000) + u" { display: none }"_qs,
         u"<p class=\""_qs + words(365000, u"a"_qs) + u"\">texte</p>"_qs, false},
        {"a part of a title of 1 MB, past a match's work", u"[title*=\""_qs + u"x"_qs.repeated(20000) + u"\" i] { display: none }"_qs,
         u"<p title=\""_qs + u"X"_qs.repeated(1 << 20) + u"\">texte</p>"_qs, true},
        {"the beginning of a title of 1 MB", u"[title^=\"glyc\" i] { display: none }"_qs,
         u"<p title=\"Glyc"_qs + u"émie 5 "_qs.repeated(150000) + u"\">texte</p>"_qs, false},
        {"the first word of a language of 1 MB", u"[lang|=\"fr\"] { display: none }"_qs,
         u"<p lang=\"fr-"_qs + u"x"_qs.repeated(1 << 20) + u"\">texte</p>"_qs, false},
        {"the end of a title of 1 MB, past a match's work", u"[title$=\"fin\"] { display: none }"_qs,
         u"<p title=\""_qs + u"x"_qs.repeated(1 << 20) + u"fin\">texte</p>"_qs, true},
        {"a word of a title of 1 MB, past a match's work", u"[title~=\"mot\"] { display: none }"_qs,
         u"<p title=\"mot "_qs + u"x "_qs.repeated(1 << 19) + u"\">texte</p>"_qs, true},
        {"descendants of a class list of 120 K characters", u".a .c .d { display: none }"_qs,
         u"<div class=\""_qs + words(60000, u"a"_qs) + u"\"><div class=\"c\"><p class=\"d\">texte</p></div></div>"_qs, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString clean = body(u"<!DOCTYPE html><style>"_qs + c.sheet + u"</style><p>avant</p>"_qs + c.paragraph);
        EXPECT_EQ(clean.contains(u"texte"_qs), c.shown);
        EXPECT_TRUE(clean.contains(u"avant"_qs));
    }
}

// Qt reads an element's class list again for each class of a compound it tries there: a
// selector of many classes over many elements is priced so, and left out past the budget.
TEST(PageClean, QtsMatchingIsPricedByTheClassesItCompares)
{
    const QString paragraphs = repeated(u"<p class=\"a\">x</p>"_qs, 2000);
    const QString page = CleanMailPage(u"<style>"_qs + u".a"_qs.repeated(500) + u" { color: red } .a { color: blue }</style>"_qs +
                                       paragraphs).html;
    EXPECT_FALSE(page.contains(u".a.a"_qs)) << "2,000 elements tried, 500 classes compared on each";
    EXPECT_TRUE(page.contains(u".a { color: blue }"_qs));
}

// Of a page's sheets the last rules are read, as far as a bound of characters: the earlier are
// not weighed (they lose the cascade to the later), so what they may show is shown, on any
// element, and Qt gets none of them.
TEST(PageClean, OnlyTheLastRulesOfLargeSheetsAreRead)
{
    QString filler;
    for (int i = 0; filler.size() < 2 * zelto::pageclean::MaxSheetChars; ++i)
        filler += u".f%1 { color: red }\n"_qs.arg(i);
    const auto page = [&filler](const QString &early) {
        return CleanMailPage(u"<!DOCTYPE html><style>.tot { color: green } "_qs + early + u"</style><style>"_qs + filler +
                             u".tard { color: blue } .cacheTard { display: none }</style><p class=\"cache\">premier</p>"
                             u"<div style=\"display:none\">second</div><p class=\"cacheTard\">troisième</p>"_qs)
            .html;
    };
    const QString hiding = page(u".cache { display: none }"_qs);
    EXPECT_TRUE(hiding.contains(u"premier"_qs)) << "an unread rule hides nothing";
    EXPECT_FALSE(hiding.contains(u"second"_qs));
    EXPECT_FALSE(hiding.contains(u"troisième"_qs));
    EXPECT_FALSE(hiding.contains(u".tot"_qs));
    EXPECT_TRUE(hiding.contains(u".tard { color: blue }"_qs));
    const QString showing = page(u".montre { display: block !important }"_qs);
    EXPECT_TRUE(showing.contains(u"second"_qs)) << "an unread rule may show it";
    EXPECT_TRUE(showing.contains(u"troisième"_qs));
}

// A page being cleaned where its stop was asked for is abandoned; elsewhere, and before, it is
// cleaned whole.
TEST(PageClean, ACleaningStoppedIsAbandoned)
{
    const QString page = u"<style>.x { display: none }</style><p>Glyc\u00e9mie \u2265 5 \u00b5g/l</p><p class=\"x\">cach\u00e9</p>"_qs;
    std::atomic<bool> stop{false};
    {
        const zelto::CleanStop guard(stop);
        const zelto::CleanPage whole = CleanMailPage(page);
        EXPECT_FALSE(whole.abandoned);
        EXPECT_TRUE(whole.html.contains(u"\u2265 5 \u00b5g/l"_qs));
        stop = true;
        EXPECT_TRUE(CleanMailPage(page).abandoned);
        EXPECT_TRUE(CleanMailPage(u"<table>"_qs.repeated(5000)).abandoned);
    }
    const zelto::CleanPage after = CleanMailPage(page);
    EXPECT_FALSE(after.abandoned) << "the stop holds while its guard lives";
    EXPECT_FALSE(after.html.contains(u"cach\u00e9"_qs));
}

// A sheet of megabytes is read in pieces: what lies across two (a comment, the halves of a
// character, a comment in a selector) reads as in one.
TEST(PageClean, ASheetReadInPiecesReadsAsAWhole)
{
    constexpr int Piece = 64 * 1024;
    for (int shift = 0; shift < 12; ++shift) {
        SCOPED_TRACE(shift);
        QByteArray sheet;
        while (sheet.size() < Piece - 200)
            sheet += ".f { color: red }\n";
        sheet += QByteArray(Piece - 6 - shift - sheet.size(), ' ');
        sheet += "/*\xc3\xa9}{*/.x/**/.y { display: none }";
        const QString clean = body(u"<!DOCTYPE html><style>"_qs + QString::fromUtf8(sheet) +
                                   u"</style><p class=\"x y\">caché</p><div class=\"x\"><p class=\"y\">montré</p></div>"_qs);
        EXPECT_FALSE(clean.contains(u"caché"_qs));
        EXPECT_TRUE(clean.contains(u"montré"_qs));
    }
}

// Every form CSS writes a colour in is read as a browser reads it, text and background alike,
// and written in the form Qt reads (`#rrggbb`, `#aarrggbb`): Qt paints a colour it cannot read
// black. Attributes are read by HTML's own rules ("ffffff" without its '#' is white).
TEST(PageClean, ColoursAreReadAsCssReadsThem)
{
    using Kind = zelto::CssColour::Kind;
    const QHash<QString, QString> custom = {{u"--fond"_qs, u"#0b5394"_qs}, {u"--alias"_qs, u"var(--fond)"_qs}, {u"--ring"_qs, u"var(--ring)"_qs}};
    const zelto::CustomProperties lookup = [&custom](QStringView name) { return custom.value(name.toString()); };
    const struct {
        const char *value;
        const char *written; // empty: no colour
        Kind kind = Kind::Colour;
    } cases[] = {
        {"#0B5394", "#0b5394"},
        {"#abc", "#aabbcc"},
        {"#abc8", "#88aabbcc"},
        {"#0b539480", "#800b5394"},
        {"rgb(11, 83, 148)", "#0b5394"},
        {"RGB(11,83,148)", "#0b5394"},
        {"rgba(11, 83, 148, 0.5)", "#800b5394"},
        {"rgba(11, 83, 148, 50%)", "#800b5394"},
        {"rgb(11 83 148)", "#0b5394"},
        {"rgb(11 83 148 / 0.5)", "#800b5394"},
        {"rgb(11 83 148 / 100%)", "#0b5394"},
        {"rgb(100%, 50%, 0%)", "#ff8000"},
        {"rgb(1, 2, 300)", "#0102ff"},
        {"rgb(12.6, 0, 0)", "#0d0000"},
        {"hsl(120, 100%, 25%)", "#008000"},
        {"hsla(120, 100%, 25%, 0.5)", "#80008000"},
        {"hsl(120deg 100% 25%)", "#008000"},
        {"hsl(0.5turn 100% 50%)", "#00ffff"},
        {"hwb(0 0% 0%)", "#ff0000"},
        {"navy", "#000080"},
        {"RebeccaPurple", "#663399"},
        {"transparent", "#00000000"},
        {"var(--fond)", "#0b5394"},
        {"var(--alias)", "#0b5394"},
        {"var(--absent, #c62828)", "#c62828"},
        {"var(--absent)", "", Kind::None},
        {"var(--ring)", "", Kind::None},
        {"currentColor", "", Kind::Current},
        {"inherit", "", Kind::Inherit},
        {"unset", "", Kind::Unset},
        {"initial", "", Kind::Initial},
        {"rgb(11, 83)", "", Kind::None},
        {"#12345", "", Kind::None},
        {"bleu", "", Kind::None},
        {"expression(alert(1))", "", Kind::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const zelto::CssColour read = zelto::ReadCssColour(QString::fromUtf8(c.value), lookup);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.isColour() ? zelto::QtColour(read.colour) : QString(), QString::fromUtf8(c.written));
    }

    // A background: its colour, a gradient's first colour drawn over it, a picture left out.
    const struct {
        const char *value;
        const char *painted, *colour;
    } backgrounds[] = {
        {"#222222 url(https://exemple.fr/fond.jpg) no-repeat center / cover", "#222222", "#222222"},
        {"url(fond.jpg) repeat-x rgb(34 34 34)", "#222222", "#222222"},
        {"linear-gradient(to bottom, #1e3c72, #2a5298)", "#1e3c72", ""},
        {"linear-gradient(45deg, rgba(106, 27, 154, 1) 0%, #283593 100%), #ffffff", "#6a1b9a", "#ffffff"},
        {"-webkit-gradient(linear, left top, left bottom, from(#0b6445), to(#000000))", "#0b6445", ""},
        {"url(fond.jpg)", "", ""},
        {"none", "", ""},
    };
    for (const auto &b : backgrounds) {
        SCOPED_TRACE(b.value);
        const auto written = [&b](zelto::Layer layer) {
            const zelto::CssColour read = zelto::ReadBackground(QString::fromUtf8(b.value), {}, layer);
            return read.isColour() ? zelto::QtColour(read.colour) : QString();
        };
        EXPECT_EQ(written(zelto::Layer::Painted), QString::fromUtf8(b.painted));
        EXPECT_EQ(written(zelto::Layer::Colour), QString::fromUtf8(b.colour));
    }

    // Attributes by HTML's rules.
    const struct {
        const char *value;
        const char *written;
    } attributes[] = {
        {"#FFF", "#ffffff"}, {"ffffff", "#ffffff"}, {"#0b5394", "#0b5394"}, {"Navy", "#000080"},
        {"transparent", ""}, {"", ""}, {"chucknorris", "#c00000"}, {"rgb(255,255,255)", "#005025"},
    };
    for (const auto &a : attributes) {
        SCOPED_TRACE(a.value);
        const QColor read = zelto::ReadColourAttribute(QString::fromUtf8(a.value));
        EXPECT_EQ(read.isValid() ? zelto::QtColour(read) : QString(), QString::fromUtf8(a.written));
    }

    // What the clean page writes is in the form Qt reads: a frame's colour, a cell's, a font's,
    // the body's text (which Qt reads no other way).
    const QString page = CleanMailPage(u"<body text=f0f0f0 bgcolor=202020><center style=\"background-color:rgb(241,241,241)\">"
                                       "<table width=600><tr><td bgcolor=\"rgb(255 255 255)\">cellule <font color=\"ff0000\">rouge</font>"
                                       "</table></center>"_qs).html;
    EXPECT_TRUE(page.contains(u"bgcolor=\"#f1f1f1\""_qs)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"<body bgcolor=\"#202020\" style=\"color: #f0f0f0\">"_qs)) << page.toStdString();
    EXPECT_TRUE(page.contains(u"<font color=\"#ff0000\">"_qs)) << page.toStdString();
    EXPECT_FALSE(page.contains(u"rgb("_qs)) << page.toStdString();
}
