#pragma once
// The sending status window: it carries an SMTP component and relays its events to the
// main window's status list.  The mail client never sends through it; the window is never
// seen (it hides itself when loaded).
#include <QDialog>
#include <QListWidget>
#include <QPointer>

class QLabel;
class vbSendMail;

class frmStatus : public QDialog {
    Q_OBJECT
public:
    // `lstStatus` is the main window's status list.
    explicit frmStatus(QListWidget *lstStatus, QWidget *parent = nullptr);

    vbSendMail *poSendMail;
    QLabel *Status;

public slots:
    void poSendMail_Progress(int PercentComplete);
    void poSendMail_Status(const QString &Status);
    void poSendMail_SendFailed(const QString &Explanation);
    void poSendMail_SendSuccesful();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addStatusLine(const QString &line);
    QPointer<QListWidget> lstStatus_;
};
