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

#include <atomic>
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
// characters after a cluster's first (combining marks, joiners, variation selectors and all Qt
// keeps in one cluster; Unicode's stream-safe bound), the rest stack on the same place and are
// left out.
constexpr int MostClusterMarks = 30;
// A tab where blanks are kept is an item of its own for Qt's layout, shaped again each time its
// line is drawn, and a line that does not wrap is drawn whole (100,000 in one <pre> held the
// window a second): it counts as this many characters toward its paragraph's and its page's
// length. So does each run Qt shapes apart (a change of script, direction or format, a bidi
// control).
constexpr qsizetype TabChars = 16;
// Qt keeps the layout of each paragraph it has laid out, about 600 bytes with the paragraph
// itself (60,000 rules took 50 MB a view): a paragraph, or a line of a plain text, counts as
// this many characters more toward its page's length.
constexpr qsizetype ParagraphChars = 4;

// Qt lays a table out again for each table around it, what it holds included. Its work is
// counted in units of about a microsecond of Qt's, a character laid out once: a character in a
// table costs a unit, doubled for each table around that one, a cell of its grid (rows times
// columns, spans included) CellWork units, and a paragraph in it (each cell's own, a block, a
// rule, a list item, a line of a <pre> or after a line break) GridParagraphWork, doubled alike
// (measured: 20 to 35; 5 quotes' bars around 20,000 rules held the window 4.6 s). A page whose
// tables cost more than MaxTableWork goes the large pages' road.
constexpr qint64 MaxTableWork = 250000;
constexpr qint64 CellWork = 70;
constexpr qint64 GridParagraphWork = 32;

// The runs Qt shapes apart in a paragraph, each an item of its layout as a tab is: a change of
// script or of direction (a number within right-to-left text and what follows it, a bracket in
// a paragraph that holds some, included), each bidi control and what follows it, each
// character of a cluster past its second (it may come from another font), and each change
// between a character of Windows-1252 and one beyond it: whatever faces the machine has, a text
// face may hold the first and lack the second, which Qt then takes from another face. Counted
// from the text alone, never from what a face holds. A line of 240,000 characters alternating
// two scripts or directions, or of bidi controls, took Qt's layout 0.7 to 1 s. A paragraph
// begins with a new one.
class TextRuns {
public:
    // How many runs begin at `c` (none at the paragraph's first character); of a pair of halves,
    // at its second.
    int begins(QChar c);
    int begins(char32_t c);

private:
    QChar::Script script_ = QChar::Script_Common;
    char direction_ = 0; // of the last character that has one: 'L', 'R', 'N' a number in right-to-left text
    bool right_ = false; // the last strong direction is right to left
    bool rightSeen_ = false;
    bool afterControl_ = false; // a bidi control came last
    char face_ = 0;      // of the last character drawn: 'w' one of Windows-1252, 'o' another
    int extending_ = 0;  // characters in a row that extend a cluster
    char16_t high_ = 0;  // the first half of a pair
};

struct CleanPage {
    QString html;
    // Too deep, tables too large or a paragraph too long for Qt's own layout.
    bool large = false;
    // Its length for the layout beyond its characters: its paragraphs, the tabs it keeps and the
    // runs Qt shapes apart.
    qsizetype layoutExtra = 0;
    // The cleaning was stopped (CleanStop): nothing of it is the page.
    bool abandoned = false;
};

// While it lives, the pages cleaned on its thread are abandoned as soon as `stop` is set (the
// view that would show the page no longer waits for it) or the program ends (StopCleaning):
// the cleaning gives up at its next step, whatever the page's size, and its page is told
// abandoned. Pages cleaned elsewhere are cleaned whole.
class CleanStop {
public:
    explicit CleanStop(const std::atomic<bool> &stop);
    ~CleanStop();
    CleanStop(const CleanStop &) = delete;
    CleanStop &operator=(const CleanStop &) = delete;

private:
    const std::atomic<bool> *previous_;
};
// The program ends: every page being cleaned under a CleanStop is abandoned, and so is every
// such page cleaned from now on.
void StopCleaning();
// Whether the page being cleaned on this thread is to be abandoned.
bool CleaningStopped();

// Combining marks left out of a text, and where they stood in what was kept (after the last
// mark kept of their letter).
struct LeftOutMarks {
    qsizetype at = 0;
    QString marks;
};

// The cluster going on at a place of a text: how many characters it holds after its first, and
// what of the characters kept before decides whether the next one stays in it. Default: a
// text's start.
struct ClusterState {
    int chars = 0;
    unsigned char last = 0;         // the break class of the last character kept
    bool regionalOpen = false;      // a regional indicator that awaits its pair
    bool pictograph = false;        // a pictograph and the marks after it
    bool pictographJoined = false;  // ... and a joiner after them
    bool consonant = false;         // an Indic consonant and the marks after it
    bool linked = false;            // ... among them a sign that links the next consonant
};

// `text` without the characters past MostClusterMarks after a cluster's first, clusters found
// as Qt's layout finds them (never fewer characters in one than Qt keeps there). `cluster` is
// the cluster going on where `text` begins, and is left at the one where it ends. What is left
// out goes to `leftOut` when given.
QString BoundClusterMarks(QStringView text, ClusterState &cluster, std::vector<LeftOutMarks> *leftOut = nullptr);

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

// Whether a plain text holds a line, or a word, longer than Qt lays out at once (a tab, and a
// character that begins a run Qt shapes apart, count TabChars toward its line).
bool TextTooLongForLayout(QStringView text);
// The length of a plain text for Qt's layout: a character counts one, a tab or the beginning of
// a run TabChars and a line ParagraphChars more.
qsizetype TextLayoutLength(QStringView text);
// How many characters of the beginning of a plain text are within `length` for the layout.
qsizetype TextCharsWithin(QStringView text, qsizetype length);

} // namespace zelto
