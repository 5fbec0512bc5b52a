#pragma once
// The one dialog layer: every message box, input box, file dialog and modal window
// of the suite goes through here.  The programs show Qt dialogs; tests install a
// scripted answerer (tests/support) that records every box and fails on unscripted ones.
//
// Only the user answers a box. A box that the program closes with no button clicked (its
// end, Forms::CloseBoxInFront, the event loop's exit) gives NoAnswer, which every caller
// takes for the safe choice: nothing is deleted, sent, moved or recorded as seen on it.
// Escape and the title bar's close give Cancel where the box has it, and OK on a lone OK;
// a box whose buttons are all answers (Oui/Non, Abandonner/Réessayer/Ignorer) ignores them.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;
class QDialog;

namespace zelto::dialogs {

// Visual-Basic MsgBox style bits and answers.
enum Buttons : int {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
    vbDefaultButton1 = 0, vbDefaultButton2 = 256, vbDefaultButton3 = 512,
    vbApplicationModal = 0, vbSystemModal = 4096, vbMsgBoxSetForeground = 65536,
};
enum Answer : int { NoAnswer = 0, vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

struct MessageBoxRequest {
    QString prompt;
    int style = vbOKOnly;          // buttons + icon + default button
    QString title;                 // empty: the application's name
    int buttons() const { return style & 7; }
    int icon() const { return style & 0x70; }
    int defaultButton() const { return (style >> 8) & 3; } // 0, 1, 2
};

struct InputBoxRequest {
    QString prompt;
    QString title;
    QString defaultText;
};

enum class FileDialogKind { Open, OpenMany, Save, Folder };
struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString directory;
    QString fileName;
    QString filter; // Qt form: "Texte (*.txt);;Tous (*)"
    int filterIndex = 1;              // the filter offered first, from 1
    int *chosenFilterIndex = nullptr; // when set, receives the filter the user chose (from 1)
};

// What shows the boxes.  The programs use the Qt one; tests swap in their answerer.
class Backend {
public:
    virtual ~Backend() = default;
    virtual int messageBox(const MessageBoxRequest &r, QWidget *parent) = 0;
    // nullopt when cancelled.
    virtual std::optional<QString> inputBox(const InputBoxRequest &r, QWidget *parent) = 0;
    // Empty list when cancelled.
    virtual QStringList fileDialog(const FileDialogRequest &r, QWidget *parent) = 0;
    // Runs a modal window of the suite; returns QDialog::Accepted or Rejected.
    virtual int execDialog(QDialog *dialog) = 0;
};

Backend &backend();
// Installs a backend (not owned); nullptr restores the Qt one.  Returns the previous one.
Backend *setBackend(Backend *b);

// Every file dialog of the suite goes through here: a save with no folder given opens in the
// folder the user last saved to (at first the documents folder), which it then remembers.
QStringList fileDialog(FileDialogRequest r, QWidget *parent = nullptr);
QString saveFolder();

// The Visual-Basic forms.
// The window a box opens over: the one given, else the active modal window, else the
// active window, else a shown window; so no box opens behind the window that asked.
QWidget *boxOwner(QWidget *given);

int msgBox(const QString &prompt, int style = vbOKOnly, const QString &title = {}, QWidget *parent = nullptr);
// Empty text when cancelled, as InputBox does; `cancelled` tells the two apart.
QString inputBox(const QString &prompt, const QString &title = {}, const QString &defaultText = {},
                 bool *cancelled = nullptr, QWidget *parent = nullptr);
QString getOpenFileName(const QString &title, const QString &dir = {}, const QString &filter = {}, QWidget *parent = nullptr);
QStringList getOpenFileNames(const QString &title, const QString &dir = {}, const QString &filter = {}, QWidget *parent = nullptr);
QString getSaveFileName(const QString &title, const QString &dir = {}, const QString &fileName = {},
                        const QString &filter = {}, QWidget *parent = nullptr);
QString getExistingDirectory(const QString &title, const QString &dir = {}, QWidget *parent = nullptr);
// Every modal window of the suite is shown with this instead of QDialog::exec().
int execDialog(QDialog *dialog);

// Runs before every box, input box, file dialog and modal window of the suite opens, given
// the modal window about to open (nullptr for the others): a window kept above all others
// (the splash) goes there, so that no box ever opens under it. One hook; nullptr removes it.
using BeforeOpen = std::function<void(QWidget *opening)>;
void setBeforeOpen(BeforeOpen hook);

// The program has decided to end (Forms::EndProgram, a termination signal): from then on no
// box opens. A message box gives NoAnswer at once, an input box, file dialog or modal window
// comes back cancelled; the end waits for no box. Tests that start a program again clear it.
void setProgramEnding(bool ending);
bool programEnding();

} // namespace zelto::dialogs
