#pragma once
// Holds each large page's build on its worker until the test lets it go, so that a test sees
// the page's beginning on show while the whole is built apart.
#include "platform/textcontrol/PageBuild.h"

#include <QSemaphore>
#include <QThread>

namespace zelto::testing {

class HeldPageBuilds {
public:
    HeldPageBuilds()
    {
        zelto::SetPageBuildHook([this] {
            worker_ = QThread::currentThread();
            entered_.release();
            gate_.acquire();
        });
    }
    ~HeldPageBuilds() { zelto::SetPageBuildHook({}); }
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
};

} // namespace zelto::testing
