// The window's minimum size, the stretching of its areas, its stored placement, the tray
// icon and its own caption buttons.
#include "mainwindow/frmMain.h"

#include "common/misc/TextRoom.h"

#include "common/misc/Globals.h"
#include "common/misc/Wait.h"
#include "common/smallwindows/Forms.h"
#include "common/smallwindows/SystemTray.h"
#include "controls/scrollpicture/ZeltoScrollPictBox.h"
#include "controls/tabstrip/ZeltoTab.h"
#include "mailstore/startup/MailClientSettings.h"
#include "mailstore/startup/Startup.h"
#include "platform/settings/Settings.h"

#include <QCheckBox>
#include <QCursor>
#include <algorithm>
#include <array>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace {

constexpr int MinWidth = 12090;
constexpr int MinHeight = 8220;

// Places and sizes in twips.
double L(const QWidget *w) { return Forms::toTwips(w->x()); }
double T(const QWidget *w) { return Forms::toTwips(w->y()); }
double W(const QWidget *w) { return Forms::toTwips(w->width()); }
double H(const QWidget *w) { return Forms::toTwips(w->height()); }
void setWidth(QWidget *w, double twips) { w->resize(Forms::toPixels(twips), w->height()); }
void setHeight(QWidget *w, double twips) { w->resize(w->width(), Forms::toPixels(twips)); }
void setLeft(QWidget *w, double twips) { w->move(Forms::toPixels(twips), w->y()); }
void setTop(QWidget *w, double twips) { w->move(w->x(), Forms::toPixels(twips)); }

QString general(double v)
{
    return QString::number(v, 'g', 15);
}

} // namespace

void frmMain::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Form_Resize();
}

void frmMain::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // A larger font widens the band's tabs rather than cutting their captions.
    if (e->type() == QEvent::FontChange && ZeltoTab1)
        ZeltoTab1->FitTabWidths(80);
    // Minimising does not always resize the window; the handler runs for it as well. A new
    // font changes the room the captions need.
    if ((e->type() == QEvent::WindowStateChange || e->type() == QEvent::FontChange) && !unloaded_)
        Form_Resize();
}

void frmMain::placeViews()
{
    // The message views and the attachment panel cover the tab strip's inner area.
    const QRect client = TabStrip1->ClientRect();
    for (QWidget *w : {static_cast<QWidget *>(HtmlMail), static_cast<QWidget *>(HtmlMailText), static_cast<QWidget *>(Frame5)})
        w->setGeometry(client);
    HtmlMailText->raise();
}

void frmMain::placeAttachmentControls()
{
    // The buttons as wide as their captions, the preview beside them; the list above the fit
    // box ("Ajuster ->" and the rest of its sentence, each as wide as its text).
    const int gap = 6;
    const int buttonWidth = std::max({Forms::toPixels(1440), cmdSave->sizeHint().width(), ExportPJ->sizeHint().width()});
    const int buttonHeight = std::max(Forms::toPixels(375), cmdSave->sizeHint().height());
    cmdSave->setGeometry(lvAttachments->geometry().right() + 1 + gap, lvAttachments->y(), buttonWidth, buttonHeight);
    ExportPJ->setGeometry(cmdSave->x(), cmdSave->geometry().bottom() + 1 + gap, buttonWidth, buttonHeight);
    const int fitHeight = std::max(Forms::toPixels(255), Check1->sizeHint().height());
    const int fitTop = Frame5->height() - fitHeight - gap;
    const int previewLeft = std::max(Forms::toPixels(5310), cmdSave->geometry().right() + 1 + gap);
    Preview->setGeometry(previewLeft, Preview->y(), std::max(0, Frame5->width() - previewLeft - gap),
                         std::max(0, std::min(Preview->height(), fitTop - gap - Preview->y())));
    lvAttachments->resize(lvAttachments->width(), std::max(0, fitTop - gap - lvAttachments->y()));
    Check1->setGeometry(Check1->x(), fitTop, Check1->sizeHint().width(), fitHeight);
    Label3->setGeometry(Check1->geometry().right() + 4, fitTop, Label3->sizeHint().width(), fitHeight);
}

void frmMain::placePictureButtons()
{
    // The four picture buttons down the left panel, each caption as tall as its text needs;
    // when the window is too short for the pictures at their full size, they shrink.
    const std::array<std::pair<QLabel *, QLabel *>, 4> buttons = {
        std::pair{ImgRecuiter, lblRecruiters}, {imgQuery, lblQuery}, {Image1, Label1}, {imgPrevious, lblPreviousQuery}};
    const int available = height() - Picture1->y();
    // Captions use the panel's whole width: a short one stays on one line.
    const int captionWidth = Picture1->width();
    int captions = 0;
    for (const auto &[box, caption] : buttons)
        captions += caption->heightForWidth(captionWidth);
    const int picture = std::clamp((available - captions) / 4, 32, 96);
    const int gap = std::clamp((available - captions - 4 * picture) / 4, 0, 33);
    int y = 0;
    for (const auto &[box, caption] : buttons) {
        box->setScaledContents(picture < 96);
        box->setGeometry((captionWidth - 4 - picture) / 2, y, picture, picture);
        const int h = caption->heightForWidth(captionWidth);
        caption->setGeometry(0, y + picture, captionWidth, h);
        y += picture + h + gap;
    }
}

void frmMain::Form_Resize()
{
    if (unloaded_)
        return;
    const bool maximized = isMaximized();
    const bool minimized = isMinimized();
    if (maximized)
        setWindowTitle(QStringLiteral("ZeltoMail"));
    if (!minimized) {
        // A maximised window has the screen's size, whatever it is.
        if (!maximized && (W(this) < MinWidth || H(this) < MinHeight)) {
            // The new size runs the whole handler again.
            resize(Forms::toPixels(std::max(W(this), double(MinWidth))), Forms::toPixels(std::max(H(this), double(MinHeight))));
        }
        const double innerWidth = W(this), innerHeight = H(this);
        setWidth(ZeltoTab1, innerWidth + 4000);
        // The picture panel widens with a larger font so that "Créer un e-mail" keeps its one
        // line; the areas beside it start 30 twips further and end where they did.
        const double panel = std::max(1500.0, Forms::toTwips(lblQuery->fontMetrics().horizontalAdvance(lblQuery->text()) + 4));
        Picture1->resize(Forms::toPixels(panel), Forms::toPixels(innerHeight));
        for (QWidget *w : {static_cast<QWidget *>(lstStatus), static_cast<QWidget *>(Frame4), static_cast<QWidget *>(TabStrip1)})
            setLeft(w, panel + 30);
        const double besideWidth = innerWidth - panel - 120;
        setWidth(lstStatus, besideWidth);
        setTop(lstStatus, innerHeight - 705);
        setWidth(Frame4, besideWidth);
        setWidth(lvMessages, W(Frame4) - L(lvMessages) - 90);
        TextRoom::FitColumnsIntoView(lvMessages);
        {
            // The tree starts under the frame's title, which a larger font makes taller.
            const int top = std::max(Forms::toPixels(225), Frame4->fontMetrics().height() + 2);
            TV1->setGeometry(TV1->x(), top, TV1->width(), Forms::toPixels(225 + 2580) - top);
        }
        setWidth(TabStrip1, besideWidth);
        setHeight(TabStrip1, T(lstStatus) - T(TabStrip1) - 30);
        // The views start under the strip's tab row, which a large font may make two rows.
        for (QWidget *w : {static_cast<QWidget *>(HtmlMail), static_cast<QWidget *>(HtmlMailText), static_cast<QWidget *>(Frame5)})
            w->move(TabStrip1->ClientRect().topLeft());
        Frame5->resize(TabStrip1->ClientRect().width(), Frame5->height());
        setHeight(Frame5, T(lstStatus) - T(Frame5) - 90);
        setWidth(HtmlMail, W(lstStatus) - 90);
        setHeight(HtmlMail, H(Frame5) - 30);
        setWidth(HtmlMailText, W(lstStatus) - 90);
        setHeight(HtmlMailText, H(Frame5) - 30);
        setWidth(Preview, W(Frame5) - 5385);
        setHeight(Preview, H(Frame5) - 180);
        placeAttachmentControls();
        placePictureButtons();
        if (MainWindowActivated) {
            namespace S = MailClientSettings;
            const QString section = QStringLiteral("Window");
            // One write for the window's place, none when it is where it was.
            zelto::settings::Batch place;
            S::Save(section, QStringLiteral("Top"), general(Forms::toTwips(y())));
            S::Save(section, QStringLiteral("Left"), general(Forms::toTwips(x())));
            S::Save(section, QStringLiteral("Height"), general(H(this)));
            S::Save(section, QStringLiteral("Width"), general(W(this)));
            S::Save(section, QStringLiteral("Maximized"), maximized ? QStringLiteral("1") : QStringLiteral("0"));
            place.commit();
        }
        // No events are let run here: Qt's delivery of a new size goes on using the window
        // after this handler, and what the events run (a quit) could unload it meanwhile.
    }

    // Only creates the icon when there is none; an existing one keeps its picture.
    if (SystemTray::isLoaded())
        SystemTray::instance().UpdateTrayIcon(1);

    const double innerWidth = W(this);
    const double w = W(ReyCommand1);
    setLeft(ReyCommand1, innerWidth - w);
    setLeft(ReyCommand2[0], innerWidth - 2 * w);
    setLeft(ReyCommand2[1], L(ReyCommand2[0]));
    setLeft(ReyCommand3, innerWidth - 3 * w);
    setLeft(ReyCommand4, innerWidth - 4 * w);
    for (QToolButton *b : {ReyCommand1, ReyCommand2[0], ReyCommand2[1], ReyCommand3, ReyCommand4})
        setTop(b, 0);

    if (maximized) {
        ReyCommand1->show();
        ReyCommand3->show();
        ReyCommand4->show();
        ReyCommand2[1]->show();
        ReyCommand2[0]->hide();
        WindowWasMaximized = true;
    } else {
        if (!minimized) {
            WindowWasMaximized = false;
            setWindowTitle(QString());
        }
        ReyCommand1->show();
        ReyCommand3->show();
        ReyCommand4->show();
        ReyCommand2[1]->hide();
        ReyCommand2[0]->show();
    }
}

void frmMain::mnuShow_Click()
{
    if (isMinimized()) {
        if (WindowWasMaximized)
            showMaximized();
        else
            showNormal();
    }
    show();
}

void frmMain::ReyCommand1_Click()
{
    hide();
    Wait::PumpEvents(50);
    Forms::SetHourglass();
    m_Exit_Click();
}

void frmMain::ReyCommand2_Click()
{
    if (!isMaximized())
        showMaximized();
    else
        showNormal();
}

void frmMain::ReyCommand3_Click()
{
    showMinimized();
}

void frmMain::ReyCommand4_Click()
{
    mnuMenu->popup(QCursor::pos());
}
