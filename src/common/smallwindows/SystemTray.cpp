/*
 * Holds the one hidden tray window, created on the first instance() call and tracked by a guarded
 * pointer, so that after Unload the next call builds a new one. Icon requests go to the installed
 * backend when one is set, otherwise to the window's own backend around a QSystemTrayIcon.
 * Activations of that icon become the shell mouse messages Form_MouseMove expects, and only the
 * right-button press pops up the menu.
 */
#include "common/smallwindows/SystemTray.h"

#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/Pictures.h"

#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

QPointer<SystemTray> loaded;
// Not owned; while it is non-null it takes every add and remove in place of the window's own
// backend.
TrayBackend *installed = nullptr;

// The desktop's notification area.
class SystemTrayBackend final : public TrayBackend {
public:
    explicit SystemTrayBackend(QSystemTrayIcon *icon) : icon_(icon) {}
    bool add(const QIcon &icon, const QString &tip) override
    {
        // A visible icon refuses the add, so changing the picture needs a remove first.
        if (icon_->isVisible())
            return false;
        icon_->setIcon(icon);
        icon_->setToolTip(tip);
        icon_->show();
        return true;
    }
    void remove() override { icon_->hide(); }
    bool exists() const override { return icon_->isVisible(); }

private:
    QSystemTrayIcon *icon_;
};

} // namespace

SystemTray &SystemTray::instance()
{
    if (!loaded)
        loaded = new SystemTray;
    return *loaded;
}

bool SystemTray::isLoaded()
{
    return !loaded.isNull();
}

void SystemTray::Unload()
{
    if (!loaded)
        return;
    SystemTray *w = loaded;
    // Cleared first, so isLoaded reports false from here on; the window is handed to Forms, not
    // deleted here.
    loaded = nullptr;
    Forms::MarkUnloaded(w);
}

TrayBackend *SystemTray::setBackend(TrayBackend *backend)
{
    TrayBackend *previous = installed;
    installed = backend;
    return previous;
}

QString SystemTray::TipText(const QString &caption)
{
    // A 100-character caption gives its first 63 characters; shorter captions pass unchanged.
    return caption.left(TipLength - 1);
}

SystemTray::SystemTray()
    : QWidget(nullptr, Qt::Tool)
{
    setObjectName(QStringLiteral("SystemTray"));
    setWindowTitle(QStringLiteral("ZeltoMail..."));
    Image1_0 = new QLabel(this);
    Image1_0->setObjectName(QStringLiteral("Image1_0"));
    Image1_0->setPixmap(Pictures::TrayPicture(0));
    Image1_1 = new QLabel(this);
    Image1_1->setObjectName(QStringLiteral("Image1_1"));
    Image1_1->setPixmap(Pictures::TrayPicture(1));
    // Index 1 is the normal picture and 0 the new-mail one, as picture() picks them.
    normal_ = QIcon(Pictures::TrayPicture(1));
    newMail_ = QIcon(Pictures::TrayPicture(0));

    systemIcon_ = new QSystemTrayIcon(this);
    own_ = new SystemTrayBackend(systemIcon_);
    // Context becomes 516 and DoubleClick 515; any other reason, such as a single click, becomes
    // 513.
    connect(systemIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Context:
            Form_MouseMove(WM_RBUTTONDOWN);
            break;
        case QSystemTrayIcon::DoubleClick:
            Form_MouseMove(WM_LBUTTONDBLCLK);
            break;
        default:
            Form_MouseMove(WM_LBUTTONDOWN);
            break;
        }
    });
}

SystemTray::~SystemTray()
{
    // The QSystemTrayIcon is a child of this window, so Qt deletes it with the window.
    delete own_;
}

TrayBackend &SystemTray::backend()
{
    return installed ? *installed : *own_;
}

void SystemTray::UpdateTrayIcon(int index)
{
    backend().add(picture(index), TipText(windowTitle()));
    // Unlike RemoveTrayIcon, this runs pending events once the icon is added.
    Wait::PumpEvents(1);
}

// No events run here: callers replace the icon by a remove and an add, and a handler run in
// between (a resize re-adds the normal picture) would keep the new picture from showing.
void SystemTray::RemoveTrayIcon()
{
    backend().remove();
}

void SystemTray::Form_MouseMove(int message)
{
    if (message != WM_RBUTTONDOWN || !menu_)
        return;
    menu_->popup(QCursor::pos());
}

void SystemTray::Form_QueryUnload(int unloadMode)
{
    // Other unload modes leave the icon and the windows as they are.
    if (unloadMode != vbFormControlMenu)
        return;
    backend().remove();
    for (const char *name : {"PhoneBook", "frmStatus", "frmOptions", "About", "Explorer", "frmDossiers", "frmSplash",
                             "frmMain"})
        Forms::Unload(QLatin1String(name));
    Unload();
}

void SystemTray::closeEvent(QCloseEvent *e)
{
    // Only a close request from outside comes here as spontaneous; the program's own
    // unloading does not run the close handling.
    if (e->spontaneous())
        Form_QueryUnload(vbFormControlMenu);
    e->accept();
}
