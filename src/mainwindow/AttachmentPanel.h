#pragma once
// The pieces of the attachment panel and of the message printing that need no window:
// how an attachment is previewed, the fitted size of a picture, where an opened
// attachment goes, the desktop opener and the printer that the main window prints on.
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QPrinter;
class QTextDocument;

namespace AttachmentPanel {

enum class PreviewKind { Dicom, Rtf, PlainText, Word, OfficeOpenXml, Xml, Message, Picture };

// By the name's extension (from its last "." on, upper-cased; a name without "." counts
// whole), compared exactly.
PreviewKind PreviewKindOf(const QString &name);
bool IsTextKind(PreviewKind kind);

// The size that a picture of natural size picture takes in an area of `available`, its
// proportions kept: width-bound when the picture is relatively wider, else height-bound.
// An empty picture or area gives an empty size.
QSize FitSize(QSize picture, QSize available);

// Whether the viewer window shows this file itself (DICOM images, pictures, web pages and
// text); other files go to the desktop's application for their kind.
bool ViewerShows(const QString &path);

// Whether a local file may be handed to the desktop, by an allow-list per risk class:
// pictures, text and enclosed messages among the low-risk files, documents without macros
// among the sensitive and the other files, nothing among the highly sensitive. Everything
// else (remote sessions, playlists, torrents, PostScript, add-ons, documents with macros,
// programs, scripts, launchers, installers, web pages) is only saved; so is a file whose
// content is a program or a page, whatever its name. The class's own setting is checked by
// the caller.
bool DesktopMayOpen(const QString &path);

// The note shown when an attachment is of a kind that is not opened from the mail.
QString SaveOnlyNote(const QString &name);
// The note shown when no program of this computer opens the attachment `name`.
QString NoProgramNote(const QString &name);

// Hands a local file to the desktop's application for its kind; false when refused. When
// no program takes it, the user is told (NoProgramNote of `name`), at once or once the
// desktop has given up.
bool OpenWithDesktop(const QString &path, const QString &name);
using Opener = std::function<bool(const QUrl &)>;
// Replaces the desktop (tests); an empty function restores it. Returns the previous one.
Opener SetOpener(Opener opener);

// The printer of the print commands: the system's default printer; tests install their own.
using PrinterFactory = std::function<std::unique_ptr<QPrinter>()>;
PrinterFactory SetPrinterFactory(PrinterFactory factory);
std::unique_ptr<QPrinter> NewPrinter();

// The printout of the text view: the header lines, then the document, on pages of the
// given size in twips.
std::unique_ptr<QTextDocument> PrintDocument(const QString &header, const QTextDocument &body, QSize pageTwips);

} // namespace AttachmentPanel
