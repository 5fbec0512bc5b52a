#pragma once
// Colours as a page writes them, read in one place for text and backgrounds alike, and written
// in the one form every reader of the clean page takes: Qt's reader (attributes and style sheets)
// reads `#rrggbb` and `#aarrggbb` only, and paints a colour it cannot read (`rgb(…)` in a
// `bgcolor`) black.
#include <QColor>
#include <QString>
#include <QStringView>

#include <functional>

namespace zelto {

// What a colour value of CSS says.
struct CssColour {
    enum class Kind {
        None,    // no colour: not one CSS reads, or a custom property the page does not define
        Colour,  // `colour`; `transparent` is a colour of no opacity
        Current, // `currentColor`: the element's own text colour
        Inherit, // `inherit`: the parent's
        Unset,   // `unset`: the parent's for the text, none for a background
        Initial, // `initial`, `revert`: the reader's own
    };
    Kind kind = Kind::None;
    QColor colour;

    bool isColour() const { return kind == Kind::Colour; }
};

// The value of a custom property (`--fond`) where the element stands; a null string when the page
// defines none.
using CustomProperties = std::function<QString(QStringView name)>;

// A colour value of CSS: `#rgb`, `#rgba`, `#rrggbb`, `#rrggbbaa`, `rgb()`/`rgba()` of numbers or
// per cents with commas or blanks (and `/ alpha`), `hsl()`/`hsla()`, `hwb()`, the named colours,
// `transparent`, `currentColor` and the keywords; `var()` read through `custom`.
CssColour ReadCssColour(QStringView value, const CustomProperties &custom = {});

// The colour a background paints of a `background`, `background-color` or `background-image`
// value: of `Painted`, its colour or the first colour of a gradient, which a browser draws over
// the colour (a picture is not drawn: the colour stays); of `Colour` its colour alone, of
// `Gradient` its gradient's alone. Kind::None when it names none.
enum class Layer { Painted, Colour, Gradient };
CssColour ReadBackground(QStringView value, const CustomProperties &custom = {}, Layer layer = Layer::Painted);

// A colour attribute (`bgcolor`, `color`, `text`) as HTML reads it: a name, `#rgb`, or any text
// read by the legacy rules ("ffffff" without its '#' is white); invalid for none (empty,
// `transparent`).
QColor ReadColourAttribute(QStringView value);

// The form Qt's reader takes, attribute or style: `#rrggbb`, or `#aarrggbb` when the colour lets
// what is behind it show.
QString QtColour(const QColor &colour);

// What shows of `over` drawn on the opaque `under`.
QColor Composited(const QColor &over, const QColor &under);

} // namespace zelto
