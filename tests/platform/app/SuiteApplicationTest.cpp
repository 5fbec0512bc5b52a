// The tests run under the programs' application object (see the shared test main), so an
// event handler that throws here meets what it meets in the programs.
#include "platform/app/SuiteApplication.h"
#include "platform/error/VbError.h"
#include "support/ScriptedDialogs.h"

#include <QEvent>
#include <functional>
#include <gtest/gtest.h>
#include <filesystem>
#include <new>
#include <stdexcept>

using zelto::testing::scriptedDialogs;

namespace {

// Runs its action when it receives a posted event.
class Handler : public QObject {
public:
    std::function<void()> action;
    int handled = 0;

protected:
    void customEvent(QEvent *) override
    {
        ++handled;
        action();
    }
};

TEST(SuiteApplication, WhatEscapesAHandlerIsShownAndTheProgramGoesOn)
{
    const struct {
        std::function<void()> fault;
        QString text;
    } cases[] = {
        {[] { throw zelto::VbError(70, QStringLiteral("Permission refusée")); }, "Erreur : 70\r\nPermission refusée"},
        {[] { throw std::bad_alloc(); }, "Erreur : 7\r\nMémoire insuffisante"},
        // The standard library's texts are English: the user reads the French description.
        {[] { throw std::out_of_range("vector::_M_range_check: __n (which is 3) >= this->size()"); },
         "Erreur : 51\r\nErreur interne"},
        {[] {
             throw std::filesystem::filesystem_error("cannot create directory", "/srv/hprim",
                                                     std::make_error_code(std::errc::permission_denied));
         },
         "Erreur : 70\r\nPermission refusée"},
        {[] { throw 42; }, "Erreur : 51\r\nErreur interne"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        scriptedDialogs().reset();
        scriptedDialogs().answerMessage(zelto::dialogs::vbOK, c.text);
        Handler h;
        h.action = c.fault;
        QCoreApplication::postEvent(&h, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&h);
        ASSERT_EQ(scriptedDialogs().shown().size(), 1);
        EXPECT_EQ(scriptedDialogs().shown()[0].text, c.text);
        EXPECT_EQ(scriptedDialogs().shown()[0].title, "Erreur");
        EXPECT_EQ(scriptedDialogs().shown()[0].icon(), zelto::dialogs::vbCritical);

        // The next event is handled as usual.
        h.action = [] {};
        QCoreApplication::postEvent(&h, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&h);
        EXPECT_EQ(h.handled, 2);
        EXPECT_EQ(scriptedDialogs().shown().size(), 1);
    }
}

} // namespace
