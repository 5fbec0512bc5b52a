#include "common/smallwindows/frmAfficheMessage.h"

#include "common/misc/API.h"
#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/error/VbError.h"
#include "platform/text/ShownLine.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace zelto::dialogs;

namespace {
// The program's one notice. It hides when it ends and stays for the next one, so that a
// caller still holding it reads a live window; only Unload (or an unload by name) deletes it.
QPointer<frmAfficheMessage> notice;
const QString Manual = QStringLiteral("Manual");
const QString CrLf = QStringLiteral("\r\n");

// Each line's beginning only: a name of megabytes would hold the window at every paint.
QString shownLines(QStringList lines)
{
    for (QString &line : lines)
        line = zelto::shownLine(line);
    return lines.join(QLatin1Char('\n'));
}

constexpr int Padding = 8; // around the message, inside its button

// The height of a line of text laid out `width` wide, broken at words (or anywhere in a word
// wider than that), as the list lays it out.
int wrappedHeight(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

// The message button: its caption wrapped to the window's width (a word wider than that
// anywhere), so that a long sentence stays on the screen.
class MessageButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The size its caption takes at most `width` wide, with its margins.
    QSize textSize(int width) const
    {
        const QTextDocument &d = laidOut(width);
        return QSize(int(std::ceil(d.idealWidth())), int(std::ceil(d.size().height()))) + QSize(2 * Padding, 2 * Padding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        p.drawControl(QStyle::CE_PushButton, option);
        const QTextDocument &d = laidOut(width());
        p.setClipRect(rect().adjusted(Padding, Padding, -Padding, -Padding));
        p.translate(Padding, std::max(qreal(Padding), (height() - d.size().height()) / 2));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, palette().color(QPalette::ButtonText));
        d.documentLayout()->draw(&p, context);
    }

private:
    const QTextDocument &laidOut(int width) const
    {
        if (text() != caption_ || font() != document_.defaultFont()) {
            caption_ = text();
            document_.setDefaultFont(font());
            document_.setDocumentMargin(0);
            QString shown = shownLines(caption_.split(QLatin1Char('\n')));
            document_.setPlainText(shown.remove(QLatin1Char('\r')));
            QTextCursor all(&document_);
            all.select(QTextCursor::Document);
            QTextBlockFormat centred;
            centred.setAlignment(Qt::AlignHCenter);
            all.mergeBlockFormat(centred);
        }
        document_.setTextWidth(std::max(1, width - 2 * Padding));
        return document_;
    }

    mutable QString caption_;
    mutable QTextDocument document_;
};
} // namespace

frmAfficheMessage &frmAfficheMessage::instance()
{
    if (notice && notice->ended_ && !Forms::WasUnloaded(notice))
        notice->reload();
    return Forms::Instance(notice, [] { return new frmAfficheMessage; });
}

bool frmAfficheMessage::isLoaded()
{
    return notice && !notice->ended_ && !Forms::WasUnloaded(notice);
}

void frmAfficheMessage::Unload()
{
    if (!notice)
        return;
    frmAfficheMessage *w = notice;
    notice = nullptr;
    w->end();
    Forms::MarkUnloaded(w);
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

    MessageCmd = new MessageButton(this);
    MessageCmd->setObjectName(QStringLiteral("MessageCmd"));
    MessageCmd->setFlat(true);
    MessageCmd->setAutoFillBackground(true);
    MessageCmd->setPalette(pal);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    MessageCmd->setFont(f);
    MessageCmd->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    Forms::SetTwips(MessageCmd, 0, 0, 10590, 735);
    connect(MessageCmd, &QPushButton::clicked, this, [this] { MessageCmd_Click(); });

    MessageList = new QPlainTextEdit(this);
    MessageList->setObjectName(QStringLiteral("MessageList"));
    MessageList->setReadOnly(true);
    MessageList->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MessageList->setPalette(pal);
    f.setBold(false);
    MessageList->setFont(f);
    MessageList->hide();
    CloseButton = new QPushButton(QStringLiteral("Fermer"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->hide();
    connect(CloseButton, &QPushButton::clicked, this, [this] { MessageCmd_Click(); });
    auto *all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->setSpacing(0);
    all->addWidget(MessageCmd, 1);
    all->addWidget(MessageList);
    all->addWidget(CloseButton, 0, Qt::AlignHCenter);

    connect(&Timer1, &QTimer::timeout, this, [this] { end(); });
}

void frmAfficheMessage::reload()
{
    ended_ = false;
    ++load_;
    Tag.clear();
    Compaction = nullptr;
    compacting_ = false;
    SetNotice(QString());
    setResult(0);
}

void frmAfficheMessage::activateLater()
{
    // An activation of the notice shown before this load is not this one's.
    QTimer::singleShot(0, this, [this, load = load_] {
        if (load == load_)
            Form_Activate();
    });
}

void frmAfficheMessage::showNoWait()
{
    show();
}

void frmAfficheMessage::SetNotice(const QString &caption, const QStringList &list, bool stays)
{
    MessageCmd->setText(caption);
    list_ = list;
    MessageList->setPlainText(shownLines(list));
    MessageList->setVisible(!list.isEmpty());
    Stays = stays;
    CloseButton->setVisible(stays);
    if (stays)
        Timer1.stop();
    if (isVisible())
        fitToScreen();
}

QString frmAfficheMessage::Text() const
{
    return list_.isEmpty() ? MessageCmd->text() : MessageCmd->text() + CrLf + list_.join(CrLf);
}

bool frmAfficheMessage::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        // Form_Activate runs events, among which the notice may end or be unloaded; Qt's
        // activation goes on sending events to this window after this one, so the work
        // waits until that is over.
        activateLater();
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

// A notice of several lines is as large as its text, so that none of it is cut, but never
// larger than the screen: its message wraps and its list scrolls. A one-line notice keeps the
// window's own size.
void frmAfficheMessage::fitToScreen()
{
    const QWidget *owner = QApplication::activeWindow();
    if (owner == this)
        owner = nullptr;
    const QScreen *on = owner ? owner->screen() : screen();
    const QRect area = on ? on->availableGeometry() : QRect(0, 0, 1024, 768);
    const int mostWidth = std::max(1, area.width() - 32), mostHeight = std::max(1, area.height() - 32);
    const int leastWidth = std::min(Forms::toPixels(10590), mostWidth);
    auto *message = static_cast<MessageButton *>(MessageCmd);
    const QFontMetrics list(MessageList->font());
    // The list's margins, frame and scroll bar beside its text.
    const int listFrame = 2 * (MessageList->frameWidth() + int(MessageList->document()->documentMargin())) + 4;
    const int bar = MessageList->verticalScrollBar()->sizeHint().width();
    int width = std::max(leastWidth, std::min(mostWidth, message->textSize(mostWidth).width()));
    const QStringList shown = list_.isEmpty() ? QStringList() : MessageList->toPlainText().split(QLatin1Char('\n'));
    if (!list_.isEmpty()) {
        for (const QString &line : shown)
            width = std::max(width, std::min(mostWidth, list.horizontalAdvance(line) + listFrame + bar));
    }
    const int closeHeight = Stays ? CloseButton->sizeHint().height() : 0;
    int messageHeight = std::max(Forms::toPixels(735), message->textSize(width).height());
    int listHeight = 0;
    if (!list_.isEmpty()) {
        // The message takes at most half of the screen: the list under it shows some lines.
        messageHeight = std::min(messageHeight, mostHeight / 2);
        const qreal room = std::max(1, width - listFrame - bar);
        int needed = listFrame;
        for (const QString &line : shown) {
            needed += wrappedHeight(line, MessageList->font(), room);
            if (needed > mostHeight)
                break;
        }
        listHeight = std::min(needed, std::max(3 * list.lineSpacing() + listFrame, mostHeight - messageHeight - closeHeight));
    } else {
        messageHeight = std::min(messageHeight, mostHeight - closeHeight);
    }
    MessageCmd->setFixedHeight(messageHeight);
    // A list of no height would scroll itself to keep its caret in view: an empty one keeps its own.
    if (listHeight > 0) {
        MessageList->setFixedHeight(listHeight);
        MessageList->verticalScrollBar()->setValue(0);
    }
    const QSize size(width, messageHeight + listHeight + closeHeight);
    if (size != this->size())
        setFixedSize(size);
    QRect frame(QPoint(), size);
    frame.moveCenter(owner ? owner->geometry().center() : area.center());
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    move(frame.topLeft());
}

void frmAfficheMessage::showEvent(QShowEvent *e)
{
    fitToScreen();
    QDialog::showEvent(e);
    // Activation does not always come (no window manager, another window keeps the
    // focus): the first one is not waited for.
    activateLater();
}

void frmAfficheMessage::setTimerInterval()
{
    if (Stays) {
        Timer1.stop();
        return;
    }
    const int interval = AutoExportOn ? 500 : 3000;
    if (Timer1.isActive() && Timer1.interval() == interval)
        return;
    Timer1.setInterval(interval);
    Timer1.start();
}

void frmAfficheMessage::Form_Activate()
{
    if (compacting_ || ended_)
        return;
    QPointer<frmAfficheMessage> self(this);
    const int load = load_;
    Wait::PumpEvents(10);
    // The events may have ended the notice, or unloaded and deleted the window.
    if (!self || compacting_ || ended_ || load != load_ || Forms::WasUnloaded(this))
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
    end();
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
        end();
}

void frmAfficheMessage::end()
{
    Timer1.stop();
    ended_ = true;
    // Hidden, not deleted; a modal caller waiting in execDialog goes on.
    done(QDialog::Accepted);
}

void frmAfficheMessage::reject()
{
    MessageCmd_Click();
}

void frmAfficheMessage::closeEvent(QCloseEvent *e)
{
    e->accept();
    end();
}
