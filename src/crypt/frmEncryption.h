#pragma once
// The progress window shared by the cipher and the Apicrypt bridge: shown without
// waiting while one operation runs and unloaded after it.
#include <QWidget>

class QLabel;
class QProgressBar;

class frmEncryption : public QWidget {
    Q_OBJECT
public:
    // The one instance, loaded on first use.
    static frmEncryption &instance();
    static bool isLoaded();
    // Destroys the window; the next instance() loads a fresh one.
    static void Unload();

    // Shows the window centred on the screen without waiting for it.
    void showNoWait();

    QLabel *Label1 = nullptr;
    QProgressBar *Progress = nullptr;

private:
    frmEncryption();
};
