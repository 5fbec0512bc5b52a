#pragma once
// A notice, as large as its lines. With the tag "Manual" it is the maintenance compaction
// of the mail database: it unloads the main window, runs the compaction it is handed, tells
// the user that the program ends and must be started again, and ends it. With any other tag
// it closes itself after half a second (automatic export on) or three seconds, or at once
// when clicked.
#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

class QPushButton;

class frmAfficheMessage : public QDialog {
    Q_OBJECT
public:
    static frmAfficheMessage &instance();
    static bool isLoaded();
    static void Unload();

    static constexpr const char *CompactionCaption = "ZELTOMAIL : Compactage de la base de données en cours ...";

    // The caller sets the caption (MessageCmd) and the tag, then shows the window.
    QString Tag;
    // With the tag "Manual": compacts data.mdb once the main window is unloaded; throws
    // zelto::VbError when the base stays as it was.
    std::function<void()> Compaction;
    QPushButton *MessageCmd = nullptr;
    QTimer Timer1;

    // Shows it without waiting (the compaction).
    void showNoWait();

    // Each activation of the window.
    void Form_Activate();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    frmAfficheMessage();
    void setTimerInterval();
    void MessageCmd_Click();
    void compact();
    void unloadSelf();

    bool compacting_ = false;
};
