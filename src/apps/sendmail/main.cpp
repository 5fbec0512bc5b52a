// ZeltoSendMail: the composer and sender. Its composing window is the start object; the
// command line (its arguments joined by blanks) says what to compose or send.
#include "apps/sendmail/frmMail.h"
#include "common/smallwindows/Forms.h"

#include "platform/app/SuiteApplication.h"
#include "platform/app/TerminationSignal.h"
#include "platform/dialogs/Translations.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

int main(int argc, char **argv)
{
    // A SIGTERM before the window is loaded waits for its handler, as in the other programs.
    zelto::CatchTerminationSignal();
    zelto::dialogs::useFrenchLocale();
    zelto::SuiteApplication app(argc, argv);
    zelto::dialogs::installFrenchTranslations();
    QApplication::setApplicationName(QStringLiteral("ZeltoSendMail"));
    QApplication::setApplicationVersion(QStringLiteral(ZELTO_VERSION));
    // The program ends when its composing window unloads.
    QApplication::setQuitOnLastWindowClosed(false);

    frmMail::Form_Initialize(QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')));
    frmMail &window = frmMail::instance();
    if (window.LoadFailed)
        return 1;
    // SIGTERM (a shutdown, a logout) ends the program as the other programs end: no question,
    // a box up closed with no answer, nothing more sent.
    zelto::OnTerminationSignal(&window, [&window] { window.terminationRequested(); });
    window.show();
    // The first activation reads the command line; a desktop that keeps a window started in
    // the background from activating must not keep a send-all from running.
    QTimer::singleShot(0, &window, [&window] { window.Form_Activate(); });
    const int code = QApplication::exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
