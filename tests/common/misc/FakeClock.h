#pragma once
// A clock for waits that jumps forward by `step` ms each time it is read, so a wait of
// seconds takes a few event-loop slices.
#include "common/misc/Wait.h"

#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <functional>

class FakeClock final : public Wait::Clock {
public:
    explicit FakeClock(qint64 start, qint64 step) : now_(start), step_(step) { previous_ = Wait::setClock(this); }
    ~FakeClock() override { Wait::setClock(previous_); }

    qint64 nowMs() override
    {
        readings.append(now_);
        cursorShapes.append(QGuiApplication::overrideCursor() ? int(QGuiApplication::overrideCursor()->shape()) : -1);
        const qint64 t = now_;
        now_ += step_;
        return t;
    }

    QList<qint64> readings;
    QList<int> cursorShapes; // -1: no override

private:
    qint64 now_;
    qint64 step_;
    Wait::Clock *previous_;
};
