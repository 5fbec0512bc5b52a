#pragma once
// A notice, as large as its lines and never larger than the screen: its message on top,
// and under it the list that goes with it (the files an export wrote), scrolling when it is
// long. With the tag "Manual" it is the maintenance compaction of the mail database: it
// unloads the main window, runs the compaction it is handed, tells the user that the program
// ends and must be started again, and ends it. With any other tag it closes itself after half
// a second (automatic export on) or three seconds, or at once when its message is clicked; a
// notice that `Stays` waits for the user to close it. A notice that ends is hidden, not
// deleted: whoever still holds it reads a live window, and instance() hands it out again as a
// new notice.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QPlainTextEdit;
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
    // What the notice says needs reading (a file shared between patients, a part not read):
    // it does not close itself.
    bool Stays = false;
    // With the tag "Manual": compacts data.mdb once the main window is unloaded; throws
    // zelto::VbError when the base stays as it was.
    std::function<void()> Compaction;
    QPushButton *MessageCmd = nullptr;
    QPlainTextEdit *MessageList = nullptr; // the list under the message; hidden when empty
    QPushButton *CloseButton = nullptr;    // "Fermer", for a notice that stays
    QTimer Timer1;

    // The caption, the list under it and whether the notice stays, for a notice (empty tag).
    void SetNotice(const QString &caption, const QStringList &list = {}, bool stays = false);
    // Everything the notice says: its caption, then the lines of its list.
    QString Text() const;

    // Shows it without waiting (the compaction).
    void showNoWait();

    // Each activation of the window.
    void Form_Activate();

    // Escape closes a notice, as a click does.
    void reject() override;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    frmAfficheMessage();
    void setTimerInterval();
    void fitToScreen();
    void MessageCmd_Click();
    void compact();
    // The notice is over: hidden, no longer loaded, kept for the next one.
    void end();
    // The ended notice as a new one.
    void reload();
    // Form_Activate from the event loop, unless the notice is loaded again by then.
    void activateLater();

    bool compacting_ = false;
    bool ended_ = false;
    int load_ = 0;
    QStringList list_; // the list as given; the window shows each line's beginning
};
