#pragma once
// A crafted mail page for the views that show HTML: which pictures end up on screen.
#include "support/TestFiles.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

namespace zelto::testing {

// A mail page in its own work folder that names a picture of the folder (green) and the
// same outside picture (red) in every way a crafted message can: absolute path, file: URL,
// relative climbs, a cid: climb. While it lives the current folder is the work folder,
// so a picture read by its bare name would be found too.
class HostilePage {
public:
    HostilePage(const QString &root, const QByteArray &extra = {})
    {
        const QString work = root + QStringLiteral("/work");
        QDir().mkpath(work);
        outside_ = root + QStringLiteral("/scan.png");
        square(Qt::red).save(outside_);
        square(Qt::green).save(work + QStringLiteral("/pic.png"));
        const QByteArray abs = QFile::encodeName(outside_);
        const QByteArray climb = "../../" + QFile::encodeName(QFileInfo(root).fileName()) + "/scan.png";
        page_ = work + QStringLiteral("/Temp.html");
        writeAll(page_, "<html><body><p>\x9c" "d\xe8me 25 \x80</p><img src=\"pic.png\">"
                        "<img src=\"" + abs + "\"><img src=\"file://" + abs + "\"><img src=\"../scan.png\">"
                        "<img src=\"" + climb + "\"><img src=\"cid:../scan.png\">"
                        "<img src=\"http://127.0.0.1:9/t.png\">" + extra + "</body></html>");
        previous_ = QDir::currentPath();
        QDir::setCurrent(work);
    }
    ~HostilePage() { QDir::setCurrent(previous_); }
    QString page() const { return page_; }

    // Lays the document out and paints it: which of the two colours show.
    static bool shows(QTextDocument *doc, QColor colour)
    {
        doc->setTextWidth(600);
        const QSize size = doc->size().toSize().expandedTo(QSize(1, 1));
        QImage canvas(size, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            QPainter p(&canvas);
            doc->drawContents(&p);
        }
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (canvas.pixelColor(x, y) == colour)
                    return true;
        return false;
    }

private:
    static QImage square(Qt::GlobalColor colour)
    {
        QImage picture(12, 12, QImage::Format_RGB32);
        picture.fill(colour);
        return picture;
    }
    QString outside_, page_, previous_;
};

} // namespace zelto::testing
