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

struct CleanPage {
    QString html;
    // Too deep, tables too large or a paragraph too long for Qt's own layout.
    bool large = false;
};

// The page `html` as a clean page. Nothing is opened or loaded: references (src, href) are kept
// as written. `largeRoad`: the page is read by the large pages' reader whatever it holds, which
// draws no table (a quote keeps its indent, not its bar).
CleanPage CleanMailPage(QStringView html, bool largeRoad = false);

// Whether a plain text holds a line, or a word, longer than Qt lays out at once.
bool TextTooLongForLayout(QStringView text);

} // namespace zelto
