// ZeltoMail: the mail client. Its main window is the start object.
#include "common/smallwindows/Forms.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/practice/PracticeMainWindow.h"

#include "platform/app/SuiteApplication.h"
#include "platform/app/TerminationSignal.h"
#include "platform/dialogs/Translations.h"

#include <QApplication>

#ifdef ZELTO_AUTOMATION_HOOKS
#include "common/misc/Wait.h"
#include "platform/dialogs/Automation.h"
#include "platform/textcontrol/PageBuild.h"

#include <QElapsedTimer>

namespace {

// The program's clock, which a test moves forward so that hours pass at once.
class AdvancedClock final : public Wait::Clock {
public:
    AdvancedClock() { steady_.start(); }
    qint64 nowMs() override { return steady_.elapsed() + zelto::automation::ClockAdvanceMs(); }

private:
    QElapsedTimer steady_;
};

} // namespace
#endif

int main(int argc, char **argv)
{
    // A shutdown from the first moment on waits for the program's own end, which keeps the
    // user's work.
    zelto::CatchTerminationSignal();
    zelto::dialogs::useFrenchLocale();
    zelto::SuiteApplication app(argc, argv);
    zelto::dialogs::installFrenchTranslations();
    QApplication::setApplicationName(QStringLiteral("ZeltoMail"));
    QApplication::setApplicationVersion(QStringLiteral(ZELTO_VERSION));
    // The program ends through its own quit, not when its last window hides.
    QApplication::setQuitOnLastWindowClosed(false);
#ifdef ZELTO_AUTOMATION_HOOKS
    zelto::SetPageBuildHook([] { zelto::automation::Pass(QStringLiteral("pageBuild")); });
    static AdvancedClock clock;
    Wait::setClock(&clock);
#endif

    switch (frmMain::Form_Initialize()) {
    case frmMain::StartResult::Started:
        practice::ConnectMainWindow(frmMain::instance());
        break;
    case frmMain::StartResult::OtherInstance:
        return 0;
    case frmMain::StartResult::Failed:
        return 1;
    }
    const int code = QApplication::exec();
    // Windows unloaded at the quit are destroyed before the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
