#include "platform/rtf/Rtf2HTML.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *name;
    const char *rtf;
    const char *options;
    const char *html;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Font and colour tables shared by several cases.
#define FONTS "{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil{\\*\\panose 0}Symbol;}{\\f2\\fmodern{\\*\\panose 0}Courier New;}}"
#define COLOURS "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"

const Case kCases[] = {
    // Formatting codes
    {"FontBoldParagraph", "{\\rtf1" FONTS "\\f0\\fs20 Hello \\b world\\b0 !\\par Next}", "",
     "<font face=\"Arial\" size=2>Hello <b>world</b>!<br>Next</font>"},
    {"BoldTwiceWritesTwice", "\\b\\b x", "", "<b><b>x</b></b>"},
    {"BoldWhileWrittenRequestsNothing", "\\b x\\b y", "", "<b>xy</b>"},
    {"BoldItalicAfterParagraph", "a\\par\\b\\i x", "", "a<br><b><i>x</i></b>"},
    {"BoldItalicAfterPard", "\\pard\\b\\i x", "", "<b><i>x</i></b>"},
    {"BoldItalicMidParagraph", "a\\b\\i x", "", "a<b><i>x</i></b>"},
    {"BoldEndReopensItalic", "\\b a\\i b\\b0 c", "", "<b>a<i>b</i></b><i>c</i>"},
    {"ItalicEnd", "\\i a\\i0 b", "", "<i>a</i>b"},
    {"UnderlineStrike", "\\ul a\\ulnone\\strike b\\strike0 c", "", "<u>a</u><s>b</s>c"},
    {"SubscriptSuperscript", "H\\sub 2\\nosupersub O m\\super 2\\nosupersub", "", "H<sub>2</sub>O m<sup>2</sup>"},
    {"GroupEndClosesInlineCodes", "{\\b a}b", "", "<b>a</b>b"},
    {"PlainClosesInlineCodes", "\\i a\\plain b", "", "<i>a</i>b"},
    {"ColourFromTable", "{" COLOURS "}\\cf2 x", "", "<font color=\"#0080FF\">x</font>"},
    {"ColourBeyondTableKept", COLOURS "\\cf1 a\\cf5 b\\cf0 c", "",
     "<font color=\"#FF0000\">a<font color=\"#FF0000\">b</font></font>c"},
    // Each tag closes where it was opened
    {"ColourAndUnderlineMidParagraph", COLOURS "a\\ul\\cf1 b\\ulnone c", "",
     "a<u><font color=\"#FF0000\">b</font></u><font color=\"#FF0000\">c</font>"},
    {"ColourThenUnderlineEndingApart", COLOURS "a\\cf1\\ul b\\cf0 c", "",
     "a<font color=\"#FF0000\"><u>b</u></font><u>c</u>"},
    // A group's end gives back the formatting around it
    {"NestedGroupKeepsTheOuterBold", "{\\b gras {\\i gras-italique} encore-gras} fin", "",
     "<b>gras <i>gras-italique</i> encore-gras</b> fin"},
    {"NestedGroupKeepsTheOuterSize", "{\\fs48 grand {\\b x} encore-grand} fin", "",
     "<font size=6>grand <b>x</b> encore-grand</font> fin"},
    {"NestedGroupKeepsTheOuterFontAndColour", COLOURS FONTS "\\f0\\cf1 a{\\f2\\cf2 b}c", "",
     "<font face=\"Arial\" color=\"#FF0000\">a</font><font face=\"Courier New\" color=\"#0080FF\">b</font>"
     "<font face=\"Arial\" color=\"#FF0000\">c</font>"},
    {"GroupTurningBoldOffGivesItBack", "\\b a{\\b0 b}c", "", "<b>a</b>b<b>c</b>"},
    {"PlainInAGroupEndsWithIt", "\\i a{\\plain b}c", "", "<i>a</i>b<i>c</i>"},
    {"CodesAskedInAnEmptyGroupEndWithIt", COLOURS "{\\b\\cf1\\super}x", "", "x"},
    {"SuperscriptEndsWithItsGroup", "m{\\super 2} et H{\\sub 2}O", "", "m<sup>2</sup> et H<sub>2</sub>O"},
    // The colour table: an entry ends at ";", a component left out is 0
    {"ColourWithoutRed", "{\\colortbl;\\green255\\blue0;\\red255\\green0\\blue0;}\\cf1 vert\\cf2 rouge", "",
     "<font color=\"#00FF00\">vert</font><font color=\"#FF0000\">rouge</font>"},
    {"ColourEntryWithoutComponents", "{\\colortbl;\\red255\\green0\\blue0;;\\blue255;}\\cf1 a\\cf2 b\\cf3 c", "",
     "<font color=\"#FF0000\">a</font>b<font color=\"#0000FF\">c</font>"},
    {"ColourTableWithoutAutomaticEntry", "{\\colortbl\\red0\\green0\\blue0;\\red300\\green0\\blue0;}\\cf1 a\\cf0 b", "",
     "<font color=\"#FF0000\">a</font>b"},
    {"NoColourTable", "\\cf1 a", "", "a"},
    {"NoFontTable", "\\f0 a", "", "a"},
    {"FontBeyondTableHasNoFace", FONTS "\\f7 a", "", "a"},
    {"NestedGroupBeforeFontName", FONTS "\\f2 x", "", "<font face=\"Courier New\">x</font>"},
    {"SizeSmallest", "\\fs10 a", "", "<font size=1>a</font>"},
    {"SizeLargest", "\\fs100 a", "", "<font size=8>a</font>"},
    {"SizeThenColourInOneTag", COLOURS FONTS "\\f0\\fs28\\cf1 a", "",
     "<font face=\"Arial\" color=\"#FF0000\" size=4>a</font>"},
    {"DefaultSizeLeftOut", FONTS "\\f0\\fs24 x", "+F=3", "<font face=\"Arial\">x</font>"},
    {"DefaultSizeAlone", "\\fs20 a", "+F=2", "a"},
    {"FacesOff", FONTS "\\f0\\fs24 x", "-FF", "<font size=3>x</font>"},
    {"CentredUntilPard", "\\pard\\qc{\\b x}y\\par\\pard z", "",
     "<table width=100%><tr><td align=\"center\"><b>x</b>y</td></tr></table>z"},
    {"CentredAfterAGroupOfBlanks", "\\pard\\qc{  }{Centr\\'e9}\\par\\pard x", "",
     "<table width=100%><tr><td align=\"center\">&nbsp;&nbsp;Centr&eacute;</td></tr></table>x"},
    {"RightAligned", "\\pard\\qr x", "", "<table width=100%><tr><td align=\"right\">x</td></tr></table>"},
    {"ListItem", "\\pard{\\pntext\\'B7\\tab}\\b item\\b0\\par next", "+CR", "<li><b>item</b></li>\r\nnext"},
    // A list item's number as written beside it, else from its paragraph's numbering
    {"NumberAsWritten", "{\\listtext\\pard\\plain\\f0 2.\\tab}\\ls1 Deux\\par{\\listtext 3.\\tab}Trois", "",
     "2.\tDeux<br>3.\tTrois"},
    {"BulletAsWritten", "{\\listtext\\bullet\\tab}a\\par{\\listtext\\u8226\\'95\\tab}b", "+CR",
     "<li>a</li>\r\n<li>b</li>"},
    {"NumberedFromTheParagraph",
     "{\\listtext\\tab}\\pard{\\*\\pn\\pnlvlbody\\pnlcrm\\pnstart3{\\pntxta )}}a\\par"
     "{\\listtext\\tab}\\pard{\\*\\pn\\pnlvlbody\\pnlcrm\\pnstart3{\\pntxta )}}b\\par"
     "\\pard c\\par{\\listtext\\tab}{\\*\\pn\\pnlvlbody\\pnucltr{\\pntxtb (}{\\pntxta )}}d", "",
     "iii)\ta<br>iv)\tb<br>c<br>(A)\td"},
    {"NumberedByListAndLevel",
     "\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}\\ls1\\ilvl0 a\\par"
     "\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}\\ls1\\ilvl1 a1\\par"
     "\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}\\ls1\\ilvl1 a2\\par"
     "\\pard x\\par"
     "\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}\\ls1\\ilvl0 b\\par"
     "\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}\\ls1\\ilvl1 b1", "",
     "1.\ta<br>1.\ta1<br>2.\ta2<br>x<br>2.\tb<br>1.\tb1"},
    {"ItemAfterPlainKeepsItsFont", FONTS "\\f0 a\\par{\\listtext\\bullet\\tab}\\pard\\plain{\\f0 b}.", "",
     "<font face=\"Arial\">a</font><li><font face=\"Arial\">b</font>.</li>"},
    {"BulletFromTheParagraph", "{\\listtext\\tab}\\pard{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}a", "", "<li>a</li>"},
    {"BulletWordIsItsCharacter", "\\pard\\bullet\\tab a\\par b", "", "\u2022\ta<br>b"},
    {"RowWhoseFirstParagraphLacksIntbl", "\\trowd\\cellx1000\\cellx2000\\pard A\\cell\\pard\\intbl B\\cell\\row\\pard C", "",
     "<table border=1 cellspacing=0 cellpadding=3><tr><td>A</td><td>B</td></tr></table>C"},
    {"PntxtaDropsText", "a{\\pntxta .}b", "", "ab"},
    {"TabCharacter", "a\\tab b", "", "a\tb"},
    {"BlankAtParagraphStart", "{ }x", "", "&nbsp;x"},
    {"BlankMidParagraph", "a{ }b", "", "a b"},
    // Escapes
    {"EscapeJoinsText", "caf\\'e9 noir", "", "caf&eacute; noir"},
    {"EscapeNamedEntities", "\\'c7\\'ab\\'b0\\'d7\\'bb", "", "&Ccedil;&laquo;&deg;&times;&raquo;"},
    {"EscapeUpperCaseHex", "\\'E9t\\'e9", "", "&eacute;t&eacute;"},
    {"EscapeApostrophe", "l\\'92avis", "", "l\u2019avis"},
    {"EscapeRegistered", "x\\'ae", "", "x&reg;"},
    {"EscapeTrademark", "x\\'99 y", "", "x<sup>TM</sup> y"},
    {"EscapeEllipsisAndCarons", "a\\'85\\'9e\\'9a", "", "a...\u017e\u0161"},
    {"EscapeZeroIsSpace", "a\\'00b", "", "a&nbsp;b"},
    {"EscapeMarkupCharacters", "\\'3c\\'26\\'3e", "", "&lt;&amp;&gt;"},
    {"EscapeBackslashAndBraces", "a\\'5cb\\'7bc\\'7d", "", "a\\b{c}"},
    {"EscapeNotHex", "a\\'zzb", "", "ab"},
    {"EscapeSplitByLineEnds", "r\\'e\r\n9sultat, r\\'\r\ne9sultat, r\\'e\n9sultat", "",
     "r&eacute;sultat, r&eacute;sultat, r&eacute;sultat"},
    {"EscapeCutShortKeepsTheGroup", "{\\b a\\'e}b\\'\r\n\\par c", "", "<b>a</b>b<br>c"},
    {"UnicodeWordReplacesItsFallback", "\\u233\\'e9t\\u8364\\'80", "", "\u00e9t\u20ac"},
    {"UnicodeWordKeepsItsRun", "a\\u945?b", "", "a\u03b1b"},
    {"EscapedBracesAndBackslash", "\\{a\\}\\\\b", "", "{a}\\b"},
    {"MarkupInTextEscaped", "a < b & c > d", "", "a &lt; b &amp; c &gt; d"},
    // Reader
    {"UnwrappedSameAsWrapped", "\\b x", "", "<b>x</b>"},
    {"WrappedSameAsUnwrapped", "{\\b x}", "", "<b>x</b>"},
    {"PictGroupSkipped", "a{\\pict\\wmetafile8 0102{\\*\\x 9}ff}b", "", "ab"},
    {"FieldResultMarkedStar", "a {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\*\\fldrslt {\\b serveur}}} b", "",
     "a <b>serveur</b> b"},
    {"StarGroupSkipped", "a{\\*\\generator Riched20 10.0;}b", "", "ab"},
    // "\*" marks a destination only as its group's first word
    {"StarInsideAGroupHidesNothing", "{\\b\\*\\cs7 Kali\\'e9mie 5,2 mmol/l}\\par Suite", "",
     "<b>Kali&eacute;mie 5,2 mmol/l</b><br>Suite"},
    // A "*" written without its backslash still starts a destination with the word after it
    {"StarWithoutItsBackslash", "a{*\\generator Aspose.Words;}b", "", "a*b"},
    // A \pard in a group of a paragraph's text does not cut its item in two
    {"PardInsideAnItem", "{\\pntext\\'b7\\tab}\\pard{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}Si {\\pard vrai\\par}suite", "",
     "<li>Si vrai</li><li>suite</li>"},
    {"NoNestedTablesCopySkipped", "a{\\nonesttables\\par b}c", "", "ac"},
    // A label's \uN stand-in ends with the label or at a word
    {"UnicodeLabelEndsItsStandIn", "{\\pntext\\u8805}5 mmol\\par{\\listtext\\u8226\\tab}15\\par{\\pntext\\u8226}8,2", "",
     "<li>5 mmol</li><li>15</li><li>8,2</li>"},
    // A label written with its item's text inside it (as AbiWord does): its field's
    // instruction and bookmarks are none of its text
    {"LabelHoldingAField",
     "{\\listtext\\tab {\\*\\bkmkstart x}{\\field{\\*\\fldinst {\\f1 HYPERLINK \"#x\"}}{\\*\\fldrslt{\\f1 Lien}}}\\par}suite", "",
     "\tLiensuite"},
    {"WrittenNumberThenCounted",
     "{\\pntext 1.\\tab}\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}un\\par\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}deux",
     "", "1.\tun<br>2.\tdeux"},
    {"InfoAndStylesheetCut", "{\\stylesheet{\\s0 Normal;}}{\\info{\\author x}}a", "", "a"},
    {"LineBreakOption", "a\\par b", "+CR", "a<br>\r\nb"},
    {"NoLineBreakByDefault", "a\\par b\\par c", "", "a<br>b<br>c"},
    {"TrailingBreaksDropped", "a\\par\\par", "+CR", "a"},
    {"SpaceBeforeLineEndKept", "a \r\nb", "", "a b"},
    {"BlanksAfterALineEndKept", "a\r\n   b", "", "a   b"},
    {"ControlWordEndsAtLineEnd", "\\b\r\nx\\b0\r\n y", "", "<b>x</b> y"},
    {"BareLineFeedsEndLines", "a\\par\nb\\par\n", "", "a<br>b"},
    // Documents as word processors write them
    {"WordPadDocument",
     "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1036{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
     "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
     "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
     "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang12 Bonjour \\b Docteur\\b0 ,\\par\r\n"
     "\\cf1 R\\'e9sultat\\cf0  normal\\par\r\n"
     "\r\n"
     "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720\\sa200\\sl276\\slmult1 premier\\par\r\n"
     "{\\pntext\\f1\\'B7\\tab}second\\par\r\n"
     "\\pard\\sa200\\sl276\\slmult1 Fin\\par\r\n"
     "}\r\n",
     "+CR",
     "<font face=\"Calibri\" size=3>Bonjour <b>Docteur</b>,</font><br>\r\n"
     "<font face=\"Calibri\" color=\"#FF0000\" size=3>R&eacute;sultat</font>"
     "<font face=\"Calibri\" size=3> normal</font>"
     "<li><font face=\"Calibri\" size=3>premier</font></li>\r\n"
     "<li><font face=\"Calibri\" size=3>second</font></li>\r\n"
     "<font face=\"Calibri\" size=3>Fin</font>"},
    {"WordDocument",
     "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff0\\deff0{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}{\\f1\\fswiss\\fcharset0\\fprq2{\\*\\panose 020b0604020202020204}Arial;}}\r\n"
     "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;}{\\stylesheet{\\ql \\li0\\ri0\\widctlpar\\wrapdefault \\f0\\fs24 \\snext0 Normal;}}\r\n"
     "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext \\'01\\u-3913 ?;}}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\r\n"
     "{\\info{\\title Compte rendu}{\\author Dr X}}\r\n"
     "\\pard\\plain \\ql \\f1\\fs20 {\\b\\cf2 Patient :} M. Dupont\\par\r\n"
     "\\pard\\qc {\\i Conclusion}\\par\r\n"
     "\\pard\\plain \\f1\\fs20 Taux < 5 & stable\\u8217\\'92s{\\*\\bkmkstart a}{\\*\\bkmkend a}\\par\r\n"
     "{\\pict\\pngblip\\picw10\\pich10 89504e47\r\n"
     "0d0a1a0a}\\par\r\n"
     "}\r\n",
     "",
     "<b><font face=\"Arial\" color=\"#0000FF\" size=2>Patient :</font></b><font face=\"Arial\" size=2> M. Dupont</font>"
     "<table width=100%><tr><td align=\"center\"><font face=\"Arial\" size=2><i>Conclusion</i></font></td></tr></table>"
     "<font face=\"Arial\" size=2>Taux &lt; 5 &amp; stable\u2019s</font>"},
    // \uN: the character, its stand-in for older readers left out
    {"UnicodeWithFallback", "Taux \\u8804? 5 \\u181\\'b5g/l", "", "Taux \u2264 5 \u00b5g/l"},
    {"UnicodeSurrogatePair", "f\\u-10180?\\u-8311?te", "", "f\U0001F389te"},
    {"UnicodeSkipCount", "\\uc2 a\\u8805>=b\\uc0\\u321 c", "", "a\u2265b\u0141c"},
    {"UnicodeMarkup", "\\u60?x\\u38?", "", "&lt;x&amp;"},
    // A half without its other half is U+FFFD, never joined across text to another one
    {"LoneSurrogateHalves", "a\\u-10180?b\\par c\\u-8311?d\\par e\\u-10180?f\\u-8311?g\\par h\\u-10180?\\u-10180?\\u-8311?i",
     "", "a\uFFFDb<br>c\uFFFDd<br>e\uFFFDf\uFFFDg<br>h\uFFFD\U0001F389i"},
    // \ucN holds for its group only; a skipped {\*...} group ends as any other
    {"UnicodeSkipCountOfItsGroup", "{\\uc2 a\\u8805>=b}\\u321 Lcd", "", "a\u2265b\u0141cd"},
    {"UnicodeSkipCountOfNestedGroups", "\\uc2{\\uc0 \\u945 x}\\u946 ??y{\\*\\x{\\uc0 }}\\u947 ??z", "",
     "\u03b1x\u03b2y\u03b3z"},
    // A symbol font's text is the characters it draws, in the face around it; bytes it draws
    // nothing for are nothing
    {"SymbolFontText", FONTS "\\f0 x{\\f1 a\\'b3m\\'80(}y", "", "<font face=\"Arial\">x\u03b1\u2265\u00b5(y</font>"},
    {"SymbolFontPrivateCharacters", FONTS "\\f1\\u-3913\\'b7\\u61603?", "", "\u2022\u2264"},
    {"WingdingsBeyondTheBasicPlane", "{\\fonttbl{\\f3\\fnil\\fcharset2 Wingdings;}}\\f3 \\'fc\\'e0", "",
     "\u2713\U0001F86A"},
    // The same fonts under their other names
    {"SymbolFontOtherNames",
     "x{\\fonttbl{\\f1\\fcharset2 Symbol MT;}{\\f2\\fcharset2 SymbolMT;}{\\f3\\fcharset2 Wingdings-Regular;}"
     "{\\f4\\fcharset2 Standard Symbols PS;}}{\\f1 \\'b3 5}{\\f2 \\'b3}{\\f3 \\'fc}{\\f4 \\'a3}", "",
     "x\u2265 5\u2265\u2713\u2264"},
    // Any other font of the symbol charset is Symbol, whatever its name; a picture font that
    // draws its own characters keeps its face
    {"SymbolCharsetUnderAnyName",
     "{\\rtf1{\\fonttbl{\\f1\\fcharset2 Symbol (Greek);}{\\f2\\fcharset2 Greek Math;}{\\f3\\fcharset0 Symbol Sans;}}"
     "{\\f1 \\'b3 5}{\\f2 \\'a3\\u61603?}{\\f3 \\'b3}}", "",
     "\u2265 5\u2264\u2264<font face=\"Symbol Sans\">&sup3;</font>"},
    {"OtherSymbolFontsKeepTheirFace",
     "{\\rtf1{\\fonttbl{\\f3\\fnil\\fcharset2 Webdings;}{\\f4\\fcharset2 Wingdings 2;}}\\f3 a{\\f4 b}}", "",
     "<font face=\"Webdings\">a</font><font face=\"Wingdings 2\">b</font>"},
    // Word's inserted symbol: a field whose result is empty, or holds the same character
    {"SymbolField", FONTS "\\f0 Seuil {\\field{\\*\\fldinst SYMBOL 179 \\\\f \"Symbol\" \\\\s 12}{\\fldrslt\\f1\\fs24}} 5", "",
     "<font face=\"Arial\">Seuil </font><font face=\"Arial\" size=3>\u2265</font><font face=\"Arial\"> 5</font>"},
    {"SymbolFieldWithItsResult",
     "a{\\field{\\*\\fldinst {\\insrsid1 SYMBOL 183 \\\\f \"Symbol\" \\\\h}}{\\fldrslt {\\f1 \\'b7}}}b", "", "a\u2022b"},
    {"SymbolFieldForms",
     "a{\\field{\\*\\fldinst SYMBOL 0xF0FC \\\\f \"Wingdings\"}{\\fldrslt }}"
     "{\\field{\\*\\fldinst SYMBOL 8805 \\\\u}{\\fldrslt }}"
     "{\\field{\\*\\fldinst SYMBOL 169 \\\\f Arial}{\\fldrslt }}", "",
     "a\u2713\u2265<font face=\"Arial\">\u00a9</font>"},
    {"OtherFieldShowsItsResult", "{\\field{\\*\\fldinst SYMBOL}{\\fldrslt x}}{\\field{\\*\\fldinst PAGE}{\\fldrslt 2}}", "",
     "x2"},
    // Line ends written as bytes break the line, CR LF once
    {"EscapedLineEnds", "a\\'0d\\'0ab\\'0dc\\'0ad\\'0d\r\n\\'0a\\'0de", "", "a<br>b<br>c<br>d<br><br>e"},
    // A text box's text, not its copy for readers without shapes
    {"TextBox",
     "a\\par{\\shp{\\*\\shpinst\\shpleft0{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt Encadr\\'e9\\par}}"
     "{\\shprslt{\\*\\do\\dptxbx{\\dptxbxtext Encadr\\'e9\\par}}}}b", "", "a<br>Encadr&eacute;<br>b"},
    // A "continue" paragraph has no label, and its list goes on after it
    {"ContinueParagraph",
     "\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}a\\par\\pard{\\*\\pn\\pnlvlcont\\pndec}suite\\par"
     "\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}b", "", "1.\ta<br>suite<br>2.\tb"},
    // A label in a font of another code page than its paragraph's
    {"LabelInAFontOfAnotherCodePage",
     "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fcharset238 Arial;}{\\f1\\fcharset2 Symbol;}}\\f0 "
     "{\\pntext\\f1\\'b7\\tab}\\pard{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}\\'a3ukasz\\par}", "",
     "<li><font face=\"Arial\">\u0141ukasz</font></li>"},
    // Nothing after the document's closing brace is part of it
    {"TrailerAfterTheDocument", "{\\rtf1 a\\par}\r\nTX-RTF-END 00421\r\n", "", "a"},
    {"ExtraBraceEndsTheDocument", "{\\rtf1 a\\par}}b\\par}", "", "a"},
    // A blank before a table's word belongs to no text
    {"BlankBeforeTableWords",
     "{\\rtf1{ \\fonttbl{\\f0 Arial;}}{ \\colortbl;\\red255\\green0\\blue0;}{ \\*\\generator x;}\\f0\\cf1 a}", "",
     "<font face=\"Arial\" color=\"#FF0000\">a</font>"},
    // \upr: the Unicode copy
    {"UnicodeCopyOfUpr", "a{\\upr{Lukasz}{\\*\\ud{\\u321?ukasz}}}b", "", "a\u0141ukaszb"},
    // Line ends are no text: the stand-ins go on on the next line
    {"UnicodeFallbackAfterALineEnd", "a\\u8805\r\n?b\\uc2\\u8804<\r\n=c", "", "a\u2265b\u2264c"},
    {"UnicodeFallbackEndsAtAGroup", "\\uc3 a{\\u8805>}=b", "", "a\u2265=b"},
    // A bookmark among the stand-ins is no text: they go on after it; any other group ends them
    {"UnicodeFallbackAroundABookmark",
     "{\\uc1\\u8805{\\*\\bkmkstart x}?15} {\\uc2\\u8804{\\bkmkend x}<={\\*\\bkmkend y}5} \\u8805{\\b 7}", "",
     "\u226515 \u22645 \u2265<b>7</b>"},
    // What the writer does not show: hidden text and a deleted revision (the text is the
    // document's current one), their paragraph ends and the stand-ins of their \uN
    {"HiddenText", "Valeur {\\v 99 }15 mmol/l\\par a\\v b\\v0 c\\v d\\plain e", "",
     "Valeur 15 mmol/l<br>ace"},
    {"DeletedRevision", "Potassium {\\deleted 15}{\\revised 16} mmol/l\\par a\\deleted b\\deleted0 c", "",
     "Potassium 16 mmol/l<br>ac"},
    {"HiddenParagraphEndJoins", "a{\\v\\par}b\\par{\\deleted x\\par}c\\line{\\v\\line\\tab\\'e9}d", "",
     "ab<br>c<br>d"},
    {"HiddenUnicodeWithItsStandIn", "a{\\v\\u8805?}b{\\v\\uc2\\u8805>=}c", "", "abc"},
    {"HiddenBold", "a{\\b\\v x}{\\b y}", "", "a<b>y</b>"},
    {"HiddenSymbolField", "a{\\v{\\field{\\*\\fldinst SYMBOL 179 \\\\f \"Symbol\"}{\\fldrslt }}}b", "", "ab"},
    // For a reader that keeps blanks: a paragraph's leading blanks stay blanks, in their paragraph
    {"LeadingBlanksKept", "a\\par   {\\b x}\\par   \\par y", "+SP", "a<br>  <b>x<br>  </b><br>y"},
    {"LeadingBlanksAsSpacesOtherwise", "a\\par   {\\b x}", "", "a<br>&nbsp;&nbsp;<b>x</b>"},
    // The composer's own RTF: a run per group, the blanks before a character it escapes
    {"LeadingBlanksBeforeAnEscapeStayInTheirLine",
     "{\\rtf1{\\f0\\fs20 45-104}\\par\r\n\\pard\\ql {\\f0\\fs20    \\u8805? 5 \\'b5g/l}}", "",
     "<font size=2>45-104<br>&nbsp;&nbsp;&nbsp;\u2265 5 &micro;g/l</font>"},
    {"LeadingBlanksOutsideTheRunBeforeThem", "{\\ul titre}\\par    \\'b5g", "+SP", "<u>titre</u><br>   &micro;g"},
    {"LastParagraphOfBlanksOnly", "a\\par    {\\b}", "", "a<br>&nbsp;&nbsp;&nbsp;"},
    {"Empty", "", "", ""},
};

class RtfToHtmlCases : public ::testing::TestWithParam<Case> {};

TEST_P(RtfToHtmlCases, Converts)
{
    const Case &c = GetParam();
    EXPECT_EQ(Rtf2HTML::RtfToHtml(QString::fromUtf8(c.rtf), QString::fromUtf8(c.options)).toStdString(),
              std::string(c.html));
}

INSTANTIATE_TEST_SUITE_P(Table, RtfToHtmlCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Past the depth whose groups' state is kept, a group still gives back at its end whether its
// text shows: hidden and deleted text, and the stand-ins of a \uN.
TEST(RtfToHtmlNesting, GroupsPastTheKeptDepthGiveBackWhatShows)
{
    const QString around(100000, u'{');
    const QString closing(100000, u'}');
    const struct {
        const char *name;
        const char *deep;
        const char *html;
    } cases[] = {
        {"hidden text after a deeper visible group", "{\\v secret {\\v0 } 99}", "x  Valeur 15"},
        {"visible text after deeper hidden and deleted groups", "{a {\\v secret} {\\deleted parti} b}", "x a   b Valeur 15"},
        {"stand-ins after a deeper group", "{\\uc2 a}\\u8805 >=b", "x a\u2265=b Valeur 15"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString rtf = u"{\\rtf1\\ansi x "_qs + around + QString::fromUtf8(c.deep) + closing + u" Valeur 15\\par}"_qs;
        EXPECT_EQ(Rtf2HTML::RtfToHtml(rtf).toStdString(), std::string(c.html));
    }
}

} // namespace
