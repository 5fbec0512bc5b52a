#include "platform/pageclean/Cascade.h"

#include "platform/pageclean/PageClean.h"

#include <QSet>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace zelto::pageclean {

namespace {

// Steps of matching selectors over a page's elements: an element tried against a compound
// selector, or walked past toward an ancestor or a sibling, and each BytesAStep characters of a
// value compared (StyleClean.h). Past it the costliest selectors are weighed as unknown, and a
// match that walks further than a page's depth allows, or compares more, is too.
constexpr qint64 MaxCascadeSteps = 300000;
constexpr qint64 MaxMatchSteps = 4096;
// Selectors of more compound parts than this are weighed as unknown.
constexpr int MaxParts = 8;

enum Property {
    Display, MaxHeight, Overflow, Width, MaxWidth, PaddingBottom, MinHeight, WhiteSpace, Background, BackgroundImage,
    Colour, Custom, Properties
};

// The background's colour and picture are also set by the `background` shorthand, the bottom
// padding by the padding shorthands; Custom stands for every custom property (`--fond`).
const char16_t *const propertyNames[Properties] = {u"display", u"max-height", u"overflow", u"width", u"max-width",
                                                   u"padding-bottom", u"min-height", u"white-space", u"background-color",
                                                   u"background-image", u"color", u"--"};

// The properties of the text's colour: what no rule hides nor shows, and what Qt applies itself
// where it reads the value.
bool colourOnly(Property p)
{
    return p == Colour || p == Custom;
}

// Where a declaration stands in the cascade: importance, then the element's own style over any
// rule, then the specificity of the selector, then the order of the sheets.
struct Rank {
    bool important = false;
    bool own = false;
    quint32 specificity = 0;
    qint64 order = -1;

    bool operator<(const Rank &o) const
    {
        return std::tie(important, own, specificity, order) < std::tie(o.important, o.own, o.specificity, o.order);
    }
};

struct Declaration {
    Property property;
    QString value; // "!important" left out
    bool important = false;
    QString name;  // of a custom property
};

bool oneOf(const QString &v, std::initializer_list<const char16_t *> words)
{
    return std::any_of(words.begin(), words.end(), [&v](const char16_t *w) { return v == QStringView(w); });
}

bool wide(const QString &v)
{
    return oneOf(v, {u"inherit", u"initial", u"unset", u"revert", u"revert-layer"});
}

// Whether a browser takes the value (it drops a declaration it cannot read, which then loses
// nothing in the cascade).
bool valid(Property p, const QString &v)
{
    if (v.isEmpty())
        return false;
    if (wide(v))
        return true;
    switch (p) {
    case Display: {
        static const QSet<QString> values = {
            u"none"_qs, u"block"_qs, u"inline"_qs, u"inline-block"_qs, u"flex"_qs, u"inline-flex"_qs, u"grid"_qs,
            u"inline-grid"_qs, u"table"_qs, u"inline-table"_qs, u"table-row"_qs, u"table-cell"_qs,
            u"table-row-group"_qs, u"table-header-group"_qs, u"table-footer-group"_qs, u"table-column"_qs,
            u"table-column-group"_qs, u"table-caption"_qs, u"list-item"_qs, u"contents"_qs, u"flow-root"_qs,
            u"run-in"_qs, u"-webkit-box"_qs, u"-webkit-inline-box"_qs, u"-webkit-flex"_qs, u"-ms-flexbox"_qs,
            u"-webkit-inline-flex"_qs, u"-ms-inline-flexbox"_qs, u"ruby"_qs, u"ruby-text"_qs, u"math"_qs};
        return values.contains(v) || (v.contains(u' ') && !v.contains(u"none"));
    }
    case Overflow:
        for (QStringView w : QStringView(v).split(u' ', Qt::SkipEmptyParts))
            if (!oneOf(w.toString(), {u"visible", u"hidden", u"clip", u"scroll", u"auto", u"overlay", u"-webkit-paged-x", u"-webkit-paged-y"}))
                return false;
        return true;
    case MaxHeight:
    case Width:
    case MaxWidth:
    case MinHeight: {
        double px = 0;
        return PixelsOf(v, px) || v.endsWith(u'%') || v.contains(u'(') || v.front().isLetter();
    }
    case PaddingBottom: {
        double px = 0;
        return PixelsOf(v, px) ? px >= 0 : v.endsWith(u'%') || v.contains(u'(');
    }
    case WhiteSpace:
        return oneOf(v, {u"normal", u"pre", u"nowrap", u"pre-wrap", u"pre-line", u"break-spaces"});
    case Background:
    case BackgroundImage:
    case Colour:
    case Custom:
        return true;
    default:
        return false;
    }
}

// The value of `side` of a shorthand of one to four sides (top, right, bottom, left), or of
// two (start, end: `side` 1 the end); empty when it is none.
QStringView sideOf(QStringView value, int side, int sides)
{
    QList<QStringView> parts = SplitOutside(value, u' ');
    parts.removeIf([](QStringView v) { return v.trimmed().isEmpty(); });
    if (parts.isEmpty() || parts.size() > sides)
        return {};
    if (sides == 2)
        return parts.value(side, parts.front()).trimmed();
    static const int from[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    return parts[from[parts.size() - 1][side]].trimmed();
}

// The declarations of the properties weighed here, in order: a padding's bottom is weighed from
// its shorthands too.
std::vector<Declaration> declarationsOf(QStringView text)
{
    std::vector<Declaration> out;
    for (const auto &[name, raw] : DeclarationsOf(text)) {
        int p = 0;
        while (p < Properties && name != QStringView(propertyNames[p]))
            ++p;
        const bool padding = name == u"padding", block = name == u"padding-block";
        if (padding || block || name == u"padding-block-end")
            p = PaddingBottom;
        if (name == u"background")
            p = Background;
        if (name.startsWith(u"--"))
            p = Custom;
        if (p == Properties)
            continue;
        QStringView v = raw;
        bool important = false;
        if (const qsizetype mark = v.lastIndexOf(u'!');
            mark >= 0 && v.sliced(mark + 1).trimmed().compare(u"important", Qt::CaseInsensitive) == 0) {
            important = true;
            v = v.left(mark).trimmed();
        }
        if (padding)
            v = sideOf(v, 2, 4);
        else if (block)
            v = sideOf(v, 1, 2);
        // Colours are read where the element's custom properties are known (Colour.h).
        const QString value = v.toString().toLower().simplified();
        if (!valid(Property(p), value))
            continue;
        out.push_back({Property(p), value, important, p == Custom ? name : QString()});
        // The shorthand sets the picture too: a gradient in it is drawn over the colour.
        if (name == u"background")
            out.push_back({BackgroundImage, value, important});
    }
    return out;
}

// Whether a white-space keeps the blanks and line ends of the text as written.
bool keepsBlanks(const QString &v)
{
    return oneOf(v, {u"pre", u"pre-wrap", u"break-spaces"});
}

// Whether a value would show what the same property hides: a display other than none, a
// maximum height other than zero, an overflow that is not hidden; and a white-space that keeps
// the blanks, which the bounds count when in doubt.
bool reveals(Property p, const QString &v)
{
    switch (p) {
    case WhiteSpace:
        return keepsBlanks(v);
    case Display:
        return v != u"none";
    case MaxHeight: {
        double px = 1;
        return !(PixelsOf(v, px) && px == 0);
    }
    case Overflow:
        return !v.startsWith(u"hidden");
    case PaddingBottom:
    case MinHeight: {
        // What overflows a box of no height is drawn in its padding's bottom, and a least
        // height is kept over a greatest.
        double px = 1;
        return !(PixelsOf(v, px) && px == 0) && !oneOf(v, {u"auto", u"initial", u"unset", u"revert", u"revert-layer"});
    }
    default:
        return false;
    }
}

// --- selectors ---

char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The search of a `*=` test, made once for its selector: Knuth, Morris and Pratt's, linear in
// the value's length and the searched text's, whatever they hold (the standard library's
// Boyer-Moore searcher takes a time of the text's length squared to make).
class Finder {
public:
    Finder(const QByteArray &want, bool anyCase) : want_(anyCase ? want.toLower() : want), anyCase_(anyCase)
    {
        // The longest border (a beginning that is also an end) of each beginning of the text.
        borders_.resize(size_t(want_.size()), 0);
        for (qsizetype i = 1, k = 0; i < want_.size(); ++i) {
            while (k > 0 && want_[i] != want_[k])
                k = borders_[size_t(k - 1)];
            if (want_[i] == want_[k])
                ++k;
            borders_[size_t(i)] = k;
        }
    }
    bool in(const char *value, qsizetype n) const
    {
        const qsizetype m = want_.size();
        for (qsizetype i = 0, k = 0; i < n; ++i) {
            const char c = anyCase_ ? folded(value[i]) : value[i];
            while (k > 0 && c != want_[k])
                k = borders_[size_t(k - 1)];
            if (c == want_[k] && ++k == m)
                return true;
        }
        return false;
    }

private:
    const QByteArray want_;
    const bool anyCase_;
    std::vector<qsizetype> borders_;
};

struct Attribute {
    QByteArray name;  // lower case
    char op = 0;      // 0: present; '=', '~', '|', '^', '$', '*'
    QByteArray value; // UTF-8
    bool anyCase = false;
    std::shared_ptr<const Finder> finder; // of a '*' test
};

enum class Pseudo { FirstChild, LastChild, OnlyChild, FirstOfType, LastOfType, OnlyOfType, Root, Empty, Link, Checked };

struct Compound {
    GumboTag tag = GUMBO_TAG_LAST; // GUMBO_TAG_LAST: any element
    QByteArray unknownTag;         // lower case, for an element gumbo does not know
    QList<QByteArray> ids, classes;
    std::vector<Attribute> attributes;
    std::vector<Pseudo> pseudos;
    std::vector<Compound> nots; // :not(a, b): none of them
};

struct Selector {
    std::vector<Compound> parts; // the last part first
    QByteArray combinators;      // between parts[i + 1] and parts[i]: ' ', '>', '+', '~'
    quint32 specificity = 0;
    qsizetype rule = 0;
};

// What a selector is, as far as it is read here: one no browser reads makes its whole rule
// void, as in browsers; one that matches no element's own box (a pseudo-element, a state a
// mail view is never in) is left out; one read only in part is unknown.
enum class Read { Ok, Unknown, Never, Invalid };

// The outcome of two parts of one selector.
Read worse(Read a, Read b)
{
    return std::max(a, b);
}

bool nameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

class SelectorReader {
public:
    // `depth`: the brackets of the pseudo-classes' arguments the selector stands in.
    SelectorReader(QStringView s, bool quirks, int depth = 0) : s_(s), quirks_(quirks), depth_(depth) {}

    // The selector's parts, the last first. What cannot be read makes it unknown, the parts
    // read kept (the last part's names at least, to say which elements it may match).
    Read read(Selector &out)
    {
        std::vector<Compound> parts;
        QByteArray combinators;
        quint32 a = 0, b = 0, c = 0;
        Read result = Read::Ok;
        blanks();
        while (true) {
            Compound part;
            result = worse(result, compound(part, a, b, c));
            if (result == Read::Invalid)
                return result;
            parts.push_back(std::move(part));
            const bool blank = blanks();
            if (at_ >= s_.size())
                break;
            const QChar k = s_[at_];
            if (k == u'>' || k == u'+' || k == u'~') {
                ++at_;
                blanks();
                combinators.prepend(char(k.unicode()));
            } else if (blank) {
                combinators.prepend(' ');
            } else {
                return Read::Invalid; // a character no selector holds there
            }
        }
        std::reverse(parts.begin(), parts.end());
        out.parts = std::move(parts);
        out.combinators = combinators;
        out.specificity = std::min<quint32>(a, 1023) << 20 | std::min<quint32>(b, 1023) << 10 | std::min<quint32>(c, 1023);
        if (out.parts.size() > size_t(MaxParts))
            result = worse(result, Read::Unknown);
        return result;
    }

private:
    bool blanks()
    {
        const qsizetype from = at_;
        while (at_ < s_.size() && s_[at_].isSpace())
            ++at_;
        return at_ > from;
    }

    // A name, its escapes read ("md\\:block", "\\31 0").
    QString name()
    {
        QString n;
        while (at_ < s_.size()) {
            const QChar c = s_[at_];
            if (c == u'\\' && at_ + 1 < s_.size() && s_[at_ + 1] != u'\n') {
                qsizetype k = ++at_;
                while (k < s_.size() && k - at_ < 6 && isxdigit(s_[k].toLatin1()) && s_[k].unicode() < 128)
                    ++k;
                if (k == at_) {
                    n += s_[at_++];
                    continue;
                }
                char32_t code = char32_t(s_.sliced(at_, k - at_).toUInt(nullptr, 16));
                if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    code = 0xFFFD;
                n += QString::fromUcs4(&code, 1);
                at_ = k < s_.size() && s_[k].isSpace() ? k + 1 : k;
            } else if (nameChar(c)) {
                n += c;
                ++at_;
            } else {
                break;
            }
        }
        return n;
    }

    QByteArray folded(const QString &name) const
    {
        return (quirks_ ? name.toLower() : name).toUtf8();
    }

    Read compound(Compound &part, quint32 &a, quint32 &b, quint32 &c)
    {
        Read result = Read::Ok;
        bool any = false;
        if (at_ < s_.size() && s_[at_] == u'*') {
            ++at_;
            any = true;
        } else if (at_ < s_.size() && (nameChar(s_[at_]) || s_[at_] == u'\\')) {
            const QByteArray tag = name().toLower().toUtf8();
            part.tag = gumbo_tag_enum(tag.constData());
            if (part.tag == GUMBO_TAG_UNKNOWN)
                part.unknownTag = tag;
            ++c;
            any = true;
        }
        while (at_ < s_.size()) {
            const QChar k = s_[at_];
            if (k == u'#' || k == u'.') {
                ++at_;
                const QString n = name();
                if (n.isEmpty())
                    return Read::Invalid;
                (k == u'#' ? part.ids : part.classes) << folded(n);
                (k == u'#' ? a : b) += 1;
            } else if (k == u'[') {
                result = worse(result, attribute(part));
                ++b;
            } else if (k == u':') {
                result = worse(result, pseudo(part, b, c));
            } else {
                break;
            }
            if (result == Read::Invalid)
                return result;
            any = true;
        }
        // A class named twice is looked for once (each counts toward the specificity).
        QSet<QByteArray> named;
        part.classes.removeIf([&named](const QByteArray &c) {
            const bool again = named.contains(c);
            named.insert(c);
            return again;
        });
        return any ? result : Read::Invalid;
    }

    Read attribute(Compound &part)
    {
        const qsizetype close = s_.indexOf(u']', at_);
        if (close < 0) {
            at_ = s_.size();
            return Read::Invalid;
        }
        const QStringView inside = s_.sliced(at_ + 1, close - at_ - 1).trimmed();
        at_ = close + 1;
        Attribute attr;
        qsizetype i = 0;
        while (i < inside.size() && nameChar(inside[i]))
            ++i;
        attr.name = inside.left(i).toString().toLower().toUtf8();
        if (attr.name.isEmpty())
            return Read::Invalid;
        QStringView rest = inside.sliced(i).trimmed();
        if (rest.isEmpty()) {
            part.attributes.push_back(attr);
            return Read::Ok;
        }
        if (rest.startsWith(u'=')) {
            attr.op = '=';
            rest = rest.sliced(1);
        } else if (rest.size() >= 2 && rest[1] == u'=' && QStringView(u"~|^$*").contains(rest[0])) {
            attr.op = char(rest[0].unicode());
            rest = rest.sliced(2);
        } else {
            return Read::Invalid;
        }
        rest = rest.trimmed();
        QString value;
        if (!rest.isEmpty() && (rest[0] == u'"' || rest[0] == u'\'')) {
            const qsizetype end = rest.indexOf(rest[0], 1);
            if (end < 0)
                return Read::Invalid;
            value = rest.sliced(1, end - 1).toString();
            rest = rest.sliced(end + 1).trimmed();
        } else {
            qsizetype k = 0;
            while (k < rest.size() && !rest[k].isSpace())
                ++k;
            value = rest.left(k).toString();
            rest = rest.sliced(k).trimmed();
        }
        if (rest.compare(u"i", Qt::CaseInsensitive) == 0)
            attr.anyCase = true;
        else if (!rest.isEmpty() && rest.compare(u"s", Qt::CaseInsensitive) != 0)
            return Read::Invalid;
        if (value.contains(u'\\'))
            return Read::Unknown;
        attr.value = value.toUtf8();
        if (attr.op == '*' && !attr.value.isEmpty())
            attr.finder = std::make_shared<const Finder>(attr.value, attr.anyCase);
        part.attributes.push_back(attr);
        return Read::Ok;
    }

    // The text between the brackets after a pseudo-class's name.
    QStringView argument()
    {
        if (at_ >= s_.size() || s_[at_] != u'(')
            return {};
        int depth = 0;
        const qsizetype from = at_ + 1;
        for (; at_ < s_.size(); ++at_) {
            if (s_[at_] == u'(')
                ++depth;
            else if (s_[at_] == u')' && --depth == 0)
                break;
        }
        const QStringView arg = s_.sliced(from, std::min(at_, s_.size()) - from);
        if (at_ < s_.size())
            ++at_;
        return arg;
    }

    Read pseudo(Compound &part, quint32 &b, quint32 &c)
    {
        ++at_;
        const bool element = at_ < s_.size() && s_[at_] == u':';
        if (element)
            ++at_;
        const QString n = name().toLower();
        const bool call = at_ < s_.size() && s_[at_] == u'(';
        const QStringView arg = argument();
        // The declarations of a rule for a pseudo-element are that element's.
        if (element || oneOf(n, {u"before", u"after", u"first-line", u"first-letter"})) {
            ++c;
            return element && !n.startsWith(u"-webkit-") &&
                           !oneOf(n, {u"before", u"after", u"first-line", u"first-letter", u"marker", u"placeholder",
                                      u"selection", u"backdrop", u"file-selector-button", u"cue", u"part", u"slotted",
                                      u"spelling-error", u"grammar-error", u"target-text", u"highlight"})
                       ? Read::Invalid
                       : Read::Never;
        }
        ++b;
        // States a page read in a mail view is never in.
        if (oneOf(n, {u"hover", u"active", u"focus", u"focus-within", u"focus-visible", u"visited", u"target",
                      u"target-within", u"autofill", u"-webkit-autofill", u"playing", u"paused", u"fullscreen",
                      u"modal", u"popover-open", u"user-invalid", u"user-valid"}))
            return Read::Never;
        static const QHash<QString, Pseudo> simple = {
            {u"first-child"_qs, Pseudo::FirstChild}, {u"last-child"_qs, Pseudo::LastChild},
            {u"only-child"_qs, Pseudo::OnlyChild},   {u"first-of-type"_qs, Pseudo::FirstOfType},
            {u"last-of-type"_qs, Pseudo::LastOfType}, {u"only-of-type"_qs, Pseudo::OnlyOfType},
            {u"root"_qs, Pseudo::Root},              {u"empty"_qs, Pseudo::Empty},
            {u"link"_qs, Pseudo::Link},              {u"any-link"_qs, Pseudo::Link},
            {u"checked"_qs, Pseudo::Checked}};
        if (!call) {
            if (const auto known = simple.constFind(n); known != simple.cend()) {
                part.pseudos.push_back(*known);
                return Read::Ok;
            }
            // Those browsers read that are not weighed here.
            return oneOf(n, {u"enabled", u"disabled", u"required", u"optional", u"read-only", u"read-write",
                             u"placeholder-shown", u"default", u"indeterminate", u"valid", u"invalid", u"in-range",
                             u"out-of-range", u"defined", u"scope", u"-webkit-any-link", u"host", u"first", u"left", u"right"})
                       ? Read::Unknown
                       : Read::Invalid;
        }
        if (n == u"not") {
            // Each argument is read a step deeper: past the bound, not read.
            if (depth_ >= MaxBrackets)
                return Read::Unknown;
            --b; // counted by its argument
            for (QStringView alternative : SplitOutside(arg, u',')) {
                SelectorReader inner(alternative.trimmed(), quirks_, depth_ + 1);
                Selector s;
                const Read r = inner.read(s);
                if (r == Read::Invalid)
                    return r;
                if (r == Read::Never)
                    continue; // matches nothing: never rules an element out
                if (r == Read::Unknown || s.parts.size() != 1)
                    return Read::Unknown;
                b += (s.specificity >> 10) & 1023;
                c += s.specificity & 1023;
                part.nots.push_back(std::move(s.parts.front()));
            }
            return Read::Ok;
        }
        return oneOf(n, {u"nth-child", u"nth-last-child", u"nth-of-type", u"nth-last-of-type", u"is", u"where", u"has",
                         u"matches", u"-webkit-any", u"lang", u"dir", u"host", u"host-context", u"state"})
                   ? Read::Unknown
                   : Read::Invalid;
    }

    QStringView s_;
    qsizetype at_ = 0;
    bool quirks_;
    int depth_;
};

// --- the elements ---

bool isElement(const GumboNode *n)
{
    return n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE);
}

const GumboNode *parentElement(const GumboNode *n)
{
    return isElement(n->parent) ? n->parent : nullptr;
}

const GumboVector *siblingsOf(const GumboNode *n)
{
    const GumboNode *p = n->parent;
    if (!p)
        return nullptr;
    return p->type == GUMBO_NODE_DOCUMENT ? &p->v.document.children : &p->v.element.children;
}

// The work of matching selectors, in characters compared, counted before it is done: an
// element met costs ElementChars (its name compared, a move to its parent or sibling), a value
// compared its characters. A match stops as soon as its own work or the page's would pass
// their bounds, and its answer is then not known.
struct Work {
    qint64 &page;     // of every match of the page so far
    qint64 pageMost;
    qint64 match = 0; // of this match
    qint64 matchMost;

    // Whether `chars` more may be compared in this match.
    bool spend(qint64 chars)
    {
        match += chars;
        page += chars;
        return !over();
    }
    // Whether `chars` more may be read once for the page (an element's class words).
    bool spendOnce(qint64 chars)
    {
        page += chars;
        return page <= pageMost;
    }
    bool over() const { return match > matchMost || page > pageMost; }
    // The characters that may still be compared in this match, and read for the page.
    qint64 left() const { return std::max<qint64>(0, std::min(matchMost - match, pageMost - page)); }
    qint64 pageLeft() const { return std::max<qint64>(0, pageMost - page); }
};

constexpr qint64 ElementChars = BytesAStep;

// The element next beside `n` (before it: -1, after it: 1), each node passed a step.
const GumboNode *elementBeside(const GumboNode *n, int step, Work &w)
{
    const GumboVector *s = siblingsOf(n);
    if (!s)
        return nullptr;
    for (qint64 i = qint64(n->index_within_parent) + step; i >= 0 && i < qint64(s->length); i += step) {
        if (!w.spend(ElementChars))
            return nullptr;
        const auto *c = static_cast<const GumboNode *>(s->data[i]);
        if (isElement(c))
            return c;
    }
    return nullptr;
}

bool sameType(const GumboNode *a, const GumboNode *b, Work &w)
{
    if (a->v.element.tag != b->v.element.tag)
        return false;
    if (a->v.element.tag != GUMBO_TAG_UNKNOWN)
        return true;
    const GumboStringPiece &x = a->v.element.original_tag, &y = b->v.element.original_tag;
    return x.length == y.length && x.data && y.data && w.spend(qint64(x.length)) && strncasecmp(x.data, y.data, x.length) == 0;
}

// The element of another type next beside it: none of its type there.
bool aloneOfType(const GumboNode *n, int step, Work &w)
{
    const GumboNode *s = n;
    while ((s = elementBeside(s, step, w)))
        if (sameType(s, n, w))
            return false;
    return !w.over();
}

// The length of a value, read no further than `w` allows; -1 past it.
qsizetype lengthWithin(const char *value, Work &w)
{
    const qint64 most = w.left();
    const qsizetype n = qsizetype(strnlen(value, size_t(most) + 1));
    return w.spend(n) ? n : -1;
}

bool equalBytes(const char *a, qsizetype n, const QByteArray &b, bool anyCase)
{
    return n == b.size() && (anyCase ? strncasecmp(a, b.constData(), size_t(n)) == 0 : std::memcmp(a, b.constData(), size_t(n)) == 0);
}

// Whether a value begins with `want` (it may be shorter: its end stops the comparison).
bool beginsWith(const char *value, const QByteArray &want, bool anyCase)
{
    return (anyCase ? strncasecmp(value, want.constData(), size_t(want.size())) : std::strncmp(value, want.constData(), size_t(want.size()))) == 0;
}

// Whether a value is `want`: its characters, then its end.
bool valueIs(const char *value, const QByteArray &want, bool anyCase)
{
    return beginsWith(value, want, anyCase) && value[want.size()] == '\0';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether a list of words separated by blanks holds `word`: one pass over the list.
bool holdsWord(const char *list, qsizetype n, const QByteArray &word, bool anyCase)
{
    for (qsizetype p = 0; p < n;) {
        while (p < n && isBlank(list[p]))
            ++p;
        const qsizetype start = p;
        while (p < n && !isBlank(list[p]))
            ++p;
        if (p > start && equalBytes(list + start, p - start, word, anyCase))
            return true;
    }
    return false;
}

// An element's classes as words, read once for every compound tried on it.
struct Words {
    QByteArray folded; // the attribute in lower case, when classes match whatever their case
    QSet<QByteArrayView> words;
};

// A class attribute up to this long is read again for each class: shorter than its words' set.
constexpr qsizetype ShortClassChars = 64;

// The attribute of that name, looked for among the element's own: a step for each.
const GumboAttribute *attributeOf(const GumboElement &e, const char *name, Work &w)
{
    if (!w.spend(qint64(e.attributes.length)))
        return nullptr;
    return gumbo_get_attribute(&e.attributes, name);
}

bool attributeMatches(const GumboElement &e, const Attribute &a, Work &w)
{
    const GumboAttribute *found = attributeOf(e, a.name.constData(), w);
    if (!found)
        return false;
    const char *v = found->value;
    const QByteArray &want = a.value;
    switch (a.op) {
    case 0:
        return true;
    case '=':
        return w.spend(want.size() + 1) && valueIs(v, want, a.anyCase);
    case '|':
        return w.spend(want.size() + 1) && beginsWith(v, want, a.anyCase) &&
               (v[want.size()] == '\0' || v[want.size()] == '-');
    case '^':
        return !want.isEmpty() && w.spend(want.size()) && beginsWith(v, want, a.anyCase);
    case '~': case '$': case '*': {
        if (want.isEmpty())
            return false;
        const qsizetype n = lengthWithin(v, w);
        if (n < 0 || n < want.size() || !w.spend(n + want.size()))
            return false;
        if (a.op == '~')
            return holdsWord(v, n, want, a.anyCase);
        if (a.op == '$')
            return equalBytes(v + n - want.size(), want.size(), want, a.anyCase);
        return a.finder->in(v, n);
    }
    default:
        return false;
    }
}

class Matcher {
public:
    explicit Matcher(bool quirks) : quirks_(quirks) {}

    bool compound(const Compound &part, const GumboNode *n, Work &w) const
    {
        if (!w.spend(ElementChars))
            return false;
        const GumboElement &e = n->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML && (part.tag != GUMBO_TAG_LAST || !part.unknownTag.isEmpty()))
            return false;
        if (part.tag != GUMBO_TAG_LAST && part.tag != GUMBO_TAG_UNKNOWN && e.tag != part.tag)
            return false;
        if (!part.unknownTag.isEmpty()) {
            // The original text holds "<name" and what follows it.
            const GumboStringPiece &o = e.original_tag;
            const qsizetype length = part.unknownTag.size();
            if (e.tag != GUMBO_TAG_UNKNOWN || !o.data || qsizetype(o.length) < length + 1 || !w.spend(length + 1) ||
                !equalBytes(o.data + 1, length, part.unknownTag, true) ||
                (qsizetype(o.length) > length + 1 && !std::strchr(" \t\n\r\f/>", o.data[length + 1])))
                return false;
        }
        if (!part.ids.isEmpty()) {
            const GumboAttribute *id = attributeOf(e, "id", w);
            for (const QByteArray &want : part.ids)
                if (!id || !w.spend(want.size() + 1) || !valueIs(id->value, want, quirks_))
                    return false;
        }
        if (!part.classes.isEmpty() && !classes(part.classes, n, w))
            return false;
        for (const Attribute &a : part.attributes)
            if (!attributeMatches(e, a, w))
                return false;
        for (Pseudo p : part.pseudos)
            if (!pseudo(p, n, w))
                return false;
        for (const Compound &no : part.nots)
            if (compound(no, n, w) || w.over())
                return false;
        return true;
    }

    // Whether the selector's parts from `i` on match `n` and the elements around it; past
    // the bounds of `w` the answer is not known.
    bool matches(const Selector &s, size_t i, const GumboNode *n, Work &w) const
    {
        if (!compound(s.parts[i], n, w))
            return false;
        if (i + 1 == s.parts.size())
            return true;
        switch (s.combinators[qsizetype(i)]) {
        case '>': {
            const GumboNode *p = parentElement(n);
            return p && matches(s, i + 1, p, w);
        }
        case '+': {
            const GumboNode *p = elementBeside(n, -1, w);
            return p && matches(s, i + 1, p, w);
        }
        case '~':
            for (const GumboNode *p = elementBeside(n, -1, w); p && !w.over(); p = elementBeside(p, -1, w))
                if (matches(s, i + 1, p, w))
                    return true;
            return false;
        default:
            for (const GumboNode *p = parentElement(n); p && !w.over(); p = parentElement(p))
                if (matches(s, i + 1, p, w))
                    return true;
            return false;
        }
    }

private:
    // Whether the element holds each of the classes (each named once).
    bool classes(const QList<QByteArray> &wanted, const GumboNode *n, Work &w) const
    {
        const GumboElement &e = n->v.element;
        if (const auto known = words_.find(n); known != words_.end()) {
            for (const QByteArray &want : wanted)
                if (!w.spend(want.size()) || !known->second.words.contains(QByteArrayView(want)))
                    return false;
            return true;
        }
        const GumboAttribute *c = attributeOf(e, "class", w);
        if (!c)
            return false;
        // A short list is read again for each class; a longer one once, into its words.
        const qsizetype n0 = qsizetype(strnlen(c->value, size_t(ShortClassChars) + 1));
        if (n0 <= ShortClassChars) {
            for (const QByteArray &want : wanted)
                if (!w.spend(n0) || !holdsWord(c->value, n0, want, quirks_))
                    return false;
            return true;
        }
        const qsizetype length = qsizetype(strnlen(c->value, size_t(w.pageLeft()) + 1));
        if (!w.spendOnce(length))
            return false;
        Words &read = words_[n];
        QByteArrayView list(c->value, length);
        if (quirks_) {
            read.folded = list.toByteArray().toLower();
            list = read.folded;
        }
        for (qsizetype p = 0; p < list.size();) {
            while (p < list.size() && isBlank(list[p]))
                ++p;
            const qsizetype start = p;
            while (p < list.size() && !isBlank(list[p]))
                ++p;
            if (p > start)
                read.words.insert(list.sliced(start, p - start));
        }
        for (const QByteArray &want : wanted)
            if (!w.spend(want.size()) || !read.words.contains(QByteArrayView(want)))
                return false;
        return true;
    }

    bool pseudo(Pseudo p, const GumboNode *n, Work &w) const
    {
        const GumboElement &e = n->v.element;
        switch (p) {
        case Pseudo::FirstChild: return !elementBeside(n, -1, w) && !w.over();
        case Pseudo::LastChild: return !elementBeside(n, 1, w) && !w.over();
        case Pseudo::OnlyChild: return !elementBeside(n, -1, w) && !elementBeside(n, 1, w) && !w.over();
        case Pseudo::FirstOfType: return aloneOfType(n, -1, w);
        case Pseudo::LastOfType: return aloneOfType(n, 1, w);
        case Pseudo::OnlyOfType: return aloneOfType(n, -1, w) && aloneOfType(n, 1, w);
        case Pseudo::Root: return n->parent && n->parent->type == GUMBO_NODE_DOCUMENT;
        case Pseudo::Empty:
            for (unsigned i = 0; i < e.children.length; ++i) {
                if (!w.spend(ElementChars))
                    return false;
                const auto *c = static_cast<const GumboNode *>(e.children.data[i]);
                if (c->type != GUMBO_NODE_COMMENT)
                    return false;
            }
            return true;
        case Pseudo::Link:
            return (e.tag == GUMBO_TAG_A || e.tag == GUMBO_TAG_AREA) && attributeOf(e, "href", w);
        case Pseudo::Checked:
            return (e.tag == GUMBO_TAG_INPUT && attributeOf(e, "checked", w)) ||
                   (e.tag == GUMBO_TAG_OPTION && attributeOf(e, "selected", w));
        }
        return false;
    }

    bool quirks_;
    // The words of the long class attributes read so far, by element.
    mutable std::unordered_map<const GumboNode *, Words> words_;
};

// The name a selector is looked up by: its last part's id, else its first class (its rarest),
// else its element's name; empty for any element.
QByteArray keyOf(const Compound &last)
{
    if (!last.ids.isEmpty())
        return '#' + last.ids.first();
    if (!last.classes.isEmpty())
        return '.' + last.classes.first();
    if (last.tag != GUMBO_TAG_LAST && last.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(last.tag);
    return last.unknownTag;
}

// The names an element is looked up by: its id, its classes (each once), its element's name.
QList<QByteArray> keysOf(const GumboElement &e, bool quirks)
{
    QList<QByteArray> keys;
    const auto fold = [quirks](QByteArray b) { return quirks ? b.toLower() : b; };
    if (const GumboAttribute *id = gumbo_get_attribute(&e.attributes, "id"); id && *id->value)
        keys << '#' + fold(id->value);
    if (const GumboAttribute *c = gumbo_get_attribute(&e.attributes, "class")) {
        QSet<QByteArray> seen;
        for (const QByteArray &word : QByteArray(c->value).simplified().split(' '))
            if (!word.isEmpty() && !seen.contains(fold(word))) {
                seen.insert(fold(word));
                keys << '.' + fold(word);
            }
    }
    if (e.tag_namespace == GUMBO_NAMESPACE_HTML)
        keys << ElementName(e);
    return keys;
}

// The style elements' texts of the page (UTF-8, the parser's), in order, with the media each
// stands under.
void sheetsOf(const GumboNode *root, QList<QByteArrayView> &sheets, QList<Holds> &media)
{
    std::vector<const GumboNode *> open{root};
    while (!open.empty()) {
        const GumboNode *n = open.back();
        open.pop_back();
        const GumboVector *children = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children
                                      : n->type == GUMBO_NODE_ELEMENT ? &n->v.element.children
                                                                      : nullptr;
        if (!children)
            continue;
        if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_STYLE &&
            n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
            const GumboElement &e = n->v.element;
            if (IsStyleSheet(e) && e.children.length > 0) {
                const auto *t = static_cast<const GumboNode *>(e.children.data[0]);
                if (t->type == GUMBO_NODE_TEXT || t->type == GUMBO_NODE_WHITESPACE) {
                    const GumboAttribute *m = gumbo_get_attribute(&e.attributes, "media");
                    sheets << QByteArrayView(t->v.text.text);
                    media << (m ? MediaHolds(QString::fromUtf8(m->value)) : Holds::Yes);
                }
            }
            continue;
        }
        for (unsigned i = children->length; i-- > 0;) // the first child next: sheets in order
            open.push_back(static_cast<const GumboNode *>(children->data[i]));
    }
}

} // namespace

struct Cascade::Rules {
    struct Rule {
        std::vector<Declaration> declarations;
    };
    // Of the selectors the cascade cannot weigh, looked up by one name, whether one may show
    // what it matches through each property: -1 none, 0 as a declaration, 1 as an important one.
    struct Doubts : std::array<int, Properties> {
        Doubts() { fill(-1); }
    };
    std::vector<Rule> rules;
    std::vector<Selector> selectors;
    QHash<QByteArray, std::vector<qsizetype>> byKey; // the empty key: any element
    QHash<QByteArray, Doubts> doubtsByKey;
    std::vector<SheetRule> screen;
    bool quirks = false;
    Matcher matcher{false};
    // Characters compared in matching so far: past a bound every further match is a doubt.
    mutable qint64 spent = 0;

    void add(qsizetype rule, QStringView selectors, Holds holds, const PageElements &elements)
    {
        std::vector<std::tuple<QStringView, Selector, Read>> list;
        for (QStringView text : SplitOutside(selectors, u',')) {
            text = text.trimmed();
            Selector s;
            s.rule = rule;
            const Read r = SelectorReader(text, quirks).read(s);
            if (r == Read::Invalid)
                return; // the whole rule is void, as in browsers
            list.emplace_back(text, std::move(s), r);
        }
        // A selector read holds a part at least.
        for (auto &[text, s, r] : list) {
            if (r == Read::Never)
                continue;
            // Looked up by its rarest class.
            QList<QByteArray> &classes = s.parts.front().classes;
            if (classes.size() > 1) {
                std::vector<std::pair<qint64, QByteArray>> counted;
                counted.reserve(size_t(classes.size()));
                for (QByteArray &name : classes)
                    counted.emplace_back(elements.ofClass(QString::fromUtf8(name)), std::move(name));
                std::stable_sort(counted.begin(), counted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
                for (qsizetype i = 0; i < classes.size(); ++i)
                    classes[i] = std::move(counted[size_t(i)].second);
            }
            if (r == Read::Ok && holds == Holds::Yes)
                read_.push_back({std::move(s), elements.price(quirks ? text.toString().toLower() : text, true)});
            else
                doubt(rules[size_t(rule)].declarations, keyOf(s.parts.front()));
        }
    }

    void doubt(const std::vector<Declaration> &declarations, const QByteArray &key)
    {
        for (const Declaration &d : declarations) {
            // What can only hide is none of a doubt: the element is shown. A text's colour in
            // doubt is left to Qt.
            if (!reveals(d.property, d.value) && !colourOnly(d.property))
                continue;
            auto it = doubtsByKey.find(key);
            if (it == doubtsByKey.end())
                it = doubtsByKey.insert(key, Doubts{});
            int &most = (*it)[size_t(d.property)];
            most = std::max(most, d.important ? 1 : 0);
        }
    }

    // Past the budget the costliest selectors are weighed as unknown, and of equal ones the
    // earlier.
    void index()
    {
        qint64 total = 0;
        for (const auto &p : read_)
            total += p.second;
        std::vector<size_t> order(read_.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return read_[a].second > read_[b].second; });
        std::vector<bool> dropped(read_.size(), false);
        for (size_t i : order) {
            if (total <= MaxCascadeSteps)
                break;
            dropped[i] = true;
            total -= read_[i].second;
        }
        for (size_t i = 0; i < read_.size(); ++i) {
            Selector &s = read_[i].first;
            if (dropped[i]) {
                doubt(rules[size_t(s.rule)].declarations, keyOf(s.parts.front()));
                continue;
            }
            byKey[keyOf(s.parts.front())].push_back(qsizetype(selectors.size()));
            selectors.push_back(std::move(s));
        }
        read_.clear();
    }

    std::vector<std::pair<Selector, qint64>> read_; // read, not yet indexed, with their price
};

QByteArray ElementName(const GumboElement &e)
{
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(e.tag);
    GumboStringPiece name = e.original_tag;
    gumbo_tag_from_original_text(&name);
    return QByteArray(name.data, qsizetype(name.data ? name.length : 0)).toLower();
}

bool IsStyleSheet(const GumboElement &e)
{
    if (e.tag != GUMBO_TAG_STYLE || e.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    const GumboAttribute *type = gumbo_get_attribute(&e.attributes, "type");
    return !type || !*type->value || qstricmp(type->value, "text/css") == 0;
}

bool Cascaded::keepsBlanks() const
{
    return mayKeepBlanks || zelto::pageclean::keepsBlanks(whiteSpace);
}

QString Cascaded::hiding() const
{
    QString style;
    if (!display.isEmpty())
        style += u"display: "_qs + display + u';';
    if (!maxHeight.isEmpty())
        style += u"max-height: "_qs + maxHeight + u';';
    if (!overflow.isEmpty())
        style += u"overflow: "_qs + overflow + u';';
    if (!paddingBottom.isEmpty())
        style += u"padding-bottom: "_qs + paddingBottom + u';';
    if (!minHeight.isEmpty())
        style += u"min-height: "_qs + minHeight + u';';
    return style;
}

namespace {

// Whether a rule's declarations name a property weighed here that may show an element.
bool mayReveal(QStringView body)
{
    for (const char16_t *name : {u"display", u"height", u"overflow", u"padding"})
        if (body.contains(QStringView(name), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

Cascade::Cascade(const GumboNode *document) : rules_(std::make_unique<Rules>()), colours_(std::make_unique<Rules>())
{
    Rules &r = *rules_;
    QList<QByteArrayView> sheets;
    QList<Holds> media;
    sheetsOf(document, sheets, media);
    if (sheets.isEmpty())
        return;
    r.quirks = document->type == GUMBO_NODE_DOCUMENT && document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
    r.matcher = Matcher(r.quirks);
    // The last rules are read, as far as MaxSheetChars: of those left out the earlier go, which
    // lose the cascade to the later. Each sheet is read once, the rules kept until it is known
    // whether as many characters of rules come after them.
    struct Pending {
        QString selectors, body;
        Holds holds;
        qsizetype chars() const { return selectors.size() + body.size() + 2; }
    };
    std::deque<Pending> last;
    qsizetype lastChars = 0;
    for (qsizetype i = 0; i < sheets.size() && !CleaningStopped(); ++i) {
        if (media[i] == Holds::No)
            continue;
        ForEachRuleOfUtf8(sheets[i], [&](QStringView selectors, QStringView body, Holds holds) {
            last.push_back({selectors.toString(), body.toString(),
                            holds == Holds::Yes && media[i] == Holds::Yes ? Holds::Yes : Holds::Unknown});
            lastChars += last.back().chars();
            while (lastChars - last.front().chars() >= MaxSheetChars) {
                // Not read: what it may show, on any element, is shown.
                if (mayReveal(last.front().body))
                    r.doubt(declarationsOf(last.front().body), QByteArray());
                lastChars -= last.front().chars();
                last.pop_front();
            }
        });
    }
    // The rules that set a property weighed here, with their selectors as written.
    struct Found {
        QString selectors;
        Holds holds;
    };
    // The rules that set the text's colour alone are matched apart, within a budget of their
    // own: the many rules of a newsletter's colours leave the weighing of what shows as it was.
    Rules &c = *colours_;
    std::vector<Found> read, readColours;
    for (Pending &rule : last) {
        if (rule.holds == Holds::Yes)
            r.screen.push_back({rule.selectors, rule.body});
        std::vector<Declaration> declarations = declarationsOf(rule.body);
        if (declarations.empty())
            continue;
        const bool colours = std::all_of(declarations.cbegin(), declarations.cend(),
                                         [](const Declaration &d) { return colourOnly(d.property); });
        (colours ? c : r).rules.push_back({std::move(declarations)});
        (colours ? readColours : read).push_back({std::move(rule.selectors), rule.holds});
    }
    last.clear();
    if (r.rules.empty() && c.rules.empty())
        return;
    c.quirks = r.quirks;
    c.matcher = r.matcher;
    // The elements of the page, as the selectors are priced.
    PageElements elements;
    std::vector<std::pair<const GumboNode *, int>> open{{document, 0}};
    while (!open.empty() && !CleaningStopped()) {
        const auto [n, depth] = open.back();
        open.pop_back();
        const GumboVector *children = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children
                                      : isElement(n)                 ? &n->v.element.children
                                                                     : nullptr;
        if (!children)
            continue;
        if (n->type == GUMBO_NODE_ELEMENT) {
            const GumboElement &e = n->v.element;
            const GumboAttribute *c = gumbo_get_attribute(&e.attributes, "class");
            const GumboAttribute *id = gumbo_get_attribute(&e.attributes, "id");
            QString classes = c ? QString::fromUtf8(c->value).simplified() : QString();
            QString ident = id ? QString::fromUtf8(id->value) : QString();
            if (r.quirks) {
                classes = classes.toLower();
                ident = ident.toLower();
            }
            qint64 attributeChars = 0;
            for (unsigned a = 0; a < e.attributes.length; ++a)
                attributeChars += qint64(std::strlen(static_cast<const GumboAttribute *>(e.attributes.data[a])->value));
            elements.add(QString::fromUtf8(ElementName(e)), classes, ident, depth, n->index_within_parent, attributeChars);
        }
        for (unsigned i = 0; i < children->length; ++i)
            open.push_back({static_cast<const GumboNode *>(children->data[i]), depth + 1});
    }
    for (size_t i = 0; i < read.size() && !CleaningStopped(); ++i)
        r.add(qsizetype(i), read[i].selectors, read[i].holds, elements);
    r.index();
    for (size_t i = 0; i < readColours.size() && !CleaningStopped(); ++i)
        c.add(qsizetype(i), readColours[i].selectors, readColours[i].holds, elements);
    c.index();
}

Cascade::~Cascade() = default;

bool Cascade::empty() const
{
    return rules_->byKey.isEmpty() && rules_->doubtsByKey.isEmpty() && colours_->byKey.isEmpty() &&
           colours_->doubtsByKey.isEmpty();
}

const std::vector<SheetRule> &Cascade::screenRules() const
{
    return rules_->screen;
}

Cascaded Cascade::of(const GumboNode *node) const
{
    const GumboElement &e = node->v.element;
    struct Winner {
        const Declaration *d = nullptr;
        Rank rank;
    };
    std::array<Winner, Properties> winners{};
    // Each custom property by its name.
    std::vector<Winner> custom;
    const auto weigh = [&winners, &custom](const Declaration &d, Rank rank) {
        Winner *w = &winners[size_t(d.property)];
        if (d.property == Custom) {
            const auto same = std::find_if(custom.begin(), custom.end(), [&d](const Winner &c) { return c.d->name == d.name; });
            w = same != custom.end() ? &*same : &custom.emplace_back();
        }
        if (!w->d || !(rank < w->rank))
            *w = {&d, rank};
    };
    std::vector<Declaration> own;
    if (const GumboAttribute *style = gumbo_get_attribute(&e.attributes, "style");
        style && (strcasestr(style->value, "display") || strcasestr(style->value, "height") ||
                  strcasestr(style->value, "overflow") || strcasestr(style->value, "width") ||
                  strcasestr(style->value, "padding") || strcasestr(style->value, "white-space") ||
                  strcasestr(style->value, "background") || strcasestr(style->value, "color") ||
                  std::strstr(style->value, "--")))
        own = declarationsOf(QString::fromUtf8(style->value));
    for (size_t i = 0; i < own.size(); ++i)
        weigh(own[i], {own[i].important, true, 0, qint64(i)});
    // Declarations the cascade could not weigh that may show the element, with the rank they
    // may have.
    std::vector<std::pair<const Declaration *, Rank>> doubts;
    QList<QByteArray> keys;
    if (!empty()) {
        keys = keysOf(e, rules_->quirks);
        keys << QByteArray();
    }
    // The page's matching is bounded as a whole, and each match within it.
    constexpr qint64 PageMost = 4 * MaxCascadeSteps * ElementChars;
    constexpr quint32 Highest = 0xffffffff;
    for (const Rules *pool : {rules_.get(), colours_.get()}) {
        const Rules &r = *pool;
        if (CleaningStopped())
            r.spent = std::max(r.spent, PageMost + 1);
        for (const QByteArray &key : std::as_const(keys)) {
            const auto candidates = r.byKey.constFind(key);
            if (candidates == r.byKey.cend())
                continue;
            for (qsizetype s : *candidates) {
                const Selector &sel = r.selectors[size_t(s)];
                Work work{r.spent, PageMost, 0, MaxMatchSteps * ElementChars};
                const bool weighed = !work.over();
                const bool matched = weighed && r.matcher.matches(sel, 0, node, work);
                const auto &declarations = r.rules[size_t(sel.rule)].declarations;
                for (size_t k = 0; k < declarations.size(); ++k) {
                    const Rank rank{declarations[k].important, false, sel.specificity, qint64(sel.rule) * 4096 + qint64(k)};
                    if (!weighed || work.over())
                        doubts.push_back({&declarations[k], rank});
                    else if (matched)
                        weigh(declarations[k], rank);
                }
            }
        }
    }
    Cascaded c;
    const auto value = [&winners](Property p) { return winners[p].d ? winners[p].d->value : QString(); };
    c.display = value(Display);
    c.maxHeight = value(MaxHeight);
    c.overflow = value(Overflow);
    c.width = value(Width);
    c.maxWidth = value(MaxWidth);
    c.paddingBottom = value(PaddingBottom);
    c.minHeight = value(MinHeight);
    c.whiteSpace = value(WhiteSpace);
    c.background = value(Background);
    c.backgroundImage = value(BackgroundImage);
    c.colour = value(Colour);
    for (const Winner &w : custom)
        c.custom.append({w.d->name, w.d->value});
    // What a rule not weighed would show, had it won over what hides.
    const auto mayShow = [&winners](Property p, Rank rank) {
        const Winner &w = winners[size_t(p)];
        return !w.d || (!reveals(p, w.d->value) && w.rank < rank);
    };
    for (const auto &[d, rank] : doubts) {
        if (colourOnly(d->property))
            c.colourUnknown = true;
        else if (d->property == WhiteSpace)
            c.mayKeepBlanks = c.mayKeepBlanks || reveals(WhiteSpace, d->value);
        else if (reveals(d->property, d->value) && mayShow(d->property, rank))
            c.mayShow = true;
    }
    for (const Rules *pool : {rules_.get(), colours_.get()}) {
        for (const QByteArray &key : std::as_const(keys)) {
            const auto found = pool->doubtsByKey.constFind(key);
            if (found == pool->doubtsByKey.cend())
                continue;
            for (int p = 0; p < Properties; ++p) {
                if ((*found)[size_t(p)] < 0)
                    continue;
                if (colourOnly(Property(p)))
                    c.colourUnknown = true;
                else if (p == WhiteSpace)
                    c.mayKeepBlanks = true;
                else if (mayShow(Property(p), {(*found)[size_t(p)] == 1, false, Highest, Highest}))
                    c.mayShow = true;
            }
        }
    }
    return c;
}

} // namespace zelto::pageclean
