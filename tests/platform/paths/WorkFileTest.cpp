#include "platform/paths/FileUpdate.h"
#include "support/Planted.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace zelto::paths;
using zelto::testing::Planted;
using zelto::testing::plant;
using zelto::testing::plantedName;
using zelto::testing::readAll;
using zelto::testing::regularFile;
using zelto::testing::writeAll;

namespace {

// Each thing planted at a work file's name: a write never waits on it nor goes through
// it; a work file is made anew in its place; a read of it is refused at once.
TEST(WorkFiles, PlantedPipesLinksAndFoldersAreNeverFollowedNorWaitedOn)
{
    const QString dir = zelto::testing::tempDir();
    const QString theirs = dir + QStringLiteral("/theirs.txt");
    for (const Planted kind : {Planted::Pipe, Planted::Link, Planted::Folder}) {
        SCOPED_TRACE(plantedName(kind));
        writeAll(theirs, "leur fichier");
        const QString work = dir + QStringLiteral("/Temp.html");
        plant(work, kind, theirs);

        // The plain write refuses, without blocking and without touching a link's target.
        errno = 0;
        EXPECT_FALSE(writeFileNoFollow(work, "page"));
        EXPECT_NE(errno, 0);
        EXPECT_EQ(readAll(theirs), QByteArray("leur fichier"));

        // Nothing can be read through it either.
        {
            const int fd = openRegular(work, O_RDONLY);
            EXPECT_LT(fd, 0);
            if (fd >= 0)
                ::close(fd);
        }

        // A work file is made anew: a regular file of its own, 0600, with the new content.
        ASSERT_TRUE(writeWorkFile(work, "≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉"));
        EXPECT_TRUE(regularFile(work));
        EXPECT_EQ(readAll(work), QByteArray("≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉"));
        EXPECT_EQ(QFile::permissions(work) & 0x0077, QFileDevice::Permissions());
        EXPECT_EQ(readAll(theirs), QByteArray("leur fichier")) << "a link's target is left alone";

        // A regular file reads, and is written over in place.
        const int fd = openRegular(work, O_RDONLY);
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            ::close(fd);
        EXPECT_TRUE(writeFileNoFollow(work, "page"));
        EXPECT_EQ(readAll(work), QByteArray("page"));
        QFile::remove(work);
    }
}

// Settings and profiles are updated under a lock taken on the file: a pipe planted there
// is refused at once.
TEST(WorkFiles, ALockedUpdateRefusesAPipe)
{
    const QString path = zelto::testing::tempDir() + QStringLiteral("/Zelto.ini");
    plant(path, Planted::Pipe);
    bool ran = false;
    EXPECT_EQ(updateLocked(path, true, 0600, [&] { return ran = true; }), UpdateResult::Failed);
    EXPECT_FALSE(ran);
}

} // namespace
