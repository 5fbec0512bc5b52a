/*
 * Lays out a QTextDocument one paragraph at a time and on demand, keeping per-paragraph tables
 * indexed by block number: heights, collapsed top margins, lengths, wrap flags and states. A
 * paragraph not yet laid out has its height estimated from its length and the font's average
 * character width. A Fenwick tree over the paragraphs' spans gives the top of any paragraph, and
 * the paragraph at any height, in logarithmic time. documentChanged keeps the tables in step with
 * edits and setting changes. layoutFor lays waiting paragraphs in time slices, while hit tests,
 * bounding rectangles and drawing first lay out the paragraphs they touch. Size changes are
 * reported at most once per turn of the event loop.
 */
#include "platform/textcontrol/PageLayout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

// The resolution Qt's text layout scales margins and line heights against: the primary
// screen's, as Qt takes it.
int defaultDpi()
{
    // With Qt::AA_Use96Dpi set, 96 is taken whatever the screen reports.
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchY());
    // Without a screen, 100 is taken.
    return 100;
}

// Qt's layout computes in 1/64 of a pixel.
qreal fixed(qreal v)
{
    // Example: 10.3 * 64 = 659.2, rounded to 659, gives 10.296875.
    return std::round(v * 64) / 64;
}

bool sameOption(const QTextOption &a, const QTextOption &b)
{
    // The fields are compared one at a time: alignment, wrap mode, flags, tab stops, direction and
    // design metrics.
    return a.alignment() == b.alignment() && a.wrapMode() == b.wrapMode() && a.flags() == b.flags() &&
           a.tabStopDistance() == b.tabStopDistance() && a.tabs() == b.tabs() &&
           a.textDirection() == b.textDirection() && a.useDesignMetrics() == b.useDesignMetrics();
}

// Above this many pixels of a paragraph moved to, the paragraphs before it are laid out too.
constexpr qreal ContextAbove = 3000;

} // namespace

bool PageLayout::Settings::operator==(const Settings &o) const
{
    // documentChanged relies on this to tell a real change of settings from a notice that leaves
    // them as they were.
    return pageWidth == o.pageWidth && scale == o.scale && font == o.font && sameOption(option, o.option) &&
           indentWidth == o.indentWidth && root == o.root;
}

PageLayout::PageLayout(QTextDocument *doc) : QAbstractTextDocumentLayout(doc)
{
    // A change of content comes first as this signal, then to documentChanged().
    connect(doc, &QTextDocument::contentsChange, this, [this] { edited_ = true; });
}

PageLayout::Settings PageLayout::currentSettings() const
{
    Settings s;
    const QTextDocument *doc = document();
    s.pageWidth = doc->pageSize().width();
    if (const QPaintDevice *device = paintDevice())
        s.scale = qreal(device->logicalDpiY()) / defaultDpi();
    s.font = doc->defaultFont();
    s.option = doc->defaultTextOption();
    s.indentWidth = doc->indentWidth();
    s.root = doc->rootFrame()->frameFormat();
    return s;
}

// The root frame's margins, border and padding, scaled to the device and rounded as Qt's
// layout takes them.
qreal PageLayout::frameValue(qreal value) const
{
    // Example: a margin of 4 at scale 1.25 becomes 5.
    return std::round(value * settings_.scale);
}

void PageLayout::measureFrame()
{
    const QTextFrameFormat &r = settings_.root;
    const qreal edge = frameValue(r.border()) + frameValue(r.padding());
    frame_.top = frameValue(r.topMargin()) + edge;
    frame_.bottom = frameValue(r.bottomMargin()) + edge;
    frame_.left = frameValue(r.leftMargin()) + edge;
    frame_.sides = 2 * edge + frameValue(r.leftMargin()) + frameValue(r.rightMargin());
    // Example at scale 1, with margins of 4 and no border or padding on a 600-pixel page: left 4,
    // sides 8, right 4 + 592 = 596.
    frame_.right = frame_.left + fixed(settings_.pageWidth - frame_.sides);
}

// --- the paragraphs' table ---

void PageLayout::readBlocks(int first, int last) const
{
    QTextBlock block = document()->findBlockByNumber(first);
    qreal bottomBefore = 0;
    // Seeded with the previous paragraph's bottom margin, so collapsing still works when reading
    // starts partway through the document.
    if (first > 0)
        bottomBefore = block.previous().blockFormat().bottomMargin();
    for (int i = first; i <= last && block.isValid(); ++i, block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // Qt's layout collapses a paragraph's top margin with the bottom one before it, and
        // leaves out the first paragraph's.
        margins_[i] = i == 0 ? 0.0f : float(std::max(format.topMargin(), bottomBefore));
        bottomBefore = format.bottomMargin();
        lengths_[i] = block.length();
        wraps_[i] = !format.nonBreakableLines();
    }
    // The margin of the paragraph after depends on this one's.
    if (last + 1 < int(margins_.size())) {
        const QTextBlock after = document()->findBlockByNumber(last + 1);
        if (after.isValid())
            margins_[last + 1] = float(std::max(after.blockFormat().topMargin(), bottomBefore));
    }
}

// Paragraphs [first, oldLast] of the table became [first, newLast].
void PageLayout::replaceBlocks(int first, int oldLast, int newLast)
{
    // Entries are inserted or erased at `first`, and everything after shifts. Example: first 5,
    // oldLast 6, newLast 9 removes 2 and adds 4, so 2 new entries go in at index 5. The caller
    // refreshes every entry in [first, newLast] afterwards.
    const int removed = oldLast - first + 1;
    const int added = newLast - first + 1;
    const auto resize = [&](auto &v, auto fill) {
        if (added > removed)
            v.insert(v.begin() + first, std::size_t(added - removed), fill);
        else if (removed > added)
            v.erase(v.begin() + first, v.begin() + first + (removed - added));
    };
    resize(heights_, 0.0f);
    resize(margins_, 0.0f);
    resize(lengths_, 0);
    resize(wraps_, std::uint8_t(1));
    resize(states_, std::uint8_t(Estimated));
}

qreal PageLayout::estimate(int i) const
{
    // As many lines as the paragraph's characters fill at an average width.
    qreal lines = 1;
    // A non-wrapping paragraph counts as one line. Example: 250 characters at 80 per line gives
    // ceil(3.125) = 4 lines.
    if (wraps_[i] && charsPerLine_ > 1)
        lines = std::max<qreal>(1, std::ceil(lengths_[i] / charsPerLine_));
    return lines * lineEstimate_;
}

void PageLayout::estimateAll() const
{
    // Estimates stay valid until applySettings clears the flag, since they depend on the font and
    // the text width.
    if (estimatesValid_)
        return;
    estimatesValid_ = true;
    const QFontMetricsF metrics(settings_.font, paintDevice());
    // Text width divided by the average character width, with a floor of 1 pixel on that width to
    // avoid division by zero.
    charsPerLine_ = (frame_.right - frame_.left) / std::max<qreal>(1, metrics.averageCharWidth());
    lineEstimate_ = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    for (std::size_t i = 0; i < heights_.size(); ++i)
        if (states_[i] == Estimated)
            heights_[i] = float(estimate(int(i)));
    // Heights may have changed, so the sums must be built again.
    sumsValid_ = false;
}

// Builds the Fenwick tree in O(n). Each node adds its own paragraph's span, then passes its total
// to the parent at i + (i & -i), where ~i + 1 is -i. Example: node 6 passes to 8. The estimates
// are refreshed first so the tree holds current heights.
void PageLayout::rebuildSums() const
{
    estimateAll();
    if (sumsValid_)
        return;
    sumsValid_ = true;
    const std::size_t n = heights_.size();
    sums_.assign(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i) {
        sums_[i] += span(int(i - 1));
        const std::size_t up = i + (i & (~i + 1));
        if (up <= n)
            sums_[up] += sums_[i];
    }
}

void PageLayout::setHeight(int i, qreal height) const
{
    // When the sums are stale, only the height changes; rebuildSums picks it up later.
    const qreal before = span(i);
    heights_[i] = float(height);
    if (!sumsValid_)
        return;
    const double delta = span(i) - before;
    if (delta == 0)
        return;
    // The delta climbs the tree. Example: paragraph 2 updates nodes 3, 4, 8, 16 and so on while
    // they stay inside the table.
    for (std::size_t k = std::size_t(i) + 1; k < sums_.size(); k += k & (~k + 1))
        sums_[k] += delta;
}

// Sums the spans of the first `count` paragraphs. Example: count 7 adds nodes 7, 6 and 4.
double PageLayout::prefix(int count) const
{
    rebuildSums();
    double sum = 0;
    for (std::size_t k = std::size_t(count); k > 0; k -= k & (~k + 1))
        sum += sums_[k];
    return sum;
}

qreal PageLayout::blockTop(int number) const
{
    // A number outside the table gives the top of the frame.
    if (number < 0 || number >= int(heights_.size()))
        return frame_.top;
    // The top is the spans above the paragraph plus its own collapsed margin, scaled to the
    // device.
    return frame_.top + prefix(number) + margins_[number] * settings_.scale;
}

// Descends the Fenwick tree from its largest power of two, moving right while the subtree's total
// still lies strictly above y. A y above the first paragraph gives 0, and a y past the last gives
// the last.
int PageLayout::blockAt(qreal y) const
{
    rebuildSums();
    const std::size_t n = heights_.size();
    if (n == 0)
        return 0;
    double rest = y - frame_.top;
    std::size_t at = 0;
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    // At the line between two paragraphs, the one above (as Qt's hit test takes it).
    for (; step > 0; step /= 2) {
        if (at + step <= n && sums_[at + step] < rest) {
            at += step;
            rest -= sums_[at];
        }
    }
    return int(std::min(at, n - 1));
}

// --- changes ---

void PageLayout::applySettings(const Settings &settings)
{
    settings_ = settings;
    settingsKnown_ = true;
    measureFrame();
    // Every paragraph is laid out again; until then its height is estimated anew.
    std::fill(states_.begin(), states_.end(), std::uint8_t(Estimated));
    waiting_ = int(states_.size());
    nextWaiting_ = 0;
    widest_ = 0;
    estimatesValid_ = false;
    sumsValid_ = false;
}

void PageLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument *doc = document();
    // The flag is read and cleared in one step, so it covers only this notice.
    const bool edited = std::exchange(edited_, false);
    const int count = doc->blockCount();
    const int length = doc->characterCount();
    const int oldCount = int(heights_.size());

    // The table is empty or unknown, so every paragraph is read and estimated from scratch.
    if (!settingsKnown_ || oldCount == 0) {
        // The first notice: the whole page, read into the table (on the builder's thread
        // when the page is built there).
        heights_.assign(std::size_t(count), 0.0f);
        margins_.assign(std::size_t(count), 0.0f);
        lengths_.assign(std::size_t(count), 0);
        wraps_.assign(std::size_t(count), 1);
        states_.assign(std::size_t(count), Estimated);
        readBlocks(0, count - 1);
        applySettings(currentSettings());
        emit pending();
        return;
    }
    if (!edited && charsRemoved == 0 && charsAdded == length) {
        // A setting of the document (its page size, default font, options, margins): the
        // layout changes only when one of them does; a view given the page sets them again.
        const Settings now = currentSettings();
        if (now == settings_)
            return;
        applySettings(now);
        // The whole view is marked for repainting, since every paragraph may move.
        emit update(QRectF(0, 0, 1e9, 1e9));
        sizeChanged();
        emit pending();
        return;
    }
    // An edit, or paragraphs marked to lay out again (pictures given new sizes).
    if (settingsKnown_) {
        const Settings now = currentSettings();
        if (!(now == settings_))
            applySettings(now);
    }
    // Example: the table had 10 paragraphs and now has 12, and the change ends in block 6. Then
    // newLast is 6 and oldLast is 6 - 2 = 4, so old paragraphs [first, 4] became [first, 6].
    const int first = doc->findBlock(std::max(0, from)).blockNumber();
    const QTextBlock lastBlock = doc->findBlock(std::clamp(from + charsAdded, 0, std::max(0, length - 1)));
    const int newLast = lastBlock.isValid() ? lastBlock.blockNumber() : count - 1;
    const int oldLast = newLast - (count - oldCount);
    if (first < 0 || oldLast < first - 1 || oldLast >= oldCount) {
        // Not a change this table can follow: read again.
        heights_.clear();
        settingsKnown_ = false;
        // With the table cleared and settingsKnown_ false, this call takes the first-notice path.
        documentChanged(0, 0, length);
        emit update(QRectF(0, 0, 1e9, 1e9));
        sizeChanged();
        return;
    }
    // The paragraphs of the change wait to be laid out again; those that stay keep their
    // height meanwhile.
    int waitedBefore = 0;
    for (int i = first; i <= oldLast; ++i)
        waitedBefore += states_[i] != Laid;
    if (count != oldCount)
        replaceBlocks(first, oldLast, newLast);
    if (edited || count != oldCount)
        readBlocks(first, newLast);
    for (int i = first; i <= newLast; ++i) {
        // If the paragraph count changed, the entries are new and get estimates. Otherwise they
        // are Stale and keep their old height until they are laid out.
        states_[i] = count != oldCount ? Estimated : Stale;
        // While estimates are invalid, estimateAll fills these heights later.
        if (states_[i] == Estimated && estimatesValid_)
            heights_[i] = float(estimate(i));
    }
    waiting_ += (newLast - first + 1) - waitedBefore;
    // The background pass resumes no later than the first changed paragraph.
    nextWaiting_ = std::min(nextWaiting_, first);
    sumsValid_ = false;
    emit update(QRectF(0, 0, 1e9, 1e9));
    sizeChanged();
    emit pending();
}

// --- laying out ---

bool PageLayout::ensureLaid(int i, const QTextBlock &block) const
{
    // Callers use the result to decide whether to report a size change.
    if (states_[i] == Laid)
        return false;
    const qreal before = heights_[i];
    layBlock(i, block);
    return heights_[i] != before;
}

void PageLayout::layBlock(int i, const QTextBlock &block) const
{
    // The sums are built first so that setHeight at the end can update them incrementally.
    rebuildSums();
    QTextLayout *layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    const qreal scale = settings_.scale;

    qreal indent = format.indent();
    if (QTextObject *object = document()->objectForFormat(format))
        indent += object->format().toListFormat().indent();
    // The indent is the block's indent plus its list's, in units of indentWidth, scaled to the
    // device. In right-to-left text it goes on the right.
    indent = qIsNull(indent) ? 0 : fixed(indent * scale * settings_.indentWidth);
    const qreal leftMargin = fixed(format.leftMargin()) + (direction == Qt::RightToLeft ? 0 : indent);
    const qreal rightMargin = fixed(format.rightMargin()) + (direction == Qt::RightToLeft ? indent : 0);

    QTextOption option = settings_.option;
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment align = settings_.option.alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment))
        align = format.alignment();
    option.setAlignment(QStyle::visualAlignment(direction, align));
    // Non-breakable paragraphs, and a negative page width, get no wrapping.
    if (format.nonBreakableLines() || settings_.pageWidth < 0)
        option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);
    const bool anywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;

    const qreal x = frame_.left;
    const qreal l = x + leftMargin;
    const qreal r = frame_.right - rightMargin;
    qreal y = 0;
    qreal bottomOfLines = 0;
    layout->beginLayout();
    for (bool first = true;; first = false) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        qreal lineLeft = l;
        qreal lineRight = r;
        if (first) {
            const qreal textIndent = fixed(format.textIndent());
            if (direction == Qt::LeftToRight)
                lineLeft += textIndent;
            else
                lineRight -= textIndent;
        }
        const qreal width = lineRight - lineLeft;
        line.setLineWidth(width);
        if (fixed(line.naturalTextWidth()) > width) {
            line.setLineWidth(width);
            // A line still wider than its width holds a word that cannot break. Where the mode
            // allows, it is broken anywhere for this line only, and word wrap is restored for the
            // lines after it.
            if (fixed(line.naturalTextWidth()) > width) {
                // A word longer than the line: Qt's layout breaks it anywhere.
                if (anywhere) {
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    layout->setTextOption(option);
                }
                // The line keeps at least its natural width, so overlong content widens widest_.
                line.setLineWidth(std::max<qreal>(line.naturalTextWidth(), width));
                if (anywhere) {
                    option.setWrapMode(QTextOption::WordWrap);
                    layout->setTextOption(option);
                }
            }
        }
        const qreal raw = std::ceil(line.ascent() + line.descent() + line.leading());
        const qreal lineHeight = fixed(format.lineHeight(raw, scale));
        const qreal lineBottom = fixed(format.lineHeight(line.height(), scale));
        qreal adjustment = 0;
        const int type = format.lineHeightType();
        // A fixed height puts the base line at 4/5 of the line. Example: height 20 wants ascent
        // 16, and an ascent of 12 with no leading gives an adjustment of -4, moving the line down
        // 4.
        if (type == QTextBlockFormat::FixedHeight)
            adjustment = fixed(line.ascent() + std::max<qreal>(line.leading(), 0)) - fixed(lineHeight * 4 / 5);
        else if (type == QTextBlockFormat::MinimumHeight)
            adjustment = fixed(line.height()) - lineHeight;
        // Line positions are relative to the layout, and place() puts the layout at frame_.left.
        line.setPosition(QPointF(lineLeft - x, y - adjustment));
        bottomOfLines = y + lineBottom;
        y += lineHeight;
        widest_ = std::max(widest_, fixed(line.x() + line.naturalTextWidth()) + rightMargin);
    }
    // The paragraph reaches at least the bottom of its last line's full height, even when its line
    // height is smaller than that.
    y = std::max(y, bottomOfLines);
    layout->endLayout();
    // waiting_ drops only the first time a paragraph leaves a waiting state.
    if (states_[i] != Laid)
        --waiting_;
    states_[i] = Laid;
    setHeight(i, y);
    place(i, block);
}

// Moves a paragraph's layout to its current top, which changes whenever a paragraph above gets a
// new height. The position is set only when it differs.
void PageLayout::place(int i, const QTextBlock &block) const
{
    const QPointF at(frame_.left, blockTop(i));
    QTextLayout *layout = block.layout();
    if (layout->position() != at)
        layout->setPosition(at);
}

// Lays out paragraphs upward from i - 1 until ContextAbove pixels of span are real heights. This
// keeps paragraph i from moving once those paragraphs are laid out.
void PageLayout::layContextAbove(int i) const
{
    qreal laid = 0;
    QTextBlock block = document()->findBlockByNumber(i).previous();
    for (int k = i - 1; k >= 0 && laid < ContextAbove && block.isValid(); --k, block = block.previous()) {
        ensureLaid(k, block);
        laid += span(k);
    }
}

// Lays waiting paragraphs from nextWaiting_ onward until `ms` milliseconds pass, then returns
// whether every paragraph is laid out. At least one paragraph is laid out per call.
bool PageLayout::layoutFor(int ms)
{
    if (complete())
        return true;
    QElapsedTimer clock;
    clock.start();
    const int n = int(states_.size());
    int i = std::clamp(nextWaiting_, 0, n);
    while (i < n && states_[i] == Laid)
        ++i;
    QTextBlock block = document()->findBlockByNumber(i);
    bool changed = false;
    for (; i < n && block.isValid(); ++i, block = block.next()) {
        if (states_[i] == Laid)
            continue;
        changed = ensureLaid(i, block) || changed;
        if (clock.elapsed() >= ms) {
            // The paragraph just laid out is done, so the pass resumes after it.
            ++i;
            break;
        }
    }
    nextWaiting_ = i;
    if (i >= n && !complete()) {
        // Paragraphs changed behind the pass: from the top again.
        nextWaiting_ = 0;
    }
    if (changed)
        sizeChanged();
    return complete();
}

// Lays out every paragraph from the first through the one holding `position`, with no time limit.
void PageLayout::layoutThrough(int position)
{
    const QTextBlock last = document()->findBlock(position);
    if (!last.isValid())
        return;
    bool changed = false;
    QTextBlock block = document()->begin();
    for (int i = 0; i <= last.blockNumber() && block.isValid(); ++i, block = block.next())
        changed = ensureLaid(i, block) || changed;
    if (changed)
        sizeChanged();
}

void PageLayout::layOutShown(int first, qreal height)
{
    const int n = int(states_.size());
    if (first < 0 || first >= n)
        return;
    bool changed = false;
    const qreal top = blockTop(first);
    QTextBlock block = document()->findBlockByNumber(first);
    for (int i = first; i < n && block.isValid(); ++i, block = block.next()) {
        // Tops come from the sums, so they already reflect the paragraphs laid out before them in
        // this loop.
        if (blockTop(i) > top + height)
            break;
        changed = ensureLaid(i, block) || changed;
    }
    if (changed)
        sizeChanged();
}

void PageLayout::sizeChanged() const
{
    // Told from the window's loop: a change seen while the view paints or asks for a place
    // must not change its scroll bars under it.
    if (sizeQueued_)
        return;
    sizeQueued_ = true;
    QTimer::singleShot(0, const_cast<PageLayout *>(this), [this] {
        sizeQueued_ = false;
        const QSizeF size = documentSize();
        // Nothing is emitted unless the size differs from the last one reported.
        if (size == lastSize_)
            return;
        lastSize_ = size;
        emit const_cast<PageLayout *>(this)->documentSizeChanged(size);
    });
}

void PageLayout::resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat &format)
{
    // As Qt's own layout: a picture centred on the line when asked, else on its base line.
    QAbstractTextDocumentLayout::resizeInlineObject(item, posInDocument, format);
    const QTextCharFormat chars = format.toCharFormat();
    if (chars.verticalAlignment() == QTextCharFormat::AlignMiddle) {
        const qreal height = item.ascent() + item.descent();
        const qreal halfX = QFontMetrics(chars.font()).xHeight() / 2.0;
        // Example: height 20 with an x-height of 8 gives halfX 4, ascent 12 and descent 8.
        item.setAscent((height + halfX) / 2.0);
        item.setDescent((height - halfX) / 2.0);
    }
}

// --- queries ---

QSizeF PageLayout::documentSize() const
{
    rebuildSums();
    const qreal margins = frame_.sides;
    const qreal contents = settings_.pageWidth - margins;
    const qreal height = frame_.top + prefix(int(heights_.size())) + frame_.bottom;
    // The width is the page's content width or the widest line, whichever is larger, plus the
    // frame sides. The height adds the top and bottom frame to every paragraph's span.
    return QSizeF(std::max(contents, widest_) + margins, height);
}

int PageLayout::pageCount() const
{
    const qreal page = document()->pageSize().height();
    if (page <= 0)
        return 1;
    // Example: a document 2500 high on pages 1000 high needs ceil(2.5) = 3 pages.
    return std::max(1, int(std::ceil(documentSize().height() / page)));
}

QRectF PageLayout::frameBoundingRect(QTextFrame *frame) const
{
    // Only the root frame has a rectangle; any other frame gets an empty one.
    if (frame != document()->rootFrame())
        return {};
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF PageLayout::blockBoundingRect(const QTextBlock &block) const
{
    // With no page size, nothing is laid out and the rectangle is empty.
    if (!block.isValid() || document()->pageSize().isNull())
        return {};
    const int i = block.blockNumber();
    if (i < 0 || i >= int(states_.size()))
        return {};
    bool changed = false;
    if (states_[i] != Laid) {
        // A place asked for is shown where it will stay: the screen above it is laid out too.
        layContextAbove(i);
        changed = ensureLaid(i, block);
    }
    place(i, block);
    if (changed)
        sizeChanged();
    const QTextLayout *layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}

int PageLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    const QTextDocument *doc = document();
    if (states_.empty())
        return accuracy == Qt::ExactHit ? -1 : 0;
    const int i = blockAt(point.y());
    const QTextBlock block = doc->findBlockByNumber(i);
    if (!block.isValid())
        return accuracy == Qt::ExactHit ? -1 : 0;
    if (ensureLaid(i, block))
        sizeChanged();
    place(i, block);
    const QTextLayout *layout = block.layout();
    QRectF text = layout->boundingRect();
    text.translate(layout->position());
    int position = block.position();
    bool exact = false;
    // Below the text the position is past the paragraph's end, and the clamp at the end bounds it.
    // Above the text it stays at the paragraph's start.
    if (point.y() > text.bottom()) {
        position += block.length();
    } else if (point.y() >= text.top()) {
        const QPointF at = point - layout->position();
        int offset = 0;
        for (int k = 0; k < layout->lineCount(); ++k) {
            const QTextLine line = layout->lineAt(k);
            const QRectF lineRect = line.naturalTextRect();
            // Lines above the point raise the offset to their end. A line below it never raises
            // it. The line containing the point settles the offset and stops the scan.
            if (lineRect.top() > at.y()) {
                offset = std::min(offset, line.textStart());
            } else if (lineRect.bottom() <= at.y()) {
                offset = std::max(offset, line.textStart() + line.textLength());
            } else {
                // An exact hit needs the point within the line's horizontal extent.
                exact = lineRect.left() <= at.x() && lineRect.right() >= at.x();
                offset = line.xToCursor(at.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                          : QTextLine::CursorBetweenCharacters);
                break;
            }
        }
        position += offset;
    }
    if (accuracy == Qt::ExactHit && !exact)
        return -1;
    return std::clamp(position, 0, doc->rootFrame()->lastPosition());
}

// --- drawing ---

void PageLayout::draw(QPainter *painter, const PaintContext &context)
{
    const QTextDocument *doc = document();
    if (states_.empty() || doc->pageSize().isNull())
        return;
    const QSizeF size = documentSize();
    const QRectF frame(QPointF(0, 0), size);
    // An invalid clip means the whole document is painted.
    const QRectF clip = context.clip.isValid() ? context.clip : frame;

    const QBrush background = settings_.root.background();
    if (background != Qt::NoBrush) {
        painter->save();
        // The brush origin is the frame's inner corner, so a patterned background starts there.
        painter->setBrushOrigin(QPointF(frame_.left, frame_.top));
        painter->fillRect(clip, background);
        painter->restore();
    }
    // Text is kept within the side margins, as Qt's layout keeps it.
    const QRectF textClip =
        QRectF(frame).adjusted(frameValue(settings_.root.leftMargin()), 0, -frameValue(settings_.root.rightMargin()), 0) &
        clip;

    bool changed = false;
    // Drawing starts at the paragraph under the top of the clip. Each paragraph is laid out and
    // placed before the test, so the loop stops at the first one whose settled top lies below the
    // clip.
    int i = blockAt(clip.top());
    QTextBlock block = doc->findBlockByNumber(i);
    const int n = int(states_.size());
    for (; i < n && block.isValid(); ++i, block = block.next()) {
        changed = ensureLaid(i, block) || changed;
        place(i, block);
        if (block.layout()->position().y() > clip.bottom())
            break;
        drawBlock(painter, context, block, textClip);
    }
    if (changed)
        sizeChanged();
}

void PageLayout::drawBlock(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                           const QRectF &clip) const
{
    const QTextLayout *layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.translate(layout->position());
    if (!block.isVisible())
        return;
    // A paragraph entirely outside the clip is skipped.
    if (context.clip.isValid() && (rect.bottom() < context.clip.y() || rect.top() > context.clip.bottom()))
        return;
    const QTextBlockFormat format = block.blockFormat();
    const QBrush background = format.background();
    if (background != Qt::NoBrush) {
        painter->save();
        painter->setBrushOrigin(rect.topLeft());
        painter->fillRect(rect, background);
        painter->restore();
    }

    QList<QTextLayout::FormatRange> selections;
    const int start = block.position();
    const int length = block.length();
    for (const Selection &range : context.selections) {
        // Selection ends are made relative to the paragraph, and a range that overlaps it is kept.
        const int from = range.cursor.selectionStart() - start;
        const int to = range.cursor.selectionEnd() - start;
        if (from < length && to > 0 && to > from) {
            selections.append({from, to - from, range.format});
        } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                   block.contains(range.cursor.position())) {
            const QTextLine line = layout->lineForTextPosition(range.cursor.position() - start);
            QTextLayout::FormatRange o{line.textStart(), line.textLength(), range.format};
            if (o.start + o.length == length - 1)
                ++o.length; // the paragraph's end
            selections.append(o);
        }
    }

    const QPen pen = painter->pen();
    painter->setPen(context.palette.color(QPalette::Text));
    layout->draw(painter, QPointF(), selections, clip);
    // The cursor is drawn only in the paragraph that holds its position.
    if (context.cursorPosition >= start && context.cursorPosition < start + length)
        layout->drawCursor(painter, QPointF(), context.cursorPosition - start, cursorWidth_);
    if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
        const qreal width = format.lengthProperty(QTextFormat::BlockTrailingHorizontalRulerWidth).value(rect.width());
        painter->setPen(context.palette.color(QPalette::Dark));
        // A rule in an empty paragraph (its length is 1, just the separator) is drawn across its
        // middle; otherwise it goes at its bottom. It is centred, with a width that may be
        // relative to the paragraph's width.
        const qreal y = block.length() == 1 ? rect.top() + rect.height() / 2 : rect.bottom();
        const qreal middle = rect.left() + rect.width() / 2;
        painter->drawLine(QLineF(middle - width / 2, y, middle + width / 2, y));
    }
    painter->setPen(pen);
}

} // namespace zelto
