#pragma once
// A plain text as a small HTML page file, so that a message without an HTML body can be
// shown in the web view and loaded as HTML into the text view.
#include "platform/textcontrol/TextPage.h"

#include <QString>

// Writes the page to fileName (created 0600, or emptied), in Windows-1252 like every
// page the views read. Empty title and colours take "Document sans titre", "white" and
// "black". Throws zelto::VbError when the file cannot be written.
void TextToHTML(const QString &text, const QString &fileName, const QString &title = {},
                const QString &backColour = {}, const QString &textColour = {});

// The page itself, as TextToHTML writes it.
using zelto::TextToHTMLPage;
