#pragma once
// Program-wide window handling that the suite's code does by name: unloading a window
// that may or may not be loaded, the screen's mouse pointer, the end of the program, and
// the twips in which the windows' designs are given.
#include <QPointer>
#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace Forms {

// Twips per logical pixel: Qt scales logical pixels for the screen, so a twip is always
// 1/15 of one.
constexpr int TwipsPerPixel = 15;
inline int toPixels(double twips) { return int(twips / TwipsPerPixel + (twips >= 0 ? 0.5 : -0.5)); }
inline double toTwips(int pixels) { return double(pixels) * TwipsPerPixel; }

// A new control given its objectName, the name the code and the tests find it by.
template <class T>
T *Named(const char *name, T *widget)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Sets a widget's place and size from twips.
void SetTwips(QWidget *w, double left, double top, double width, double height);
// The window's shape: a rectangle of its own size with rounded corners (10 x 10 pixel
// corner ellipses), applied again at every change of size.
void SetRoundedShape(QWidget *window);

// Unloads every loaded window whose objectName is `name`: it is closed (its closing steps
// run now) and destroyed once control returns to the event loop. A window that is not
// loaded is skipped; a window that refuses to close stays.
void Unload(const QString &name);
// True while a window of that name exists and has not been unloaded.
bool IsLoaded(const QString &name);
// Marks a window as unloaded (windows that unload themselves call it).
void MarkUnloaded(QWidget *window);
// True once a window was unloaded: it is on its way to deletion.
bool WasUnloaded(const QWidget *window);

// The one window of a kind, held in `held`: made by `make` when there is none or the one
// there was unloaded, so that an accessor never hands out a window on its way out.
template <class W, class Make>
W &Instance(QPointer<W> &held, Make make)
{
    if (!held || WasUnloaded(held))
        held = make();
    return *held;
}

// The program-wide mouse pointer: the hourglass, or back to each window's own (the arrow),
// whatever was set before.
void SetHourglass();
void SetArrow();

// The hourglass for the length of a scope, the arrow again at its end however it ends.
class Hourglass {
public:
    Hourglass() { SetHourglass(); }
    ~Hourglass() { SetArrow(); }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
};

// The shortcuts that a window's popup menus show (Ctrl+C on "Copier"...) work from the
// window itself: a menu that is not open takes no keys, so its entries that have one are
// also given to the window.
void AddMenuShortcuts(QWidget *window, QMenu *menu);

// Shows `hint` only while `awaited` is hidden: a note that asks for what brings it (the
// options' "Cliquez sur 'Appliquer'..." until the users frame shows) goes once it is there.
void ShowWhileHidden(QWidget *hint, QWidget *awaited);

// The window is never narrower than its title bar needs to show its title whole (the
// window manager cuts it in the middle otherwise): its title in bold at the application's
// font, beside the bar's icon and buttons. It follows changes of the title and the font.
void KeepTitleWhole(QWidget *window);
// The width that is.
int TitleWidth(const QWidget *window);

// Closes the box or window open over the others: a message box with no answer, a window as
// cancelled (nothing either asked is done); true when there was one.
bool CloseBoxInFront();

// Ends the program: the event loop stops and main() returns with `code`. From then on no box
// opens (zelto::dialogs::programEnding).
void EndProgram(int code = 0);
using Ender = std::function<void(int)>;
// Replaces the ending (tests); an empty function restores it. Returns the previous one.
Ender SetEnder(Ender ender);

} // namespace Forms
