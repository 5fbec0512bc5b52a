#pragma once
// A timer as the suite's timers have always behaved: an interval of 0 (or less) means
// off. Setting it stops the timer and start() leaves it stopped, where a plain QTimer
// would fire at every turn of the event loop.
#include <QTimer>

class VbTimer : public QTimer {
public:
    using QTimer::QTimer;

    void setInterval(int ms)
    {
        QTimer::setInterval(ms < 0 ? 0 : ms);
        if (ms <= 0)
            stop();
    }
    void start()
    {
        if (interval() > 0)
            QTimer::start();
    }
};
