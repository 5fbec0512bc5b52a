#include "platform/pageclean/Colour.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelto {

namespace {

// A custom property's value is read into another at most this deep, and no longer than this: a
// page's properties may name each other in a ring.
constexpr int MaxVarDepth = 16;
constexpr qsizetype MaxVarChars = 4096;

// The parts of `v` between top-level separators (blanks, and each of `separators`), brackets
// and their content kept whole; a separator of `separators` is a part of its own.
QList<QStringView> tokens(QStringView v, QStringView separators = {})
{
    QList<QStringView> out;
    int depth = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= v.size(); ++i) {
        const QChar c = i < v.size() ? v[i] : QChar(u' ');
        if (c == u'(') {
            ++depth;
        } else if (c == u')' && depth > 0) {
            --depth;
        } else if (depth == 0 && (c.isSpace() || separators.contains(c))) {
            if (start >= 0)
                out << v.sliced(start, i - start);
            start = -1;
            if (separators.contains(c))
                out << v.sliced(i, 1);
            continue;
        }
        if (start < 0)
            start = i;
    }
    return out;
}

// The arguments of a function's brackets, split at top-level commas.
QList<QStringView> commaParts(QStringView args)
{
    QList<QStringView> out;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QChar c = args[i];
        if (c == u'(')
            ++depth;
        else if (c == u')' && depth > 0)
            --depth;
        else if (c == u',' && depth == 0) {
            out << args.sliced(start, i - start).trimmed();
            start = i + 1;
        }
    }
    out << args.sliced(start).trimmed();
    return out;
}

// `value` with each var() replaced by the custom property's value or its fallback; a null
// string when one is neither.
QString withVars(QStringView value, const CustomProperties &custom, int depth = 0)
{
    qsizetype at = value.indexOf(u"var(", 0, Qt::CaseInsensitive);
    if (at < 0)
        return value.toString();
    if (depth >= MaxVarDepth)
        return {};
    QString out;
    qsizetype from = 0;
    while (at >= 0) {
        out += value.sliced(from, at - from);
        qsizetype end = at + 4;
        int brackets = 1;
        for (; end < value.size() && brackets > 0; ++end) {
            if (value[end] == u'(')
                ++brackets;
            else if (value[end] == u')')
                --brackets;
        }
        if (brackets > 0)
            return {};
        const QStringView inside = value.sliced(at + 4, end - at - 5);
        const qsizetype comma = inside.indexOf(u',');
        const QStringView name = (comma < 0 ? inside : inside.left(comma)).trimmed();
        QString given = custom && name.startsWith(u"--") ? custom(name) : QString();
        if (given.isNull()) {
            if (comma < 0)
                return {};
            given = inside.sliced(comma + 1).trimmed().toString();
        }
        given = withVars(given, custom, depth + 1);
        if (given.isNull())
            return {};
        out += given;
        if (out.size() > MaxVarChars)
            return {};
        from = end;
        at = value.indexOf(u"var(", from, Qt::CaseInsensitive);
    }
    out += value.sliced(from);
    return out;
}

// A number, or a per cent of `whole`; `none` is 0.
bool numberOf(QStringView t, double whole, double &v)
{
    if (t == u"none") {
        v = 0;
        return true;
    }
    bool ok = false;
    if (t.endsWith(u'%')) {
        v = t.chopped(1).toDouble(&ok) * whole / 100;
        return ok && std::isfinite(v);
    }
    v = t.toDouble(&ok);
    return ok && std::isfinite(v);
}

// An opacity: a number from 0 to 1 or a per cent.
bool alphaOf(QStringView t, double &a)
{
    if (!numberOf(t, 1, a))
        return false;
    a = std::clamp(a, 0.0, 1.0);
    return true;
}

// A hue in degrees: a number, or an angle of deg, grad, rad or turn.
bool hueOf(QStringView t, double &h)
{
    static const struct {
        const char16_t *unit;
        double degrees;
    } units[] = {{u"deg", 1}, {u"grad", 0.9}, {u"rad", 180 / std::numbers::pi}, {u"turn", 360}};
    double factor = 1;
    for (const auto &u : units) {
        if (t.endsWith(QStringView(u.unit))) {
            t.chop(QStringView(u.unit).size());
            factor = u.degrees;
            break;
        }
    }
    if (!numberOf(t, 1, h) || t.endsWith(u'%'))
        return false;
    h = std::fmod(h * factor, 360);
    if (h < 0)
        h += 360;
    return true;
}

// The arguments of a colour function: three, then an opacity after a comma or a '/'.
bool colourArguments(QStringView args, QStringView (&three)[3], QStringView &alpha)
{
    QList<QStringView> parts;
    if (args.contains(u',')) {
        parts = commaParts(args);
        if (parts.size() != 3 && parts.size() != 4)
            return false;
    } else {
        const QList<QStringView> t = tokens(args, u"/");
        if (t.size() == 5 && t[3] == u"/")
            parts = {t[0], t[1], t[2], t[4]};
        else if (t.size() == 3)
            parts = t;
        else
            return false;
    }
    for (int i = 0; i < 3; ++i)
        three[i] = parts[i];
    alpha = parts.size() == 4 ? parts[3] : QStringView();
    return true;
}

QColor hexColour(QStringView hex)
{
    for (const QChar c : hex)
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7f)
            return {};
    const auto digit = [&hex](qsizetype i) { return QStringView(hex).sliced(i, 1).toInt(nullptr, 16); };
    const auto pair = [&hex](qsizetype i) { return QStringView(hex).sliced(i, 2).toInt(nullptr, 16); };
    switch (hex.size()) {
    case 3: case 4:
        return QColor(digit(0) * 17, digit(1) * 17, digit(2) * 17, hex.size() == 4 ? digit(3) * 17 : 255);
    case 6: case 8:
        return QColor(pair(0), pair(2), pair(4), hex.size() == 8 ? pair(6) : 255);
    default:
        return {};
    }
}

int channel(double v)
{
    return int(std::lround(std::clamp(v, 0.0, 255.0)));
}

// A colour function: rgb(), rgba(), hsl(), hsla(), hwb().
QColor functionColour(QStringView name, QStringView args)
{
    QStringView three[3];
    QStringView alphaText;
    if (!colourArguments(args, three, alphaText))
        return {};
    double alpha = 1;
    if (!alphaText.isEmpty() && !alphaOf(alphaText, alpha))
        return {};
    double a = 0, b = 0, c = 0;
    if (name == u"rgb" || name == u"rgba") {
        if (!numberOf(three[0], 255, a) || !numberOf(three[1], 255, b) || !numberOf(three[2], 255, c))
            return {};
        return QColor(channel(a), channel(b), channel(c), channel(alpha * 255));
    }
    if (!hueOf(three[0], a) || !numberOf(three[1], 1, b) || !numberOf(three[2], 1, c))
        return {};
    // A saturation, lightness, whiteness or blackness written without '%' is one in modern syntax.
    if (!three[1].endsWith(u'%'))
        b /= 100;
    if (!three[2].endsWith(u'%'))
        c /= 100;
    b = std::clamp(b, 0.0, 1.0);
    c = std::clamp(c, 0.0, 1.0);
    if (name == u"hsl" || name == u"hsla")
        return QColor::fromHslF(float(a / 360), float(b), float(c), float(alpha)).toRgb();
    if (name == u"hwb") {
        if (b + c >= 1) {
            const int grey = channel(b / (b + c) * 255);
            return QColor(grey, grey, grey, channel(alpha * 255));
        }
        const QColor pure = QColor::fromHslF(float(a / 360), 1, 0.5f).toRgb();
        const auto mix = [b, c](double v) { return channel((v * (1 - b - c) + b) * 255); };
        return QColor(mix(pure.redF()), mix(pure.greenF()), mix(pure.blueF()), channel(alpha * 255));
    }
    return {};
}

// A colour of CSS without var(): lower case, trimmed.
CssColour plainColour(QStringView v)
{
    using Kind = CssColour::Kind;
    if (v.isEmpty())
        return {};
    if (v.startsWith(u'#')) {
        const QColor c = hexColour(v.sliced(1));
        return c.isValid() ? CssColour{Kind::Colour, c} : CssColour{};
    }
    if (const qsizetype open = v.indexOf(u'('); open > 0) {
        if (!v.endsWith(u')'))
            return {};
        const QColor c = functionColour(v.left(open).trimmed(), v.sliced(open + 1).chopped(1).trimmed());
        return c.isValid() ? CssColour{Kind::Colour, c} : CssColour{};
    }
    if (v == u"currentcolor")
        return {Kind::Current, {}};
    if (v == u"inherit")
        return {Kind::Inherit, {}};
    if (v == u"unset")
        return {Kind::Unset, {}};
    if (v == u"initial" || v == u"revert" || v == u"revert-layer")
        return {Kind::Initial, {}};
    if (v == u"transparent")
        return {Kind::Colour, QColor(0, 0, 0, 0)};
    if (v == u"rebeccapurple")
        return {Kind::Colour, QColor(0x66, 0x33, 0x99)};
    for (const QChar c : v)
        if (!(c >= u'a' && c <= u'z'))
            return {};
    if (!QColor::isValidColorName(v))
        return {};
    return {Kind::Colour, QColor::fromString(v)};
}

QString folded(QStringView v)
{
    return v.trimmed().toString().toLower();
}

// The first colour of a gradient function, or Kind::None for what is no gradient.
CssColour gradientColour(QStringView v)
{
    const qsizetype open = v.indexOf(u'(');
    if (open <= 0 || !v.endsWith(u')'))
        return {};
    QStringView name = v.left(open);
    for (const QStringView prefix : {u"-webkit-", u"-moz-", u"-o-", u"-ms-"})
        if (name.startsWith(prefix))
            name = name.sliced(prefix.size());
    const QStringView args = v.sliced(open + 1).chopped(1);
    if (name == u"gradient") {
        // The old form: -webkit-gradient(linear, left top, left bottom, from(#fff), to(#000)).
        for (QStringView part : commaParts(args)) {
            for (const QStringView stop : {u"from(", u"color-stop("}) {
                if (part.startsWith(stop) && part.endsWith(u')')) {
                    const QList<QStringView> inside = commaParts(part.sliced(stop.size()).chopped(1));
                    const CssColour c = plainColour(inside.back().trimmed());
                    if (c.isColour())
                        return c;
                }
            }
        }
        return {};
    }
    if (!name.endsWith(u"-gradient"))
        return {};
    for (QStringView part : commaParts(args)) {
        const QList<QStringView> words = tokens(part);
        if (!words.isEmpty())
            if (const CssColour c = plainColour(words.front()); c.isColour())
                return c;
    }
    return {};
}

} // namespace

CssColour ReadCssColour(QStringView value, const CustomProperties &custom)
{
    const QString v = withVars(folded(value), custom);
    return v.isNull() ? CssColour{} : plainColour(QStringView(v).trimmed());
}

CssColour ReadBackground(QStringView value, const CustomProperties &custom, Layer layer)
{
    const QString v = withVars(folded(value), custom);
    if (v.isNull())
        return {};
    const QList<QStringView> words = tokens(QStringView(v).trimmed(), u",/");
    if (words.size() == 1 && layer != Layer::Gradient) {
        const CssColour whole = plainColour(words.front());
        if (whole.kind != CssColour::Kind::None)
            return whole;
    }
    // The layers in order, the colour in the last: the first gradient is drawn over the rest.
    CssColour colour;
    for (const QStringView w : words) {
        if (layer != Layer::Colour)
            if (const CssColour g = gradientColour(w); g.isColour())
                return g;
        if (layer != Layer::Gradient)
            if (const CssColour c = plainColour(w); c.isColour())
                colour = c;
    }
    return colour;
}

QColor ReadColourAttribute(QStringView value)
{
    // HTML's rules for a legacy colour value.
    const QString v = value.trimmed().toString();
    if (v.isEmpty() || v.compare(u"transparent", Qt::CaseInsensitive) == 0)
        return {};
    if (const CssColour named = plainColour(v.toLower()); named.isColour() && !v.startsWith(u'#') && !v.contains(u'('))
        return named.colour;
    if (v.size() == 4 && v.startsWith(u'#'))
        if (const QColor c = hexColour(QStringView(v).sliced(1)); c.isValid())
            return c;
    QString hex;
    for (qsizetype i = 0; i < v.size() && hex.size() < 128; ++i) {
        const QChar c = v[i];
        if (c.isHighSurrogate() && i + 1 < v.size() && v[i + 1].isLowSurrogate()) {
            hex += QLatin1String("00");
            ++i;
        } else if (i == 0 && c == u'#') {
            continue;
        } else {
            hex += c.unicode() < 0x80 && isxdigit(c.toLatin1()) ? c : QChar(u'0');
        }
    }
    hex.truncate(128);
    while (hex.isEmpty() || hex.size() % 3 != 0)
        hex += u'0';
    qsizetype length = hex.size() / 3;
    QString parts[3] = {hex.left(length), hex.mid(length, length), hex.mid(2 * length, length)};
    if (length > 8) {
        for (QString &p : parts)
            p = p.right(8);
        length = 8;
    }
    while (length > 2 && std::all_of(std::begin(parts), std::end(parts), [](const QString &p) { return p.startsWith(u'0'); })) {
        for (QString &p : parts)
            p.remove(0, 1);
        --length;
    }
    if (length > 2)
        for (QString &p : parts)
            p.truncate(2);
    return QColor(parts[0].toInt(nullptr, 16), parts[1].toInt(nullptr, 16), parts[2].toInt(nullptr, 16));
}

QString QtColour(const QColor &colour)
{
    return colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

QColor Composited(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    const auto mix = [a](double o, double u) { return channel((o * a + u * (1 - a)) * 255); };
    return QColor(mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()), mix(over.blueF(), under.blueF()));
}

} // namespace zelto
