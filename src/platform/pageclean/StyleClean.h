#pragma once
// Style of a page of mail in the subset Qt's reader supports: declarations of the properties it
// applies, every length within what a screen shows, font families the machine has (a family it
// lacks costs a font search at layout, for each family named), and style sheets within a budget
// of the steps of Qt's matching of selectors.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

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

// The last value a list of declarations gives `property`, as written; empty when none does.
QString DeclarationValue(QStringView declarations, QStringView property);

// The elements of a page as Qt's matching of selectors meets them: Qt tries a selector on the
// elements of the name or id its last part names (on every element when it names neither), and
// a selector of several parts walks up from each element its last part matches.
class PageElements {
public:
    // An element written `depth` deep; `classes` as its class attribute holds them.
    void add(QStringView name, QStringView classes, QStringView id, int depth);
    // Steps of Qt's matching of one selector over these elements.
    qint64 price(QStringView selector) const;

private:
    struct Tally {
        qint64 count = 0;
        qint64 depths = 0;
    };
    Tally all_;
    QHash<QString, Tally> names_, classes_, ids_;
};

// The rules of a page's style sheets that Qt applies, cleaned. Past `budget` steps of Qt's
// matching, the costliest selectors are left out, and of equal ones the earlier, which lose the
// cascade to the later.
QString CleanSheets(const QStringList &sheets, const PageElements &elements, qint64 budget);

} // namespace zelto::pageclean
