#include "platform/textcontrol/FittedPictures.h"

#include "platform/paths/FileUpdate.h"
#include "platform/pictures/PictureBudget.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/PageLayout.h"
#include "platform/textcontrol/TextControl.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QThreadPool>
#include <QEvent>
#include <QFile>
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
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto {

namespace {

// A picture file's identity: the same file under any of its names, as long as it is unchanged.
struct FileKey {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // ns
    qint64 changed = 0;  // ns
    bool operator==(const FileKey &) const = default;
};

size_t qHash(const FileKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.device, k.inode, k.size, k.modified, k.changed);
}

FileKey keyOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// A page picture's stand-in: the small picture Qt's own handler would draw, carrying the
// encoded bytes. Every QImage given for it shares its pixels; it goes with the last of them.
struct StandIn {
    QImage shown;
    QByteArray bytes;
    std::optional<FileKey> file;
    int images = 0;
};

// The stand-ins alive, by the address of their pixels, and those of files by the file.
QMutex standInsLock;
QHash<const uchar *, StandIn *> standIns;
QHash<FileKey, StandIn *> fileStandIns;

void releaseStandIn(void *info)
{
    auto *standIn = static_cast<StandIn *>(info);
    {
        const QMutexLocker locked(&standInsLock);
        if (--standIn->images > 0)
            return;
        standIns.remove(standIn->shown.constBits());
        if (standIn->file)
            fileStandIns.remove(*standIn->file);
    }
    delete standIn;
}

// One more image of a stand-in, the lock held.
QImage imageOf(StandIn *standIn)
{
    ++standIn->images;
    const QImage &p = standIn->shown;
    return QImage(p.constBits(), p.width(), p.height(), p.bytesPerLine(), p.format(), releaseStandIn, standIn);
}

// A stand-in made and registered (a file's unless one was registered meanwhile), the lock held.
QImage registered(QByteArray bytes, std::optional<FileKey> file)
{
    if (file)
        if (StandIn *known = fileStandIns.value(*file))
            return imageOf(known);
    auto *standIn = new StandIn{refusedPicture().copy(), std::move(bytes), file};
    standIns.insert(standIn->shown.constBits(), standIn);
    if (file)
        fileStandIns.insert(*file, standIn);
    return imageOf(standIn);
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

// The whole document laid out again for its pictures' new sizes, as Qt lays it out for a new
// width: in steps between the window's events (a large page's own layout lays out what is shown).
// Nothing is laid out yet when it has no page size.
void layOutAgain(QTextDocument *doc)
{
    if (qobject_cast<PageLayout *>(doc->documentLayout()))
        doc->markContentsDirty(0, doc->characterCount());
    else if (!doc->pageSize().isNull())
        doc->setPageSize(doc->pageSize());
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
    // A picture named many ways (a query, "./", another link to its file) is one picture:
    // decoded once, at the largest size it is drawn.
    Picture &pictureOf(QTextDocument *doc, const QString &name)
    {
        if (const auto found = byName_.constFind(name); found != byName_.cend())
            return **found;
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
        const void *same = picture.bytes.isEmpty() ? nullptr : picture.bytes.constData();
        if (same) {
            if (const std::shared_ptr<Picture> known = byBytes_.value(same))
                return **byName_.insert(name, known);
            picture.natural = pictures::DeclaredSize(picture.bytes);
            picture.shown = QImage();
            if (!picture.natural.isValid()) {
                picture.bytes.clear();
                picture.shown = refusedPicture();
            }
        }
        if (picture.bytes.isEmpty())
            picture.natural = picture.shown.size();
        auto made = std::make_shared<Picture>(std::move(picture));
        if (same)
            byBytes_.insert(same, made);
        return **byName_.insert(name, made);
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
        const auto found = byName_.constFind(name);
        if (found == byName_.cend())
            return;
        Picture &picture = **found;
        if (picture.asked == wanted)
            picture.asked = QSize();
        take(picture, outcome, fresh);
        if (view_)
            view_->viewport()->update();
    }

    // A new size of the view: the pictures are fitted again. A new width lays the document out
    // again anyway (QTextEdit does); a new height alone is told here, once.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::Resize || byName_.isEmpty() || !view_)
            return false;
        const auto *resize = static_cast<QResizeEvent *>(e);
        if (resize->oldSize().width() == resize->size().width())
            layOutAgain(view_->document());
        return false;
    }

    QPointer<QTextEdit> view_;
    std::function<qreal()> scale_;
    // The pictures by the names the page gives them, and by their bytes.
    QHash<QString, std::shared_ptr<Picture>> byName_;
    QHash<const void *, std::shared_ptr<Picture>> byBytes_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace

QImage PagePicture(const QByteArray &bytes)
{
    const QMutexLocker locked(&standInsLock);
    return registered(bytes, std::nullopt);
}

QImage PagePictureFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        const QMutexLocker locked(&standInsLock);
        if (StandIn *known = fileStandIns.value(keyOf(st)))
            return imageOf(known);
    }
    // A regular file only: a link at the name is not followed, a pipe never holds the window.
    const int fd = paths::openRegular(path, O_RDONLY);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return refusedPicture();
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refusedPicture();
    }
    // What is no picture of the four formats is read no further than its signature.
    QByteArray bytes = file.read(32);
    if (pictures::FormatOf(bytes).isEmpty())
        return refusedPicture();
    bytes += file.readAll();
    if (file.error() != QFileDevice::NoError)
        return refusedPicture();
    const QMutexLocker locked(&standInsLock);
    return registered(std::move(bytes), keyOf(st));
}

QByteArray PagePictureBytes(const QImage &picture)
{
    if (picture.isNull())
        return {};
    const QMutexLocker locked(&standInsLock);
    const StandIn *standIn = standIns.value(picture.constBits());
    return standIn ? standIn->bytes : QByteArray();
}

namespace {

void install(QTextDocument *doc, QTextEdit *view, std::function<qreal()> scale)
{
    // One handler a document, replaced at each load: its pictures are the page's.
    const QObjectList children = doc->children();
    for (QObject *old : children)
        if (dynamic_cast<FittedPictures *>(old))
            delete old;
    auto *handler = new FittedPictures(doc, view, std::move(scale));
    doc->documentLayout()->registerHandler(QTextFormat::ImageObject, handler);
    if (view)
        view->viewport()->installEventFilter(handler);
}

} // namespace

void FitPicturesToView(QTextEdit *view, std::function<qreal()> scale)
{
    install(view->document(), view, scale);
    // A document built apart gets its handler before the view takes it, so that the view's
    // first layout of it is its only one.
    PageBuild::of(view)->setPrepare([view, scale](QTextDocument *doc) { install(doc, view, scale); });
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
