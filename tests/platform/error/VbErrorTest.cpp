#include "platform/error/VbError.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace zelto;

TEST(VbError, ErrnoMapsToSuiteNumbers)
{
    struct Case { int err; int number; } cases[] = {
        {ENOENT, 53}, {ENOTDIR, 76}, {EACCES, 70}, {EEXIST, 58}, {EINVAL, 52}, {ENOSPC, 61}, {EMFILE, 67},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vbErrorFromErrno(c.err), c.number) << c.err;
}

TEST(VbError, UserTextAsTheSuiteShowsIt)
{
    VbError e = vbErrorFromErrnoValue(ENOENT, QStringLiteral("OperationFichier.ReadWholeFile"));
    EXPECT_EQ(e.number(), 53);
    EXPECT_EQ(e.source(), QStringLiteral("OperationFichier.ReadWholeFile"));
    EXPECT_EQ(e.userText(), QStringLiteral("Erreur : 53\r\nFile not found"));
}
