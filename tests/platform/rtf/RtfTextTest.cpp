// RTF as word processors write it, read back as the text the user sees: every character,
// blank, tab, cell and line where the writer put it.
#include "platform/rtf/Rtf2HTML.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/TextControl.h"
#include "support/DocumentLook.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextList>
#include <gtest/gtest.h>

namespace {

using zelto::TextControl;

struct Case {
    const char *name;
    const char *rtf;      // a file of the fixtures when it ends with ".rtf"
    const char *expected; // a file of the fixtures when it ends with ".txt"; else the text
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(ZELTO_FIXTURES_DIR "/rtf/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

bool isFile(const char *s, const char *ext) { return QByteArray(s).endsWith(ext); }

// The word processor's own text export: UTF-8 with a byte order mark, LF line ends, a last
// line end.  It lays a list item's label out after four blanks a level and one blank after it;
// the view shows the label as its writer wrote it, with the tab that follows it.
QString expectedText(const Case &c)
{
    if (!isFile(c.expected, ".txt")) return QString::fromUtf8(c.expected);
    QString t = QString::fromUtf8(fixture(c.expected));
    if (t.startsWith(QChar(0xfeff))) t.remove(0, 1);
    // Empty paragraphs at the very end are not shown.
    while (t.endsWith(u'\n')) t.chop(1);
    static const QRegularExpression label(QStringLiteral("^(?:    )+(\\d+[.)]|[a-z][.)]|\u2022) "),
                                          QRegularExpression::MultilineOption);
    return t.replace(label, QStringLiteral("\\1\t"));
}

QString rtfOf(const Case &c)
{
    return isFile(c.rtf, ".rtf") ? zelto::fromAnsi(fixture(c.rtf)) : QString::fromUtf8(c.rtf);
}

// The text of a page as a view shows it: paragraphs, cells and line breaks each end a line,
// a bulleted item begins with its bullet.
QString shownText(const QString &page)
{
    TextControl view;
    zelto::SetPage(&view, zelto::ReadContent(zelto::PageContent::of(page, true)));
    QStringList lines = view.Text().split(QStringLiteral("\r\n"));
    if (lines.size() != view.document()->blockCount()) return view.Text();
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        if (b.textList()) lines[b.blockNumber()].prepend(QStringLiteral("\u2022\t"));
    return lines.join(u'\n').replace(QChar(11), u'\n');
}

// Hand-written documents as simple editors write them: each line ends with a line end,
// control words run into the text.
#define HEAD "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs22 "

const Case kCases[] = {
    // Written by a word processor, with its own text export as the expected text
    {"Typography", "typographie.rtf", "typographie.txt"},
    {"Table", "tableau.rtf", "tableau.txt"},
    {"HeaderFooterFields", "entete-pied.rtf", "entete-pied.txt"},
    // Written by AbiWord (from a page) and by pandoc (from Markdown): a link's text in its
    // field's result, numbered and bulleted lists, tables
    {"AbiWord", "compte-rendu-abiword.rtf", "compte-rendu-abiword.txt"},
    {"Pandoc", "compte-rendu-pandoc.rtf", "compte-rendu-pandoc.txt"},
    // By hand, in the WordPad way: groups in groups, a colour table without red, an escape
    // split by a line end, lists, a row whose first cell lacks \\intbl; and lists with their
    // list table, each number written beside its item
    {"GroupsAndLists", "groupes-listes.rtf", "groupes-listes.txt"},
    {"NumberedLists", "listes-numerotees.rtf", "listes-numerotees.txt"},
    // Word and WordPad, each beside LibreOffice's own reading where it reads them right: it
    // gives the text of a symbol font as private characters, leaves text boxes out, shows
    // \upr's ANSI copy beside its Unicode one, makes two breaks of an escaped CR LF and text of
    // a blank before "\fonttbl"; the expected texts have what the screen shows instead.
    // Word 97, Central European: Symbol bullets, "continue" paragraphs, \upr
    {"Word97ListsCentralEuropean", "word97-listes-ce.rtf", "word97-listes-ce.txt"},
    // Word 2010: a SYMBOL field with an empty result, text in Symbol, a text box, Wingdings bullets
    {"Word2010Symbols", "word2010-symboles.rtf", "word2010-symboles.txt"},
    // WordPad: Symbol text and bullets, a NUL after the document
    {"WordPadSymbols", "wordpad-symboles.rtf", "wordpad-symboles.txt"},
    // Word 2004 for the Mac, Japanese: \ansicpg10001, Wingdings labels as private characters
    {"Word2004MacJapanese", "word2004-mac-japonais.rtf", "word2004-mac-japonais.txt"},
    // A generator of its own: "{ \fonttbl", line ends written as \'0d \'0a, a trailer
    {"GeneratorLineEnds", "generateur-fins-de-ligne.rtf", "generateur-fins-de-ligne.txt"},
    // Values that other writers' RTF must keep, beside LibreOffice's reading: a label ending
    // in \uN leaves the item's first character; "\*" inside a group hides nothing; a number
    // written beside its item is counted; the copy of nested tables for older readers is none
    {"UnicodeLabels", "etiquettes-unicode.rtf", "etiquettes-unicode.txt"},
    {"StarInsideAGroup", "etoile-dans-un-groupe.rtf", "etoile-dans-un-groupe.txt"},
    {"WrittenNumberCounted", "numero-ecrit-compte.rtf", "numero-ecrit-compte.txt"},
    {"NoNestedTablesCopy", "sans-tableaux-imbriques.rtf", "sans-tableaux-imbriques.txt"},
    // By hand, as Word writes them (LibreOffice's text export shows all of it): a tracked
    // change's deleted text, hidden text and a hidden paragraph end, a font of the symbol
    // charset under a name of its own, a bookmark among the stand-ins of a \uN
    {"HiddenAndDeletedText", "texte-masque-et-revisions.rtf", "texte-masque-et-revisions.txt"},
    // The numbering given before a group holding a \pard holds after it; an empty paragraph
    // between items leaves the count as it is
    {"NumbersAfterGroups", "numeros-apres-groupes.rtf", "numeros-apres-groupes.txt"},
    // Headings of outline levels that show no number (LibreOffice's blank label, levels of
    // \levelnfc255) have no label, a bulleted item beside them keeps its bullet; LibreOffice's
    // text export indents the headings by their level, which the expected text leaves out
    {"OutlineLevelWithoutNumber", "titres-sans-numero.rtf", "titres-sans-numero.txt"},
    // LibreOffice leaves out a label without numbering; the view shows it as an item
    {"UnicodeLabelClosedAtOnce", HEAD "{\\pntext\\u8805}5 mmol\\par\r\n}", "\u2022\t5 mmol"},
    // Control symbols are two characters: the text after them stays
    {"ControlSymbols", HEAD "Dose\\~: 5\\~mg/l\\~; \\'ab\\~texte\\~\\'bb\\par\r\nc\\-d e\\_f \\{\\}\\\\\\par\r\n}",
     "Dose\u00a0: 5\u00a0mg/l\u00a0; \u00ab\u00a0texte\u00a0\u00bb\nc\u00add e\u2011f {}\\"},
    // A source line's first blanks are text
    {"BlanksAfterLineEnds", HEAD "Gras\r\n {\\b italique}\r\n   fin\\par\r\n   Retrait\\par\r\n}",
     "Gras italique   fin\n   Retrait"},
    {"TabsAndBlankRuns", HEAD "\\tab a  b\\tab\\tab c   \\par\r\n}", "\ta  b\t\tc   "},
    {"LineWordBreaksTheLine", HEAD "Ligne un\\line ligne deux\\page Suite\\sect Fin\\par\r\n}",
     "Ligne un\nligne deux\nSuite\nFin"},
    {"NamedCharacters",
     HEAD "\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\emspace\\enspace x\\par\r\n}",
     "\u2014\u2013\u2018\u2019\u201c\u201d\u2022\u2003\u2002x"},
    {"RowsAndCells",
     HEAD "Avant\\par\r\n\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl Glyc\\'e9mie\\cell 5,2\\cell 4,1 - 5,9\\cell\\row\r\n"
          "\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl Ur\\'e9e\\cell\\cell 0,15\\cell\\row\r\n\\pard Apr\\'e8s\\par\r\n}",
     "Avant\nGlyc\u00e9mie\n5,2\n4,1 - 5,9\nUr\u00e9e\n\n0,15\nApr\u00e8s"},
    // Code pages of \'xx: the document's, then the font's charset
    {"DocumentCodePage1250", "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\f0 \\'a3ukasz \\'bf\\'f3\\'b3\\'e6\\par}",
     "\u0141ukasz \u017c\u00f3\u0142\u0107"},
    {"FontCharset1251",
     "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset204 Arial;}}"
     "\\f0 caf\\'e9 {\\f1 \\'c6\\'e0\\'ed\\'ed\\'e0} caf\\'e9\\par}",
     "caf\u00e9 \u0416\u0430\u043d\u043d\u0430 caf\u00e9"},
    {"MacCodePage", "{\\rtf1\\mac\\deff0{\\fonttbl{\\f0\\fnil Geneva;}}\\f0 \\'8ed\\'8fme\\par}", "\u00e9d\u00e8me"},
    // The Mac's Japanese is Shift-JIS; a Mac code page the charsets lack reads as the Mac's
    // own, any other unknown one leaves the document in Windows-1252
    {"MacJapaneseCodePage", "{\\rtf1\\ansi\\ansicpg10001\\deff0{\\fonttbl{\\f0\\fnil Osaka;}}\\f0 \\'93\\'fa\\'96\\'7b\\par}",
     "\u65e5\u672c"},
    {"MacCodePageTheCharsetsLack", "{\\rtf1\\ansi\\ansicpg10079\\deff0{\\fonttbl{\\f0\\fnil Geneva;}}\\f0 \\'8ed\\'8fme\\par}",
     "\u00e9d\u00e8me"},
    {"UnknownCodePage", "{\\rtf1\\ansi\\ansicpg1361\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\f0 caf\\'e9\\par}", "caf\u00e9"},
    {"ShiftJisPairs", "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil\\fcharset128 MS Gothic;}}\\f0 \\'93\\'fa\\'96\\'7b\\par}",
     "\u65e5\u672c"},
    // Groups that are no body text; a footnote's text after its paragraph
    {"SkippedGroups",
     HEAD "{\\header En-t\\'eate}{\\footer Pied}{\\field{\\fldinst PAGE}{\\fldrslt 3}} pages{\\*\\bkmkstart x}\\par\r\n}",
     "3 pages"},
    {"Footnote", HEAD "Texte\\chftn{\\footnote\\pard\\chftn  Une note.}\\par\r\nSuite\\par\r\n}",
     "Texte1\n1 Une note.\nSuite"},
    {"BinaryDataSkipped", HEAD "a{\\*\\blipuid x}{\\pict\\bin6 }}}{{b}c\\par\r\n}", "ac"},
};

class RtfText : public ::testing::TestWithParam<Case> {};

// The composer's "+H" page, for a reader that keeps blanks: a no-break space the reader
// writes for a leading blank reads as a blank, as any other; a list item shows its bullet as
// a browser shows it.
TEST_P(RtfText, AsHtmlForMail)
{
    const Case &c = GetParam();
    const QString html = Rtf2HTML::RtfToHtml(rtfOf(c), QStringLiteral("+H"));
    // Each item a list, the text after it up to the next block a block (as a browser lays it
    // out; Qt would make two paragraphs of an inline element with a line break after a list).
    static const QRegularExpression afterList(QStringLiteral("</ul>((?:(?!<ul>|</?table|</?tr|</?td).)+)"),
                                              QRegularExpression::DotMatchesEverythingOption);
    const QString page = QStringLiteral("<div style=\"white-space:pre-wrap\">") +
                         QString(html)
                             .replace(QStringLiteral("<li>"), QStringLiteral("<ul><li>"))
                             .replace(QStringLiteral("</li>"), QStringLiteral("</li></ul>"))
                             .replace(afterList, QStringLiteral("</ul><div>\\1</div>")) +
                         QStringLiteral("</div>");
    EXPECT_EQ(shownText(page).replace(QChar::Nbsp, u' ').toStdString(),
              expectedText(c).replace(QChar::Nbsp, u' ').toStdString())
        << html.toStdString();
}

// The page the views and the composer show, blank for blank.
TEST_P(RtfText, AsShownPage)
{
    const Case &c = GetParam();
    const QString page = zelto::RtfPage(rtfOf(c));
    EXPECT_EQ(shownText(page).toStdString(), expectedText(c).toStdString()) << page.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Documents, RtfText, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// What the reader sees after a group inside a group: the emphasis, size, font and colour of
// the text around it, as the view shows them.
TEST(RtfLook, FormattingAfterNestedGroups)
{
    TextControl view;
    ASSERT_TRUE(view.LoadFromMemory(fixture("groupes-listes.rtf"), TextControl::Format::Rtf));
    const QStringList runs = zelto::testing::textLooks(*view.document());
    const char *const expected[] = {
        "gras : Calibri w700",     "gras-italique: Calibri w700 i", " encore-gras: Calibri w700", " normal: Calibri",
        "grand : Calibri +3",      "x: Calibri w700 +3",            " encore-grand: Calibri +3",  " normal : Calibri",
        "fixe : Courier New",      "gras: Courier New w700",        " encore-fixe: Courier New",  " retour: Calibri",
        "Glyc\u00e9mie normale: #00ff00 Calibri", "cr\u00e9atinine \u00e9lev\u00e9e: #ff0000 Calibri",
        "note: #0000ff Calibri",   "serveur du laboratoire: #0000ff Calibri",
        // Cells and what follows the table keep the document's font
        "Examen: Calibri",         "5,2: Calibri",                  "Fin: Calibri",
    };
    for (const char *run : expected)
        EXPECT_TRUE(runs.contains(QString::fromUtf8(run))) << run << "\n" << runs.join(u'\n').toStdString();
}

} // namespace
