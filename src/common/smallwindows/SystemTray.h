#pragma once
// The notification-area icon of the mail client, held by the hidden window SystemTray: the
// normal picture (an envelope) or the new-mail picture, the tip "ZeltoMail...", and the
// main window's tray menu on a right-button press. The icon itself goes through TrayBackend
// (a QSystemTrayIcon in the program; tests install their own and see every request).
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QSystemTrayIcon;

class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    // Adds the icon; refused (false, nothing changes) when it exists already.
    virtual bool add(const QIcon &icon, const QString &tip) = 0;
    // Deletes the icon; nothing when there is none.
    virtual void remove() = 0;
    virtual bool exists() const = 0;
};

class SystemTray : public QWidget {
    Q_OBJECT
public:
    static SystemTray &instance();
    static bool isLoaded();
    // Unloads the window as its owner does (no close handling).
    static void Unload();

    // Installs the icon backend (not owned; tests); nullptr puts back the system tray's.
    static TrayBackend *setBackend(TrayBackend *backend);

    // Shell mouse messages that reach the window.
    static constexpr int WM_LBUTTONDOWN = 513;
    static constexpr int WM_LBUTTONDBLCLK = 515;
    static constexpr int WM_RBUTTONDOWN = 516;
    static constexpr int TipLength = 64;

    // The tip as the notification record holds it: the caption, cut to 63 characters.
    static QString TipText(const QString &caption);

    // Adds the icon with picture `index` (1 normal, 0 new mail); refused when it exists.
    void UpdateTrayIcon(int index);
    // Deletes the icon (the query-unload of the main window and the record's other users).
    void RemoveTrayIcon();

    // The main window's tray menu, popped up on a right-button press.
    void setMenu(QMenu *mnuSystray) { menu_ = mnuSystray; }
    QMenu *menu() const { return menu_; }

    // The icon's notification: `message` is the shell's mouse message.
    void Form_MouseMove(int message);

    enum UnloadMode { vbFormControlMenu = 0, vbFormCode = 1, vbAppWindows = 2 };
    // The close handling: only a close request sent to the window unloads the program's
    // windows (address book, status, accounts, about, browser, folders, splash, main) and
    // then this one.
    void Form_QueryUnload(int unloadMode);

    QIcon picture(int index) const { return index == 0 ? newMail_ : normal_; }
    QLabel *Image1_0 = nullptr;
    QLabel *Image1_1 = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    SystemTray();
    ~SystemTray() override;
    TrayBackend &backend();

    QIcon normal_;
    QIcon newMail_;
    QPointer<QMenu> menu_;
    QSystemTrayIcon *systemIcon_ = nullptr;
    TrayBackend *own_ = nullptr;
};
