#pragma once
// Every page of mail is read once, as browsers read it, by gumbo's HTML5 parser, and written
// again in the subset Qt's rich-text reader supports before any view reads it. Qt's reader and
// layout have costs that grow faster than the page (spans that make grids of millions of cells,
// style rules matched against every element, a font search for each face the machine lacks,
// paragraphs laid out whole); the clean page holds only what Qt shows, with every number that
// drives layout within what a screen shows, so its cost follows its length. What the bounds
// cannot hold in Qt's own layout (nesting, tables, paragraphs too large) is told by `large`:
// such a page goes the large pages' road, whose reader and layout cut it into pieces.
#include <QString>
#include <QStringView>

#include <vector>

namespace zelto {

// A paragraph is laid out whole, a word in a time of its length squared and each line break
// at a cost: the large pages' road cuts a paragraph past these (PageBuild.h, LargePage.h), and a
// page holding a longer one goes there.
constexpr qsizetype LongestBlockChars = 16 * 1024;
constexpr qsizetype LongestWordChars = 2048;
constexpr qsizetype MostBlockBreaks = 256;
// A picture costs the layout as much as this many characters of its paragraph and word (its
// size is asked for, and it is placed, on each layout), so both length bounds count it so.
constexpr qsizetype PictureChars = 64;
// Qt shapes, measures and places a cluster again for each of its characters: past this many
// combining marks on one letter (Unicode's stream-safe bound), the rest stack on the same place
// and are left out.
constexpr int MostClusterMarks = 30;
// A tab where blanks are kept is an item of its own for Qt's layout, shaped again each time its
// line is drawn, and a line that does not wrap is drawn whole (100,000 in one <pre> held the
// window a second): it counts as this many characters toward its paragraph's and its page's
// length.
constexpr qsizetype TabChars = 16;
// Qt keeps the layout of each paragraph it has laid out, about 600 bytes with the paragraph
// itself (60,000 rules took 50 MB a view): a paragraph, or a line of a plain text, counts as
// this many characters more toward its page's length.
constexpr qsizetype ParagraphChars = 4;

struct CleanPage {
    QString html;
    // Too deep, tables too large or a paragraph too long for Qt's own layout.
    bool large = false;
    // Its length for the layout beyond its characters: its paragraphs and the tabs it keeps.
    qsizetype layoutExtra = 0;
};

// Combining marks left out of a text, and where they stood in what was kept (after the last
// mark kept of their letter).
struct LeftOutMarks {
    qsizetype at = 0;
    QString marks;
};

// `text` without the combining marks past MostClusterMarks on one letter. `marks` counts those
// of the letter going on where `text` begins (0 at a text's start) and is left at the count of
// its last letter. What is left out goes to `leftOut` when given.
QString BoundClusterMarks(QStringView text, int &marks, std::vector<LeftOutMarks> *leftOut = nullptr);

// How a page is cleaned. `largeRoad`: it is read by the large pages' reader whatever it holds,
// which draws no table (a quote keeps its indent, not its bar). `layout` false: a copy that is
// handed on and never laid out (a quote) keeps every combining mark.
struct CleanFor {
    bool largeRoad = false;
    bool layout = true;
};

// The page `html` as a clean page. Nothing is opened or loaded: references (src, href) are kept
// as written.
CleanPage CleanMailPage(QStringView html, CleanFor how = {});

// Whether a plain text holds a line, or a word, longer than Qt lays out at once (a tab counts
// TabChars toward its line).
bool TextTooLongForLayout(QStringView text);
// The length of a plain text for Qt's layout: a character counts one, a tab TabChars and a line
// ParagraphChars more.
qsizetype TextLayoutLength(QStringView text);
// How many characters of the beginning of a plain text are within `length` for the layout.
qsizetype TextCharsWithin(QStringView text, qsizetype length);

} // namespace zelto
