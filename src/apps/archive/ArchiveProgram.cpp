#include "apps/archive/ArchiveProgram.h"

#include "apps/archive/ArchiveLogin.h"
#include "apps/archive/ArchiveMain.h"
#include "apps/archive/ArchiveResults.h"
#include "apps/archive/ArchiveStartup.h"
#include "apps/archive/ArchiveState.h"
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/frmSplash.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/SingleInstance.h"
#include "platform/app/TerminationSignal.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocalSocket>
#include <QTimer>
#include <QTreeWidget>
#include <unistd.h>

namespace dialogs = zelto::dialogs;

namespace ArchiveClient {

QString SingleInstance::ServerName()
{
    const QByteArray folder = zelto::paths::programDir().toUtf8();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16));
    return QStringLiteral("ZeltoMessage-%1-%2").arg(getuid()).arg(digest);
}

bool SingleInstance::OtherInstanceRuns()
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(2000))
        return false;
    socket.write("RAISE\n");
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::Listen()
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (!s->canReadLine())
                    return;
                const bool raise = s->readLine().trimmed() == "RAISE";
                s->disconnectFromServer();
                if (raise)
                    emit RaiseRequested();
            });
        }
    });
    if (server_.listen(ServerName()))
        return true;
    QLocalServer::removeServer(ServerName());
    return server_.listen(ServerName());
}

namespace {

// Once no box is left open (each closed with no answer, the code that opened it gone on), the
// window closes as "Quitter" closes it, and the program ends. During the start-up the
// closed boxes end it.
void leaveUnasked(std::unique_ptr<frmMain> &window)
{
    if (Forms::CloseBoxInFront() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(50, qApp, [&window] { leaveUnasked(window); });
        return;
    }
    if (window)
        window->m_Exit_Click();
    Forms::EndProgram(0);
}

} // namespace

StartOutcome Start(std::unique_ptr<frmMain> &window, SingleInstance &instance)
{
    if (SingleInstance::OtherInstanceRuns()) {
        // The mail client's window comes forward too, when it runs.
        ::SingleInstance mailClient;
        mailClient.OtherInstanceRuns(MailClientSettings::Get(QStringLiteral("Windows"), QStringLiteral("Handle"),
                                                              QStringLiteral("0")));
        return StartOutcome::AlreadyRunning;
    }
    instance.Listen();
    // What an end without a quit (the program killed, the machine stopped) left of the last
    // shown result goes before anything is shown.
    ClearResultFolder();
    zelto::OnTerminationSignal(&instance, [&window] {
        EndingUnasked = true;
        dialogs::setProgramEnding(true);
        ClearResultFolder();
        leaveUnasked(window);
    });
    frmSplash::instance().showNoWait();

    PravenaInstalled = PrepareMailsFolder(true);
    ReadStartupSettings();

    window = std::make_unique<frmMain>();
    QObject::connect(&instance, &SingleInstance::RaiseRequested, window.get(), [w = window.get()] {
        w->showNormal();
        w->raise();
        w->activateWindow();
    });
    window->Form_Load();
    window->Timer1.setInterval(ReadMarkInterval(CheckReadDelay));

    ArchiveFound = LocateArchiveDatabases();
    frmSplash::Unload();
    if (!ArchiveFound) {
        frmPath path;
        dialogs::execDialog(&path);
    }
    if (!ArchiveFound) {
        dialogs::msgBox(QStringLiteral("La base de messages n'a pas été trouvée. Contactez l'administrateur de votre "
                                       "système informatique. "),
                        dialogs::vbExclamation | dialogs::vbSystemModal,
                        QStringLiteral("Erreur d'ouverture de la base de messages"));
        window.reset();
        return StartOutcome::NoArchive;
    }
    try {
        LoadUsers();
    } catch (const zelto::VbError &e) {
        dialogs::msgBox(QStringLiteral("Erreur d'ouverture des bases de données.\r\n") + e.description(),
                        dialogs::vbCritical, QStringLiteral("Erreur..."));
        window.reset();
        return StartOutcome::Failed;
    }
    CurrentUser.clear();
    {
        frmLogin login;
        dialogs::execDialog(&login);
        CurrentUser = login.MatchedUser;
    }
    if (CurrentUser.isEmpty()) {
        window.reset();
        return StartOutcome::NoLogin;
    }
    if (!window->AfterLogin()) {
        window.reset();
        return StartOutcome::Failed;
    }
    frmSplash::instance().showNoWait();
    window->show();
    window->FirstActivation();
    return StartOutcome::Running;
}

} // namespace ArchiveClient
