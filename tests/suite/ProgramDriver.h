#pragma once
// A built program of the suite running as a process of its own, driven through its
// test-automation socket (ZELTO_AUTOMATION, src/platform/dialogs/Automation.cpp): one
// JSON request per line, one reply per line.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace suite_test {

// Waits for a condition, letting this process's events run meanwhile.
inline bool waitFor(const std::function<bool()> &done, int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

// The automation socket of one program, found by the program's name in the folder.
class Driver {
public:
    Driver(const QString &folder, const QString &program) : path_(folder + QLatin1Char('/') + program) {}

    // True once the program listens and this side is connected.
    bool connect(int ms = 60000)
    {
        return waitFor(
            [this] {
                if (socket_.state() == QLocalSocket::ConnectedState)
                    return true;
                if (!QFileInfo::exists(path_))
                    return false;
                socket_.connectToServer(path_);
                return socket_.waitForConnected(1000);
            },
            ms);
    }

    QJsonObject request(const QJsonObject &r)
    {
        socket_.write(QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n');
        socket_.flush();
        QDeadlineTimer deadline(60000);
        while (!socket_.canReadLine() && !deadline.hasExpired() && socket_.state() == QLocalSocket::ConnectedState)
            socket_.waitForReadyRead(200);
        if (!socket_.canReadLine())
            return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no answer")}};
        return QJsonDocument::fromJson(socket_.readLine()).object();
    }

    QJsonValue value(const QJsonObject &r)
    {
        const QJsonObject reply = request(r);
        return reply.value(QStringLiteral("ok")).toBool() ? reply.value(QStringLiteral("value")) : QJsonValue();
    }
    bool ok(const QJsonObject &r)
    {
        const QJsonObject reply = request(r);
        EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool())
            << QJsonDocument(r).toJson().toStdString() << reply.value(QStringLiteral("error")).toString().toStdString();
        return reply.value(QStringLiteral("ok")).toBool();
    }

    QString text(const QString &name, const QString &prop = QStringLiteral("text"))
    {
        return value({{"cmd", "get"}, {"name", name}, {"prop", prop}}).toString();
    }
    bool exists(const QString &name)
    {
        return request({{"cmd", "get"}, {"name", name}, {"prop", "objectName"}}).value(QStringLiteral("ok")).toBool();
    }
    bool visible(const QString &name)
    {
        return value({{"cmd", "get"}, {"name", name}, {"prop", "visible"}}).toBool();
    }
    bool set(const QString &name, const QString &prop, const QString &v)
    {
        return ok({{"cmd", "set"}, {"name", name}, {"prop", prop}, {"value", v}});
    }
    bool click(const QString &name) { return ok({{"cmd", "click"}, {"name", name}}); }
    bool type(const QString &name, const QString &text) { return ok({{"cmd", "type"}, {"name", name}, {"text", text}}); }
    bool clickRow(const QString &name, int row) { return ok({{"cmd", "clickRow"}, {"name", name}, {"row", row}}); }
    bool doubleClickRow(const QString &name, int row)
    {
        return ok({{"cmd", "doubleClickRow"}, {"name", name}, {"row", row}});
    }
    int rows(const QString &name) { return value({{"cmd", "rows"}, {"name", name}}).toInt(-1); }
    QString cell(const QString &name, int row, int column = 0)
    {
        return value({{"cmd", "cell"}, {"name", name}, {"row", row}, {"column", column}}).toString();
    }
    QStringList windows() { return strings(value({{"cmd", "windows"}})); }
    QStringList boxes() { return strings(value({{"cmd", "boxes"}})); }
    // The boxes shown, each as "title | icon | text".
    QStringList boxLooks()
    {
        QStringList out;
        for (const QJsonValue &b : value({{"cmd", "boxLooks"}}).toArray()) {
            const QJsonObject box = b.toObject();
            out << box.value(QStringLiteral("title")).toString() + QStringLiteral(" | ") +
                       box.value(QStringLiteral("icon")).toString() + QStringLiteral(" | ") +
                       box.value(QStringLiteral("text")).toString();
        }
        return out;
    }
    // Moves the program's clock forward (test builds' automation).
    bool advanceClock(qint64 ms) { return ok({{"cmd", "advanceClock"}, {"ms", ms}}); }
    // Answers the message box in front ("Ok", "Yes", "No"...) and gives its text.
    QString answer(const QString &button) { return value({{"cmd", "answer"}, {"button", button}}).toString(); }
    bool grab(const QString &name, const QString &png) { return ok({{"cmd", "grab"}, {"name", name}, {"path", png}}); }
    qint64 pid() { return value({{"cmd", "pid"}}).toInteger(); }
    // The longest the window's thread went without taking its events since the last ask, in
    // ms, as a timer on that thread saw it (-1 when the program does not answer).
    qint64 longestWait() { return value({{"cmd", "longestWait"}}).toInteger(-1); }

private:
    static QStringList strings(const QJsonValue &v)
    {
        QStringList out;
        for (const QJsonValue &s : v.toArray())
            out << s.toString();
        return out;
    }
    QString path_;
    QLocalSocket socket_;
};

// A program this test starts; it is ended by its pid when the test is done with it.
class Program : public Driver {
public:
    // `beforeStart` runs in the new process before the program is loaded (async-signal-safe
    // calls only).
    Program(const QString &folder, const QString &programDir, const QString &name, const QStringList &args,
            const QProcessEnvironment &env, const std::function<void()> &beforeStart = {})
        : Driver(folder, name)
    {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        if (beforeStart)
            process_.setChildProcessModifier(beforeStart);
        process_.start(programDir + QLatin1Char('/') + name, args);
        process_.waitForStarted(10000);
    }
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool running() const { return process_.state() == QProcess::Running; }
    bool finished(int ms = 30000) { return process_.state() == QProcess::NotRunning || process_.waitForFinished(ms); }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }

private:
    QProcess process_;
};

} // namespace suite_test
