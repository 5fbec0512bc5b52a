#include "platform/textcontrol/FittedPictures.h"

#include "platform/pictures/PictureBudget.h"
#include "platform/textcontrol/TextControl.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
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
#include <atomic>
#include <memory>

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
    QSize asked;         // of a decode under way off the window's thread
};

// A framed grey box with a note, where a picture is left out or not decoded yet.
void drawNote(QPainter *painter, const QRectF &rect, const QString &note)
{
    painter->save();
    painter->setClipRect(rect);
    painter->fillRect(rect, QColor(0xF0, 0xF0, 0xF0));
    painter->setPen(QColor(0x80, 0x80, 0x80));
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    if (!note.isEmpty()) {
        QFont font = painter->font();
        font.setPointSizeF(8);
        painter->setFont(font);
        painter->setPen(Qt::black);
        painter->drawText(rect.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, note);
    }
    painter->restore();
}

// Decodes asked and not yet handed back.
std::atomic<int> pending{0};

// The window's decodes, one at a time: two pictures of the budget's size decoded at once
// would refuse each other.
QThreadPool *decoder()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        // Decodes not begun are dropped at quit; the one under way ends first.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, pool, [] {
            if (pool)
                pool->clear();
        });
    }
    return pool;
}

bool decodeWanted(const Picture &picture, QSize wanted)
{
    const QSize has = picture.shown.size();
    return picture.shown.isNull() || has.width() + 1 < wanted.width() || has.height() + 1 < wanted.height();
}

// What a decode gives a picture.
void take(Picture &picture, pictures::Outcome outcome, const QImage &fresh)
{
    if (outcome == pictures::Outcome::Read)
        picture.shown = fresh;
    else if (outcome != pictures::Outcome::OverBudget || picture.shown.isNull())
        picture.outcome = outcome;
}

// Draws the document's pictures fitted to the view (see FitPicturesToView), or to the page
// of a document no view shows.
class FittedPictures final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    FittedPictures(QTextDocument *doc, QTextEdit *view, std::function<qreal()> scale)
        : QObject(doc), view_(view), scale_(std::move(scale))
    {
    }
    ~FittedPictures() override { *alive_ = false; }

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
        const qreal margins = 2 * doc->documentMargin() + 4;
        QSizeF pane;
        if (view_) {
            const qreal zoom = scale_ ? std::max<qreal>(0.01, scale_()) : 1.0;
            pane = QSizeF(std::max<qreal>(16, view_->viewport()->width() / zoom - margins),
                          std::max<qreal>(16, view_->viewport()->height() / zoom - margins));
        } else if (doc->pageSize().isValid() && !doc->pageSize().isEmpty()) {
            pane = QSizeF(std::max<qreal>(16, doc->pageSize().width() - margins),
                          std::max<qreal>(16, doc->pageSize().height() - margins));
        } else {
            return natural;
        }
        if (natural.width() <= pane.width() && natural.height() <= pane.height())
            return natural;
        return natural.scaled(pane, Qt::KeepAspectRatio);
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int, const QTextFormat &format) override
    {
        const QString name = format.toImageFormat().name();
        Picture &picture = pictureOf(doc, name);
        if (!picture.bytes.isEmpty()) {
            const QSize drawn = painter->deviceTransform().mapRect(rect).size().toSize();
            const bool onWindow = view_ && painter->device() && painter->device()->devType() == QInternal::Widget;
            onWindow ? ask(name, picture, drawn) : decodeFor(picture, drawn);
        }
        if (!picture.shown.isNull()) {
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(rect, picture.shown);
            painter->restore();
        } else if (picture.outcome == pictures::Outcome::TooLarge) {
            drawNote(painter, rect, pictures::TooLargeText(picture.natural.width(), picture.natural.height()));
        } else if (picture.outcome == pictures::Outcome::OverBudget) {
            drawNote(painter, rect, pictures::OverBudgetText());
        } else if (picture.asked.isValid()) {
            drawNote(painter, rect, {});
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

    static QSize wantedFor(const Picture &picture, QSize drawn)
    {
        return drawn.boundedTo(picture.natural).expandedTo(QSize(1, 1));
    }

    static bool decodable(const Picture &picture)
    {
        return picture.outcome != pictures::Outcome::TooLarge && picture.outcome != pictures::Outcome::Unreadable;
    }

    // Decodes the picture at the size it is drawn, again when it is drawn larger.
    static void decodeFor(Picture &picture, QSize drawn)
    {
        const QSize wanted = wantedFor(picture, drawn);
        if (!decodable(picture) || !decodeWanted(picture, wanted))
            return;
        QImage fresh;
        take(picture, pictures::Decode(picture.bytes, fresh, wanted), fresh);
    }

    // The same off the window's thread: the view is painted again once it is done.
    void ask(const QString &name, Picture &picture, QSize drawn)
    {
        const QSize wanted = wantedFor(picture, drawn);
        if (!decodable(picture) || !decodeWanted(picture, wanted))
            return;
        if (picture.asked.isValid() && picture.asked.width() >= wanted.width() && picture.asked.height() >= wanted.height())
            return;
        picture.asked = wanted;
        ++pending;
        QThreadPool *pool = decoder();
        if (!pool) {
            --pending;
            return;
        }
        pool->start([bytes = picture.bytes, wanted, alive = alive_, self = QPointer<FittedPictures>(this), name] {
            QImage fresh;
            // A picture of a page no longer shown is not decoded.
            const pictures::Outcome outcome =
                *alive ? pictures::Decode(bytes, fresh, wanted) : pictures::Outcome::Unreadable;
            QMetaObject::invokeMethod(
                qApp,
                [self, name, wanted, outcome, fresh] {
                    --pending;
                    if (self)
                        self->decoded(name, wanted, outcome, fresh);
                },
                Qt::QueuedConnection);
        });
    }

    void decoded(const QString &name, QSize wanted, pictures::Outcome outcome, const QImage &fresh)
    {
        auto found = pictures_.find(name);
        if (found == pictures_.end())
            return;
        if (found->asked == wanted)
            found->asked = QSize();
        take(*found, outcome, fresh);
        if (view_)
            view_->viewport()->update();
    }

    // A new size of the view: the pictures are fitted again.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize && !pictures_.isEmpty() && view_)
            view_->document()->markContentsDirty(0, view_->document()->characterCount());
        return false;
    }

    QPointer<QTextEdit> view_;
    std::function<qreal()> scale_;
    QHash<QString, Picture> pictures_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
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

namespace {

void install(QTextDocument *doc, QTextEdit *view, std::function<qreal()> scale)
{
    // One handler a document, replaced at each load: its pictures are the page's.
    for (QObject *old : doc->children())
        if (dynamic_cast<FittedPictures *>(old))
            delete old;
    auto *handler = new FittedPictures(doc, view, std::move(scale));
    doc->documentLayout()->registerHandler(QTextFormat::ImageObject, handler);
    if (view)
        view->viewport()->installEventFilter(handler);
    // Pictures already laid out by Qt's own handler (a page handed over whole) take their
    // sizes again.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                doc->markContentsDirty(it.fragment().position(), it.fragment().length());
}

} // namespace

void FitPicturesToView(QTextEdit *view, std::function<qreal()> scale)
{
    install(view->document(), view, std::move(scale));
}

void DecodePicturesWhenDrawn(QTextDocument *doc)
{
    install(doc, nullptr, {});
}

int PicturesBeingDecoded()
{
    return pending.load();
}

} // namespace zelto

#include "FittedPictures.moc"
