#pragma once
// Whole-file reads and writes for tests that set up and check files byte for byte.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace zelto::testing {

// The file's bytes; empty when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's bytes; a file that cannot be opened fails the test.
inline void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// While it lives, no file of this process can grow beyond `room` bytes (a full disk, for
// root too): writes fail with EFBIG instead of ending the process.
class NoRoomForFiles {
public:
    explicit NoRoomForFiles(rlim_t room = 0)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit none = old_;
        none.rlim_cur = room;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomForFiles()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    NoRoomForFiles(const NoRoomForFiles &) = delete;
    NoRoomForFiles &operator=(const NoRoomForFiles &) = delete;

private:
    struct rlimit old_ {};
    void (*handler_)(int) = nullptr;
};

} // namespace zelto::testing
