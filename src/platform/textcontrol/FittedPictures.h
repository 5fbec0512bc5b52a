#pragma once
// Pictures of a text view's document larger than its visible area are drawn scaled down to
// it, their proportions kept (a picture taller than the view is otherwise not painted at
// all). Only the drawing changes: the document and what is saved keep the pictures' sizes.
#include <QByteArray>
#include <QImage>
#include <functional>

class QTextDocument;
class QTextEdit;

namespace zelto {

// Installed again before each load of the view's document, and on each document its
// PageBuild hands it, before the view lays it out: a page is laid out once, whatever number
// of pictures it holds. `scale` gives the view's zoom (1: none). A picture named many ways is
// one picture, decoded once. A picture is decoded when it is drawn, at the size it is drawn, through the
// picture budget (pictures::Decode); one that is refused there is a note in its place.
// On the window a picture is decoded off its thread, one after the other: the paint draws
// what it has (a frame until the first decode is in) and the view is painted again when the
// decode is done, so pictures of any size never hold the window. Elsewhere (a print, a
// picture made of the document) the painter waits for each decode.
void FitPicturesToView(QTextEdit *view, std::function<qreal()> scale = {});
// The same for a document that no view shows (a copy to print): pictures decoded at the
// size drawn, larger ones fitted into the document's page.
void DecodePicturesWhenDrawn(QTextDocument *doc);
// Decodes asked by the views and not yet drawn (tests wait for them).
int PicturesBeingDecoded();

// What a page's document is given for a picture: a stand-in (refusedPicture()'s look, for
// Qt's own handler) that carries the picture's encoded bytes for the handler above. The
// bytes go with the stand-in's last copy.
QImage PagePicture(const QByteArray &bytes);
// The same for a picture file of a page's folder: a file is read once and its bytes kept once,
// whatever name each page gives it (a query, "./", another hard link), while any stand-in of
// it lives; a file changed since is read again. A file that is not one of the four formats is
// the placeholder, read no further than its signature.
QImage PagePictureFile(const QString &path);
// The bytes a stand-in carries; empty for any other picture.
QByteArray PagePictureBytes(const QImage &picture);

} // namespace zelto
