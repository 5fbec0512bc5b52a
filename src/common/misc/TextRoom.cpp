#include "common/misc/TextRoom.h"

#include "platform/text/ShownLine.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>
#include <QHeaderView>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>
#include <QStyle>
#include <QStyleOptionFrame>

namespace TextRoom {

namespace {

class BeginningDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = zelto::shownLine(option->text);
    }
};

} // namespace

void ShowBeginningsOnly(QAbstractItemView *view)
{
    view->setItemDelegate(new BeginningDelegate(view));
}

void SelectingLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    setSelection(0, qMin(qsizetype(count_), text().size()));
}

namespace {

void applyFit(QLineEdit *box)
{
    const QString sample = box->property("fitSample").toString();
    QStyleOptionFrame opt;
    opt.initFrom(box);
    opt.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, box) : 0;
    const QFontMetrics fm = box->fontMetrics();
    const QMargins m = box->textMargins();
    // The box keeps two pixels each side of its text, and a little for the cursor.
    const QSize text(fm.horizontalAdvance(sample) + 4 + 2 + m.left() + m.right(), fm.height());
    box->setMinimumWidth(box->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, box).width());
}

// Fits again when the font changes (a larger application font).
class FitAgain final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            applyFit(static_cast<QLineEdit *>(watched));
        return false;
    }
};

} // namespace

const char *const KeptWhole = "keptWholeSamples";

void FitToText(QLineEdit *box, const QString &sample)
{
    if (!box->property("fitSample").isValid())
        box->installEventFilter(new FitAgain(box));
    box->setProperty("fitSample", sample);
    applyFit(box);
}

namespace {

QHeaderView *columnHeader(QAbstractItemView *view)
{
    if (auto *table = qobject_cast<QTableView *>(view))
        return table->horizontalHeader();
    if (auto *tree = qobject_cast<QTreeView *>(view))
        return tree->header();
    return nullptr;
}

// The narrowest a column is made: its title, with room for the sort mark, or the sample it
// keeps whole.
int leastWidth(const QAbstractItemView *view, const QHeaderView *header, int column)
{
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                        header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    const int title =
        header->fontMetrics().horizontalAdvance(view->model()->headerData(column, Qt::Horizontal).toString()) + margins;
    const QString sample = view->property(KeptWhole).toMap().value(QString::number(column)).toString();
    return sample.isEmpty() ? title : std::max(title, ColumnWidthFor(view, sample));
}

} // namespace

void FitColumnsIntoView(QAbstractItemView *view)
{
    QHeaderView *header = columnHeader(view);
    if (!header || !view->model() || header->count() == 0)
        return;
    int room = view->width() - 2 * view->frameWidth();
    if (view->verticalScrollBar()->isVisible())
        room -= view->verticalScrollBar()->width();
    const int over = header->length() - room;
    if (over <= 0)
        return;
    const auto least = [&](int i) { return leastWidth(view, header, i); };
    // A stretched last column takes what the others leave: narrowing it gains nothing.
    const int stretched = header->stretchLastSection() ? header->logicalIndex(header->count() - 1) : -1;
    // Each column the user may size gives room in proportion to what it has beyond its title.
    QList<std::pair<int, int>> spare; // column, room beyond its title
    int total = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (i == stretched || header->isSectionHidden(i) || header->sectionResizeMode(i) != QHeaderView::Interactive)
            continue;
        const int beyond = header->sectionSize(i) - least(i);
        if (beyond > 0) {
            spare.append({i, beyond});
            total += beyond;
        }
    }
    if (total == 0)
        return;
    const int given = std::min(over, total);
    int left = given;
    for (qsizetype k = 0; k < spare.size(); ++k) {
        const auto [column, beyond] = spare[k];
        const int share = k + 1 == spare.size() ? left : int(qint64(given) * beyond / total);
        header->resizeSection(column, header->sectionSize(column) - std::min(share, beyond));
        left -= share;
    }
}

namespace {

// Watches the view, and its viewport, which a vertical scroll bar narrows when rows fill it.
class FitOnResize final : public QObject {
public:
    explicit FitOnResize(QAbstractItemView *view) : QObject(view), view_(view) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only at sizes the user sees: a view laid out while hidden passes through small ones.
        if (!view_->isVisible())
            return false;
        if (watched == view_) {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
                FitColumnsIntoView(view_);
        } else if (event->type() == QEvent::Resize) {
            // The viewport, not when only its height changes: the horizontal scroll bar comes
            // and goes while the user drags a column wider.
            const auto *resize = static_cast<QResizeEvent *>(event);
            if (resize->oldSize().width() != resize->size().width())
                FitColumnsIntoView(view_);
        }
        return false;
    }

private:
    QAbstractItemView *view_;
};

} // namespace

void KeepColumnsInView(QAbstractItemView *view)
{
    auto *fit = new FitOnResize(view);
    view->installEventFilter(fit);
    view->viewport()->installEventFilter(fit);
    if (view->isVisible())
        FitColumnsIntoView(view);
}

int LeastListWidth(QAbstractItemView *view)
{
    QHeaderView *header = columnHeader(view);
    if (!header || !view->model())
        return 0;
    int width = 2 * view->frameWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i) || header->sectionSize(i) == 0)
            continue;
        // A column that sizes itself keeps its width.
        const bool sizedByUser = header->sectionResizeMode(i) == QHeaderView::Interactive;
        width += sizedByUser ? std::min(header->sectionSize(i), leastWidth(view, header, i)) : header->sectionSize(i);
    }
    return width;
}

int ColumnWidthFor(const QAbstractItemView *view, const QString &sample)
{
    QFont bold = view->font();
    bold.setBold(true);
    // The item delegate leaves the focus frame's margin and one pixel each side of the text.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return QFontMetrics(bold).horizontalAdvance(sample) + 2 * margin + 2;
}

void KeepWhole(QAbstractItemView *view, int column, const QString &sample)
{
    QVariantMap whole = view->property(KeptWhole).toMap();
    whole.insert(QString::number(column), sample);
    view->setProperty(KeptWhole, whole);
}

} // namespace TextRoom
