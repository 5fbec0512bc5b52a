/*
 * Shared setup for the tab strip tests. It puts a ZeltoTab with two tabs on a shown host window
 * and records its press, mouse, hover and PropertyChanged signals with spies. The mouse helpers
 * deliver synthetic events straight to a widget, so tests can drive hover and clicks without a
 * real pointer. changedNames flattens the PropertyChanged spy into the list of property names in
 * emission order.
 */
#pragma once
// A tab strip on a host window, with a recorder of its events and mouse helpers.
#include "controls/tabstrip/ZeltoTab.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace striptest {

inline void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton,
                  Qt::MouseButtons held = {}, Qt::KeyboardModifiers mods = {})
{
    // sendEvent delivers the event synchronously, so the handlers have run before the helper
    // returns.
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, mods);
    QApplication::sendEvent(w, &e);
}

inline void click(QWidget *w, QPoint pos, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
{
    // The press carries the button as held, and the release carries no held buttons, as a real
    // click does.
    mouse(w, QEvent::MouseButtonPress, pos, b, b, mods);
    mouse(w, QEvent::MouseButtonRelease, pos, b, {}, mods);
}

inline void move(QWidget *w, QPoint pos, Qt::MouseButtons held = {})
{
    mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}

// Two tabs of widths 60 and 80 on a 200 x 60 strip, tab height 22, no offset.
class StripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(300, 200);
        strip = new ZeltoTab(host.get());
        strip->setObjectName(QStringLiteral("ZeltoTab1"));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(11);
        f.setStyleStrategy(QFont::NoAntialias); // text pixels take the caption colour exactly
        strip->setFont(f);
        strip->setGeometry(0, 0, 200, 60);
        // Resizes the existing first tab to 60, then AddTab appends a second tab of 80.
        strip->setTabWidth(1, 60);
        strip->AddTab(80);
        host->show();
        // The spies are created after setup, so the fixture's own property changes are not
        // recorded.
        pressed = std::make_unique<QSignalSpy>(strip, &ZeltoTab::TabPressed);
        downs = std::make_unique<QSignalSpy>(strip, &ZeltoTab::MouseDown);
        ups = std::make_unique<QSignalSpy>(strip, &ZeltoTab::MouseUp);
        ins = std::make_unique<QSignalSpy>(strip, &ZeltoTab::MouseIn);
        outs = std::make_unique<QSignalSpy>(strip, &ZeltoTab::MouseOut);
        changed = std::make_unique<QSignalSpy>(strip, &ZeltoTab::PropertyChanged);
    }

    QStringList changedNames() const
    {
        QStringList l;
        for (const auto &args : *changed)
            l << args.at(0).toString();
        return l;
    }

    std::unique_ptr<QWidget> host;
    ZeltoTab *strip = nullptr;
    std::unique_ptr<QSignalSpy> pressed, downs, ups, ins, outs, changed;
};

} // namespace striptest
