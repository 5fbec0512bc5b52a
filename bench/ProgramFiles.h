#pragma once
// The template bases and pictures of the built program folder, copied into a benchmark's own
// program folder.
#include <QDir>
#include <QFile>
#include <QString>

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
