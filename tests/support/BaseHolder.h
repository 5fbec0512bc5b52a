#pragma once
// Another program's hold on a base: a transaction begun with BEGIN EXCLUSIVE by a Python
// process of its own, until released.
#include <QProcess>
#include <QString>

namespace zelto::testing {

class BaseHolder {
public:
    explicit BaseHolder(const QString &path)
    {
        python_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"PY(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('BEGIN EXCLUSIVE')
print('held', flush=True)
sys.stdin.read()
c.execute('ROLLBACK')
)PY"), path});
        held_ = python_.waitForReadyRead(30000) && python_.readLine().trimmed() == "held";
    }
    ~BaseHolder() { release(); }
    BaseHolder(const BaseHolder &) = delete;
    BaseHolder &operator=(const BaseHolder &) = delete;
    bool held() const { return held_; }
    void release()
    {
        if (python_.state() == QProcess::NotRunning)
            return;
        python_.closeWriteChannel();
        python_.waitForFinished(30000);
    }

private:
    QProcess python_;
    bool held_ = false;
};

} // namespace zelto::testing
