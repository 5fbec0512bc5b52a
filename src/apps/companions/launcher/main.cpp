// Mails: the launcher that the practice software starts from its System/Mails folder.
// No window and no display: it moves files, starts one program and ends.
#include "apps/companions/launcher/MailsLauncher.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
