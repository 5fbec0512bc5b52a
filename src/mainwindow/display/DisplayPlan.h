#pragma once
// The plan of one shown message, made once from its row: its kind, whether the views show a
// page or a text (the program's own page of a text, and a page with nothing to read, are
// shown as texts), whether its text holds a laboratory block, and the road of what is shown
// (large or not, by the page road's one rule, its length). Both views of both clients,
// the outbox, sent and deleted display and every copy of the message (the RTF copy, a quote)
// read the plan; none of them decides any of it again.
#include "mainwindow/display/DisplaySteps.h"
#include "platform/textcontrol/PageRoad.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace DisplayPlan {

struct Plan {
    DisplaySteps::MessageKind kind = DisplaySteps::MessageKind::Plain;
    // What the views show: the page, or the text, after what is shown before it (the header
    // and a blank line, when asked).
    zelto::PageContent shown;
    // What the web view shows when it is not the same (a result: the text view shows its RTF
    // copy, the web view its page).
    std::optional<zelto::PageContent> web;
    bool ownTextPage = false;  // the page stored is the program's own page of a text
    bool showsNothing = false; // the page stored has nothing to read: the text is shown
    bool labBlock = false;     // the text holds a laboratory block

    const zelto::PageContent &webView() const { return web ? *web : shown; }
};

// Whether a text holds a laboratory block ("*LAB*"): the one decision, for the display's
// laboratory buttons and the archive's table.
bool HasLabBlock(const QString &text);

// The plan of a message row: its subject, text ("Message") and page ("HTMLMessage"), and
// what is shown before it (`head`).
Plan OfMessage(const QString &subject, const QString &text, const QString &page, const QString &head = {});

// The views show `text` instead of the stored text and page (a decrypted text); its
// laboratory block counts too.
void ShowText(Plan &plan, const QString &text, const QString &head = {});

// The views show a decrypted RTF document (a ZeltoCrypt body), blank for blank; data that is
// no RTF is shown as text.
void ShowRtf(Plan &plan, const QByteArray &rtf);

// The plan of an archived result: its text ("TEXTE"), page ("HtmlMessage", its pictures
// linked) and RTF copy ("RtfMessage"). The text view shows the RTF copy, else the page, else
// the text; the web view the page. A plain text's page shows its text in both; so does the
// text view in the fixed-pitch font.
Plan OfResult(const QString &texte, const QString &page, const QString &rtf, bool fixedFont);

} // namespace DisplayPlan
