// RTF as word processors write it, read back as the text the user sees: every character,
// blank, tab, cell and line where the writer put it.
#include "platform/rtf/Rtf2HTML.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/PageRoad.h"
#include "platform/textcontrol/TextControl.h"

#include <QFile>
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
// line end.
QString expectedText(const Case &c)
{
    if (!isFile(c.expected, ".txt")) return QString::fromUtf8(c.expected);
    QString t = QString::fromUtf8(fixture(c.expected));
    if (t.startsWith(QChar(0xfeff))) t.remove(0, 1);
    if (t.endsWith(u'\n')) t.chop(1);
    return t;
}

QString rtfOf(const Case &c)
{
    return isFile(c.rtf, ".rtf") ? zelto::fromAnsi(fixture(c.rtf)) : QString::fromUtf8(c.rtf);
}

// The text of a page as a view shows it: paragraphs, cells and line breaks each end a line.
QString shownText(const QString &page)
{
    TextControl view;
    zelto::SetPage(&view, zelto::ReadContent(zelto::PageContent::of(page, true)));
    return view.Text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar(11), u'\n');
}

// Hand-written documents as simple editors write them: each line ends with a line end,
// control words run into the text.
#define HEAD "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs22 "

const Case kCases[] = {
    // Written by a word processor, with its own text export as the expected text
    {"Typography", "typographie.rtf", "typographie.txt"},
    {"Table", "tableau.rtf", "tableau.txt"},
    {"HeaderFooterFields", "entete-pied.rtf", "entete-pied.txt"},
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
// writes for a leading blank reads as a blank, as any other.
TEST_P(RtfText, AsHtmlForMail)
{
    const Case &c = GetParam();
    const QString html = Rtf2HTML::RtfToHtml(rtfOf(c), QStringLiteral("+H"));
    const QString page = QStringLiteral("<div style=\"white-space:pre-wrap\">") + html + QStringLiteral("</div>");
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
