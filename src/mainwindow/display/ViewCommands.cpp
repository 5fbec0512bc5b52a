/*
 * Picks the view in front and queues the command on that view's PageBuild, so it runs once the
 * page is whole. The QPointer makes a queued command do nothing if the view is destroyed before it
 * runs.
 */
#include "mainwindow/display/ViewCommands.h"

#include "mainwindow/display/MailBrowser.h"
#include "platform/textcontrol/PageBuild.h"
#include "platform/textcontrol/TextControl.h"

#include <QPointer>

namespace ViewCommands {

namespace {

QTextEdit *inFront(bool webInFront, MailBrowser &web, zelto::TextControl &text)
{
    // Both views are used through their QTextEdit base.
    return webInFront ? static_cast<QTextEdit *>(&web) : static_cast<QTextEdit *>(&text);
}

} // namespace

void Copy(bool webInFront, MailBrowser &web, zelto::TextControl &text)
{
    const QPointer<QTextEdit> view = inFront(webInFront, web, text);
    zelto::PageBuild::of(view)->command([view] {
        if (view)
            view->copy();
    });
}

void SelectAll(bool webInFront, MailBrowser &web, zelto::TextControl &text)
{
    const QPointer<QTextEdit> view = inFront(webInFront, web, text);
    // The focus moves at once, while the selection waits in the queue for the page to be whole.
    view->setFocus();
    zelto::PageBuild::of(view)->command([view] {
        if (view)
            zelto::SelectWhole(view);
    });
}

} // namespace ViewCommands
