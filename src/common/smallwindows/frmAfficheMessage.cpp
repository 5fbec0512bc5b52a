#include "common/smallwindows/frmAfficheMessage.h"

#include "common/misc/API.h"
#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"

#include <QCloseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace zelto::dialogs;

namespace {
QPointer<frmAfficheMessage> loaded;
const QString Manual = QStringLiteral("Manual");
} // namespace

frmAfficheMessage &frmAfficheMessage::instance()
{
    if (!loaded)
        loaded = new frmAfficheMessage;
    return *loaded;
}

bool frmAfficheMessage::isLoaded()
{
    return !loaded.isNull();
}

void frmAfficheMessage::Unload()
{
    if (loaded)
        loaded->unloadSelf();
}

frmAfficheMessage::frmAfficheMessage()
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("frmAfficheMessage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 255));
    pal.setColor(QPalette::Button, QColor(128, 128, 255));
    pal.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    setPalette(pal);
    Forms::SetTwips(this, 0, 0, 10590, 735);
    setFixedSize(size());

    MessageCmd = new QPushButton(this);
    MessageCmd->setObjectName(QStringLiteral("MessageCmd"));
    MessageCmd->setFlat(true);
    MessageCmd->setAutoFillBackground(true);
    MessageCmd->setPalette(pal);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    MessageCmd->setFont(f);
    Forms::SetTwips(MessageCmd, 0, 0, 10590, 735);
    connect(MessageCmd, &QPushButton::clicked, this, [this] { MessageCmd_Click(); });

    connect(&Timer1, &QTimer::timeout, this, [this] { unloadSelf(); });
}

void frmAfficheMessage::showNoWait()
{
    show();
}

bool frmAfficheMessage::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        // Form_Activate runs events, among which the notice may end and be deleted; Qt's
        // activation goes on sending events to this window after this one, so the work
        // waits until that is over.
        QTimer::singleShot(0, this, [this] { Form_Activate(); });
        break;
    case QEvent::Paint:
        if (Tag != Manual)
            setTimerInterval();
        break;
    default:
        break;
    }
    return QDialog::event(e);
}

void frmAfficheMessage::showEvent(QShowEvent *e)
{
    // A notice of several lines (the files an export wrote, what it split) is as large as
    // its text, so that none of it is cut; a one-line notice keeps the window's own size.
    const QSize text = MessageCmd->sizeHint();
    const QSize size(std::max(Forms::toPixels(10590), text.width()), std::max(Forms::toPixels(735), text.height()));
    if (size != this->size()) {
        setFixedSize(size);
        MessageCmd->resize(size);
    }
    QDialog::showEvent(e);
    // Activation does not always come (no window manager, another window keeps the
    // focus): the first one is not waited for.
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void frmAfficheMessage::setTimerInterval()
{
    const int interval = AutoExportOn ? 500 : 3000;
    if (Timer1.isActive() && Timer1.interval() == interval)
        return;
    Timer1.setInterval(interval);
    Timer1.start();
}

void frmAfficheMessage::Form_Activate()
{
    if (compacting_)
        return;
    QPointer<frmAfficheMessage> self(this);
    Wait::PumpEvents(10);
    // The events may have run another activation, which unloads the window.
    if (!self || compacting_ || !isLoaded())
        return;
    if (Tag != Manual) {
        setTimerInterval();
        return;
    }
    compacting_ = true;
    // The compaction unloads the main window: never under a wait of its code.
    Wait::AfterWaits(this, [this] { compact(); });
}

void frmAfficheMessage::compact()
{
    API::SetTopMost(this);
    // Unloading the main window closes the connection to data.mdb.
    Forms::Unload(QStringLiteral("frmMain"));
    Wait::PumpEvents(100);
    QString failure;
    try {
        if (Compaction)
            Compaction();
    } catch (const zelto::VbError &e) {
        failure = e.userText();
    }
    unloadSelf();
    if (failure.isEmpty())
        msgBox(QStringLiteral("Votre base de données de message vient d'être compactée et vérifiée. \r\n\r\n"
                              "Vous allez quitter ZeltoMail, veuillez le relancer"),
               vbInformation, QStringLiteral("ZeltoMail"));
    else
        msgBox(QStringLiteral("La base de données de message n'a pas pu être compactée ; elle est restée telle "
                              "qu'elle était.\r\n") +
                   failure + QStringLiteral("\r\n\r\nVous allez quitter ZeltoMail, veuillez le relancer"),
               vbExclamation, QStringLiteral("ZeltoMail"));
    Forms::EndProgram(0);
}

void frmAfficheMessage::MessageCmd_Click()
{
    if (Tag != Manual)
        unloadSelf();
}

void frmAfficheMessage::unloadSelf()
{
    Timer1.stop();
    if (loaded == this)
        loaded = nullptr;
    // A modal caller waits in execDialog.
    done(QDialog::Accepted);
    Forms::MarkUnloaded(this);
}

void frmAfficheMessage::closeEvent(QCloseEvent *e)
{
    e->accept();
    unloadSelf();
}
