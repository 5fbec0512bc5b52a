#include "platform/app/TerminationSignal.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelto {
namespace {

// The signal handler may only write: it wakes the event loop through a socket pair, whose
// byte waits there until a handler's notifier reads it.
int wake[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
    errno = saved;
}

bool catching()
{
    static const bool caught = [] {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wake) != 0)
            return false;
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        return true;
    }();
    return caught;
}

struct Receiver {
    QPointer<QObject> context;
    std::function<void()> handler;
    QSocketNotifier *notifier = nullptr;
};

Receiver &receiver()
{
    static Receiver r;
    return r;
}

} // namespace

void CatchTerminationSignal()
{
    if (!catching())
        return;
    // Only now: a SIGTERM that waited while blocked comes to the handler.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
}

void OnTerminationSignal(QObject *context, std::function<void()> handler)
{
    Receiver &r = receiver();
    r.context = context;
    r.handler = std::move(handler);
    if (r.notifier || !catching())
        return;
    r.notifier = new QSocketNotifier(wake[0], QSocketNotifier::Read);
    QObject::connect(r.notifier, &QSocketNotifier::activated, [] {
        char drained[64];
        while (::read(wake[0], drained, sizeof drained) > 0) {
        }
        Receiver &now = receiver();
        if (now.context && now.handler) {
            now.handler();
            return;
        }
        // Nobody to end the program: it ends as SIGTERM ends it.
        ::signal(SIGTERM, SIG_DFL);
        ::raise(SIGTERM);
    });
}

} // namespace zelto
