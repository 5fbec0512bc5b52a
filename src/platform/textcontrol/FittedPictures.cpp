#include "platform/textcontrol/FittedPictures.h"

#include "platform/pictures/PictureBudget.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFormat>
#include <QTextObjectInterface>
#include <algorithm>

namespace zelto {

namespace {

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
        const QImage &picture = pictureOf(doc, image.name());
        QSizeF natural(image.width() > 0 ? image.width() : picture.width(),
                       image.height() > 0 ? image.height() : picture.height());
        // One side given: the other keeps the picture's proportions.
        if (image.width() > 0 && image.height() <= 0 && picture.width() > 0)
            natural.setHeight(picture.height() * image.width() / picture.width());
        else if (image.height() > 0 && image.width() <= 0 && picture.height() > 0)
            natural.setWidth(picture.width() * image.height() / picture.height());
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
        const QImage &picture = pictureOf(doc, format.toImageFormat().name());
        if (!picture.isNull())
            painter->drawImage(rect, picture);
    }

private:
    const QImage &pictureOf(QTextDocument *doc, const QString &name)
    {
        auto found = pictures_.find(name);
        if (found != pictures_.end())
            return *found;
        QImage picture;
        const QVariant resource = doc->resource(QTextDocument::ImageResource, QUrl(name));
        if (resource.userType() == QMetaType::QImage) {
            picture = resource.value<QImage>();
        } else if (resource.userType() == QMetaType::QPixmap) {
            picture = resource.value<QPixmap>().toImage();
        } else {
            QByteArray bytes = resource.toByteArray();
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            const QSize declared = reader.size();
            if (!declared.isValid() || pictures::Fits(declared.width(), declared.height()))
                reader.read(&picture);
        }
        return *pictures_.insert(name, picture);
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
    QHash<QString, QImage> pictures_;
};

} // namespace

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
}

} // namespace zelto

#include "FittedPictures.moc"
