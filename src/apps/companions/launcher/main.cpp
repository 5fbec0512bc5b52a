// Mails: the launcher that the practice software starts from its System/Mails folder.
// No window of its own: it moves files, starts one program and ends (a message box says
// why when it cannot know where the programs are).
#include "apps/companions/launcher/MailsLauncher.h"
#include "platform/app/SuiteApplication.h"
#include "platform/dialogs/Translations.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    zelto::dialogs::useFrenchLocale();
    zelto::SuiteApplication app(argc, argv);
    zelto::dialogs::installFrenchTranslations();
    QCoreApplication::setApplicationName(QStringLiteral("Mails"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.00.0007"));

    const QString line = Mails::CommandLine(QCoreApplication::arguments().mid(1));
    QString error;
    if (Mails::Form_Initialize(line, QCoreApplication::applicationDirPath(), &error))
        return 0;
    // Only the mail client's start is reported; the composer's hand-over stays silent.
    if (line.isEmpty())
        std::fprintf(stderr, "Mails: %s\n", qPrintable(error));
    return 1;
}
