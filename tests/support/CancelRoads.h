#pragma once
// Leaves modal windows each way the user can without OK (the window's cancel button,
// Escape, the title bar's ✕) after typing in them, and checks that settings, databases
// and files stay as they were. A table of roads per program; each road opens its window
// the way the program does and checks what the caller did after it.
#include "support/ScriptedDialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace zelto::testing {

// Beyond Windows-1252, typed before leaving.
inline const QString TypedBeyondAnsi = QStringLiteral("≥ 5 µg/l, 25 €, œdème, Łukasz, 🎉");

struct CancelRoad {
    const char *name;
    const char *dialog;       // objectName of the window
    const char *cancelButton; // nullptr: the window has none
    std::function<void(QDialog *)> type;
    // Opens the window the way the program does; checks what the caller did after it.
    std::function<void()> run;
    bool escapeCancels = true; // false: Escape is not a way out of this window
    int steps = 1;             // ways taken before the window closes (the first may end an edit)
    bool cancelButtonCloses = true; // false: the button cancels an edit inside the window only
};

enum class Way { CancelButton, Escape, Cross };

inline const char *wayName(Way w)
{
    return w == Way::CancelButton ? "cancel button" : w == Way::Escape ? "Escape" : "title bar ✕";
}

// Every file below these folders with a digest of its bytes.
inline std::map<QString, QByteArray> snapshotFiles(const QStringList &folders)
{
    std::map<QString, QByteArray> files;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                files[path] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }
    }
    return files;
}

// The title bar's ✕: the close request comes from the window system, as a spontaneous event.
inline void closeFromTitleBar(QWidget *w)
{
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    // Through notify: sendEvent would mark it as the program's own again.
    QCoreApplication::instance()->notify(w, &close);
    if (close.isAccepted() && w->isVisible())
        w->hide();
}

// One gesture of leaving.
inline void leaveOnce(QDialog *d, Way way, const char *cancelButton)
{
    switch (way) {
    case Way::CancelButton: {
        auto *button = d->findChild<QPushButton *>(QLatin1String(cancelButton));
        EXPECT_NE(button, nullptr) << cancelButton;
        if (button)
            button->click();
        break;
    }
    case Way::Escape: {
        QWidget *focus = d->focusWidget() ? d->focusWidget() : d;
        QTest::keyClick(focus, Qt::Key_Escape);
        break;
    }
    case Way::Cross:
        closeFromTitleBar(d);
        break;
    }
    QCoreApplication::processEvents();
}

// The user's part in the window: type, then leave it `way`.
inline int leaveWindow(QDialog *d, Way way, const CancelRoad &road)
{
    d->show();
    QCoreApplication::processEvents();
    road.type(d);
    for (int step = 0; step < road.steps; ++step)
        leaveOnce(d, way, road.cancelButton);
    if (way != Way::CancelButton || road.cancelButtonCloses)
        EXPECT_FALSE(d->isVisible()) << "the window stayed open";
    const int result = d->result();
    d->hide();
    return result;
}

// Runs every road each way it offers; the settings folder is always watched besides `folders`.
inline void leaveEachWay(const std::vector<CancelRoad> &roads, QStringList folders)
{
    folders << QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) << QString::fromLocal8Bit(qgetenv("ZELTO_WINDOWS_DIR"));
    for (const CancelRoad &road : roads) {
        for (const Way way : {Way::CancelButton, Way::Escape, Way::Cross}) {
            if ((way == Way::CancelButton && !road.cancelButton) || (way == Way::Escape && !road.escapeCancels))
                continue;
            SCOPED_TRACE(std::string(road.name) + ", " + wayName(way));
            scriptedDialogs().reset();
            bool shown = false;
            scriptedDialogs().answerDialog(QLatin1String(road.dialog), [&](QDialog *d) {
                shown = true;
                const Qt::WindowFlags flags = d->windowFlags();
                const bool crossOffered = !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
                if (way == Way::Cross && !crossOffered)
                    return int(QDialog::Rejected);
                return leaveWindow(d, way, road);
            });
            const auto before = snapshotFiles(folders);
            road.run();
            EXPECT_TRUE(shown);
            EXPECT_TRUE(scriptedDialogs().allAnswered());
            const auto after = snapshotFiles(folders);
            for (const auto &[path, digest] : after) {
                const auto was = before.find(path);
                EXPECT_TRUE(was != before.end() && was->second == digest) << "changed: " << path.toStdString();
            }
            EXPECT_EQ(before.size(), after.size()) << "a file came or went";
        }
    }
}

} // namespace zelto::testing
