#include "common/misc/API.h"
#include "common/misc/DPIAware.h"
#include "common/misc/modPerfCount.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QWidget>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using zelto::testing::scriptedDialogs;

TEST(SqlQuote, DoublesEachQuoteOnce)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"l'eau", "l''eau"}, {"l''eau", "l''eau"}, {"'''", "''''"}, {"", ""}, {"sans", "sans"}, {"'a'", "''a''"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(API::SqlQuote(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(SpecialFolderPath, DocumentsWithTrailingSeparator)
{
    const QString docs = API::SpecialFolderPath(0, API::DocumentsFolder);
    ASSERT_FALSE(docs.isEmpty());
    EXPECT_TRUE(docs.endsWith(u'/'));
    EXPECT_EQ(docs, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/');
    for (int unknown : {0, 26, 36, -1})
        EXPECT_EQ(API::SpecialFolderPath(0, unknown), QString()) << unknown;
}

namespace {

// Records, at each show, whether the window was to be shown without activation (the
// offscreen platform activates every shown window, so the request is what can be seen).
class ShowWatch : public QObject {
public:
    QList<bool> noActivate;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            noActivate << static_cast<QWidget *>(o)->testAttribute(Qt::WA_ShowWithoutActivating);
        return false;
    }
};

} // namespace

TEST(TopMost, FlagSetAndClearedInPlaceWithoutActivation)
{
    QWidget w;
    ShowWatch watch;
    w.installEventFilter(&watch);
    w.setGeometry(120, 130, 300, 200);

    API::SetTopMost(&w); // a hidden window is shown too
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry(), QRect(120, 130, 300, 200));

    API::SetNotTopMost(&w);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry(), QRect(120, 130, 300, 200));

    // Shown once, not activated; the live window is changed without being hidden again.
    EXPECT_EQ(watch.noActivate, QList<bool>({true}));
    EXPECT_FALSE(w.testAttribute(Qt::WA_ShowWithoutActivating)); // the window's own setting is back
}

TEST(TopMost, ModalRunSurvivesTheChange)
{
    QDialog dlg;
    QTimer::singleShot(0, &dlg, [&] {
        API::SetTopMost(&dlg);
        QTimer::singleShot(0, &dlg, [&] {
            EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(dlg.isVisible());
            dlg.accept();
        });
    });
    EXPECT_EQ(dlg.exec(), int(QDialog::Accepted));
}

TEST(SetDPIAware, Succeeds)
{
    EXPECT_TRUE(DPIAware::SetDPIAware());
}

// One test, because the timer's state lives as long as the program.
TEST(modPerfCount, Lifecycle)
{
    using namespace modPerfCount;
    auto &d = scriptedDialogs();

    // Before PerfInit: one notice, then silence; no measurement.
    d.answerMessage(zelto::dialogs::vbOK);
    PerfStart();
    PerfStart();
    ASSERT_EQ(d.shown().size(), 1);
    EXPECT_EQ(d.shown()[0].text, QStringLiteral("Please Initialize with PerfInit before calling this Sub"));
    EXPECT_EQ(d.shown()[0].buttons(), zelto::dialogs::vbOKOnly);
    EXPECT_EQ(PerfElapsed(), 0.0);

    PerfInit();
    EXPECT_EQ(d.shown().size(), 1);

    // An empty measurement is about zero once the overhead is taken off. The nearest of a
    // few: a loaded machine may take the processor away in the middle of one.
    double nearest = 1e9;
    for (int i = 0; i < 5; ++i) {
        PerfStart();
        PerfStop();
        nearest = std::min(nearest, std::abs(PerfElapsed()));
    }
    EXPECT_LT(nearest, 1.0);

    QElapsedTimer outer;
    outer.start();
    PerfStart();
    QElapsedTimer spin;
    spin.start();
    while (spin.nsecsElapsed() < 5'000'000) {
    }
    const double whileRunning = PerfElapsed();
    PerfStart(); // ignored while running
    PerfStop();
    const double stopped = PerfElapsed();
    const double outerMs = outer.nsecsElapsed() / 1e6;
    EXPECT_GE(whileRunning, 4.5);
    EXPECT_GE(stopped, whileRunning);
    EXPECT_LE(stopped, outerMs + 0.5);
    EXPECT_EQ(PerfElapsed(), stopped); // fixed once stopped
}
