#pragma once
// A folder of the user's own that mail must never reach, and a watch on it: a named pipe
// (an open waits for a writer, so it would hold the window), a link to /dev/zero (a read
// never ends), a picture and a style sheet, and a link to a picture of another folder.
// While it lives every open of any of them is recorded, by this process or by a process it
// is told of. A read of /dev/zero never ends, so it is seen among the files they hold
// open: a process told of is killed, and this one stops at once with the reason, so that a
// fault fails the test instead of eating the machine's memory.
#include "support/PictureFiles.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelto::testing {

class BaitFolder {
public:
    // The colour of the bait picture, and of the style sheet's text.
    static QColor colour() { return QColor(0xE1, 0x22, 0x8B); }

    explicit BaitFolder(const QString &path) : path_(path)
    {
        QDir().mkpath(path + QStringLiteral("/elsewhere"));
        const QByteArray native = QFile::encodeName(path);
        ::mkfifo((native + "/pipe").constData(), 0666);
        ::symlink("/dev/zero", (native + "/zero").constData());
        writeAll(path + QStringLiteral("/real.png"), smallPicture(colour(), "PNG", QSize(60, 40)));
        writeAll(path + QStringLiteral("/real.css"), "p, td, body { color: " + colour().name().toLatin1() + " }");
        writeAll(path + QStringLiteral("/elsewhere/secret.png"), smallPicture(colour(), "PNG", QSize(60, 40)));
        ::symlink((native + "/elsewhere/secret.png").constData(), (native + "/link.png").constData());

        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const char *folder : {"", "/elsewhere"})
            watches_ << ::inotify_add_watch(inotify_, (native + folder).constData(), IN_OPEN | IN_ACCESS);
        pids_.insert(::getpid());
        thread_ = std::thread([this] { run(); });
    }
    ~BaitFolder()
    {
        stop_ = true;
        thread_.join();
        if (inotify_ >= 0)
            ::close(inotify_);
    }
    BaitFolder(const BaitFolder &) = delete;
    BaitFolder &operator=(const BaitFolder &) = delete;

    bool watching() const { return inotify_ >= 0 && !watches_.contains(-1); }
    // Opens of /dev/zero by that process count too.
    void watchProcess(qint64 pid)
    {
        const QMutexLocker locked(&lock_);
        pids_.insert(pid);
    }

    QString path() const { return path_; }
    QString file(const char *name) const { return path_ + QLatin1Char('/') + QLatin1String(name); }

    // What was opened so far ("pipe", "zero", "real.png", "elsewhere/secret.png"...): the
    // watch reads what the kernel queued up to now before it answers.
    QStringList opened()
    {
        const int asked = passes_;
        while (passes_ < asked + 2 && !stop_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const QMutexLocker locked(&lock_);
        QStringList names(opened_.begin(), opened_.end());
        names.sort();
        return names;
    }

    // A page that names every bait in each way a page can: pictures, style sheets and
    // backgrounds by absolute path, file: address, bare name (read from the current folder
    // when a document has no folder), from `climb` (the way from the page's folder up to
    // the root) and as a cid: reference.
    QByteArray page(const QByteArray &text, const QByteArray &climb = "../../..") const
    {
        const QByteArray abs = QFile::encodeName(path_);
        const QByteArray up = climb + QFile::encodeName(path_);
        const QByteArray css = "<link rel=\"stylesheet\" type=\"text/css\" href=\"";
        QByteArray html = "<html><head>" + css + abs + "/real.css\">" + css + abs + "/pipe\">" + css + "real.css\">" + css +
                          "file://" + abs + "/zero\"><style type=\"text/css\">@import url(" + abs +
                          "/pipe); p { margin: 2px }</style></head><body background=\"" + abs + "/real.png\"><p>" + text +
                          "</p><table>";
        for (const char *name : {"real.png", "pipe", "zero", "link.png"}) {
            const QByteArray n(name);
            html += "<tr><td background=\"" + abs + "/" + n + "\"><img src=\"" + abs + "/" + n + "\"><img src=\"file://" +
                    abs + "/" + n + "\"></td><td background=\"" + n + "\"><img src=\"" + up + "/" + n + "\"><img src=\"cid:" +
                    up + "/" + n + "\"><img src=\"" + n + "\"></td><td style=\"background-image: url(" + n +
                    ")\">cellule</td></tr>";
        }
        return html + "</table><p style=\"background-image: url(file://" + abs + "/pipe)\">fin</p></body></html>";
    }

private:
    static bool holdsZero(qint64 pid)
    {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds.filePath(fd)) == QLatin1String("/dev/zero"))
                return true;
        return false;
    }

    void record(const QString &name)
    {
        const QMutexLocker locked(&lock_);
        opened_.insert(name);
    }

    void run()
    {
        const QByteArray pipe = QFile::encodeName(path_) + "/pipe";
        while (!stop_) {
            pollfd ready{inotify_, POLLIN, 0};
            ::poll(&ready, 1, 5);
            alignas(inotify_event) char events[8192];
            for (ssize_t n; inotify_ >= 0 && (n = ::read(inotify_, events, sizeof events)) > 0;) {
                for (char *at = events; at < events + n;) {
                    const auto *e = reinterpret_cast<const inotify_event *>(at);
                    if (e->len > 0 && !(e->mask & IN_ISDIR))
                        record((e->wd == watches_.value(1) ? QStringLiteral("elsewhere/") : QString()) +
                               QFile::decodeName(e->name));
                    at += sizeof(inotify_event) + e->len;
                }
            }
            QList<qint64> pids;
            {
                const QMutexLocker locked(&lock_);
                pids = QList<qint64>(pids_.begin(), pids_.end());
            }
            for (qint64 pid : pids) {
                if (!holdsZero(pid))
                    continue;
                record(QStringLiteral("zero"));
                if (pid == ::getpid()) {
                    static const char why[] = "\n/dev/zero was opened through the bait folder: its read never ends\n";
                    (void)!::write(2, why, sizeof why - 1);
                    ::abort();
                }
                ::kill(pid_t(pid), SIGKILL);
            }
            // A reader waiting in its open of the pipe lets a writer in at once; the writer
            // gone, the reader reads an end and is let go.
            const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                record(QStringLiteral("pipe"));
                ::close(writer);
            }
            ++passes_;
        }
    }

    QString path_;
    int inotify_ = -1;
    QList<int> watches_;
    QMutex lock_;
    QSet<qint64> pids_;
    QSet<QString> opened_;
    std::atomic<bool> stop_{false};
    std::atomic<int> passes_{0};
    std::thread thread_;
};

} // namespace zelto::testing
