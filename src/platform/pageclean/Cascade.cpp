#include "platform/pageclean/Cascade.h"

#include <QSet>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

namespace zelto::pageclean {

namespace {

// Steps of matching selectors over a page's elements: an element tried against a compound
// selector, or walked past toward an ancestor or a sibling. Past it the costliest selectors
// are weighed as unknown, and a match that walks further than a page's depth allows is too.
constexpr qint64 MaxCascadeSteps = 300000;
constexpr qint64 MaxMatchSteps = 4096;
// Selectors of more compound parts than this are weighed as unknown.
constexpr int MaxParts = 8;

enum Property { Display, MaxHeight, Overflow, Width, MaxWidth, WhiteSpace, Background, Properties };

// The background's colour is also set by the `background` shorthand.
const char16_t *const propertyNames[Properties] = {u"display", u"max-height", u"overflow", u"width", u"max-width",
                                                   u"white-space", u"background-color"};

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
    case MaxWidth: {
        double px = 0;
        return PixelsOf(v, px) || v.endsWith(u'%') || v.contains(u'(') || v.front().isLetter();
    }
    case WhiteSpace:
        return oneOf(v, {u"normal", u"pre", u"nowrap", u"pre-wrap", u"pre-line", u"break-spaces"});
    case Background:
        return true;
    default:
        return false;
    }
}

// The declarations of the properties weighed here, in order.
std::vector<Declaration> declarationsOf(QStringView text)
{
    std::vector<Declaration> out;
    for (const auto &[name, raw] : DeclarationsOf(text)) {
        int p = 0;
        while (p < Properties && name != QStringView(propertyNames[p]))
            ++p;
        if (name == u"background")
            p = Background;
        if (p == Properties)
            continue;
        QStringView v = raw;
        bool important = false;
        if (const qsizetype mark = v.lastIndexOf(u'!');
            mark >= 0 && v.sliced(mark + 1).trimmed().compare(u"important", Qt::CaseInsensitive) == 0) {
            important = true;
            v = v.left(mark).trimmed();
        }
        QString value = v.toString().toLower().simplified();
        if (p == Background && !wide(value)) {
            // The colour as the clean page writes it; a shorthand without one sets none.
            value = DeclarationValue(CleanDeclarations(name + u": "_qs + value), u"background-color");
            if (value.isEmpty())
                value = u"transparent"_qs;
        }
        if (valid(Property(p), value))
            out.push_back({Property(p), value, important});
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
    default:
        return false;
    }
}

// --- selectors ---

struct Attribute {
    QByteArray name;  // lower case
    char op = 0;      // 0: present; '=', '~', '|', '^', '$', '*'
    QByteArray value; // UTF-8
    bool anyCase = false;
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
    SelectorReader(QStringView s, bool quirks) : s_(s), quirks_(quirks) {}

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
            --b; // counted by its argument
            for (QStringView alternative : SplitOutside(arg, u',')) {
                SelectorReader inner(alternative.trimmed(), quirks_);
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

const GumboNode *elementBeside(const GumboNode *n, int step, qint64 &steps)
{
    const GumboVector *s = siblingsOf(n);
    if (!s)
        return nullptr;
    for (qint64 i = qint64(n->index_within_parent) + step; i >= 0 && i < qint64(s->length); i += step) {
        ++steps;
        const auto *c = static_cast<const GumboNode *>(s->data[i]);
        if (isElement(c))
            return c;
    }
    return nullptr;
}

bool sameType(const GumboNode *a, const GumboNode *b)
{
    if (a->v.element.tag != b->v.element.tag)
        return false;
    if (a->v.element.tag != GUMBO_TAG_UNKNOWN)
        return true;
    const GumboStringPiece &x = a->v.element.original_tag, &y = b->v.element.original_tag;
    return x.length == y.length && x.data && y.data && strncasecmp(x.data, y.data, x.length) == 0;
}

// The element of another type next beside it: none of its type there.
bool aloneOfType(const GumboNode *n, int step, qint64 &steps)
{
    const GumboNode *s = n;
    while ((s = elementBeside(s, step, steps)))
        if (sameType(s, n))
            return false;
    return true;
}

bool equalBytes(const char *a, qsizetype n, const QByteArray &b, bool anyCase)
{
    return n == b.size() && (anyCase ? strncasecmp(a, b.constData(), size_t(n)) == 0 : std::memcmp(a, b.constData(), size_t(n)) == 0);
}

// Whether a list of words separated by blanks holds `word`.
bool holdsWord(const char *list, const QByteArray &word, bool anyCase)
{
    for (const char *p = list; *p;) {
        while (*p && std::strchr(" \t\n\r\f", *p))
            ++p;
        const char *start = p;
        while (*p && !std::strchr(" \t\n\r\f", *p))
            ++p;
        if (p > start && equalBytes(start, p - start, word, anyCase))
            return true;
    }
    return false;
}

bool attributeMatches(const GumboElement &e, const Attribute &a)
{
    const GumboAttribute *found = gumbo_get_attribute(&e.attributes, a.name.constData());
    if (!found)
        return false;
    const char *v = found->value;
    const qsizetype n = qsizetype(std::strlen(v));
    const QByteArray &w = a.value;
    const auto eq = [&](const char *p, qsizetype len) { return equalBytes(p, len, w, a.anyCase); };
    switch (a.op) {
    case 0: return true;
    case '=': return eq(v, n);
    case '~': return !w.isEmpty() && holdsWord(v, w, a.anyCase);
    case '|': return eq(v, n) || (n > w.size() && v[w.size()] == '-' && eq(v, w.size()));
    case '^': return !w.isEmpty() && n >= w.size() && eq(v, w.size());
    case '$': return !w.isEmpty() && n >= w.size() && eq(v + n - w.size(), w.size());
    case '*': {
        if (w.isEmpty())
            return false;
        for (qsizetype i = 0; i + w.size() <= n; ++i)
            if (eq(v + i, w.size()))
                return true;
        return false;
    }
    default: return false;
    }
}

class Matcher {
public:
    explicit Matcher(bool quirks) : quirks_(quirks) {}

    bool compound(const Compound &part, const GumboNode *n, qint64 &steps) const
    {
        ++steps;
        const GumboElement &e = n->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML && (part.tag != GUMBO_TAG_LAST || !part.unknownTag.isEmpty()))
            return false;
        if (part.tag != GUMBO_TAG_LAST && part.tag != GUMBO_TAG_UNKNOWN && e.tag != part.tag)
            return false;
        if (!part.unknownTag.isEmpty()) {
            const GumboStringPiece &o = e.original_tag;
            if (e.tag != GUMBO_TAG_UNKNOWN || !o.data || o.length < 2)
                return false;
            // The original text holds "<name" and what follows it.
            qsizetype k = 1;
            while (k < qsizetype(o.length) && !std::strchr(" \t\n\r\f/>", o.data[k]))
                ++k;
            if (!equalBytes(o.data + 1, k - 1, part.unknownTag, true))
                return false;
        }
        // A value read costs a step for each run of its bytes.
        constexpr qsizetype BytesAStep = 32;
        if (!part.ids.isEmpty()) {
            const GumboAttribute *id = gumbo_get_attribute(&e.attributes, "id");
            for (const QByteArray &want : part.ids)
                if (!id || !equalBytes(id->value, qsizetype(std::strlen(id->value)), want, quirks_))
                    return false;
        }
        if (!part.classes.isEmpty()) {
            const GumboAttribute *c = gumbo_get_attribute(&e.attributes, "class");
            if (!c)
                return false;
            const qsizetype length = qsizetype(std::strlen(c->value));
            for (const QByteArray &want : part.classes) {
                steps += length / BytesAStep;
                if (!holdsWord(c->value, want, quirks_))
                    return false;
            }
        }
        for (const Attribute &a : part.attributes) {
            const GumboAttribute *found = gumbo_get_attribute(&e.attributes, a.name.constData());
            steps += (found ? qsizetype(std::strlen(found->value)) : 0) * std::max<qsizetype>(1, a.value.size()) / BytesAStep;
            if (!attributeMatches(e, a))
                return false;
        }
        for (Pseudo p : part.pseudos)
            if (!pseudo(p, n, steps))
                return false;
        for (const Compound &no : part.nots)
            if (compound(no, n, steps))
                return false;
        return true;
    }

    // Whether the selector's parts from `i` on match `n` and the elements around it; `steps`
    // counts the work, and past `most` the answer is not known.
    bool matches(const Selector &s, size_t i, const GumboNode *n, qint64 &steps, qint64 most) const
    {
        if (steps > most || !compound(s.parts[i], n, steps))
            return false;
        if (i + 1 == s.parts.size())
            return true;
        switch (s.combinators[qsizetype(i)]) {
        case '>': {
            const GumboNode *p = parentElement(n);
            return p && matches(s, i + 1, p, steps, most);
        }
        case '+': {
            const GumboNode *p = elementBeside(n, -1, steps);
            return p && matches(s, i + 1, p, steps, most);
        }
        case '~':
            for (const GumboNode *p = elementBeside(n, -1, steps); p && steps <= most; p = elementBeside(p, -1, steps))
                if (matches(s, i + 1, p, steps, most))
                    return true;
            return false;
        default:
            for (const GumboNode *p = parentElement(n); p && steps <= most; p = parentElement(p))
                if (matches(s, i + 1, p, steps, most))
                    return true;
            return false;
        }
    }

private:
    bool pseudo(Pseudo p, const GumboNode *n, qint64 &steps) const
    {
        const GumboElement &e = n->v.element;
        switch (p) {
        case Pseudo::FirstChild: return !elementBeside(n, -1, steps);
        case Pseudo::LastChild: return !elementBeside(n, 1, steps);
        case Pseudo::OnlyChild: return !elementBeside(n, -1, steps) && !elementBeside(n, 1, steps);
        case Pseudo::FirstOfType: return aloneOfType(n, -1, steps);
        case Pseudo::LastOfType: return aloneOfType(n, 1, steps);
        case Pseudo::OnlyOfType: return aloneOfType(n, -1, steps) && aloneOfType(n, 1, steps);
        case Pseudo::Root: return n->parent && n->parent->type == GUMBO_NODE_DOCUMENT;
        case Pseudo::Empty:
            for (unsigned i = 0; i < e.children.length; ++i) {
                ++steps;
                const auto *c = static_cast<const GumboNode *>(e.children.data[i]);
                if (c->type != GUMBO_NODE_COMMENT)
                    return false;
            }
            return true;
        case Pseudo::Link:
            return (e.tag == GUMBO_TAG_A || e.tag == GUMBO_TAG_AREA) && gumbo_get_attribute(&e.attributes, "href");
        case Pseudo::Checked:
            return (e.tag == GUMBO_TAG_INPUT && gumbo_get_attribute(&e.attributes, "checked")) ||
                   (e.tag == GUMBO_TAG_OPTION && gumbo_get_attribute(&e.attributes, "selected"));
        }
        return false;
    }

    bool quirks_;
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

// The style elements' texts of the page, in order, with the media each stands under.
void sheetsOf(const GumboNode *root, QStringList &sheets, QList<Holds> &media)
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
            if (e.children.length > 0) {
                const auto *t = static_cast<const GumboNode *>(e.children.data[0]);
                if (t->type == GUMBO_NODE_TEXT || t->type == GUMBO_NODE_WHITESPACE) {
                    const GumboAttribute *m = gumbo_get_attribute(&e.attributes, "media");
                    sheets << QString::fromUtf8(t->v.text.text);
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
    bool quirks = false;
    Matcher matcher{false};
    // Steps of matching so far: past a bound every further match is a doubt.
    mutable qint64 steps = 0;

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
            std::stable_sort(classes.begin(), classes.end(), [&elements](const QByteArray &a, const QByteArray &b) {
                return elements.ofClass(QString::fromUtf8(a)) < elements.ofClass(QString::fromUtf8(b));
            });
            if (r == Read::Ok && holds == Holds::Yes)
                read_.push_back({std::move(s), elements.price(quirks ? text.toString().toLower() : text, true)});
            else
                doubt(rule, keyOf(s.parts.front()));
        }
    }

    void doubt(qsizetype rule, const QByteArray &key)
    {
        for (const Declaration &d : rules[size_t(rule)].declarations) {
            if (!reveals(d.property, d.value))
                continue; // it can only hide: when in doubt, the element is shown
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
                doubt(s.rule, keyOf(s.parts.front()));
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
    return style;
}

Cascade::Cascade(const GumboNode *document) : rules_(std::make_unique<Rules>())
{
    Rules &r = *rules_;
    QStringList sheets;
    QList<Holds> media;
    sheetsOf(document, sheets, media);
    if (sheets.isEmpty())
        return;
    r.quirks = document->type == GUMBO_NODE_DOCUMENT && document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
    r.matcher = Matcher(r.quirks);
    // The rules that set a property weighed here, with their selectors as written.
    struct Found {
        QString selectors;
        Holds holds;
    };
    std::vector<Found> read;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        if (media[i] == Holds::No)
            continue;
        ForEachRule(sheets[i], [&](QStringView selectors, QStringView body, Holds holds) {
            std::vector<Declaration> declarations = declarationsOf(body);
            if (declarations.empty())
                return;
            r.rules.push_back({std::move(declarations)});
            read.push_back({selectors.toString(), holds == Holds::Yes && media[i] == Holds::Yes ? Holds::Yes : Holds::Unknown});
        });
    }
    if (r.rules.empty())
        return;
    // The elements of the page, as the selectors are priced.
    PageElements elements;
    std::vector<std::pair<const GumboNode *, int>> open{{document, 0}};
    while (!open.empty()) {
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
            elements.add(QString::fromUtf8(ElementName(e)), classes, ident, depth, n->index_within_parent);
        }
        for (unsigned i = 0; i < children->length; ++i)
            open.push_back({static_cast<const GumboNode *>(children->data[i]), depth + 1});
    }
    for (size_t i = 0; i < read.size(); ++i)
        r.add(qsizetype(i), read[i].selectors, read[i].holds, elements);
    r.index();
}

Cascade::~Cascade() = default;

bool Cascade::empty() const
{
    return rules_->byKey.isEmpty() && rules_->doubtsByKey.isEmpty();
}

Cascaded Cascade::of(const GumboNode *node) const
{
    const Rules &r = *rules_;
    const GumboElement &e = node->v.element;
    struct Winner {
        const Declaration *d = nullptr;
        Rank rank;
    };
    std::array<Winner, Properties> winners{};
    const auto weigh = [&winners](const Declaration &d, Rank rank) {
        Winner &w = winners[size_t(d.property)];
        if (!w.d || !(rank < w.rank))
            w = {&d, rank};
    };
    std::vector<Declaration> own;
    if (const GumboAttribute *style = gumbo_get_attribute(&e.attributes, "style");
        style && (strcasestr(style->value, "display") || strcasestr(style->value, "height") ||
                  strcasestr(style->value, "overflow") || strcasestr(style->value, "width") ||
                  strcasestr(style->value, "white-space") || strcasestr(style->value, "background")))
        own = declarationsOf(QString::fromUtf8(style->value));
    for (size_t i = 0; i < own.size(); ++i)
        weigh(own[i], {own[i].important, true, 0, qint64(i)});
    // Declarations the cascade could not weigh that may show the element, with the rank they
    // may have.
    std::vector<std::pair<const Declaration *, Rank>> doubts;
    QList<QByteArray> keys;
    if (!empty()) {
        keys = keysOf(e, r.quirks);
        keys << QByteArray();
    }
    constexpr quint32 Highest = 0xffffffff;
    for (const QByteArray &key : std::as_const(keys)) {
        const auto candidates = r.byKey.constFind(key);
        if (candidates == r.byKey.cend())
            continue;
        for (qsizetype s : *candidates) {
            const Selector &sel = r.selectors[size_t(s)];
            qint64 steps = 0;
            const bool weighed = r.steps <= 4 * MaxCascadeSteps;
            const bool matched = weighed && r.matcher.matches(sel, 0, node, steps, MaxMatchSteps);
            r.steps += steps;
            const auto &declarations = r.rules[size_t(sel.rule)].declarations;
            for (size_t k = 0; k < declarations.size(); ++k) {
                const Rank rank{declarations[k].important, false, sel.specificity, qint64(sel.rule) * 4096 + qint64(k)};
                if (!weighed || steps > MaxMatchSteps)
                    doubts.push_back({&declarations[k], rank});
                else if (matched)
                    weigh(declarations[k], rank);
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
    c.whiteSpace = value(WhiteSpace);
    c.background = value(Background);
    // What a rule not weighed would show, had it won over what hides.
    const auto mayShow = [&winners](Property p, Rank rank) {
        const Winner &w = winners[size_t(p)];
        return !w.d || (!reveals(p, w.d->value) && w.rank < rank);
    };
    for (const auto &[d, rank] : doubts) {
        if (d->property == WhiteSpace)
            c.mayKeepBlanks = c.mayKeepBlanks || reveals(WhiteSpace, d->value);
        else if (reveals(d->property, d->value) && mayShow(d->property, rank))
            c.mayShow = true;
    }
    for (const QByteArray &key : std::as_const(keys)) {
        const auto found = r.doubtsByKey.constFind(key);
        if (found == r.doubtsByKey.cend())
            continue;
        for (int p = 0; p < Properties; ++p) {
            if ((*found)[size_t(p)] < 0)
                continue;
            if (p == WhiteSpace)
                c.mayKeepBlanks = true;
            else if (mayShow(Property(p), {(*found)[size_t(p)] == 1, false, Highest, Highest}))
                c.mayShow = true;
        }
    }
    return c;
}

} // namespace zelto::pageclean
