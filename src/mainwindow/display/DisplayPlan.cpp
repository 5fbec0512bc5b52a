/*
 * Builds the Plan for a stored message or an archived result, and alters it for decrypted content.
 * OfMessage tries the program's own text page, then the stored page, then the text. ShowText and
 * ShowRtf replace what is shown and clear the web copy and the page flags, while the laboratory
 * flag is only ever raised. OfResult gives the web view its own content unless the page is the
 * program's own.
 */
#include "mainwindow/display/DisplayPlan.h"

#include "mailstore/mime/vbMime.h"
#include "platform/text/Cp1252.h"
#include "platform/textcontrol/TextControl.h"
#include "platform/textcontrol/TextPage.h"

namespace DisplayPlan {

namespace {

bool looksLikeRtf(QStringView text)
{
    return text.trimmed().startsWith(QLatin1String("{\\rtf"));
}

} // namespace

bool HasLabBlock(const QString &text)
{
    return text.contains(QLatin1String("*LAB*"));
}

Plan OfMessage(const QString &subject, const QString &text, const QString &page, const QString &head)
{
    Plan plan;
    plan.kind = DisplaySteps::DetectMessageKind(subject, text);
    plan.labBlock = HasLabBlock(text);
    if (!page.isEmpty()) {
        if (std::optional<QString> own = zelto::TextOfTextPage(page)) {
            // Shown blank for blank, as its file always was.
            plan.ownTextPage = true;
            plan.labBlock = plan.labBlock || HasLabBlock(*own);
            plan.shown = zelto::PageContent::of(head + *own, false);
            return plan;
        }
        // A page with nothing to read never hides the text (rows stored by older versions).
        plan.showsNothing = !text.trimmed().isEmpty() && vbMime::ShowsNothing(page);
        // A page that shows nothing, beside a non-blank text, falls through to the text below.
        if (!plan.showsNothing) {
            // As the page file holds it: its line end after the page is no text.
            plan.shown = zelto::PageContent::of(zelto::ShownPage(head + page), true);
            return plan;
        }
    }
    // Reached with no page, or with a page that shows nothing while the text is not blank.
    plan.shown = zelto::PageContent::of(head + text, false);
    return plan;
}

void ShowText(Plan &plan, const QString &text, const QString &head)
{
    plan.shown = zelto::PageContent::of(head + text, false);
    // Both views now show the decrypted text, so webView() falls back to shown.
    plan.web.reset();
    plan.ownTextPage = false;
    plan.showsNothing = false;
    // A block already found in the stored text still counts.
    plan.labBlock = plan.labBlock || HasLabBlock(text);
}

void ShowRtf(Plan &plan, const QByteArray &rtf)
{
    const QString document = zelto::fromAnsi(rtf);
    // The bytes are read as ANSI first; anything not starting with "{\rtf" after trimming goes
    // through ShowText, without a head.
    if (looksLikeRtf(document)) {
        plan.shown = zelto::PageContent::of(zelto::RtfPage(document), true);
        plan.web.reset();
        plan.ownTextPage = false;
        plan.showsNothing = false;
    } else {
        ShowText(plan, document);
    }
}

Plan OfResult(const QString &texte, const QString &page, const QString &rtf, bool fixedFont)
{
    Plan plan;
    const std::optional<QString> own = zelto::TextOfTextPage(page);
    plan.ownTextPage = own.has_value();
    // A reference to own or texte, both of which outlive it.
    const QString &text = own ? *own : texte;
    plan.labBlock = HasLabBlock(text);
    // Example: with fixedFont and an RTF copy, the views show the text while web still gets the
    // page.
    if (own || fixedFont)
        plan.shown = zelto::PageContent::of(text, false);
    else if (looksLikeRtf(rtf))
        plan.shown = zelto::PageContent::of(zelto::RtfPage(rtf), true);
    else if (!page.isEmpty())
        plan.shown = zelto::PageContent::of(zelto::ShownPage(page), true);
    else
        plan.shown = zelto::PageContent::of(texte, false);
    // Only the program's own page leaves web empty, so both views show the same text.
    if (!own)
        plan.web = zelto::PageContent::of(zelto::ShownPage(page), true);
    return plan;
}

} // namespace DisplayPlan
