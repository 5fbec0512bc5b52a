#include "apps/companions/launcher/MailsLauncher.h"

#include "common/misc/OperationFichier.h"
#include "common/misc/ProgramStart.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/paths/Paths.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFileInfo>

namespace PraMail {

QString InstallPath()
{
    QString path = zelto::paths::fromWindowsPath(OperationFichier::ReadIniValue(
        QStringLiteral("Zelto_Mail"), QStringLiteral("Path"), QString(), QStringLiteral("Zeltoreg.reg")));
    return OperationFichier::AddBackslash(path);
}

} // namespace PraMail

namespace Mails {
namespace {

// The practice software shows nothing of ours: a program that cannot start is told here.
bool start(const QString &program, const QString &line, QString *error)
{
    QString why;
    if (zelto::process::startProgram(program, line.isEmpty() ? QStringList() : QStringList{line}, true, &why))
        return true;
    ProgramStart::Tell(why);
    if (error)
        *error = why;
    return false;
}

// Upper case one character at a time, so that positions in it are positions in the line.
QString upperCase(const QString &text)
{
    QString upper = text;
    for (QChar &c : upper)
        c = c.toUpper();
    return upper;
}

QString trimBlanks(const QString &text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return text.mid(first, last - first);
}

// Tmp below the install folder (any spelling); empty when it does not exist. Nothing is
// ever looked for below a folder that is not configured: "/Tmp" would find /tmp.
QString tmpFolder(const QString &installPath)
{
    if (zelto::paths::isNotConfigured(installPath))
        return {};
    const QString tmp = zelto::paths::findCaseInsensitive(installPath, QStringLiteral("Tmp"));
    return QFileInfo(tmp).isDir() ? tmp : QString();
}

// The old copy in Tmp goes in any case; the file left by the practice software stays
// where it is unless it reached Tmp.
void moveHandOver(const QString &name, const QString &ownFolder, const QString &tmp)
{
    if (QFileInfo(ownFolder).canonicalFilePath() == QFileInfo(tmp).canonicalFilePath())
        return; // the own folder is Tmp itself: the file is where it is wanted
    const QString target = tmp + u'/' + name;
    const QString source = zelto::paths::findCaseInsensitive(ownFolder, name);
    OperationFichier::KillFiles(zelto::paths::findCaseInsensitive(tmp, name));
    if (QFileInfo(source).isFile())
        OperationFichier::MoveFiles(source, target, true);
}

// rest: the line as received, after the "#LK" marker.
void copyAnnouncedFolder(QString rest, const QString &tmp)
{
    const qsizetype end = rest.indexOf(u'§');
    if (end >= 0)
        rest.truncate(end);
    QString folder = zelto::paths::fromWindowsPath(trimBlanks(rest));
    OperationFichier::AddBackslash(folder);

    OperationFichier::KillFiles(tmp + QStringLiteral("/*.*"));
    if (zelto::paths::isNotConfigured(folder))
        return;
    folder = zelto::paths::resolveExisting(folder);
    // Ordinary files only: no folders, no hidden or special files.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
        OperationFichier::CopyFiles(folder + name, tmp + u'/' + name, true);
}

} // namespace

QString CommandLine(const QStringList &arguments)
{
    return arguments.join(u' ');
}

bool Form_Initialize(const QString &commandLine, const QString &ownFolder, QString *error)
{
    const QString installPath = PraMail::InstallPath();
    // Without it the programs would be looked for in the root folder: nothing starts.
    if (zelto::paths::isNotConfigured(installPath)) {
        const QString why = QStringLiteral("Le dossier d'installation de ZeltoMail n'est pas indiqué dans Zeltoreg.reg "
                                           "(clé Path de la section Zelto_Mail).\r\nAucun programme n'a été lancé.");
        if (error)
            *error = why;
        zelto::dialogs::msgBox(why, zelto::dialogs::vbExclamation, QStringLiteral("Mails"));
        return false;
    }
    if (commandLine.isEmpty())
        return start(installPath + QStringLiteral("ZeltoMail"), {}, error);

    const QString upper = upperCase(commandLine);
    const QString tmp = tmpFolder(installPath);
    if (!tmp.isEmpty()) {
        if (upper.contains(QLatin1String("#RTF")))
            moveHandOver(QStringLiteral("Temp.rtf"), ownFolder, tmp);
        if (upper.contains(QLatin1String("#ASCII")))
            moveHandOver(QStringLiteral("Temp.txt"), ownFolder, tmp);
        if (upper.contains(QLatin1String("/HPR")) && !upper.contains(QLatin1String("#PR")))
            moveHandOver(QStringLiteral("~Tmp.hpr"), ownFolder, tmp);
        const qsizetype lk = upper.indexOf(QLatin1String("#LK"));
        if (lk >= 0)
            copyAnnouncedFolder(commandLine.mid(lk + 3), tmp);
    }
    // Every file is in place before the composer starts and reads its line.
    return start(installPath + QStringLiteral("ZeltoSendMail"), commandLine, error);
}

} // namespace Mails
