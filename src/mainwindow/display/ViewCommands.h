#pragma once
// The edit commands on the message view in front, the web view or the text view. A large
// message is shown from its beginning while the rest is built: a command given meanwhile
// runs once the page is whole, after those given before it, so that it acts on all of it.
class MailBrowser;
namespace zelto {
class TextControl;
}

namespace ViewCommands {

// The selection of the view in front to the clipboard; nothing without a selection.
void Copy(bool webInFront, MailBrowser &web, zelto::TextControl &text);
// All of the view in front selected, and the focus in it.
void SelectAll(bool webInFront, MailBrowser &web, zelto::TextControl &text);

} // namespace ViewCommands
