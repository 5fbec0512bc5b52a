#pragma once
// The application object of every program of the suite. An error that escapes an event
// handler (a button's handler, a timer, a socket event) would end the program; here it is
// shown to the user in the suite's error box and the program goes on with its next event.
// Whatever the handler was saving is its own business: handlers that save several things
// save them all or none (see zelto::settings::Batch, database transactions).
#include "platform/pictures/PictureBudget.h"

#include <QApplication>

#include <exception>

namespace zelto {

// The suite's "Erreur" box: "Erreur : " with the error's number and its text (a VbError's
// own, 7 for memory, 51 with the error's text otherwise).
void ReportEscapedError(std::exception_ptr error);

template <class Base>
class Guarded : public Base {
public:
    Guarded(int &argc, char **argv) : Base(argc, argv) { pictures::InstallAllocationLimit(); }

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return Base::notify(receiver, event);
        } catch (...) {
            ReportEscapedError(std::current_exception());
            return false;
        }
    }
};

using SuiteApplication = Guarded<QApplication>;

} // namespace zelto
