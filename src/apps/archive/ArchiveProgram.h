#pragma once
// The archive client's start-up sequence, from the single instance to the first patient
// list, and its single-instance channel.
#include <QLocalServer>
#include <QObject>
#include <memory>

namespace ArchiveClient {

class frmMain;

// One running archive client per user and program folder: a later start asks the running
// one to come to the front and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static QString ServerName();
    // True when another instance runs (it has been asked to come forward).
    static bool OtherInstanceRuns();
    bool Listen();

signals:
    void RaiseRequested();

private:
    QLocalServer server_;
};

enum class StartOutcome { Running, AlreadyRunning, NoArchive, NoLogin, Failed };

// Runs the start-up; with Running, `window` holds the main window, shown. From its first
// step on, SIGTERM (a shutdown, `kill`) ends the program without a question: the work files
// of the shown result go at once, the boxes open close as cancelled, then the window.
StartOutcome Start(std::unique_ptr<frmMain> &window, SingleInstance &instance);

} // namespace ArchiveClient
