#include "common/misc/TextRoom.h"

#include <QEvent>
#include <algorithm>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QStyle>
#include <QStyleOptionFrame>

namespace TextRoom {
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

void FitToText(QLineEdit *box, const QString &sample)
{
    if (!box->property("fitSample").isValid())
        box->installEventFilter(new FitAgain(box));
    box->setProperty("fitSample", sample);
    applyFit(box);
}

void FitColumnsIntoView(QTableView *view)
{
    QHeaderView *header = view->horizontalHeader();
    if (!view->model() || header->count() == 0)
        return;
    int room = view->width() - 2 * view->frameWidth();
    if (view->verticalScrollBar()->isVisible())
        room -= view->verticalScrollBar()->width();
    const int over = header->length() - room;
    if (over <= 0)
        return;
    int widest = -1;
    for (int i = 0; i < header->count(); ++i)
        if (!header->isSectionHidden(i) && (widest < 0 || header->sectionSize(i) > header->sectionSize(widest)))
            widest = i;
    const QString title = view->model()->headerData(widest, Qt::Horizontal).toString();
    const int least = header->fontMetrics().horizontalAdvance(title) +
                      2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                      header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    header->resizeSection(widest, std::max(least, header->sectionSize(widest) - over));
}

} // namespace TextRoom
