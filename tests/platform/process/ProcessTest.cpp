/*
 * Tests starting helper programs from the program folder: name resolution, argument passing, error
 * reports, waiting for an exit code, and swapping the launcher. SetUp fills a program folder with
 * copies of the argument-dumping program, points ZELTO_PROGRAM_DIR at it and tells the copies
 * where to write. receivedArgs then reads back what a copy got. TearDown clears the launcher and
 * the variables, so no test inherits them. Recorder stands in for the real launcher and captures
 * requests without starting anything.
 */
#include "platform/process/Process.h"
#include "support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace zelto::process;

namespace {

// A program folder holding a copy of the argument-dumping program under the given names.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = zelto::testing::tempDir();
        // The copy named "Helper Prog" checks that a name with a space is found and started as one
        // program.
        for (const char *name : {"ZeltoSendMail", "Helper Prog"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(ARGDUMP), dir_ + u'/' + QString::fromLatin1(name)));
        qputenv("ZELTO_PROGRAM_DIR", QFile::encodeName(dir_));
        out_ = dir_ + QStringLiteral("/args.out");
        qputenv("ZELTO_ARGDUMP_OUT", QFile::encodeName(out_));
        // Unset, so the copies exit with 0 unless a test sets a code.
        qunsetenv("ZELTO_ARGDUMP_EXIT");
    }
    void TearDown() override
    {
        setLauncher(nullptr);
        qunsetenv("ZELTO_PROGRAM_DIR");
        qunsetenv("ZELTO_ARGDUMP_OUT");
        qunsetenv("ZELTO_ARGDUMP_EXIT");
    }

    // The arguments the program received, once its file has appeared (bounded wait).
    QStringList receivedArgs()
    {
        // The dump program renames its side file into place only after writing it, so once out_
        // exists its content is complete. The two-minute limit only keeps a test from hanging when
        // nothing ran.
        QDeadlineTimer deadline(120000);
        while (!QFile::exists(out_) && !deadline.hasExpired())
            QThread::msleep(5);
        QFile f(out_);
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no output>")};
        QByteArray data = f.readAll();
        QStringList args;
        for (const QByteArray &a : data.split('\0'))
            args.append(QString::fromUtf8(a));
        // Every argument ends with a NUL, so split leaves one empty piece after the last argument.
        // Removing only that piece keeps an empty argument in the middle.
        args.removeLast(); // after the last NUL
        return args;
    }

    QString dir_, out_;
};

// Records each request after name resolution and returns answer, so a test can make a start fail
// without a real program.
class Recorder final : public Launcher {
public:
    struct Request { QString program; QStringList args; bool detached; };
    bool start(const QString &program, const QStringList &args, bool detached) override
    {
        requests.append({program, args, detached});
        return answer;
    }
    QList<Request> requests;
    bool answer = true;
};

// Blanks, quotes, an empty string, shell characters, a wildcard, a backslash and a non-ASCII
// letter. Each must arrive as one unchanged argument, with nothing split, expanded or dropped.
const QStringList TrickyArgs = {
    QStringLiteral("SENDALL"), QStringLiteral("two words"), QStringLiteral("\"quoted\""), QStringLiteral("it's"),
    QString(), QStringLiteral("$HOME `id` $(id)"), QStringLiteral("; rm -rf x &"), QStringLiteral("*"),
    QStringLiteral("back\\slash"), QStringLiteral("accentué"), QStringLiteral(" lead and trail "),
};

} // namespace

TEST_F(ProcessTest, ArgumentsArriveIntact)
{
    for (bool detached : {true, false}) {
        QFile::remove(out_);
        QString error;
        ASSERT_TRUE(startProgram(QStringLiteral("ZeltoSendMail"), TrickyArgs, detached, &error))
            << error.toStdString();
        EXPECT_EQ(receivedArgs(), TrickyArgs) << "detached " << detached;
    }
    // The attached program's process object goes away once the program has ended.
    QDeadlineTimer deadline(120000);
    // processEvents alone does not run deleteLater deletions outside a running event loop, so
    // deferred deletes are also sent by hand on each pass.
    while (!qApp->findChildren<QProcess *>().isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(qApp->findChildren<QProcess *>().isEmpty());
}

TEST_F(ProcessTest, ProgramNames)
{
    // Matching ignores case, drops a trailing .exe and accepts a backslash before the name. A name
    // with no match keeps its spelling under the program folder.
    struct Case { QString name; QString expected; } cases[] = {
        {QStringLiteral("ZeltoSendMail"), dir_ + QStringLiteral("/ZeltoSendMail")},
        {QStringLiteral("zeltosendmail"), dir_ + QStringLiteral("/ZeltoSendMail")},
        {QStringLiteral("ZeltoSendMail.exe"), dir_ + QStringLiteral("/ZeltoSendMail")},
        {QStringLiteral("Helper Prog"), dir_ + QStringLiteral("/Helper Prog")},
        {QStringLiteral("Missing.exe"), dir_ + QStringLiteral("/Missing.exe")},
        {dir_ + QStringLiteral("/zeltoSENDmail"), dir_ + QStringLiteral("/ZeltoSendMail")},
        {dir_ + QStringLiteral("\\ZELTOSENDMAIL.EXE"), dir_ + QStringLiteral("/ZeltoSendMail")},
        {dir_ + QStringLiteral("/Missing"), dir_ + QStringLiteral("/Missing")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(programPath(c.name), c.expected) << c.name.toStdString();

    QFile::remove(out_);
    ASSERT_TRUE(startProgram(QStringLiteral("Helper Prog"), {QStringLiteral("x")}));
    EXPECT_EQ(receivedArgs(), QStringList{QStringLiteral("x")});
}

TEST_F(ProcessTest, FailuresAreReported)
{
    for (bool detached : {true, false}) {
        QString error;
        EXPECT_FALSE(startProgram(QStringLiteral("NoSuchProgram"), {}, detached, &error)) << detached;
        EXPECT_TRUE(error.contains(QStringLiteral("NoSuchProgram"))) << error.toStdString();
    }
    // A file that is not executable does not start either.
    QFile plain(dir_ + QStringLiteral("/Plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(startProgram(QStringLiteral("Plain"), {}));
    QString error;
    EXPECT_FALSE(startProgram(QString(), {}, true, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ProcessTest, RunAndWait)
{
    // The program's exit code comes back unchanged (7 here); a missing or empty program name gives
    // -1.
    struct Case { QString program; const char *exitCode; int timeoutMs; int expected; } cases[] = {
        {QStringLiteral("ZeltoSendMail"), "0", -1, 0},
        {QStringLiteral("ZeltoSendMail"), "7", 30000, 7},
        {QStringLiteral("NoSuchProgram"), "0", -1, -1},
        {QString(), "0", -1, -1},
    };
    for (const Case &c : cases) {
        qputenv("ZELTO_ARGDUMP_EXIT", c.exitCode);
        QFile::remove(out_);
        EXPECT_EQ(runProgramAndWait(c.program, TrickyArgs, c.timeoutMs), c.expected) << c.program.toStdString();
        if (c.expected >= 0) {
            // No wait here: the call has already waited for the program to exit, and the program
            // writes its file before it exits.
            ASSERT_TRUE(QFile::exists(out_)); // written before the program ended
            EXPECT_EQ(receivedArgs(), TrickyArgs);
        }
    }

    // A program that outlives its time is killed and gives -1 at once, not when it ends by
    // itself ten minutes later.
    QElapsedTimer timer;
    timer.start();
    // The 600-second sleep must be killed at the 200 ms limit; the 60-second bound only shows the
    // call did not wait for it to end.
    EXPECT_EQ(runProgramAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, 200), -1);
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST_F(ProcessTest, LauncherCapturesRequests)
{
    Recorder recorder;
    setLauncher(&recorder);
    // With no mode given, the start is detached, as the first recorded request shows.
    EXPECT_TRUE(startProgram(QStringLiteral("ZeltoSendMail.exe"), {QStringLiteral("SENDALL")}));
    EXPECT_TRUE(startProgram(QStringLiteral("Other"), TrickyArgs, false));
    recorder.answer = false;
    QString error;
    EXPECT_FALSE(startProgram(QStringLiteral("Third"), {}, true, &error));
    EXPECT_FALSE(error.isEmpty());

    ASSERT_EQ(recorder.requests.size(), 3);
    // The launcher gets the resolved path: ".exe" is gone, and "Other", which does not exist, is
    // placed under the program folder.
    EXPECT_EQ(recorder.requests[0].program, dir_ + QStringLiteral("/ZeltoSendMail"));
    EXPECT_EQ(recorder.requests[0].args, QStringList{QStringLiteral("SENDALL")});
    EXPECT_TRUE(recorder.requests[0].detached);
    EXPECT_EQ(recorder.requests[1].program, dir_ + QStringLiteral("/Other"));
    EXPECT_EQ(recorder.requests[1].args, TrickyArgs);
    EXPECT_FALSE(recorder.requests[1].detached);
    EXPECT_FALSE(QFile::exists(out_)); // nothing was started

    // Once the launcher is cleared, starts go to real programs again and the recorder gets no more
    // requests.
    setLauncher(nullptr);
    ASSERT_TRUE(startProgram(QStringLiteral("ZeltoSendMail"), {QStringLiteral("real")}));
    EXPECT_EQ(receivedArgs(), QStringList{QStringLiteral("real")});
    EXPECT_EQ(recorder.requests.size(), 3);
}
