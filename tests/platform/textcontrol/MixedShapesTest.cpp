// Pages and texts that nest and mix the shapes each bound names, made from a seed: whatever the
// mix, the work Qt's layout reports for what a view shows stays within the bounds.
#include "platform/pageclean/PageClean.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageLayout.h"
#include "platform/textcontrol/PageRoad.h"
#include "support/LayoutWork.h"
#include "support/SheetWork.h"

#include <QDir>
#include <QFile>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace {

enum Shape {
    Bars, LayoutTables, Lists, Pre, Rules, EmptyParagraphs, Tabs, MarksJoiners, Bidi, PxSizes, Spans, Pictures,
    ClassLists, Attributes, Compounds, LargeSheets,
    // What the page's own sheet keeps pre: short lines or line ends alone.
    SheetPre,
    ShapeCount
};
const char *const ShapeNames[ShapeCount] = {"bars", "tables", "list", "pre", "rules", "empty", "tabs", "marks", "bidi",
                                            "px", "spans", "pictures",
                                            "classes", "attributes", "compounds", "sheet", "sheetpre"};
constexpr bool holds(Shape s)
{
    return s == Bars || s == LayoutTables || s == Lists || s == Pre || s == PxSizes || s == Spans ||
           s == ClassLists || s == Attributes || s == Compounds || s == SheetPre;
}

// A piece of a page: its HTML, the same as a plain text, its shapes and how it was made.
struct Piece {
    QString html, text, recipe;
    std::set<int> shapes;
};

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    // A page holding each of `pairs` (the first shape around the second, or beside it when it
    // holds nothing), wrapped at random in more shapes.
    Piece page(const std::vector<std::pair<Shape, Shape>> &pairs)
    {
        Piece body;
        for (const auto &[outer, inner] : pairs)
            body = beside(body, around(outer, leafOrMore(inner)));
        for (int wraps = pick(0, 2); wraps > 0; --wraps)
            body = around(Shape(pick(0, ShapeCount - 1)), body);
        body.html = u"<html><body><p>DEBUT</p>"_qs + body.html + u"<p>FIN</p></body></html>"_qs;
        return body;
    }

    const std::set<std::pair<int, int>> &met() const { return met_; }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // From 1 to `most`, as often in each power of ten.
    int many(int most)
    {
        return int(std::lround(std::exp(std::uniform_real_distribution<double>(0, std::log(double(most)))(random_))));
    }

    Piece leafOrMore(Shape s)
    {
        Piece p = around(s, Piece{});
        if (pick(0, 2) == 0)
            p = beside(p, around(Shape(pick(0, ShapeCount - 1)), Piece{}));
        return p;
    }

    Piece beside(const Piece &a, const Piece &b)
    {
        for (int x : a.shapes)
            for (int y : b.shapes)
                meet(x, y);
        Piece p{a.html + b.html, a.text + b.text, a.recipe.isEmpty() ? b.recipe : a.recipe + u' ' + b.recipe, a.shapes};
        p.shapes.insert(b.shapes.begin(), b.shapes.end());
        return p;
    }

    void meet(int x, int y)
    {
        if (x != y)
            met_.insert({std::min(x, y), std::max(x, y)});
    }

    // `s` around `inner`; a shape that holds nothing is written before it.
    Piece around(Shape s, const Piece &inner)
    {
        for (int y : inner.shapes)
            meet(s, y);
        Piece p;
        p.shapes = inner.shapes;
        p.shapes.insert(s);
        const auto u = [](char32_t c) { return QString::fromUcs4(&c, 1); };
        int n = 0;
        QString open, close, text;
        switch (s) {
        case Bars:
            n = pick(1, 6);
            for (int i = 0; i < n; ++i) {
                open += i % 2 ? u"<div style=\"border:none;border-left:solid #1F497D 1.5pt;padding:0cm 0cm 0cm 4.0pt\">"_qs
                              : u"<blockquote style=\"margin:0 0 0 .8ex;border-left:1px #ccc solid;padding-left:1ex\">"_qs;
                close.prepend(i % 2 ? u"</div>"_qs : u"</blockquote>"_qs);
            }
            break;
        case LayoutTables:
            n = pick(1, 3);
            for (int i = 0; i < n; ++i) {
                switch (pick(0, 2)) {
                case 0: open += u"<table width=\"100%\" cellpadding=\"0\"><tr><td>"_qs; close.prepend(u"</td></tr></table>"_qs); break;
                case 1: open += u"<table border=\"1\"><tr><td>"_qs; close.prepend(u"</td><td>1,02 g/l</td></tr></table>"_qs); break;
                default: open += u"<table width=\"600\" align=\"center\"><tr><td bgcolor=\"#eeeeee\">"_qs; close.prepend(u"</td></tr></table>"_qs); break;
                }
            }
            break;
        case Lists:
            n = many(1400);
            open = u"<ul><li>"_qs;
            close = u"</li>"_qs + u"<li>Glyc\u00e9mie</li>"_qs.repeated(n) + u"</ul>"_qs;
            text = u"- Glyc\u00e9mie\r\n"_qs.repeated(n);
            break;
        case Pre: open = u"<pre>"_qs; close = u"</pre>"_qs; break;
        case PxSizes:
            n = pick(6, 200);
            open = u"<div style=\"font-size:%1px\">"_qs.arg(n);
            close = u"</div>"_qs;
            break;
        case Spans:
            n = many(4000);
            open = u"<span style=\"color:#c00\">x</span> <i>y</i> "_qs.repeated(n) + u"<b>"_qs;
            close = u"</b>"_qs;
            text = u"x y "_qs.repeated(n);
            break;
        case Rules:
            n = many(20000);
            open = u"<hr>"_qs.repeated(n);
            text = u"-----\r\n"_qs.repeated(n);
            break;
        case EmptyParagraphs: {
            n = many(8000);
            static const QString kinds[] = {u"<p></p>"_qs, u"<p>&nbsp;</p>"_qs, u"<div><br></div>"_qs, u"<p> </p>"_qs};
            open = kinds[pick(0, 3)].repeated(n);
            text = u"\r\n"_qs.repeated(n);
            break;
        }
        case Tabs:
            n = many(6000);
            open = u"a\t"_qs.repeated(n);
            text = open;
            break;
        case MarksJoiners: {
            n = pick(1, 15);
            // Marks parted by joiners on a letter, or Devanagari conjuncts (a consonant and a virama).
            static const char32_t joiners[] = {0x200C, 0x200D, 0xFE0F, 0xE0100, 0xE0067, 0x034F, 0x0301, 0x094D};
            for (int i = 0; i < n; ++i) {
                const char32_t joiner = joiners[pick(0, 7)];
                const QString unit = joiner == 0x094D ? u(0x0915) + u(joiner) : u(0x0301) + u(joiner);
                open += QChar(u'a' + i) + unit.repeated(many(7500)) + u' ';
            }
            text = open;
            break;
        }
        case SheetPre: {
            n = many(60000);
            const bool bare = pick(0, 1);
            open = u"<style>.w { white-space: pre }</style><div class=\"w\">"_qs +
                   (bare ? u"\n"_qs.repeated(n) : u"x\n"_qs.repeated(n / 3));
            close = u"</div>"_qs;
            text = bare ? u"\r\n"_qs.repeated(n) : u"x\r\n"_qs.repeated(n / 3);
            break;
        }
        case Bidi: {
            n = many(20000);
            static const QString units[] = {u"\u202b\u05d0\u202c "_qs, u"\u2067b\u2069 "_qs, u"\u05d0 1 "_qs,
                                            u"a\u05d0 "_qs, u"\u202eab\u202c"_qs, u"a\u03b1 "_qs};
            open = units[pick(0, 5)].repeated(n);
            text = open;
            break;
        }
        case Pictures:
            n = many(2000);
            open = (pick(0, 1) ? u"<img src=\"p.png\" width=\"8\" height=\"8\">"_qs
                               : u"<img src=\"p.png\" style=\"float:left\" width=\"8\" height=\"8\">"_qs).repeated(n);
            text = u"[image]"_qs.repeated(n);
            break;
        case ClassLists: case Attributes: case Compounds: case LargeSheets:
            n = sheetShape(s, open, close);
            break;
        case ShapeCount:
            break;
        }
        p.html = open + inner.html + close;
        p.text = text + inner.text;
        p.recipe = QString::fromLatin1(ShapeNames[s]) + (n > 0 ? QString::number(n) : QString()) +
                   (inner.recipe.isEmpty() ? QString() : u'(' + inner.recipe + u')');
        return p;
    }

    // A page's sheet and the elements its selectors try: class lists of any length under rules
    // naming many of their classes, attributes of any length searched for a part, selectors of
    // many compounds over nested and neighbouring elements, sheets of many rules.
    int sheetShape(Shape s, QString &open, QString &close)
    {
        int n = 0;
        switch (s) {
        case ClassLists: {
            n = many(20000);
            QString list, classes;
            for (int i = 0; i < n; ++i)
                list += u"w%1 "_qs.arg(i % 7 == 6 ? i : i % 7);
            for (int i = many(5000); i > 0; --i)
                classes += u".w%1"_qs.arg(pick(0, 2));
            open = u"<style>"_qs + classes + u" { display: block; color: #333 }</style><div class=\""_qs + list + u"\">"_qs;
            close = u"</div>"_qs + u"<i class=\"w0 w1 w2\">w</i> "_qs.repeated(many(3000));
            break;
        }
        case Attributes:
            n = many(300000);
            open = u"<style>[title*=\""_qs + QString(many(5000), u'x') + u"y\" i] { color: #333 } [title~=\"y\"] { display: block }"
                   u"</style><span title=\""_qs + QString(n, u'X') + u" y\">"_qs;
            close = u"</span>"_qs;
            break;
        case Compounds:
            n = pick(2, 40);
            open = u"<style>"_qs + u"div "_qs.repeated(pick(1, 12)) + u"p { color: #333 } .k > .k ~ .k + .k .k, "
                   u"div .k ~ p { display: block; color: #363 }</style>"_qs + u"<div class=\"k\">"_qs.repeated(n) +
                   u"<p class=\"k\">k</p>"_qs.repeated(pick(1, 300));
            close = u"</div>"_qs.repeated(n);
            break;
        case LargeSheets:
            n = many(60000);
            open = u"<style>"_qs;
            for (int i = 0; i < n; ++i)
                open += u".s%1 td > p span { color: #333; display: block }\n"_qs.arg(i);
            open += u"</style>"_qs;
            break;
        default:
            break;
        }
        return n;
    }

    std::mt19937 random_;
    std::set<std::pair<int, int>> met_;
};

// The seed from ZELTO_SHAPES_SEED, else the one CI runs.
unsigned seed()
{
    bool ok = false;
    const unsigned given = qEnvironmentVariable("ZELTO_SHAPES_SEED").toUInt(&ok);
    return ok ? given : 20250611u;
}

// What a view shows of `content`, built as the message views build it, laid out whole.
zelto::testing::LayoutWork shownWork(const zelto::PageContent &content, bool &large)
{
    QTextBrowser view;
    view.resize(1000, 700);
    zelto::PageBuild::of(&view)->show(content, {}, {});
    zelto::PageBuild::of(&view)->finish();
    QTextDocument &doc = *view.document();
    auto *sliced = qobject_cast<zelto::PageLayout *>(doc.documentLayout());
    large = sliced != nullptr;
    return zelto::testing::layoutWorkOf(doc, [&] {
        if (sliced)
            while (!sliced->layoutFor(1000)) {
            }
        else
            doc.documentLayout()->documentSize();
    });
}

// What the failing page was, to make it again.
std::string told(unsigned s, int n, const Piece &p, bool html)
{
    const QString path = QDir::temp().filePath(u"zelto-shapes-%1-%2.%3"_qs.arg(s).arg(n).arg(html ? u"html"_qs : u"txt"_qs));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write((html ? p.html : p.text).toUtf8());
    return (u"seed %1, page %2: %3\nwritten whole to %4\nbeginning: "_qs.arg(s).arg(n).arg(p.recipe, path) +
            (html ? p.html : p.text).left(600))
        .toStdString();
}

} // namespace

// Each page holds a few of the pairs of shapes, one around or beside the other, so that the
// pages meet every pair; each is shown as a page and its words as a plain text. On Qt's road
// what Qt lays out of a page stays within the page's bound (its characters, paragraphs and runs)
// and its tables' work within theirs; on the large pages' road each paragraph, laid out whole,
// stays within a paragraph's bound; no cluster holds more than the bound.
TEST(MixedShapes, WhateverTheMixQtsLayoutWorkStaysWithinTheBounds)
{
    const unsigned s = seed();
    Generator generate(s);
    std::vector<std::pair<Shape, Shape>> pairs;
    for (int a = 0; a < ShapeCount; ++a)
        for (int b = a + 1; b < ShapeCount; ++b)
            pairs.push_back(holds(Shape(b)) && !holds(Shape(a)) ? std::pair{Shape(b), Shape(a)} : std::pair{Shape(a), Shape(b)});
    std::shuffle(pairs.begin(), pairs.end(), std::mt19937(s));
    constexpr size_t PairsAPage = 5;
    // A paragraph laid out whole may pass the bound by what the reader adds before it cuts.
    constexpr qint64 LongestParagraph = zelto::LongestBlockChars + zelto::LongestWordChars;
    // The budget of Qt's matching of a page's sheets (PageClean.cpp).
    constexpr qint64 SheetSteps = 300000;
    for (size_t at = 0, n = 0; at < pairs.size(); at += PairsAPage, ++n) {
        const Piece page = generate.page({pairs.begin() + qsizetype(at), pairs.begin() + qsizetype(std::min(at + PairsAPage, pairs.size()))});
        for (const bool html : {true, false}) {
            // Told only when an expectation fails.
            const auto failed = [&] { return told(s, int(n), page, html); };
            bool large = false;
            const zelto::testing::LayoutWork w = shownWork(zelto::PageContent::of(html ? page.html : page.text, html), large);
            EXPECT_LE(w.longestCluster, zelto::MostClusterMarks + 1) << failed();
            if (large) {
                EXPECT_LE(w.longestBlock, LongestParagraph) << w.longestBlockText.toStdString() << '\n' << failed();
                EXPECT_EQ(w.tableWork, 0) << "the large pages' reader draws no table\n" << failed();
            } else {
                EXPECT_LE(w.length, zelto::LargePageChars) << w.blocks << " paragraphs, " << w.runs << " runs\n" << failed();
                EXPECT_LE(w.tableWork, zelto::MaxTableWork) << failed();
                // Qt's matching of the page's sheet, within the budget of its steps (the price
                // reckons the elements met on the way as the page's average one).
                if (html) {
                    const zelto::testing::SheetWork sheet =
                        zelto::testing::sheetWorkOf(zelto::ReadContent(zelto::PageContent::of(page.html, true)).text);
                    EXPECT_LE(sheet.steps, 2 * SheetSteps) << sheet.costliest.left(300).toStdString() << '\n' << failed();
                }
            }
        }
    }
    // Every pair met, on a page of this seed.
    for (const auto &[a, b] : pairs)
        EXPECT_TRUE(generate.met().count({std::min<int>(a, b), std::max<int>(a, b)}))
            << ShapeNames[a] << " and " << ShapeNames[b];
}
