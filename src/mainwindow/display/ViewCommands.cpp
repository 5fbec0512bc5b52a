#include "mainwindow/display/ViewCommands.h"

#include "mainwindow/display/MailBrowser.h"
#include "platform/textcontrol/TextControl.h"

namespace ViewCommands {

void Copy(bool webInFront, MailBrowser &web, zelto::TextControl &text)
{
    if (webInFront) {
        web.FinishLoading();
        web.copy();
    } else {
        text.FinishLoading();
        text.copy();
    }
}

void SelectAll(bool webInFront, MailBrowser &web, zelto::TextControl &text)
{
    if (webInFront) {
        web.FinishLoading();
        web.selectAll();
        web.setFocus();
    } else {
        text.FinishLoading();
        text.selectAll();
        text.setFocus();
    }
}

} // namespace ViewCommands
