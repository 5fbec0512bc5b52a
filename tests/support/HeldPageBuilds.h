#pragma once
// Holds each large page's build on its worker until the test lets it go, or until the window's
// thread runs its events again, so that a test sees the page's beginning on show while the
// whole is built apart.
#include "platform/textcontrol/PageBuild.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>

namespace zelto::testing {

class HeldPageBuilds {
public:
    enum class Until {
        Released,  // release()
        EventsRun, // the window's thread runs its events: a command that waits for the page
                   // without letting them run never sees it whole
    };

    explicit HeldPageBuilds(Until until = Until::Released)
    {
        zelto::SetPageBuildHook([this, until] {
            worker_ = QThread::currentThread();
            entered_.release();
            if (until == Until::EventsRun)
                QMetaObject::invokeMethod(&window_, [this] { gate_.release(); }, Qt::QueuedConnection);
            gate_.acquire();
        });
    }
    ~HeldPageBuilds()
    {
        // A build still held (one the view dropped for a newer, say) holds the builder's lock,
        // which removing the hook takes: every build goes on first.
        gate_.release(1 << 20);
        zelto::SetPageBuildHook({});
    }
    HeldPageBuilds(const HeldPageBuilds &) = delete;
    HeldPageBuilds &operator=(const HeldPageBuilds &) = delete;

    // Whether a build began, on a thread other than this one, within `ms`.
    bool begun(int ms = 120000) { return entered_.tryAcquire(1, ms) && worker_ != QThread::currentThread(); }
    // Lets the build held go on.
    void release() { gate_.release(); }
    // Lets it go on and waits for its worker's end; what it hands back waits in the queue.
    void releaseToEnd()
    {
        release();
        worker_->wait();
    }

private:
    QSemaphore entered_;
    QSemaphore gate_;
    QThread *worker_ = nullptr;
    // On the window's thread; gone after the hook, with the releases it has not run.
    QObject window_;
};

} // namespace zelto::testing
