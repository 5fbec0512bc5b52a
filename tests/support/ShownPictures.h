#pragma once
// What a view shows once the pictures its paint asked for are decoded: on the window a
// paint draws what it has and asks a worker for the rest, then paints again.
#include "platform/textcontrol/FittedPictures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace zelto::testing {

// Runs the events until every decode asked is drawn; false when they are not within `ms`.
inline bool waitForPictures(int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (zelto::PicturesBeingDecoded() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return zelto::PicturesBeingDecoded() == 0;
}

// The widget as painted once the pictures a first paint asked for are in.
inline QImage shownWhenDecoded(QWidget *widget)
{
    widget->grab();
    waitForPictures();
    return widget->grab().toImage();
}

} // namespace zelto::testing
