#pragma once
// What someone who could write into a folder leaves at a file's name for the suite to
// trip on: a named pipe (an open for reading or writing would wait for its other end),
// a link to a file of theirs, or a folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zelto::testing {

enum class Planted { Pipe, Link, Folder };

inline const char *plantedName(Planted kind)
{
    return kind == Planted::Pipe ? "a named pipe" : kind == Planted::Link ? "a link" : "a folder";
}

// Puts `kind` at `path` (anything there first is removed); a link points at `linkTarget`.
inline void plant(const QString &path, Planted kind, const QString &linkTarget = {})
{
    const QByteArray native = QFile::encodeName(path);
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        ::unlink(native.constData());
    switch (kind) {
    case Planted::Pipe:
        ASSERT_EQ(::mkfifo(native.constData(), 0666), 0) << path.toStdString();
        break;
    case Planted::Link:
        ASSERT_EQ(::symlink(QFile::encodeName(linkTarget).constData(), native.constData()), 0) << path.toStdString();
        break;
    case Planted::Folder:
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside"))) << path.toStdString();
        break;
    }
}

// Whether a regular file (not a link) now stands at `path`.
inline bool regularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace zelto::testing
