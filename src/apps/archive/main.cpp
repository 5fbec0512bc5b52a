// ZeltoMessage: the archive client. Each user of the practice logs in and reads the results
// the mail client exported for them.
#include "apps/archive/ArchiveMain.h"
#include "apps/archive/ArchiveProgram.h"

#include "platform/app/SuiteApplication.h"
#include "platform/app/TerminationSignal.h"
#include "platform/dialogs/Translations.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // A shutdown from the first moment on waits for the program's own end, which keeps the
    // user's work.
    zelto::CatchTerminationSignal();
    zelto::dialogs::useFrenchLocale();
    zelto::SuiteApplication app(argc, argv);
    zelto::dialogs::installFrenchTranslations();
    QApplication::setApplicationName(QStringLiteral("ZeltoMessage"));
    QApplication::setQuitOnLastWindowClosed(true);
    std::unique_ptr<ArchiveClient::frmMain> window;
    ArchiveClient::SingleInstance instance;
    if (ArchiveClient::Start(window, instance) != ArchiveClient::StartOutcome::Running)
        return 0;
    return app.exec();
}
