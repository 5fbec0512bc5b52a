// SIGTERM caught from the first moments of a program: one that comes before the program has
// a handler, even while it was blocked by whoever started the program, waits for the handler
// instead of ending the program.
#include "platform/app/TerminationSignal.h"

#include <QObject>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>

TEST(TerminationSignal, ASignalBeforeTheHandlerWaitsForIt)
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, nullptr), 0);
    ASSERT_EQ(::raise(SIGTERM), 0); // pending, as for a program started with it blocked

    zelto::CatchTerminationSignal();
    ASSERT_EQ(::raise(SIGTERM), 0); // and one more before the handler
    int heard = 0;
    {
        QObject context;
        zelto::OnTerminationSignal(&context, [&heard] { ++heard; });
        EXPECT_TRUE(QTest::qWaitFor([&heard] { return heard > 0; }, 60000)) << "the program is still here";
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(QTest::qWaitFor([&heard] { return heard > 1; }, 60000));
    }
    sigset_t mask;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
    EXPECT_FALSE(sigismember(&mask, SIGTERM));
}
