#pragma once
// The time SQLite spends asleep on one thread, waiting for a lock another program holds: a
// busy wait is a sleep of the connection's VFS, so a VFS that passes everything on to the
// default one and adds up the sleeps sees every such wait, however fast or loaded the machine.
// Connections opened once an SqliteSleeps exists sleep through it (it stays the default VFS
// for the rest of the test program, since connections keep a pointer to it).
#include <QtGlobal>

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace zelto::testing {

class SqliteSleeps {
public:
    // Counts the sleeps of the calling thread from now on.
    SqliteSleeps()
    {
        install();
        state().slept.store(0);
        state().watched = std::this_thread::get_id();
        state().watching.store(true);
    }
    ~SqliteSleeps() { state().watching.store(false); }
    SqliteSleeps(const SqliteSleeps &) = delete;
    SqliteSleeps &operator=(const SqliteSleeps &) = delete;

    qint64 ms() const { return state().slept.load() / 1000; }
    int sleeps() const { return state().count.load(); }
    void reset()
    {
        state().slept.store(0);
        state().count.store(0);
    }

private:
    struct State {
        sqlite3_vfs counting{};
        sqlite3_vfs *real = nullptr;
        std::atomic<bool> watching{false};
        std::thread::id watched;
        std::atomic<qint64> slept{0};
        std::atomic<int> count{0};
    };
    static State &state()
    {
        static State s;
        return s;
    }
    static int sleep(sqlite3_vfs *, int microseconds)
    {
        State &s = state();
        if (s.watching.load() && std::this_thread::get_id() == s.watched) {
            s.slept += microseconds;
            ++s.count;
        }
        return s.real->xSleep(s.real, microseconds);
    }
    static void install()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            State &s = state();
            s.real = sqlite3_vfs_find(nullptr);
            // The default VFS's own data (pAppData) stays: its methods read it.
            s.counting = *s.real;
            s.counting.zName = "zelto-counting-sleeps";
            s.counting.xSleep = &SqliteSleeps::sleep;
            sqlite3_vfs_register(&s.counting, 1);
        });
    }
};

} // namespace zelto::testing
