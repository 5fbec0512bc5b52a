// What the rest of the program uses of the main window: the picture buttons, the message
// toolbar and the Apicrypt work folder (the read-marking timer: frmMain_Marks.cpp).
#include "mainwindow/frmMain.h"

#include "common/misc/Globals.h"
#include "common/misc/OperationFichier.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"
#include "common/windows/ExternalBrowser.h"
#include "mailstore/mime/vbMime.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/Startup.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlRecord>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

namespace S = MailClientSettings;
using zelto::VbError;

// ---------------------------------------------------------------------- buttons and views

// The buttons are painted by the window's loop: no events run here, so no click or key is
// handled in the middle of the display or the choice that calls these.
void frmMain::AvailToolbar()
{
    for (int i = 1; i <= 4; ++i) {
        Command2[i]->setEnabled(true);
        Command2[i]->update();
    }
}

void frmMain::UnavailToolbar()
{
    for (int i = 1; i <= 4; ++i) {
        Command2[i]->setEnabled(false);
        Command2[i]->update();
    }
}

void frmMain::ResetButtonColor()
{
    for (PictureButton &b : Buttons) {
        QPalette pal = b.caption->palette();
        pal.setColor(QPalette::WindowText, QColor(128, 128, 128));
        b.caption->setPalette(pal);
        b.Highlighted = false;
    }
    for (PictureButton &b : Buttons) {
        if (b.ImageTag == QLatin1String("NB"))
            continue;
        QPalette pal = b.box->palette();
        pal.setColor(QPalette::Window, QColor(218, 223, 255));
        b.box->setPalette(pal);
        b.box->setPixmap(*b.grey);
        b.box->update();
        b.ImageTag = QStringLiteral("NB");
    }
}

void frmMain::EffaceApicryptPJ()
{
    try {
        if (OwnAddresses == QStringLiteral("§") || Startup::OutboxCount(Conn) != 0)
            return;
    } catch (const VbError &) {
        return;
    }
    if (zelto::paths::isNotConfigured(ApicryptFolder))
        return;
    QString folder = zelto::paths::fromWindowsPath(ApicryptFolder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    OperationFichier::KillFiles(folder + QStringLiteral("PJ/*"));
}

void frmMain::WebBrowser1_Navigate(const QString &address)
{
    WebBrowser1->show();
    const QUrl url = QUrl::fromUserInput(address);
    if (ExternalBrowser::IsWebAddress(url)) {
        ExternalBrowser::Open(url);
        return;
    }
    WebBrowser1->setSource(url.isLocalFile() ? url : QUrl::fromLocalFile(address));
}
