// Mails: the launcher that the practice software starts from its System/Mails folder.
// No window of its own: it moves files, starts one program and ends (a message box says
// why when it cannot know where the programs are or cannot start one).
#include "apps/companions/launcher/MailsLauncher.h"
#include "platform/app/SuiteApplication.h"
#include "platform/dialogs/Translations.h"

#include <QApplication>


int main(int argc, char **argv)
{
    zelto::dialogs::useFrenchLocale();
    zelto::SuiteApplication app(argc, argv);
    zelto::dialogs::installFrenchTranslations();
    QCoreApplication::setApplicationName(QStringLiteral("Mails"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.00.0007"));

    const QString line = Mails::CommandLine(QCoreApplication::arguments().mid(1));
    // What could not be started has been told in a box.
    return Mails::Form_Initialize(line, QCoreApplication::applicationDirPath()) ? 0 : 1;
}
