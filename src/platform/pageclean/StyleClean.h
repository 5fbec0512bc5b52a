#pragma once
// Style of a page of mail in the subset Qt's reader supports: declarations of the properties it
// applies, every length within what a screen shows, font families the machine has (a family it
// lacks costs a font search at layout, for each family named), and style sheets within a budget
// of the steps of Qt's matching of selectors.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <vector>

namespace zelto::pageclean {

// Bounds of the numbers that drive layout, in CSS pixels (1pt = 4/3 px).
constexpr double MaxBoxPx = 100;      // margins, paddings, borders, cell spacing
constexpr double MaxIndentPx = 1000;  // text indents
constexpr double MaxSizePx = 8192;    // widths and heights
constexpr double MaxFontPx = 192;     // font sizes
constexpr double MaxSpacingPx = 100;  // letter and word spacing
constexpr double MaxLineHeightPx = 200;
constexpr int MaxIndentLevels = 30;   // -qt-block-indent, -qt-list-indent
constexpr int MaxSpan = 100;          // colspan, rowspan

// A length attribute ("120", "50%", "120px"), clamped to [0, max px] or [0, 100 %]; empty
// when it holds no number.
QString CleanLength(QStringView value, double maxPx);
// A whole number attribute clamped to [low, high]; empty when it holds none.
QString CleanCount(QStringView value, int low, int high);

// A list of font families: those the machine has, the faces mail names most (a fixed list) and
// generic names; empty when none is left (the view's font). Names are quoted for a style sheet,
// bare for a font element's face.
QString CleanFamilies(QStringView families, bool quoted = true);

// The declarations of a style attribute or rule.
QString CleanDeclarations(QStringView declarations);

// The declarations of a style attribute or rule, in order: each property's name in lower case
// and its value as written.
QList<std::pair<QString, QStringView>> DeclarationsOf(QStringView declarations);
// The parts of a value or list separated by `sep` outside quotes and brackets.
QList<QStringView> SplitOutside(QStringView value, QChar sep);
// The last value a list of declarations gives `property`, as written; empty when none does.
QString DeclarationValue(QStringView declarations, QStringView property);
// The declarations without those of `property`.
QString WithoutProperty(QStringView declarations, QStringView property);

// A length in CSS pixels (1pt = 4/3 px, 1em = 16 px, 0 with no unit); false when the value is
// no length.
bool PixelsOf(QStringView length, double &px);
// The four sides (top, right, bottom, left) that the declarations give `box` ("margin" or
// "padding") in pixels, through its shorthand and longhands in order; `sides` where unsaid.
std::array<double, 4> SidesOf(QStringView declarations, QStringView box, std::array<double, 4> sides = {});

// The border the declarations draw on the left side: its width in pixels (0: none), its
// style, and its colour (empty when none is said or Qt cannot read it).
struct Border {
    double px = 0;
    QString style;
    QString colour;
};
Border LeftBorderOf(QStringView declarations);

// Whether a style attribute hides its element, and what it holds, from every reader: display
// none, or (on a block) no height at all with what overflows hidden and no padding below nor
// least height to show it in, as templates hide the summary line meant for the message list.
bool HiddenByStyle(QStringView style, bool block);

// The elements of a page as Qt's matching of selectors meets them: Qt tries a selector on the
// elements of the name or id its last part names (on every element when it names neither), and
// a selector of several parts walks up from each element its last part matches. A sibling
// combinator ("+", "~") finds each sibling before by looking for the element among its parent's
// children: a walk over the siblings before, for each of them.
//
// A step is an element met, its values compared up to BytesAStep characters each; each further
// BytesAStep characters a value compares is a step more, and so is each class or attribute a
// compound names past its first.
constexpr qint64 BytesAStep = 32;
class PageElements {
public:
    // An element written `depth` deep, after `before` siblings; `classes` as its class
    // attribute holds them; `attributeChars` the characters of all its attributes' values.
    void add(QStringView name, QStringView classes, QStringView id, int depth, qint64 before = 0, qint64 attributeChars = 0);
    // The elements of a class.
    qint64 ofClass(const QString &name) const;
    // Steps of Qt's matching of one selector over these elements: Qt reads an element's class
    // attribute again for each class a compound names. `byClass`: of the cascade's own
    // matching, which tries a selector on the elements of its id, else of its rarest class,
    // else of its name, and reads an element's classes once.
    qint64 price(QStringView selector, bool byClass = false) const;
    // The most elements the selector may match.
    qint64 mayMatch(QStringView selector) const;

private:
    struct Tally {
        qint64 count = 0;
        qint64 depths = 0;
        qint64 siblings = 0; // the siblings before each, summed
        qint64 mostBefore = 0;
        qint64 classSteps = 0;     // the steps of reading each one's class attribute, summed
        qint64 attributeSteps = 0; // ... of reading all its attributes
    };
    Tally triedTally(QStringView lastPart, bool byClass = false) const;
    Tally all_;
    QHash<QString, Tally> names_, classes_, ids_;
};

// Brackets nested deeper than this in a selector (a pseudo-class's argument) or a list of media
// queries are not read: what they say is weighed as unknown, and no reading goes deeper.
constexpr int MaxBrackets = 8;

// Whether something holds on the screen mail is read on, a desktop window 1280 by 800 CSS pixels
// (one device pixel each, light colours, a mouse); unknown for what is not known here.
enum class Holds { No, Yes, Unknown };
// Whether a list of media queries holds on that screen, as a browser weighs it; an empty list
// holds.
Holds MediaHolds(QStringView queries);

// Each rule of a sheet, in order, with whether the media and conditions it stands under hold;
// rules under media that do not hold, and at-rules that hold no rules, are left out. Comments
// are read as CSS reads them: in a selector one parts nothing (".a/**/.b" is ".a.b", and one
// between two names makes the rule void), elsewhere it parts what is around it as a blank;
// there is none inside a string.
// Blocks of rules (under media queries, conditions) nested deeper than MaxBlockDepth are weighed
// as under a condition not known here; a block never closed ends with its sheet.
constexpr int MaxBlockDepth = 16;
using RuleVisitor = std::function<void(QStringView selectors, QStringView declarations, Holds holds)>;
void ForEachRule(QStringView sheet, const RuleVisitor &visit);
// The same of a sheet in UTF-8, read in pieces: of a sheet of megabytes no more than a block of
// rules is held at once.
void ForEachRuleOfUtf8(QByteArrayView utf8, const RuleVisitor &visit);

// Of a page's style sheets, all together, the last rules are read as far as this many
// characters: a page Qt reads whole holds no more (LargePageChars), and what is read costs its
// time and memory (170,000 rules in 8 MB took 7 s and 400 MB). The rules before are not
// weighed (the earlier, which lose the cascade to the later, as past the budget of matching):
// what they may show is shown, and Qt gets none.
constexpr qsizetype MaxSheetChars = 256 * 1024;

// A rule of a page's sheets for the screen, as written.
struct SheetRule {
    QString selectors, declarations;
};

// The rules of a page's style sheets that Qt applies, cleaned. Past `budget` steps of Qt's
// matching, the costliest selectors are left out, and of equal ones the earlier, which lose the
// cascade to the later. A rule keeps its float while the elements its selectors may make float
// fit in `floats`, rules in order.
QString CleanSheets(const std::vector<SheetRule> &rules, const PageElements &elements, qint64 budget, qint64 floats);

} // namespace zelto::pageclean
