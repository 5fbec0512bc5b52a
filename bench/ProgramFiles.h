#pragma once
// A benchmark's own installation: its settings, Windows, program and runtime folders below one
// root, and the built program folder's template bases and pictures copied into it.
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

// Makes the folders below `root` and points the programs (and the children they start) at them.
inline void useOwnFolders(const QString &root)
{
    for (const char *sub : {"/config", "/windows", "/program", "/runtime"})
        QDir().mkpath(root + QLatin1String(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("ZELTO_WINDOWS_DIR", QFile::encodeName(root + QStringLiteral("/windows")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(root + QStringLiteral("/program")));
}

inline void copyProgramFiles(const QString &to)
{
    const QDir build(QStringLiteral(ZELTO_PROGRAM_DIR_BUILD));
    for (const QString &f : build.entryList({QStringLiteral("*.sys")}, QDir::Files))
        QFile::copy(build.filePath(f), to + QLatin1Char('/') + f);
    QDir().mkpath(to + QStringLiteral("/rsc"));
    const QDir rsc(build.filePath(QStringLiteral("rsc")));
    for (const QString &f : rsc.entryList(QDir::Files))
        QFile::copy(rsc.filePath(f), to + QStringLiteral("/rsc/") + f);
}
