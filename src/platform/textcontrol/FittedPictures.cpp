#include "platform/textcontrol/FittedPictures.h"

#include "platform/pictures/PictureBudget.h"
#include "platform/textcontrol/PageLayout.h"
#include "platform/textcontrol/TextControl.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QTextBlock>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFormat>
#include <QTextObjectInterface>
#include <algorithm>

namespace zelto {

namespace {

// The stand-ins of page pictures alive, by the address of their pixels.
QMutex standInsLock;
QHash<const uchar *, QByteArray> standIns;

struct StandIn {
    QImage shown;
};

void forgetStandIn(void *info)
{
    auto *standIn = static_cast<StandIn *>(info);
    {
        const QMutexLocker locked(&standInsLock);
        standIns.remove(standIn->shown.constBits());
    }
    delete standIn;
}

// A picture of a page: its encoded bytes, decoded when it is drawn at the size it is drawn.
struct Picture {
    QByteArray bytes;    // empty: `shown` is all there is
    QSize natural;       // the size it declares
    QImage shown;        // as last decoded, or the document's own picture
    pictures::Outcome outcome = pictures::Outcome::Read;
};

// A framed grey box with a note, where a picture is left out.
void drawNote(QPainter *painter, const QRectF &rect, const QString &note)
{
    painter->save();
    painter->setClipRect(rect);
    painter->fillRect(rect, QColor(0xF0, 0xF0, 0xF0));
    painter->setPen(QColor(0x80, 0x80, 0x80));
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    QFont font = painter->font();
    font.setPointSizeF(8);
    painter->setFont(font);
    painter->setPen(Qt::black);
    painter->drawText(rect.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, note);
    painter->restore();
}

// Draws the document's pictures fitted to the view (see FitPicturesToView).
class FittedPictures final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    FittedPictures(QTextEdit *view, std::function<qreal()> scale)
        : QObject(view->document()), view_(view), scale_(std::move(scale))
    {
    }

    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &format) override
    {
        const QTextImageFormat image = format.toImageFormat();
        const QSize picture = pictureOf(doc, image.name()).natural;
        QSizeF natural(image.width() > 0 ? image.width() : picture.width(),
                       image.height() > 0 ? image.height() : picture.height());
        // One side given: the other keeps the picture's proportions.
        if (image.width() > 0 && image.height() <= 0 && picture.width() > 0)
            natural.setHeight(qreal(picture.height()) * image.width() / picture.width());
        else if (image.height() > 0 && image.width() <= 0 && picture.height() > 0)
            natural.setWidth(qreal(picture.width()) * image.height() / picture.height());
        if (natural.isEmpty())
            return natural;
        const qreal zoom = scale_ ? std::max<qreal>(0.01, scale_()) : 1.0;
        const qreal margins = 2 * doc->documentMargin() + 4;
        const QSizeF pane(std::max<qreal>(16, view_->viewport()->width() / zoom - margins),
                          std::max<qreal>(16, view_->viewport()->height() / zoom - margins));
        if (natural.width() <= pane.width() && natural.height() <= pane.height())
            return natural;
        return natural.scaled(pane, Qt::KeepAspectRatio);
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int, const QTextFormat &format) override
    {
        Picture &picture = pictureOf(doc, format.toImageFormat().name());
        if (!picture.bytes.isEmpty())
            decodeFor(picture, painter->deviceTransform().mapRect(rect).size().toSize());
        if (!picture.shown.isNull()) {
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(rect, picture.shown);
            painter->restore();
        } else if (picture.outcome == pictures::Outcome::TooLarge) {
            drawNote(painter, rect, pictures::TooLargeText(picture.natural.width(), picture.natural.height()));
        } else if (picture.outcome == pictures::Outcome::OverBudget) {
            drawNote(painter, rect, pictures::OverBudgetText());
        } else {
            painter->drawImage(rect, refusedPicture());
        }
    }

private:
    Picture &pictureOf(QTextDocument *doc, const QString &name)
    {
        auto found = pictures_.find(name);
        if (found != pictures_.end())
            return *found;
        Picture picture;
        const QVariant resource = doc->resource(QTextDocument::ImageResource, QUrl(name));
        if (resource.userType() == QMetaType::QImage) {
            picture.shown = resource.value<QImage>();
            picture.bytes = PagePictureBytes(picture.shown);
        } else if (resource.userType() == QMetaType::QPixmap) {
            picture.shown = resource.value<QPixmap>().toImage();
        } else {
            picture.bytes = resource.toByteArray();
        }
        if (!picture.bytes.isEmpty()) {
            picture.natural = pictures::DeclaredSize(picture.bytes);
            picture.shown = QImage();
            if (!picture.natural.isValid()) {
                picture.bytes.clear();
                picture.shown = refusedPicture();
            }
        }
        if (picture.bytes.isEmpty())
            picture.natural = picture.shown.size();
        return *pictures_.insert(name, picture);
    }

    // Decodes the picture at the size it is drawn, again when it is drawn larger.
    static void decodeFor(Picture &picture, QSize drawn)
    {
        if (picture.outcome == pictures::Outcome::TooLarge || picture.outcome == pictures::Outcome::Unreadable)
            return;
        const QSize wanted = drawn.boundedTo(picture.natural).expandedTo(QSize(1, 1));
        const QSize has = picture.shown.size();
        if (!picture.shown.isNull() && has.width() + 1 >= wanted.width() && has.height() + 1 >= wanted.height())
            return;
        QImage fresh;
        const pictures::Outcome outcome = pictures::Decode(picture.bytes, fresh, wanted);
        if (outcome == pictures::Outcome::Read)
            picture.shown = fresh;
        else if (outcome != pictures::Outcome::OverBudget || picture.shown.isNull())
            picture.outcome = outcome;
    }

    // A new size of the view: the pictures are fitted again.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize && !pictures_.isEmpty())
            view_->document()->markContentsDirty(0, view_->document()->characterCount());
        return false;
    }

    QTextEdit *view_;
    std::function<qreal()> scale_;
    QHash<QString, Picture> pictures_;
};

} // namespace

QImage PagePicture(const QByteArray &bytes)
{
    auto *standIn = new StandIn{refusedPicture()};
    const QImage &p = standIn->shown;
    {
        const QMutexLocker locked(&standInsLock);
        standIns.insert(p.constBits(), bytes);
    }
    return QImage(p.constBits(), p.width(), p.height(), p.bytesPerLine(), p.format(), forgetStandIn, standIn);
}

QByteArray PagePictureBytes(const QImage &picture)
{
    if (picture.isNull())
        return {};
    const QMutexLocker locked(&standInsLock);
    return standIns.value(picture.constBits());
}

void FitPicturesToView(QTextEdit *view, std::function<qreal()> scale)
{
    QTextDocument *doc = view->document();
    // One handler a document, replaced at each load: its pictures are the page's.
    for (QObject *old : doc->children())
        if (dynamic_cast<FittedPictures *>(old))
            delete old;
    auto *handler = new FittedPictures(view, std::move(scale));
    doc->documentLayout()->registerHandler(QTextFormat::ImageObject, handler);
    view->viewport()->installEventFilter(handler);
    // Pictures already laid out by Qt's own handler (a page handed over whole) take their
    // sizes again. A large page's layout lays its paragraphs out again as they are shown.
    if (qobject_cast<PageLayout *>(doc->documentLayout())) {
        doc->markContentsDirty(0, doc->characterCount());
        return;
    }
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                doc->markContentsDirty(it.fragment().position(), it.fragment().length());
}

} // namespace zelto

#include "FittedPictures.moc"
