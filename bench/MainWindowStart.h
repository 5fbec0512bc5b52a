#pragma once
// ZeltoMail's window in a benchmark program: its data folder below the benchmark's own
// folders (ProgramFiles.h), its start, and the end of the program.
#include "common/misc/Globals.h"
#include "common/smallwindows/Forms.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mainwindow/frmMain.h"
#include "BenchRun.h"
#include "ProgramFiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

// Below `root`, whose folders useOwnFolders() made: the program files and the data folder
// the settings name (returned). After the application object.
inline QString installMainWindow(const QString &root)
{
    const QString data = root + QStringLiteral("/data/");
    QDir().mkpath(data);
    copyProgramFiles(root + QStringLiteral("/program"));
    MailClientSettings::Save(QStringLiteral("Database"), QStringLiteral("Path"), data);
    return data;
}

// Starts the window on the data folder the settings name and waits for its first
// activation; false when it did not come.
inline bool startMainWindow(int waitMs = 20000)
{
    if (MainWindowActivated)
        return true;
    Forms::SetEnder([](int) {});
    if (frmMain::Form_Initialize() != frmMain::StartResult::Started)
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!MainWindowActivated && waited.elapsed() < waitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return MainWindowActivated;
}

// Runs the benchmarks the command line asks for, then quits the window if one was started;
// the program's exit status (1 when a measure reported an error).
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int status = benchrun::run();
    benchmark::Shutdown();
    if (frmMain::isLoaded())
        frmMain::instance().m_Exit_Click();
    return status;
}
