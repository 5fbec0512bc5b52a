#pragma once
// What Qt's matching of a clean page's style sheet costs, followed element by element as Qt 6
// matches (QCss::StyleSelector over QTextHtmlParser's nodes): a rule is tried on the elements of
// the id its last compound names, else of its element's name, else on every element; a
// compound is matched by comparing the element's name, then its ids, then its class list read
// again (split) for each class, then an attribute's value for each attribute test; a selector
// of several parts goes greedily from an element its last part matches to the parent, the
// first ancestor that matches, or the sibling before (found by looking for the element among
// its parent's children). Counted in the steps of the sheets' budget: an element met, and each
// 32 characters of a value read.
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace zelto::testing {

struct SheetWork {
    qint64 steps = 0;
    qint64 costliestSteps = 0;
    QString costliest; // the selector that cost most
};

namespace sheetwork {

struct Element {
    QString name, id, classList;
    QSet<QString> classes;
    qint64 attributeChars = 0;
    int parent = -1;
    qint64 index = 0; // among its parent's children
    int before = -1;  // the element before it in its parent
};

struct Compound {
    QString name;
    QStringList ids, classes;
    int attributes = 0;
};

struct Selector {
    std::vector<Compound> parts;    // in the order written
    std::vector<QChar> combinators; // after each part but the last
};

// The parts of a selector as Qt reads it; false when it holds what is not read here.
inline bool read(QStringView text, Selector &s)
{
    text = text.trimmed();
    qsizetype i = 0;
    const auto ident = [&]() {
        const qsizetype from = i;
        while (i < text.size() && (text[i].isLetterOrNumber() || text[i] == u'-' || text[i] == u'_'))
            ++i;
        return text.sliced(from, i - from).toString();
    };
    while (i < text.size()) {
        Compound c;
        if (text[i] == u'*')
            ++i;
        else
            c.name = ident().toLower();
        while (i < text.size()) {
            const QChar k = text[i];
            if (k == u'.' || k == u'#') {
                ++i;
                (k == u'.' ? c.classes : c.ids) << ident();
            } else if (k == u'[') {
                ++c.attributes;
                const qsizetype close = text.indexOf(u']', i);
                i = close < 0 ? text.size() : close + 1;
            } else if (k == u':') {
                ++i;
                ident();
                if (i < text.size() && text[i] == u'(') {
                    const qsizetype close = text.indexOf(u')', i);
                    i = close < 0 ? text.size() : close + 1;
                }
            } else {
                break;
            }
        }
        s.parts.push_back(c);
        qsizetype blank = i;
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i >= text.size())
            break;
        QChar combinator = u' ';
        if (text[i] == u'>' || text[i] == u'+' || text[i] == u'~') {
            combinator = text[i++];
            while (i < text.size() && text[i].isSpace())
                ++i;
        } else if (blank == i) {
            return false;
        }
        s.combinators.push_back(combinator);
    }
    return !s.parts.empty();
}

class Matching {
public:
    explicit Matching(const std::vector<Element> &elements) : elements_(elements) {}

    bool compound(const Compound &c, int e)
    {
        ++steps;
        const Element &el = elements_[size_t(e)];
        if (!c.name.isEmpty() && c.name != el.name)
            return false;
        for (const QString &id : c.ids)
            if (id != el.id)
                return false;
        // Each class past the first a step more, and the class list read for each.
        for (qsizetype i = 0; i < c.classes.size(); ++i) {
            steps += (i > 0) + el.classList.size() / 32;
            if (!el.classes.contains(c.classes[i]))
                return false;
        }
        // Attribute tests are taken to hold: the walk goes on, as far as it may.
        steps += c.attributes * (el.attributeChars / 32);
        return true;
    }

    int before(int e)
    {
        const Element &el = elements_[size_t(e)];
        steps += el.index; // its place among its parent's children, looked for
        return el.before;
    }

    bool matches(const Selector &s, int e)
    {
        int i = int(s.parts.size()) - 1;
        if (!compound(s.parts[size_t(i)], e))
            return false;
        while (--i >= 0) {
            const QChar combinator = s.combinators[size_t(i)];
            const bool repeat = combinator == u' ' || combinator == u'~';
            for (;;) {
                e = combinator == u' ' || combinator == u'>' ? elements_[size_t(e)].parent : before(e);
                if (e < 0)
                    return false;
                if (compound(s.parts[size_t(i)], e))
                    break;
                if (!repeat)
                    return false;
            }
        }
        return true;
    }

    qint64 steps = 0;

private:
    const std::vector<Element> &elements_;
};

} // namespace sheetwork

// The work of Qt's matching of the sheet of `cleanPage` (as CleanMailPage writes it) over its
// body's elements.
inline SheetWork sheetWorkOf(const QString &cleanPage)
{
    using namespace sheetwork;
    SheetWork work;
    const qsizetype sheetStart = cleanPage.indexOf(QLatin1String("<style>"));
    const qsizetype bodyStart = cleanPage.indexOf(QLatin1String("<body"));
    if (sheetStart < 0 || bodyStart < 0)
        return work;
    const QString sheet = cleanPage.mid(sheetStart + 7, cleanPage.indexOf(QLatin1String("</style>"), sheetStart) - sheetStart - 7);
    // The body's elements, as Qt's reader makes them.
    std::vector<Element> elements;
    QHash<QString, std::vector<int>> byName, byId;
    std::vector<int> open{-1};
    std::vector<qint64> children{0};
    std::vector<int> last{-1};
    static const QSet<QString> voids = {u"br"_qs, u"hr"_qs, u"img"_qs, u"input"_qs, u"col"_qs, u"area"_qs, u"wbr"_qs};
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z0-9]+)([^>]*)>"));
    static const QRegularExpression attribute(QStringLiteral("([a-zA-Z-]+)=\"([^\"]*)\""));
    for (auto m = tag.globalMatch(cleanPage, bodyStart); m.hasNext();) {
        const auto t = m.next();
        const QString name = t.captured(2).toLower();
        if (!t.captured(1).isEmpty()) {
            if (open.size() > 1) {
                open.pop_back();
                children.pop_back();
                last.pop_back();
            }
            continue;
        }
        Element e;
        e.name = name;
        e.parent = open.back();
        e.index = children.back()++;
        e.before = last.back();
        for (auto a = attribute.globalMatch(t.captured(3)); a.hasNext();) {
            const auto at = a.next();
            e.attributeChars += at.captured(2).size();
            if (at.captured(1) == u"class") {
                e.classList = at.captured(2);
                for (const QString &c : e.classList.split(u' ', Qt::SkipEmptyParts))
                    e.classes.insert(c);
            } else if (at.captured(1) == u"id") {
                e.id = at.captured(2);
            }
        }
        const int at = int(elements.size());
        last.back() = at;
        byName[e.name].push_back(at);
        if (!e.id.isEmpty())
            byId[e.id].push_back(at);
        elements.push_back(std::move(e));
        if (!voids.contains(name)) {
            open.push_back(at);
            children.push_back(0);
            last.push_back(-1);
        }
    }
    std::vector<int> all(elements.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    for (const QString &rule : sheet.split(u'}', Qt::SkipEmptyParts)) {
        const qsizetype brace = rule.indexOf(u'{');
        if (brace < 0)
            continue;
        for (const QString &text : rule.left(brace).split(u',')) {
            Selector s;
            if (!read(text, s))
                continue;
            const Compound &key = s.parts.back();
            const std::vector<int> &tried = !key.ids.isEmpty() ? byId[key.ids.first()] : !key.name.isEmpty() ? byName[key.name] : all;
            Matching m(elements);
            for (int e : tried)
                m.matches(s, e);
            work.steps += m.steps;
            if (m.steps > work.costliestSteps) {
                work.costliestSteps = m.steps;
                work.costliest = text.trimmed();
            }
        }
    }
    return work;
}

} // namespace zelto::testing
