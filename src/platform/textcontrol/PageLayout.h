#pragma once
// The layout of a large page. Qt's own layout places each paragraph below the one before, so
// a place far down a page of megabytes, its end, or a new width, waits until everything above
// is laid out again, on the window's thread. Here each paragraph is laid out when it is first
// drawn or asked for, the others in short slices (layoutFor); until then a paragraph's height
// is estimated from its length, so that any place of the page, its end too, is reached at once.
//
// A paragraph is laid out and drawn as Qt's own layout does it (lines, margins, indents,
// alignments, tabs, rules, pictures, selections, cursor): the page looks the same. It takes
// pages of paragraphs only, as the large-page reader and plain text make them (no tables,
// lists or floating frames).
#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextFrameFormat>
#include <QTextOption>

#include <cstdint>
#include <vector>

namespace zelto {

class PageLayout final : public QAbstractTextDocumentLayout {
    Q_OBJECT
    Q_PROPERTY(int cursorWidth READ cursorWidth WRITE setCursorWidth)
public:
    // Set as the document's layout: doc->setDocumentLayout(new PageLayout(doc)).
    explicit PageLayout(QTextDocument *doc);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    int cursorWidth() const { return cursorWidth_; }
    void setCursorWidth(int width) { cursorWidth_ = width; }

    // Lays out the paragraphs still waiting, from the top, for about `ms` milliseconds; true
    // once every paragraph is laid out.
    bool layoutFor(int ms);
    // Lays out every paragraph from the top to the one holding `position`: the places above
    // it are then where they will stay.
    void layoutThrough(int position);
    bool complete() const { return waiting_ == 0; }
    // Lays out paragraph `first` and those after it down to `height` below its top (what a
    // view beginning there shows).
    void layOutShown(int first, qreal height);
    // The number of the paragraph at `y`, and the top of paragraph `number` (for a view that
    // keeps what it shows while the heights above change).
    int blockAt(qreal y) const;
    qreal blockTop(int number) const;

signals:
    // Paragraphs wait to be laid out again (a new width, zoom or font).
    void pending();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat &format) override;

private:
    enum State : std::uint8_t { Estimated, Stale, Laid };
    // What every paragraph's layout depends on besides its own text and formats.
    struct Settings {
        qreal pageWidth = 0;
        qreal scale = 1;
        QFont font;
        QTextOption option;
        qreal indentWidth = 0;
        QTextFrameFormat root;
        bool operator==(const Settings &o) const;
    };

    Settings currentSettings() const;
    void applySettings(const Settings &settings);
    void readBlocks(int first, int last) const;
    void replaceBlocks(int first, int oldLast, int newLast);
    qreal estimate(int i) const;
    void estimateAll() const;
    void rebuildSums() const;
    // The heights of the first `count` paragraphs, with their margins.
    double prefix(int count) const;
    qreal span(int i) const { return margins_[i] * settings_.scale + heights_[i]; }
    void setHeight(int i, qreal height) const;
    // Lays out paragraph `i` (`block`) when it is not; true when its height changed.
    bool ensureLaid(int i, const QTextBlock &block) const;
    void layBlock(int i, const QTextBlock &block) const;
    // Places the paragraph's layout where it now is.
    void place(int i, const QTextBlock &block) const;
    // Lays out the paragraphs above `i` for about a screen, so that a view moving to `i`
    // shows it where it will stay.
    void layContextAbove(int i) const;
    void drawBlock(QPainter *painter, const PaintContext &context, const QTextBlock &block, const QRectF &clip) const;
    void sizeChanged() const;
    qreal frameValue(qreal value) const;
    void measureFrame();

    Settings settings_;
    // Where the text of the root frame lies, from the settings.
    struct {
        qreal top = 0, bottom = 0, left = 0, right = 0, sides = 0;
    } frame_;
    bool settingsKnown_ = false;
    bool edited_ = false; // the document's content changed since the last notice
    int cursorWidth_ = 1;

    // By paragraph number.
    mutable std::vector<float> heights_;
    mutable std::vector<float> margins_; // the margin above it, collapsed with the one before
    mutable std::vector<int> lengths_;
    mutable std::vector<std::uint8_t> wraps_;
    mutable std::vector<std::uint8_t> states_;
    // Sums of spans (margin + height) over ranges of paragraphs (a Fenwick tree).
    mutable std::vector<double> sums_;
    mutable bool sumsValid_ = false;
    mutable bool estimatesValid_ = false;
    mutable qreal charsPerLine_ = 1; // of the default font, for estimates
    mutable qreal lineEstimate_ = 1;
    mutable int waiting_ = 0; // paragraphs not laid out at the current settings
    mutable int nextWaiting_ = 0; // the first that may be
    mutable qreal widest_ = 0; // the widest line laid out, from the left of the text
    mutable QSizeF lastSize_; // the size last told
    mutable bool sizeQueued_ = false;
};

} // namespace zelto
