// Back from the notification area, and the way out.
#include "apps/archive/ArchiveMain.h"
#include "apps/archive/ArchiveSettings.h"

#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"
#include "common/smallwindows/frmSplash.h"
#include "mailstore/startup/Startup.h"
#include "platform/settings/Settings.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTreeWidget>

namespace ArchiveClient {

void frmMain::mnuShow_Click()
{
    if (isMinimized())
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
}

void frmMain::m_Exit_Click()
{
    if (SystemTray::isLoaded()) {
        SystemTray::instance().RemoveTrayIcon();
        // Not through its close, which would unload this window as well.
        SystemTray::Unload();
    }
    for (const char *name : {"PhoneBook", "frmStatus", "frmOptions", "About", "Explorer", "frmDossiers"})
        Forms::Unload(QLatin1String(name));
    frmSplash::Unload();
    close();
}

void frmMain::closeEvent(QCloseEvent *e)
{
    if (Conn.isOpen() && !EndingUnasked)
        Startup::OfferToSendOutbox(Conn);
    for (int c = 0; c < 4; ++c)
        SaveLayoutSetting(QStringLiteral("Columns"), QString::number(c + 1),
                          QString::number(lvMessages->header()->sectionSize(c) * 15));
    Timer1.stop();
    Timer2.stop();
    ClearResultFolder();
    Conn.close();
    ConnResultat.close();
    ConnPJ.close();
    QMainWindow::closeEvent(e);
}

} // namespace ArchiveClient
