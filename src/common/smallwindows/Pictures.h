#pragma once
// The suite's own pictures, drawn here: the toolbar pictures of the rsc folder (written
// by the zelto_mkpictures tool), the tray icons, the splash picture and the small images
// of the main window's lists and buttons.
#include <QImage>
#include <QPixmap>
#include <QString>

namespace Pictures {

// Picture button n (1 new mail, 2 receive, 3 post the outbox, 4 contacts), 96 x 96; the
// grey picture is the button's resting look, the coloured one its hover look.
QImage ToolbarPicture(int n, bool grey);
// Its file name in the rsc folder: "1 96 NB.png", "1 96.png", ...
QString ToolbarFileName(int n, bool grey);

// Tray pictures, 16 x 16: 1 the envelope, 0 the envelope over a page (new mail).
QPixmap TrayPicture(int index);

// The splash picture, 300 x 200.
QImage SplashLogo();

// Folder-tree images 1 to 5 (root, inbox and folders, outbox, sent, deleted), 16 x 16.
QPixmap FolderPicture(int image);
// Header arrows of the message list: 0 ascending, 1 descending.
QPixmap SortArrow(int order);

// Caption buttons: "close", "maximize", "restore", "minimize", "menu"; 28 x 28.
QPixmap CaptionPicture(const QString &kind);
// The title image (130 x 23) and title icon (37 x 37) of the main window's band.
QPixmap TitleImage();
QPixmap TitleIcon();
// The print command's picture, 32 x 32.
QPixmap PrinterPicture();
// The secure medical mail picture of the Apicrypt windows, 48 x 48.
QPixmap SecureMailPicture();

} // namespace Pictures
