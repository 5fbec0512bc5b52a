#include "platform/pageclean/NestingGuard.h"

#include "platform/pageclean/PageClean.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace zelto::pageclean {

namespace {

enum Flag : unsigned {
    Void = 1,         // no content, never open
    Raw = 2,          // its content is text up to its end tag
    Formatting = 4,   // reopened by the builder after it was closed around it
    Marker = 8,       // bounds the reopening of formatting elements
    Scope = 16,       // an end tag does not reach past it
    Special = 32,     // ends the search of an end tag without its own name
    ClosesP = 64,     // its start closes an open paragraph
    Foreign = 128,    // svg, math: raw elements are none inside
};

struct Tag {
    std::string_view name;
    unsigned flags;
};

// Sorted by name.
constexpr Tag Tags[] = {
    {"a", Formatting},
    {"address", Special | ClosesP},
    {"applet", Marker | Scope | Special},
    {"area", Void | Special},
    {"article", Special | ClosesP},
    {"aside", Special | ClosesP},
    {"b", Formatting},
    {"base", Void | Special},
    {"basefont", Void | Special},
    {"bgsound", Void | Special},
    {"big", Formatting},
    {"blockquote", Special | ClosesP},
    {"body", Special},
    {"br", Void | Special},
    {"button", Special},
    {"caption", Marker | Scope | Special},
    {"center", Special | ClosesP},
    {"code", Formatting},
    {"col", Void | Special},
    {"colgroup", Special},
    {"dd", Special | ClosesP},
    {"details", Special | ClosesP},
    {"dir", Special | ClosesP},
    {"div", Special | ClosesP},
    {"dl", Special | ClosesP},
    {"dt", Special | ClosesP},
    {"em", Formatting},
    {"embed", Void | Special},
    {"fieldset", Special | ClosesP},
    {"figcaption", Special | ClosesP},
    {"figure", Special | ClosesP},
    {"font", Formatting},
    {"footer", Special | ClosesP},
    {"form", Special | ClosesP},
    {"frame", Void | Special},
    {"frameset", Special},
    {"h1", Special | ClosesP},
    {"h2", Special | ClosesP},
    {"h3", Special | ClosesP},
    {"h4", Special | ClosesP},
    {"h5", Special | ClosesP},
    {"h6", Special | ClosesP},
    {"head", Special},
    {"header", Special | ClosesP},
    {"hgroup", Special | ClosesP},
    {"hr", Void | Special | ClosesP},
    {"html", Scope | Special},
    {"i", Formatting},
    {"iframe", Raw | Special},
    {"image", Void},
    {"img", Void | Special},
    {"input", Void | Special},
    {"isindex", Void | Special},
    {"keygen", Void | Special},
    {"li", Special | ClosesP},
    {"link", Void | Special},
    {"listing", Special | ClosesP},
    {"main", Special | ClosesP},
    {"marquee", Marker | Scope | Special},
    {"math", Foreign},
    {"menu", Special | ClosesP},
    {"meta", Void | Special},
    {"nav", Special | ClosesP},
    {"nobr", Formatting},
    {"noembed", Raw | Special},
    {"noframes", Raw | Special},
    {"object", Marker | Scope | Special},
    {"ol", Special | ClosesP},
    {"optgroup", 0},
    {"option", 0},
    {"p", Special | ClosesP},
    {"param", Void | Special},
    {"plaintext", Raw | Special | ClosesP},
    {"pre", Special | ClosesP},
    {"s", Formatting},
    {"script", Raw | Special},
    {"section", Special | ClosesP},
    {"select", Special},
    {"small", Formatting},
    {"source", Void | Special},
    {"strike", Formatting},
    {"strong", Formatting},
    {"style", Raw | Special},
    {"summary", Special | ClosesP},
    {"svg", Foreign},
    {"table", Scope | Special},
    {"tbody", Special},
    {"td", Marker | Scope | Special},
    {"template", Marker | Scope | Special},
    {"textarea", Raw | Special},
    {"tfoot", Special},
    {"th", Marker | Scope | Special},
    {"thead", Special},
    {"title", Raw | Special},
    {"tr", Special},
    {"track", Void | Special},
    {"tt", Formatting},
    {"u", Formatting},
    {"ul", Special | ClosesP},
    {"wbr", Void | Special},
    {"xmp", Raw | Special | ClosesP},
};

constexpr int Unknown = -1;

constexpr int tagIndex(std::string_view name)
{
    const auto *end = std::end(Tags);
    const auto *found = std::lower_bound(std::begin(Tags), end, name, [](const Tag &t, std::string_view n) { return t.name < n; });
    return found != end && found->name == name ? int(found - std::begin(Tags)) : Unknown;
}

// A known tag's index, found when compiled.
consteval int T(std::string_view name)
{
    const int i = tagIndex(name);
    if (i == Unknown)
        throw "not a known tag";
    return i;
}

unsigned flagsOf(int tag)
{
    return tag == Unknown ? 0 : Tags[tag].flags;
}

bool isHeading(int tag)
{
    if (tag == Unknown)
        return false;
    const std::string_view n = Tags[tag].name;
    return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

struct Open {
    int tag;
    int name; // an unknown element's name, to match its end tag: a hash of it
};

struct Active {
    int tag;
    int name;
    bool open; // on the stack of open elements
    bool marker;
};

class Guard {
public:
    explicit Guard(QStringView html) : html_(html) { stack_.reserve(MaxOpenElements + MaxFormattingElements + 8); }

    QString run()
    {
        const qsizetype n = html_.size();
        qsizetype i = 0;
        bool textPending = false;
        while (i < n) {
            const QChar c = html_[i];
            if (c != u'<' || i + 1 >= n) {
                if (!isBlank(c))
                    textPending = true;
                ++i;
                continue;
            }
            if (CleaningStopped())
                break; // nobody waits for the page any more (CleanMailPage drops it)
            const QChar next = html_[i + 1];
            if (next == u'!' || next == u'?') {
                i = skipMarkup(i);
                continue;
            }
            if (next == u'/') {
                if (i + 2 < n && isAsciiLetter(html_[i + 2])) {
                    if (textPending)
                        reopen(), textPending = false;
                    i = endTag(i);
                } else {
                    const qsizetype close = html_.indexOf(u'>', i + 2);
                    i = close < 0 ? n : close + 1;
                }
                continue;
            }
            if (!isAsciiLetter(next)) {
                textPending = true;
                ++i;
                continue;
            }
            if (textPending)
                reopen(), textPending = false;
            i = startTag(i);
        }
        if (!changed_)
            return html_.toString();
        out_ += html_.sliced(copied_);
        return out_;
    }

    bool foreignCut() const { return foreignCut_; }

private:
    // Comments, declarations, processing instructions.
    qsizetype skipMarkup(qsizetype at) const
    {
        const qsizetype n = html_.size();
        const QStringView rest = html_.sliced(at);
        if (rest.startsWith(u"<!--")) {
            if (rest.startsWith(u"<!-->"))
                return at + 5;
            if (rest.startsWith(u"<!--->"))
                return at + 6;
            const qsizetype close = html_.indexOf(u"-->", at + 4);
            return close < 0 ? n : close + 3;
        }
        if (foreign_ > 0 && rest.startsWith(u"<![CDATA[")) {
            const qsizetype close = html_.indexOf(u"]]>", at + 9);
            return close < 0 ? n : close + 3;
        }
        const qsizetype close = html_.indexOf(u'>', at + 2);
        return close < 0 ? n : close + 1;
    }

    // The tag's name at `at`, lower-cased; its end.
    qsizetype readName(qsizetype at, int &tag, int &hash) const
    {
        std::array<char, 16> name{};
        qsizetype k = at;
        unsigned h = 2166136261u;
        const qsizetype n = html_.size();
        while (k < n && !isBlank(html_[k]) && html_[k] != u'/' && html_[k] != u'>') {
            char16_t u = html_[k].unicode();
            if (u >= u'A' && u <= u'Z')
                u = char16_t(u + 32);
            if (k - at < qsizetype(name.size()) - 1)
                name[size_t(k - at)] = u < 128 ? char(u) : '?';
            h = (h ^ u) * 16777619u;
            ++k;
        }
        tag = k - at < qsizetype(name.size()) - 1 ? tagIndex(std::string_view(name.data())) : Unknown;
        hash = int(h & 0x7fffffff);
        return k;
    }

    // Past the attributes to the tag's '>' (quoted values may hold one); `selfClosing` when it
    // ends with "/>".
    qsizetype tagEnd(qsizetype k, bool &selfClosing) const
    {
        const qsizetype n = html_.size();
        selfClosing = false;
        while (k < n) {
            const QChar c = html_[k];
            if (c == u'>') {
                selfClosing = k > 0 && html_[k - 1] == u'/';
                return k + 1;
            }
            if (c == u'=') {
                ++k;
                while (k < n && isBlank(html_[k]))
                    ++k;
                if (k < n && (html_[k] == u'"' || html_[k] == u'\'')) {
                    const qsizetype close = html_.indexOf(html_[k], k + 1);
                    if (close < 0)
                        return n;
                    k = close + 1;
                }
                continue;
            }
            ++k;
        }
        return n;
    }

    qsizetype endTag(qsizetype at)
    {
        int tag, hash;
        const qsizetype nameEnd = readName(at + 2, tag, hash);
        bool selfClosing;
        const qsizetype end = tagEnd(nameEnd, selfClosing);
        closeElement(tag, hash);
        return end;
    }

    qsizetype startTag(qsizetype at)
    {
        int tag, hash;
        const qsizetype nameEnd = readName(at + 1, tag, hash);
        bool selfClosing;
        const qsizetype end = tagEnd(nameEnd, selfClosing);
        const unsigned flags = flagsOf(tag);
        if (foreign_ == 0 && (flags & Raw)) {
            // Up to its end tag: "</name" then a blank, '/' or '>'.
            if (tag == T("plaintext"))
                return html_.size();
            const QStringView name = html_.sliced(at + 1, nameEnd - at - 1);
            for (qsizetype k = end;;) {
                const qsizetype close = html_.indexOf(u"</", k);
                if (close < 0)
                    return html_.size();
                const qsizetype after = close + 2 + name.size();
                if (html_.sliced(close + 2).startsWith(name, Qt::CaseInsensitive) &&
                    (after >= html_.size() || isBlank(html_[after]) || html_[after] == u'/' || html_[after] == u'>'))
                    return close;
                k = close + 2;
            }
        }
        if (flags & Void) {
            if (tag == T("hr"))
                closeP();
            return end;
        }
        if (foreign_ > 0 && selfClosing)
            return end;
        implicitEnds(tag);
        if ((tag == T("a")) || (tag == T("nobr"))) {
            // A link opened while another is: the other is closed.
            for (qsizetype j = qsizetype(active_.size()) - 1; j >= 0 && !active_[j].marker; --j) {
                if (active_[j].tag == tag) {
                    removeActive(j);
                    break;
                }
            }
        }
        if (!(flags & (Special | Marker)) || (flags & Formatting))
            reopen();
        const bool formatting = (flags & Formatting) != 0;
        if (depth() >= MaxOpenElements || (formatting && formattingSinceMarker() >= MaxFormattingElements)) {
            drop(at, end);
            foreignCut_ = foreignCut_ || foreign_ > 0;
            return end;
        }
        stack_.push_back({tag, hash});
        if (formatting)
            active_.push_back({tag, hash, true, false});
        else if (flags & Marker)
            active_.push_back({tag, hash, true, true});
        if (flags & Foreign)
            ++foreign_;
        return end;
    }

    int depth() const { return int(stack_.size()); }

    int formattingSinceMarker() const
    {
        int count = 0;
        for (qsizetype j = qsizetype(active_.size()) - 1; j >= 0 && !active_[j].marker; --j)
            ++count;
        return count;
    }

    void drop(qsizetype from, qsizetype to)
    {
        if (!changed_) {
            out_.reserve(html_.size());
            changed_ = true;
        }
        out_ += html_.sliced(copied_, from - copied_);
        copied_ = to;
    }

    // The ends HTML lets a page leave out, made by a start tag.
    void implicitEnds(int tag)
    {
        const unsigned flags = flagsOf(tag);
        if (flags & ClosesP)
            closeP();
        if (tag == T("li")) {
            closeItem({T("li")});
        } else if ((tag == T("dt")) || (tag == T("dd"))) {
            closeItem({T("dt"), T("dd")});
        } else if ((tag == T("td")) || (tag == T("th"))) {
            closeWithin({T("td"), T("th")}, {T("tr"), T("table"), T("tbody"), T("thead"), T("tfoot"), T("html"), T("template")});
        } else if (tag == T("tr")) {
            closeWithin({T("tr")}, {T("table"), T("html"), T("template")});
        } else if ((tag == T("tbody")) || (tag == T("thead")) || (tag == T("tfoot"))) {
            closeWithin({T("tbody"), T("thead"), T("tfoot")}, {T("table"), T("html"), T("template")});
        } else if ((tag == T("option")) || (tag == T("optgroup"))) {
            if (!stack_.empty() && ((stack_.back().tag == T("option")) || ((tag == T("optgroup")) && (stack_.back().tag == T("optgroup")))))
                popTo(depth() - 1);
        } else if (tag == T("button")) {
            closeWithin({T("button")}, {T("html"), T("table"), T("td"), T("th"), T("caption"), T("marquee"), T("object"), T("applet"), T("template")});
        } else if (isHeading(tag) && !stack_.empty() && isHeading(stack_.back().tag)) {
            popTo(depth() - 1);
        }
    }

    void closeP()
    {
        closeWithin({T("p")}, {T("html"), T("table"), T("td"), T("th"), T("caption"), T("marquee"), T("object"), T("applet"), T("template"), T("button")});
    }

    // An item closes the item open above any element that is special (but address, div and p).
    void closeItem(std::initializer_list<int> items)
    {
        for (int j = depth() - 1; j >= 0; --j) {
            const int t = stack_[size_t(j)].tag;
            for (int item : items)
                if (t == item) {
                    popTo(j);
                    return;
                }
            if ((flagsOf(t) & Special) && !(t == T("address")) && !(t == T("div")) && !(t == T("p")))
                return;
        }
    }

    void closeWithin(std::initializer_list<int> names, std::initializer_list<int> bounds)
    {
        for (int j = depth() - 1; j >= 0; --j) {
            const int t = stack_[size_t(j)].tag;
            for (int name : names)
                if (t == name) {
                    popTo(j);
                    return;
                }
            for (int bound : bounds)
                if (t == bound)
                    return;
        }
    }

    void closeElement(int tag, int hash)
    {
        const unsigned flags = flagsOf(tag);
        if (flags & Void)
            return;
        if (flags & Formatting) {
            // The formatting element alone is closed; what it held stays open around the rest.
            for (qsizetype j = qsizetype(active_.size()) - 1; j >= 0 && !active_[j].marker; --j) {
                if (active_[j].tag == tag) {
                    removeActive(j);
                    return;
                }
            }
        }
        if (flags & Special) {
            // Up to the element, unless a scope's boundary comes first.
            for (int j = depth() - 1; j >= 0; --j) {
                const int t = stack_[size_t(j)].tag;
                if (t == tag) {
                    popTo(j);
                    return;
                }
                if (flagsOf(t) & Scope)
                    return;
                if (((tag == T("li")) && ((t == T("ul")) || (t == T("ol")))) || ((tag == T("p")) && (t == T("button"))))
                    return;
            }
            return;
        }
        // Any other element: up to it, unless a special element comes first.
        for (int j = depth() - 1; j >= 0; --j) {
            const Open &o = stack_[size_t(j)];
            if (o.tag == tag && (tag != Unknown || o.name == hash)) {
                popTo(j);
                return;
            }
            if (flagsOf(o.tag) & Special)
                return;
        }
    }

    // Pops the elements from `j` up; formatting ones stay to be reopened, markers clear theirs.
    void popTo(int j)
    {
        while (depth() > j) {
            const Open o = stack_.back();
            stack_.pop_back();
            const unsigned flags = flagsOf(o.tag);
            if (flags & Foreign)
                foreign_ = std::max(0, foreign_ - 1);
            if (flags & Marker) {
                while (!active_.empty() && !active_.back().marker)
                    active_.pop_back();
                if (!active_.empty())
                    active_.pop_back();
            } else if (flags & Formatting) {
                for (qsizetype k = qsizetype(active_.size()) - 1; k >= 0 && !active_[k].marker; --k)
                    if (active_[k].open && active_[k].tag == o.tag) {
                        active_[k].open = false;
                        break;
                    }
            }
        }
    }

    // Removes a formatting element from the list, and from the stack when it is open there.
    void removeActive(qsizetype j)
    {
        const Active a = active_[j];
        active_.erase(active_.begin() + j);
        if (!a.open)
            return;
        for (int k = depth() - 1; k >= 0; --k) {
            if (stack_[size_t(k)].tag == a.tag) {
                stack_.erase(stack_.begin() + k);
                return;
            }
        }
    }

    // The builder reopens the formatting elements closed around text or a new element.
    void reopen()
    {
        qsizetype first = qsizetype(active_.size());
        while (first > 0 && !active_[first - 1].marker && !active_[first - 1].open)
            --first;
        for (qsizetype k = first; k < qsizetype(active_.size()); ++k) {
            active_[k].open = true;
            stack_.push_back({active_[k].tag, active_[k].name});
        }
    }

    QStringView html_;
    std::vector<Open> stack_;
    std::vector<Active> active_;
    int foreign_ = 0;
    bool foreignCut_ = false;
    bool changed_ = false;
    QString out_;
    qsizetype copied_ = 0;
};

} // namespace

QString BoundNesting(QStringView html, bool *foreignCut)
{
    Guard guard(html);
    QString bounded = guard.run();
    if (foreignCut)
        *foreignCut = guard.foreignCut();
    return bounded;
}

} // namespace zelto::pageclean
