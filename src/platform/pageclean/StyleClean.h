#pragma once
// Style of a page of mail in the subset Qt's reader supports: declarations of the properties it
// applies, every length within what a screen shows, font families the machine has (a family it
// lacks costs a font search at layout, for each family named), and style sheets within a budget
// of selectors (each element is matched against every rule).
#include <QString>
#include <QStringView>

#include <algorithm>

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

// Style sheets of one page, kept within a budget of matches: Qt matches each selector against
// each element, and a selector of several parts walks up the element's ancestors.
class SheetBudget {
public:
    // `elements` of the page, nested `depth` deep at most; `matches` the budget.
    SheetBudget(qint64 elements, int depth, qint64 matches)
        : elements_(std::max<qint64>(elements, 1)), depth_(std::max(depth, 1)), left_(matches) {}
    // The sheet's rules Qt applies, cleaned, while the budget lasts.
    QString clean(QStringView sheet);

private:
    void rule(QStringView selectors, QStringView body, QString &out);
    qint64 elements_;
    int depth_;
    qint64 left_;
};

} // namespace zelto::pageclean
