#pragma once
// The splash window: a small borderless picture with rounded corners, centred and kept
// above the other windows, with the version, the copyright and the publisher. At start-up
// it stays until the main window's first activation; shown later it closes itself after
// 7 seconds or on a click.
#include <QDialog>
#include <QTimer>

class QFrame;
class QLabel;

class frmSplash : public QDialog {
    Q_OBJECT
public:
    // The one instance, created and loaded on first use.
    static frmSplash &instance();
    static bool isLoaded();
    // Closes and unloads the window when it is loaded.
    static void Unload();

    // "Version <major>.<minor>.<revision>" from the program's version text.
    static QString VersionText(const QString &applicationVersion);

    // Shows it without waiting.
    void showNoWait();
    // A line under the picture telling what the start is busy with; empty hides it.
    void ShowStatus(const QString &text);

    QFrame *Frame1 = nullptr;
    QLabel *imgLogo_1 = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblCopyright = nullptr;
    QLabel *lblCompany = nullptr;
    QLabel *lblStatus = nullptr;
    QTimer Timer1;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    frmSplash();
    void Form_Load();
    void closeSplash();
};
