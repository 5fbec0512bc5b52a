#pragma once
// The page's own style sheets weighed as a desktop browser weighs them, for what the clean page
// decides by itself: whether an element is shown, whether it is a box of its own, its width (Qt
// applies no `display`, and the clean page chooses how a table is written from its width), the
// background it draws behind what it holds, the colour of its text where Qt cannot read it
// (`inherit`, `currentColor`, `var()`), and whether its blanks are kept (what its bounds count).
// The sheets are read here once, for the page's cleaning as a whole.
#include "platform/pageclean/StyleClean.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <gumbo.h>

#include <memory>
#include <vector>

namespace zelto::pageclean {

// The name of an element, lower case, one gumbo does not know (SVG's, MathML's, a page's own)
// included.
QByteArray ElementName(const GumboElement &e);

// Whether an element is a style sheet a browser applies: HTML's <style> of no type, or of
// "text/css" whatever its case (a template's <style type="text/x-template"> is not).
bool IsStyleSheet(const GumboElement &e);

// What the cascade gives an element: the value that wins for each property among its style
// attribute and the rules that match it, "!important" left out; empty when none sets it.
struct Cascaded {
    QString display, maxHeight, overflow, width, maxWidth, whiteSpace;
    // What a box of no height still shows: a padding below, a least height (the bottom side
    // of a padding's shorthand included).
    QString paddingBottom, minHeight;
    // Its background's colour (`background-color`, the `background` shorthand) and picture
    // (`background-image`, the shorthand), as written (Colour.h reads them); the colour of its
    // text (`color`); the custom properties it sets, by name.
    QString background, backgroundImage, colour;
    QList<std::pair<QString, QString>> custom;
    // A rule the cascade could not weigh may set the colour of its text.
    bool colourUnknown = false;
    // A rule the cascade could not weigh (a selector it does not read, one past its budget, a
    // condition it cannot answer) may show the element, or keep its blanks.
    bool mayShow = false;
    bool mayKeepBlanks = false;

    // Whether its text keeps its blanks and line ends (pre, pre-wrap), or may.
    bool keepsBlanks() const;

    // The winners for what hides an element, as a style attribute.
    QString hiding() const;
};

class Cascade {
public:
    // The rules of the style elements of the page (each under its own media) that set one of
    // those properties; within a budget of steps of matching over the page's elements.
    explicit Cascade(const GumboNode *document);
    ~Cascade();
    Cascade(const Cascade &) = delete;
    Cascade &operator=(const Cascade &) = delete;

    // No rule of the page sets those properties: an element's own style decides.
    bool empty() const;
    Cascaded of(const GumboNode *element) const;
    // The rules of the page's sheets for the screen, in order, as far as the sheets are read
    // (MaxSheetChars): those Qt may apply.
    const std::vector<SheetRule> &screenRules() const;

private:
    struct Rules;
    std::unique_ptr<Rules> rules_;
    std::unique_ptr<Rules> colours_; // the rules that set the text's colour alone
};

} // namespace zelto::pageclean
