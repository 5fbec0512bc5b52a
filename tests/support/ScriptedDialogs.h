#pragma once
// Answers the dialog layer in tests: every box shown is recorded, answers are
// given in the order they were scripted, and a box nobody scripted fails the test.
#include "platform/dialogs/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace zelto::testing {

struct ShownBox {
    enum Kind { Message, Input, File, Dialog } kind;
    QString text;   // prompt, or the dialog's objectName
    QString title;
    int style = 0;  // message boxes: buttons + icon + default
    int buttons() const { return style & 7; }
    int icon() const { return style & 0x70; }
};

class ScriptedDialogs final : public dialogs::Backend {
public:
    // The next message box (whose prompt contains `containing`, when given) gets `answer`;
    // dialogs::NoAnswer is the box closed by the program's end. `whileShown` runs while the
    // box is up, before it is answered: what a timer, a receive or another program does to
    // the lists meanwhile.
    void answerMessage(int answer, const QString &containing = {}, std::function<void()> whileShown = {});
    // The next input box gets `answer`; nullopt cancels.
    void answerInput(std::optional<QString> answer, const QString &containing = {});
    // The next file dialog gets these paths; an empty list cancels. `filterIndex` (from 1)
    // is the filter the user chose, 0 to leave the offered one.
    void answerFile(const QStringList &paths, int filterIndex = 0);
    // The next modal window with this objectName is handed to `handler`, which fills
    // its controls and returns QDialog::Accepted or Rejected (the dialog is not shown).
    void answerDialog(const QString &objectName, std::function<int(QDialog *)> handler);

    const QList<ShownBox> &shown() const { return shown_; }
    // What each file dialog was asked to show, in order.
    const QList<dialogs::FileDialogRequest> &fileRequests() const { return fileRequests_; }
    QStringList messageTexts() const;
    bool allAnswered() const { return script_.empty(); }
    void reset();

    int messageBox(const dialogs::MessageBoxRequest &r, QWidget *parent) override;
    std::optional<QString> inputBox(const dialogs::InputBoxRequest &r, QWidget *parent) override;
    QStringList fileDialog(const dialogs::FileDialogRequest &r, QWidget *parent) override;
    int execDialog(QDialog *dialog) override;

private:
    struct Step {
        ShownBox::Kind kind;
        QString match;
        int answer = 0;
        std::optional<QString> text;
        QStringList paths;
        std::function<int(QDialog *)> handler;
        int filterIndex = 0;
        std::function<void()> whileShown;
    };
    std::optional<Step> take(ShownBox::Kind kind, const QString &text);

    std::deque<Step> script_;
    QList<ShownBox> shown_;
    QList<dialogs::FileDialogRequest> fileRequests_;
};

// The answerer that the test main installs; reset before every test.
ScriptedDialogs &scriptedDialogs();

// A fresh temporary folder that lives until the end of the test program.
QString tempDir();

} // namespace zelto::testing
