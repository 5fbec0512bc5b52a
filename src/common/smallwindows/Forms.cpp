/*
 * Keeps track of the program's windows and their shared behaviour. Windows are found by objectName
 * among the top-level widgets. Unloading a window sends it a close event, then tags it with a
 * dynamic property, hides it and schedules its deletion, so lookups skip it at once even though
 * the object lives until the event loop runs. Several helpers attach small event filters parented
 * to the watched window, so each filter lives and dies with it. The program's end goes through a
 * replaceable function held in a static, after the dialogs layer is told that no more boxes may
 * open.
 */
#include "common/smallwindows/Forms.h"

#include "platform/dialogs/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace Forms {
namespace {

// The property stays on the object until deleteLater destroys it, so WasUnloaded reads true in the
// meantime.
constexpr const char *UnloadedProperty = "zeltoUnloaded";

// A function-local static, so it exists before first use; it is empty until SetEnder installs a
// function.
Ender &ender()
{
    static Ender e;
    return e;
}

// Returns a snapshot, so windows closed while the caller walks it do not disturb the walk.
// Unloaded windows are left out, which makes IsLoaded false right after Unload.
QList<QWidget *> windowsNamed(const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && !WasUnloaded(w))
            found.append(w);
    return found;
}

} // namespace

// Each value is rounded to the nearest pixel: 1500 twips give 100 px, and 1507 twips give 100.47,
// so also 100.
void SetTwips(QWidget *w, double left, double top, double width, double height)
{
    w->setGeometry(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

void Unload(const QString &name)
{
    for (QWidget *w : windowsNamed(name)) {
        // The close event goes to hidden windows too (QWidget::close skips them).
        QPointer<QWidget> guard(w);
        // A QCloseEvent starts accepted, so a window whose handler never calls ignore() counts as
        // closed.
        QCloseEvent e;
        QCoreApplication::sendEvent(w, &e);
        if (guard && e.isAccepted())
            MarkUnloaded(w);
    }
}

bool IsLoaded(const QString &name)
{
    return !windowsNamed(name).isEmpty();
}

bool WasUnloaded(const QWidget *window)
{
    return window->property(UnloadedProperty).toBool();
}

void MarkUnloaded(QWidget *window)
{
    // Returns early on null or on an already marked window, so a window that marks itself inside
    // its own close handler is not hidden and scheduled again when Unload marks it.
    if (!window || WasUnloaded(window))
        return;
    window->setProperty(UnloadedProperty, true);
    window->hide();
    window->deleteLater();
}

void SetHourglass()
{
    // Override cursors exist only in a GUI application; under a plain QCoreApplication this does
    // nothing.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void SetArrow()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // Override cursors stack, so every hourglass pushed since is popped: one SetArrow undoes any
    // number of nested SetHourglass calls.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void AddMenuShortcuts(QWidget *window, QMenu *menu)
{
    // findChildren is recursive, so actions of submenus owned by the menu are added too. Actions
    // the window already has are skipped, so a repeated call adds no duplicates.
    for (QAction *a : menu->findChildren<QAction *>())
        if (!a->shortcut().isEmpty() && !window->actions().contains(a))
            window->addAction(a);
}

void ShowWhileHidden(QWidget *hint, QWidget *awaited)
{
    // Told when the program shows or hides it, whether its window shows yet or not.
    class Follow final : public QObject {
    public:
        // Parented to awaited, the filter is deleted with it; the QPointer makes a hint that was
        // deleted first harmless.
        Follow(QWidget *hint, QWidget *awaited) : QObject(awaited), hint_(hint) {}
        bool eventFilter(QObject *watched, QEvent *e) override
        {
            // ShowToParent and HideToParent arrive on explicit show and hide even while the
            // widget's window is not on screen.
            if (hint_ && (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent))
                hint_->setVisible(static_cast<QWidget *>(watched)->isHidden());
            return false;
        }

    private:
        QPointer<QWidget> hint_;
    };
    awaited->installEventFilter(new Follow(hint, awaited));
    // Sets the starting state, since no event arrives until awaited is next shown or hidden.
    hint->setVisible(awaited->isHidden());
}

namespace {

// What a title bar holds beside its title: the window's icon, three buttons and borders.
constexpr int TitleBarRoom = 112;

} // namespace

int TitleWidth(const QWidget *window)
{
    // Window managers write titles in bold, at a size no larger than the application's.
    QFont bold = QApplication::font();
    bold.setBold(true);
    // A title 200 px wide in bold needs a window at least 312 px wide.
    return QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + TitleBarRoom;
}

void KeepTitleWhole(QWidget *window)
{
    class Keep final : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject *watched, QEvent *e) override
        {
            switch (e->type()) {
            case QEvent::Show:
            case QEvent::WindowTitleChange:
            case QEvent::FontChange:
            case QEvent::LayoutRequest: {
                auto *w = static_cast<QWidget *>(watched);
                // The layout's own least width still holds where it is the larger.
                int least = TitleWidth(w);
                if (const QLayout *layout = w->layout())
                    least = std::max(least, layout->totalMinimumSize().width());
                if (w->minimumWidth() != least)
                    w->setMinimumWidth(least);
                break;
            }
            default:
                break;
            }
            return false;
        }
    };
    // Parented to the window, the filter is deleted with it; it acts only once one of the listed
    // events arrives.
    window->installEventFilter(new Keep(window));
}

bool CloseBoxInFront()
{
    bool closed = false;
    // A popup is closed before any modal window beneath it; both can be closed in one call.
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        closed = true;
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // reject() ends the dialog's exec() with QDialog::Rejected, so the code that opened it
        // sees a cancel.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        closed = true;
    }
    return closed;
}

void EndProgram(int code)
{
    // Every wait returns once the event loop is told to end, a box with no button clicked:
    // none opens from here on.
    zelto::dialogs::setProgramEnding(true);
    // An empty std::function tests false, so with no ender installed, or an empty one given to
    // SetEnder, the event loop is told to exit.
    if (ender()) {
        ender()(code);
        return;
    }
    QCoreApplication::exit(code);
}

Ender SetEnder(Ender e)
{
    Ender previous = std::move(ender());
    ender() = std::move(e);
    return previous;
}

} // namespace Forms

namespace Forms {

void SetRoundedShape(QWidget *window)
{
    QBitmap mask(window->size());
    // In a mask, color0 pixels are cut away and color1 pixels kept: the rectangle with 5 px corner
    // radii stays and the corners outside it go.
    mask.fill(Qt::color0);
    QPainter p(&mask);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(QRectF(0, 0, window->width(), window->height()), 5, 5);
    p.end();
    window->setMask(mask);
}

} // namespace Forms
